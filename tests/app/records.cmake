# The record stores of every subsystem over the same files.
tarno_test(app_record_stores_test
  SOURCES RecordStoresTest.cpp
  LIBS tarno_correction tarno_voice tarno_chat)
# The README's table of record files against the stores in src/.
tarno_test(app_readme_records_test
  SOURCES ReadmeRecordsTest.cpp)
# The README's words on a fresh start's profiles, the model's files and mail.
tarno_test(app_readme_claims_test
  SOURCES ReadmeClaimsTest.cpp
  LIBS tarno_preferences tarno_speech tarno_mail_ui)
