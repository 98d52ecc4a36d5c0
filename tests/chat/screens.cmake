# The chat screens: views on the offscreen platform with screenshots, and
# the page under the desktop fixture against a fake provider.
tarno_test(chat_screens_test WIDGETS NO_MAIN TIMEOUT 120
  SOURCES ChatScreensTest.cpp ChatTestFixture.cpp ChatTestFixture.h
  LIBS tarno_chat_screens tarno_web_test_main Qt6::Test)

tarno_test(chat_screens_desktop_test DESKTOP NO_MAIN TIMEOUT 180
  SOURCES ChatDesktopTest.cpp ChatTestFixture.cpp ChatTestFixture.h
  LIBS tarno_chat_screens tarno_web_test_main Qt6::Test)
