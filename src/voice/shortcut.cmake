# The global shortcut monitors (XInput 2 raw keys; the desktop portal), the key table and the
# shortcut capture.
find_package(Qt6 REQUIRED COMPONENTS DBus)
pkg_check_modules(TARNO_VOICE_X11 REQUIRED IMPORTED_TARGET x11 xi xtst xkbcommon)
list(APPEND TARNO_VOICE_SOURCES
  GlobalShortcutMonitor.cpp GlobalShortcutMonitor.h
  KeyEventSource.h
  PortalShortcutMonitor.cpp PortalShortcutMonitor.h
  ShortcutCapture.cpp ShortcutCapture.h
  ShortcutKeys.cpp ShortcutKeys.h
  SyntheticKeyLedger.cpp SyntheticKeyLedger.h
  X11RawKeySource.cpp X11RawKeySource.h)
list(APPEND TARNO_VOICE_LIBS PkgConfig::TARNO_VOICE_X11 Qt6::DBus)
