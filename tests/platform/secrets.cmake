# libsecret connects to the session bus once per process, so each situation
# runs the same executable in a process of its own: the fixture's keyring,
# no Secret Service at all, and one that never answers.
add_executable(platform_secret_store_test SecretStoreTest.cpp)
target_link_libraries(platform_secret_store_test PRIVATE tarno_common tarno_test_support tarno_test_main tarno_platform)
set(secret_store_test $<TARGET_FILE:platform_secret_store_test>)
tarno_add_ctest(platform_secret_store_keyring_test
  COMMAND ${secret_store_test} --gtest_filter=SecretStoreOnKeyring.*
  DESKTOP)
tarno_add_ctest(platform_secret_store_unreachable_test
  COMMAND ${secret_store_test} --gtest_filter=SecretStoreWithoutService.*)
tarno_add_ctest(platform_secret_store_frozen_test
  COMMAND ${secret_store_test} --gtest_filter=SecretStoreWithFrozenService.*)
