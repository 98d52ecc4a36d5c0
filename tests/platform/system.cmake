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
# The single-instance channel: reopening and the push-to-talk requests.
tarno_test(platform_single_instance_test
  SOURCES SingleInstanceTest.cpp
  LIBS tarno_platform Qt6::Network Qt6::Test)
tarno_test(platform_desktop_session_test
  SOURCES DesktopSessionTest.cpp
  LIBS tarno_platform)
# One portal request against a stand-in frontend on a bus of the test's own.
tarno_test(platform_portal_request_test
  SOURCES PortalRequestTest.cpp
  LIBS tarno_platform Qt6::DBus Qt6::Test)
