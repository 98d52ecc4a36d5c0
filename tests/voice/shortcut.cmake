tarno_test(voice_shortcut_keys_test
  SOURCES ShortcutKeysTest.cpp WaveformWindowOptionsTest.cpp
  LIBS tarno_voice)
tarno_test(voice_global_shortcut_monitor_test
  SOURCES GlobalShortcutMonitorTest.cpp
  LIBS tarno_voice Qt6::Test)
tarno_test(voice_shortcut_desktop_test DESKTOP TIMEOUT 120
  SOURCES ShortcutDesktopTest.cpp
  LIBS tarno_voice_screens Qt6::Test)
# The desktop portal's global shortcuts through the fixture's real frontend.
tarno_test(voice_portal_shortcut_monitor_desktop_test DESKTOP TIMEOUT 60
  SOURCES PortalShortcutMonitorDesktopTest.cpp
  LIBS tarno_voice Qt6::Test Qt6::DBus)
