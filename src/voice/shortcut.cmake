# The global shortcut monitor (XInput 2 raw keys), its key table and the
# shortcut capture.
pkg_check_modules(TARNO_VOICE_X11 REQUIRED IMPORTED_TARGET x11 xi xtst)
list(APPEND TARNO_VOICE_SOURCES
  GlobalShortcutMonitor.cpp GlobalShortcutMonitor.h
  KeyEventSource.h
  ShortcutCapture.cpp ShortcutCapture.h
  ShortcutKeys.cpp ShortcutKeys.h
  SyntheticKeyLedger.cpp SyntheticKeyLedger.h
  X11RawKeySource.cpp X11RawKeySource.h)
list(APPEND TARNO_VOICE_LIBS PkgConfig::TARNO_VOICE_X11)
