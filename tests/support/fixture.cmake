# Proves the shared desktop session: display, focus, tray, keyring, logind, notifications.
tarno_test(support_desktop_fixture_test
  SOURCES DesktopFixtureTest.cpp
  LIBS Qt6::Widgets Qt6::DBus
  DESKTOP)
