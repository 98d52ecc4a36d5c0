tarno_test(voice_history_test
  SOURCES VoiceInputHistoryTest.cpp HistoryExportTest.cpp
  LIBS tarno_voice Qt6::Test)
tarno_test(voice_high_frequency_words_test
  SOURCES HighFrequencyWordExtractorTest.cpp
  LIBS tarno_voice Qt6::Test)
tarno_test(voice_page_formats_test
  SOURCES VoiceInputPageFormatsTest.cpp
  LIBS tarno_voice)
