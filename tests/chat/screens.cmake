# The chat screens: views on the offscreen platform with screenshots, and
# the page under the desktop fixture against a fake provider.
tarno_test(chat_screens_test WIDGETS NO_MAIN TIMEOUT 120
  SOURCES ChatScreensTest.cpp
  LIBS tarno_chat_screens Qt6::Test)

tarno_test(chat_screens_desktop_test DESKTOP NO_MAIN TIMEOUT 180
  SOURCES ChatDesktopTest.cpp
  LIBS tarno_chat_screens Qt6::Test)
