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
# The same against a stand-in frontend whose answers come before its replies.
tarno_test(voice_portal_shortcut_order_test
  SOURCES PortalShortcutOrderTest.cpp
  LIBS tarno_voice Qt6::Test Qt6::DBus)
# Push-to-talk on a real KDE Plasma session with KDE's own portal, and the
# real program driven by the key bound there.
tarno_test(voice_kde_shortcut_desktop_test DESKTOP TIMEOUT 120
  SOURCES KdeShortcutDesktopTest.cpp
  LIBS tarno_voice Qt6::Test Qt6::DBus)
target_compile_definitions(voice_kde_shortcut_desktop_test PRIVATE
  TARNO_KDE_KEYS="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno_test_kde_keys>,${CMAKE_BINARY_DIR}>"
  TARNO_BINARY="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tarno>,${CMAKE_BINARY_DIR}>"
  TARNO_SPEECH_FIXTURES="${TARNO_SPEECH_FIXTURES_DIR}")
add_dependencies(voice_kde_shortcut_desktop_test tarno_test_kde_keys tarno speech_test_fixtures)
