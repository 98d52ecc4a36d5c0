# Text insertion: the clipboard and Control+V through XTEST.
list(APPEND TARNO_VOICE_SOURCES
  ClipboardAccess.h
  PasteKeyPoster.h
  QtClipboardAccess.cpp QtClipboardAccess.h
  TextInsertionService.cpp TextInsertionService.h
  TextMetrics.cpp TextMetrics.h
  X11PasteKeyPoster.cpp X11PasteKeyPoster.h)
