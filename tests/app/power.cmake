tarno_test(app_sleep_wake_notifier_test
  SOURCES SleepWakeNotifierTest.cpp
  LIBS tarno_app)
tarno_test(app_sleep_wake_notifier_desktop_test
  SOURCES SleepWakeNotifierDesktopTest.cpp
  LIBS tarno_app Qt6::DBus
  DESKTOP)
# The sleep prevention of a meeting and of a live transcription, on the fake
# logind and the desktop portal, and the meeting's sleep/wake notices.
tarno_test(app_meeting_power_desktop_test DESKTOP TIMEOUT 120
  SOURCES MeetingPowerDesktopTest.cpp
  LIBS tarno_app tarno_meeting tarno_correction Qt6::DBus Qt6::Test)
target_compile_definitions(app_meeting_power_desktop_test PRIVATE
  TARNO_SPEECH_FIXTURES="${TARNO_SPEECH_FIXTURES_DIR}")
add_dependencies(app_meeting_power_desktop_test speech_test_fixtures)
# Both announce sleeps on the shared fake logind and count its inhibitors.
tarno_test_lock(app_sleep_wake_notifier_desktop_test logind)
tarno_test_lock(app_meeting_power_desktop_test logind)
# Keeping awake on desktops of the test's own: gnome-session and
# Debian's xdg-desktop-portal with its gtk and gnome backends; PowerDevil behind the KDE portal.
tarno_test(app_keep_awake_desktop_test DESKTOP TIMEOUT 120
  SOURCES KeepAwakeDesktopTest.cpp
  LIBS tarno_app tarno_meeting tarno_correction Qt6::DBus Qt6::Test)
tarno_test_lock(app_keep_awake_desktop_test logind)
