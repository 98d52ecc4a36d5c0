tarno_test(voice_recorder_test
  SOURCES VoiceInputServiceTest.cpp AudioChecks.h
  LIBS tarno_voice Qt6::Test)
tarno_test(voice_recorder_desktop_test DESKTOP TIMEOUT 120
  SOURCES VoiceInputServiceDesktopTest.cpp AudioChecks.h
  LIBS tarno_voice Qt6::Test)
