# The four screens under the desktop fixture, with screenshots.
tarno_test(ai_screens_test DESKTOP TIMEOUT 120
  SOURCES ScreensTest.cpp
  LIBS tarno_ai_screens Qt6::Test)
