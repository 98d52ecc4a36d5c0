#pragma once

#include <QObject>
#include <QString>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::preferences {

class UserPreferences;

// The user's choice of interface language. The choice is kept in the
// setting defaultLanguage and in "AppleLanguages", which the next start reads
// (L10n::launchLanguage); the running process keeps its language. Use it on
// the GUI thread only.
class LocalizationManager final : public QObject
{
    Q_OBJECT

public:
    // Takes the language from defaultLanguage and writes it to
    // "AppleLanguages" at once.
    explicit LocalizationManager(UserPreferences& preferences, QObject* parent = nullptr);
    ~LocalizationManager() override;

    // The program's manager over UserPreferences::shared(), made on first use.
    static LocalizationManager& shared();
    // Fixes the interface language of this process from store's
    // "AppleLanguages" and the system's languages (see L10n); call it at
    // start-up on the GUI thread. Later calls keep the first choice.
    static QString applyLaunchLanguage(const platform::DefaultsStore& store);
    // Loads Qt's own texts (standard buttons, file dialogs) for an interface
    // language code into the running application; false when the language
    // has none (English) or they are not installed. Call it once at start-up.
    static bool installQtTranslations(const QString& code);

    QString currentLanguage() const { return m_currentLanguage; }
    // Stores the code in defaultLanguage and "AppleLanguages"; the pickers
    // offer only the supported codes, so none is checked here.
    void setCurrentLanguage(const QString& code);
    // Sets "AppleLanguages" to [code] and writes the store to disk.
    void applyLanguage(const QString& code);

Q_SIGNALS:
    void currentLanguageChanged(const QString& code);

private:
    UserPreferences& m_preferences;
    QString m_currentLanguage;
};

} // namespace tarno::preferences
