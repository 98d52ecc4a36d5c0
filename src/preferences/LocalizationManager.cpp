/*
 * Keeps the chosen language in defaultLanguage and in "AppleLanguages", and passes the launch
 * choice on to L10n. applyLaunchLanguage() fixes the tables of this process, while
 * setCurrentLanguage() only prepares the next start. Constructing the manager overwrites
 * "AppleLanguages", so whether that happens before or after applyLaunchLanguage() can change what
 * the latter reads.
 */
#include "preferences/LocalizationManager.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "preferences/SupportedLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarno::preferences {

LocalizationManager::LocalizationManager(UserPreferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_currentLanguage(preferences.defaultLanguage())
{
    applyLanguage(m_currentLanguage);
}

LocalizationManager::~LocalizationManager() = default;

LocalizationManager& LocalizationManager::shared()
{
    // Never deleted, so no QObject is torn down during static destruction, after the application
    // object may be gone.
    static LocalizationManager* manager = new LocalizationManager(UserPreferences::shared());
    return *manager;
}

QString LocalizationManager::applyLaunchLanguage(const platform::DefaultsStore& store)
{
    return L10n::fixCurrent(store).language();
}

bool LocalizationManager::installQtTranslations(const QString& code)
{
    auto* app = QCoreApplication::instance();
    const std::optional<SupportedLanguage> language = supportedLanguageFromRaw(code);
    if (!app || !language)
        return false;
    // Qt ships no Cantonese texts; Hong Kong writes traditional characters.
    QString qtLocale;
    switch (*language) {
    case SupportedLanguage::chinese:
        qtLocale = QStringLiteral("zh_CN");
        break;
    case SupportedLanguage::cantonese:
        qtLocale = QStringLiteral("zh_TW");
        break;
    case SupportedLanguage::japanese:
        qtLocale = QStringLiteral("ja");
        break;
    case SupportedLanguage::korean:
        qtLocale = QStringLiteral("ko");
        break;
    case SupportedLanguage::english:
        return false;
    }
    // installTranslator() takes no ownership, so the application as parent keeps the translator
    // alive while it is in use. One that fails to load is deleted at once.
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_") + qtLocale, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void LocalizationManager::setCurrentLanguage(const QString& code)
{
    m_currentLanguage = code;
    // Directly connected slots run before anything is stored: currentLanguage() already gives the
    // new code, while defaultLanguage still holds the previous one.
    Q_EMIT currentLanguageChanged(code);
    m_preferences.setDefaultLanguage(code);
    applyLanguage(code);
}

void LocalizationManager::applyLanguage(const QString& code)
{
    platform::DefaultsStore& store = m_preferences.store();
    store.setStringList(QStringLiteral("AppleLanguages"), {code});
    store.flush();
}

} // namespace tarno::preferences
