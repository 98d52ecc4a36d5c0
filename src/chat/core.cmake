# The chat core's sources.
list(APPEND TARNO_CHAT_SOURCES
  ChatRecordFields.cpp ChatRecordFields.h
  ChatMessageRole.cpp ChatMessageRole.h
  ChatMessageContentType.cpp ChatMessageContentType.h
  ChatAttachment.cpp ChatAttachment.h
  ChatMessage.cpp ChatMessage.h
  ChatSession.cpp ChatSession.h
  ChatManager.cpp ChatManager.h
  ChatAIService.cpp ChatAIService.h
  AIChatViewModel.cpp AIChatViewModel.h)
