tarno_test(voice_screens_test WIDGETS TIMEOUT 120
  SOURCES VoiceScreensTest.cpp
  LIBS tarno_voice_screens Qt6::Test)
