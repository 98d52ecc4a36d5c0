tarno_test(platform_system_power_test
  SOURCES SystemPowerTest.cpp
  LIBS tarno_platform)
tarno_test(platform_microphone_access_test
  SOURCES MicrophoneAccessTest.cpp
  LIBS tarno_platform Qt6::Network)
tarno_test(platform_accessibility_trust_test
  SOURCES AccessibilityTrustTest.cpp
  LIBS tarno_platform)
tarno_test(platform_accessibility_trust_desktop_test
  SOURCES AccessibilityTrustDesktopTest.cpp
  LIBS tarno_platform
  DESKTOP)
