#pragma once

#include "ai/AIRecordCoding.h"
#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"
#include "ai/ScenarioConfig.h"
#include "preferences/TranscriptLanguage.h"
#include "preferences/UserPreferencesTable.h"
#include "preferences/VideoFormats.h"
#include "preferences/WaveformWindowOptions.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <type_traits>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::ai {
class ApiKeyStore;
}

namespace tarno::preferences {

// A speaker count of the diarisation; none lets the service decide.
using SpeakerCount = std::optional<int>;

// Every setting of the program. Values are read from the defaults store once,
// at construction, and every assignment writes its key before the value
// changes, even when the value is the same. Use it on the GUI thread only.
class UserPreferences final : public QObject
{
    Q_OBJECT

    template <class T> using Param = std::conditional_t<std::is_trivially_copyable_v<T>, T, const T&>;

public:
    // Reads every setting from store, which must outlive this object; the
    // model folder lies under applicationSupportDir, and there is no default
    // model folder when it is empty.
    UserPreferences(platform::DefaultsStore& store, const QString& applicationSupportDir,
                    QObject* parent = nullptr);
    // The same under AppPaths::applicationSupport().
    explicit UserPreferences(platform::DefaultsStore& store, QObject* parent = nullptr);
    // The provider profiles' API keys go to `keys`, which must outlive this
    // object; without one (the two forms above) they stay in memory only.
    UserPreferences(platform::DefaultsStore& store, const QString& applicationSupportDir,
                    ai::ApiKeyStore* keys, QObject* parent = nullptr);
    ~UserPreferences() override;

    // The program's instance over DefaultsStore::standard(), made on first use.
    static UserPreferences& shared();

    static QString defaultAISystemPrompt();
    static QString defaultModelDownloadURL();
    // "<applicationSupportDir>/tarno/Models/sensevoice-small", or empty.
    static QString modelFolderUnder(const QString& applicationSupportDir);

    platform::DefaultsStore& store() const { return m_store; }

#define TARNO_DECLARE_SETTING(Type, name, Name, rule, def)                                                   \
    Type name() const                                                                                        \
    {                                                                                                        \
        return m_##name;                                                                                     \
    }                                                                                                        \
    void set##Name(Param<Type> value);
    TARNO_USER_PREFERENCES(TARNO_DECLARE_SETTING)
#undef TARNO_DECLARE_SETTING

    // A folder's file URL turns the custom output folder on; none turns it off.
    void setCustomOutputDirectory(const std::optional<QUrl>& folder);
    // The custom folder while it is switched on and still exists.
    std::optional<QUrl> getCustomOutputDirectory() const;
    // Remembers the last opened video's path, or forgets it.
    void setLastVideoURL(const std::optional<QUrl>& video);
    // Whether the four model files are in modelStoragePath().
    bool checkModelFilesExist() const;

    // Provider profiles and scenario bindings, kept as JSON arrays under
    // "aiServiceProfiles" and "aiScenarioBindings"; assigning either list
    // stores it first, then publishes it. Profiles carry their API keys in
    // memory; the keys arrive from the key store shortly after loading.
    const QList<ai::AIServiceProfile>& aiServiceProfiles() const
    {
        return m_aiServiceProfiles;
    }
    void setAiServiceProfiles(const QList<ai::AIServiceProfile>& profiles);
    const QList<ai::AIScenarioBinding>& aiScenarioBindings() const
    {
        return m_aiScenarioBindings;
    }
    void setAiScenarioBindings(const QList<ai::AIScenarioBinding>& bindings);

    // The first profile marked default, else the first profile.
    std::optional<ai::AIServiceProfile> getDefaultProfile() const;
    // The bound profile with the binding's overrides, else the default
    // profile, else a transient one from the older single-provider settings.
    ai::ScenarioConfig getScenarioConfig(ai::AIScenario scenario) const;
    // Replaces the profile with the same id (refreshing its update time) or
    // appends it.
    void saveProfile(const ai::AIServiceProfile& profile);
    void deleteProfile(const ai::AIServiceProfile& profile);
    // Clears every default flag, then marks the stored profile with this id.
    void setDefaultProfile(const ai::AIServiceProfile& profile);
    void saveScenarioBinding(const ai::AIScenarioBinding& binding);
    void removeScenarioBinding(ai::AIScenario scenario);
    // Whether key reads started at loading are still outstanding.
    bool apiKeysPending() const;
    // Runs then now, or once the keys have loaded, so that a request made
    // right after launch does not go out without its key. Dropped when
    // context is gone by then.
    void whenApiKeysLoaded(QObject* context, std::function<void()> then);
    // For a request the user asked for: as whenApiKeysLoaded(), and keys
    // that a locked keyring held back at loading are read first, through
    // the desktop's unlock prompt, one after another (the first unlocks the
    // keyring for the rest). Callers meanwhile wait for the same reads.
    void whenApiKeysUnlocked(QObject* context, std::function<void()> then);

    // A profile's key the key store could not keep or give back.
    struct ApiKeyStoreProblem
    {
        // Written: the key is held in memory for this session only. Else
        // the stored key could not be read.
        bool notSaved = false;
        // The key is there, behind a locked keyring: it is read when the
        // user next asks for a request (whenApiKeysUnlocked()).
        bool locked = false;
        // The key store's own words.
        QString detail;
    };
    std::optional<ApiKeyStoreProblem> apiKeyStoreProblem(const QUuid& profile) const;

Q_SIGNALS:
    // Before a setting takes its new value; its key is already written.
    void objectWillChange();
    // After the setting stored under key took its new value.
    void settingChanged(const QString& key);
    // Once every key read started at loading has reported.
    void apiKeysLoaded();
    // apiKeyStoreProblem() of a profile changed.
    void apiKeyStoreProblemChanged(const QUuid& profile);

private:
    template <class T> void assign(T& member, Param<T> value, const QString& key);
    // The provider profiles and scenario bindings load here, after every
    // other setting, followed by their one-time migration.
    void migrateAIConfigIfNeeded();
    void loadAIRecords();
    void migrateLegacyAIConfig();
    void createDefaultProfiles();
    void persistServiceProfiles(const QList<ai::AIServiceProfile>& profiles);
    void persistScenarioBindings(const QList<ai::AIScenarioBinding>& bindings);
    void publishProfiles(const QList<ai::AIServiceProfile>& profiles);
    void publishBindings(const QList<ai::AIScenarioBinding>& bindings);
    void storeProfileData();

    // What is known of one profile's stored key.
    struct ApiKeyState
    {
        // The read started at loading has not reported yet.
        bool pending = false;
        // The in-memory key while the read is outstanding; a different key
        // saved meanwhile is an edit that wins over what the read brings.
        QString placeholder;
        bool editedWhilePending = false;
        // Whether `stored` is what the key store holds.
        bool known = false;
        QString stored;
        std::optional<ApiKeyStoreProblem> problem;
    };
    void setKeyProblem(const QUuid& id, std::optional<ApiKeyStoreProblem> problem);
    void syncApiKeys(const QList<ai::AIServiceProfile>& next);
    void writeApiKey(const ai::AIServiceProfile& profile, std::function<void(bool)> done = {});
    void removeApiKey(const QUuid& id);
    void apiKeyRead(const QUuid& id, const Result<std::optional<QString>>& result);
    void takeStoredKey(const QUuid& id, const Result<std::optional<QString>>& result);
    void readLockedKeys(QList<QUuid> ids);
    void takeUnlockedKey(const QUuid& id, const QList<QUuid>& rest, const Result<std::optional<QString>>& result);
    void finishKeyRead();

    platform::DefaultsStore& m_store;
    QString m_applicationSupport;
    ai::ApiKeyStore* m_keys = nullptr;
    QList<ai::AIServiceProfile> m_aiServiceProfiles;
    QList<ai::AIScenarioBinding> m_aiScenarioBindings;
    QHash<QUuid, ApiKeyState> m_apiKeyStates;
    // Keeps the unchanged profiles' stored text between saves.
    ai::ProfileListEncoder m_profileEncoder;
    int m_pendingKeyReads = 0;
    // Callers of whenApiKeysUnlocked() while its reads run.
    std::vector<std::function<void()>> m_unlockWaiters;
    // The legacy token is dropped from the defaults once this profile's key
    // is safely in the key store.
    std::optional<QUuid> m_migratedTokenProfile;

#define TARNO_SETTING_MEMBER(Type, name, Name, rule, def) Type m_##name{};
    TARNO_USER_PREFERENCES(TARNO_SETTING_MEMBER)
#undef TARNO_SETTING_MEMBER
};

} // namespace tarno::preferences
