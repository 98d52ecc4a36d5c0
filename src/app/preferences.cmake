# UserPreferences and localisation.
list(APPEND TARNO_APP_SOURCES
  UserPreferences.cpp UserPreferences.h UserPreferencesTable.h
  L10n.cpp L10n.h
  LocalizationManager.cpp LocalizationManager.h
  SupportedLanguage.h
  BundleInfo.cpp BundleInfo.h)
# The provider profile and binding records (src/ai) that UserPreferences keeps.
list(APPEND TARNO_APP_LIBS tarno_ai_model)

set(TARNO_MODEL_DOWNLOAD_HOST "models.tarno.app" CACHE STRING
  "Host that serves the speech model (default of the modelDownloadURL setting)")
set(TARNO_BUILD_NUMBER "1" CACHE STRING "Build number shown in the About view")

# The string tables and build settings go on tarno_app itself, which exists
# only once the directory's list file has run.
function(tarno_app_add_localisation)
  target_compile_definitions(tarno_app PRIVATE
    TARNO_MODEL_DOWNLOAD_HOST="${TARNO_MODEL_DOWNLOAD_HOST}"
    TARNO_BUILD_NUMBER="${TARNO_BUILD_NUMBER}")
  # On a static library the resources become an object library that every
  # consumer links, so the tables are there without Q_INIT_RESOURCE.
  qt_add_resources(tarno_app tarno_i18n
    PREFIX "/tarno/i18n"
    BASE i18n
    FILES i18n/zh-Hans.json i18n/en.json i18n/ja.json i18n/ko.json i18n/yue.json)
endfunction()
cmake_language(DEFER CALL tarno_app_add_localisation)
