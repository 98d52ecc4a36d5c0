# UserPreferences and localisation.
tarno_test(app_user_preferences_test
  SOURCES UserPreferencesTest.cpp
  LIBS tarno_app)

tarno_test(app_localization_test
  SOURCES LocalizationTest.cpp
  LIBS tarno_app)
