# Sleep/wake over logind, microphone and input-injection checks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARNO_SYSTEM_PULSE REQUIRED IMPORTED_TARGET GLOBAL libpulse)
pkg_check_modules(TARNO_SYSTEM_X11 REQUIRED IMPORTED_TARGET GLOBAL x11 xi xtst)
# The Wayland session's compositor, asked which protocols it offers.
pkg_check_modules(TARNO_SYSTEM_WAYLAND REQUIRED IMPORTED_TARGET GLOBAL wayland-client)
# Word breaks and regular expressions for the text-handling libraries.
pkg_check_modules(TARNO_ICU REQUIRED IMPORTED_TARGET GLOBAL icu-uc icu-i18n)

list(APPEND TARNO_PLATFORM_SOURCES
  AccessibilityTrust.cpp AccessibilityTrust.h
  DesktopNotification.cpp DesktopNotification.h
  DesktopPortal.h
  PortalRequest.cpp PortalRequest.h
  DesktopSession.cpp DesktopSession.h
  DesktopShortcutStatus.cpp DesktopShortcutStatus.h
  IcuDates.cpp IcuDates.h
  IcuRegex.cpp IcuRegex.h
  TextRange.h
  MicrophoneAccess.cpp MicrophoneAccess.h
  SoundSettings.cpp SoundSettings.h
  SystemPower.cpp SystemPower.h)
list(APPEND TARNO_PLATFORM_LIBS Qt6::DBus PkgConfig::TARNO_SYSTEM_PULSE PkgConfig::TARNO_SYSTEM_X11 PkgConfig::TARNO_SYSTEM_WAYLAND PkgConfig::TARNO_ICU)
