#pragma once

#include "ai/AIProtocolType.h"
#include "ai/AIServiceProfile.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::settings {

// The wizard's AI page: the provider tiles, the key field and what they
// store as the default profile. Lives on the GUI thread.
class AIConfigurationModel final : public QObject
{
    Q_OBJECT

public:
    // The tiles, left to right.
    static constexpr std::array offeredProviders{ai::AIProtocolType::dashScope, ai::AIProtocolType::ollama,
                                                 ai::AIProtocolType::openAI};
    // Where DashScope's console creates API keys.
    static QString aliyunAPIKeyURL();
    // The tile's symbol for any protocol type.
    static QString symbolName(ai::AIProtocolType type);

    AIConfigurationModel(preferences::UserPreferences& preferences, std::function<void(bool)> onAPIKeyChanged,
                         QObject* parent = nullptr);
    // Logs a key change the field did not finish.
    ~AIConfigurationModel() override;

    ai::AIProtocolType selectedProtocolType() const { return m_selected; }
    QString apiKey() const { return m_apiKey; }
    bool hasConfigured() const { return m_hasConfigured; }
    bool isKeySectionShown() const { return m_selected != ai::AIProtocolType::ollama; }
    bool isLinkShown() const { return m_selected == ai::AIProtocolType::dashScope; }

    // Fills the page from a stored default profile with a key.
    void loadExistingConfiguration();
    // A tile press; pressing the selected tile does nothing.
    void selectProvider(ai::AIProtocolType type);
    // An edit of the key field: stored at once, logged by finishKeyEdit().
    void setApiKey(const QString& text);
    // The key field's edit is over (it lost focus, Return, the page goes):
    // one line for the stored change, however many keystrokes made it.
    void finishKeyEdit();

Q_SIGNALS:
    // The selection or the key field changed from here.
    void changed();

private:
    void handleProviderChange(ai::AIProtocolType type);
    void handleAPIKeyChange(const QString& text);
    void saveAPIKeyConfiguration();
    void configureOllama();
    void removeStoredKey();
    // logSteps: the profile store's own log of the save and the whole list;
    // the key field logs its change itself, once.
    void storeAsDefault(const ai::AIServiceProfile& profile, bool logSteps = true);
    // Whether the default profile is of the selected kind and can be used.
    bool defaultIsUsableForSelection() const;
    void report(bool usable);

    preferences::UserPreferences& m_preferences;
    std::function<void(bool)> m_onAPIKeyChanged;
    ai::AIProtocolType m_selected = ai::AIProtocolType::dashScope;
    QString m_apiKey;
    bool m_hasConfigured = false;
    // The profile whose key the field changed since the last log line, and
    // whether the key left it.
    struct KeyChange
    {
        QString profileName;
        bool removed = false;
    };
    std::optional<KeyChange> m_unloggedKeyChange;
};

} // namespace tarno::settings
