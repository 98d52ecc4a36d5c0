# Profile and binding records, and the profile store of UserPreferences.
tarno_test(ai_records_test
  SOURCES AIRecordsTest.cpp
  LIBS tarno_ai_model)

tarno_test(ai_profile_store_test
  SOURCES ProfileStoreTest.cpp
  LIBS tarno_preferences tarno_ai_model)

# Keys in the desktop fixture's keyring (libsecret binds to one session bus
# per process, so this runs on its own).
tarno_test(ai_keyring_test DESKTOP TIMEOUT 120
  SOURCES KeyringTest.cpp
  LIBS tarno_preferences tarno_ai_model Qt6::Test)
