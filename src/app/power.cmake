# SleepWakeNotifier.
