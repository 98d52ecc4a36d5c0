/*
 * Keeps the chosen interface language in step between memory, the preferences and the
 * AppleLanguages list in the defaults store. Construction writes that list too, without a signal.
 */
#include "app/LocalizationManager.h"

#include "app/L10n.h"
#include "app/UserPreferences.h"
#include "platform/DefaultsStore.h"

namespace tarno::app {

LocalizationManager::LocalizationManager(UserPreferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_currentLanguage(preferences.defaultLanguage())
{
    applyLanguage(m_currentLanguage);
}

LocalizationManager::~LocalizationManager() = default;

LocalizationManager& LocalizationManager::shared()
{
    // Created on first use and never deleted, so references to it stay valid during program exit.
    static LocalizationManager* manager = new LocalizationManager(UserPreferences::shared());
    return *manager;
}

QString LocalizationManager::applyLaunchLanguage(const platform::DefaultsStore& store)
{
    return L10n::fixCurrent(store).language();
}

void LocalizationManager::setCurrentLanguage(const QString& code)
{
    m_currentLanguage = code;
    // Directly connected listeners run before the preferences hold the new code, so they should
    // take it from the signal's argument.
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

} // namespace tarno::app
