# The four screens under the desktop fixture, with screenshots.
tarno_test(ai_screens_test DESKTOP TIMEOUT 120
  SOURCES ScreensTest.cpp
  LIBS tarno_ai_screens Qt6::Test)
# A keyring locked at launch and a bus with no Secret Service, each on a
# session bus of the test's own and in a process of its own.
add_executable(ai_locked_keyring_test LockedKeyringTest.cpp)
target_link_libraries(ai_locked_keyring_test PRIVATE tarno_common tarno_test_support tarno_test_main_widgets
  tarno_ai_screens Qt6::Test)
target_precompile_headers(ai_locked_keyring_test REUSE_FROM tarno_pch_test)
tarno_add_ctest(ai_keyring_locked_at_launch_test
  COMMAND $<TARGET_FILE:ai_locked_keyring_test> --gtest_filter=KeyringLockedAtLaunch.*
  DESKTOP TIMEOUT 120)
tarno_add_ctest(ai_no_secret_service_test
  COMMAND $<TARGET_FILE:ai_locked_keyring_test> --gtest_filter=NoSecretService.*
  DESKTOP TIMEOUT 120)
