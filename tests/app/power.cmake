tarno_test(app_sleep_wake_notifier_test
  SOURCES SleepWakeNotifierTest.cpp
  LIBS tarno_app)
tarno_test(app_sleep_wake_notifier_desktop_test
  SOURCES SleepWakeNotifierDesktopTest.cpp
  LIBS tarno_app Qt6::DBus
  DESKTOP)
