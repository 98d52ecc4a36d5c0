# Voice input history, its export, the high-frequency words and the texts
# of the voice input page.
list(APPEND TARNO_VOICE_SOURCES
  HighFrequencyWord.cpp HighFrequencyWord.h
  HighFrequencyWordExtractor.cpp HighFrequencyWordExtractor.h
  HistoryExport.cpp HistoryExport.h
  VoiceInputHistory.cpp VoiceInputHistory.h
  VoiceInputHistoryItem.cpp VoiceInputHistoryItem.h
  VoiceInputPageFormats.cpp VoiceInputPageFormats.h)
list(APPEND TARNO_VOICE_LIBS PkgConfig::TARNO_ICU)
