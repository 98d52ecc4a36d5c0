# SleepWakeNotifier.
list(APPEND TARNO_APP_SOURCES
  SleepWakeNotifier.cpp SleepWakeNotifier.h)
