#pragma once

#include "app/UserPreferencesTable.h"
#include "video/VideoFormats.h"
#include "voice/TranscriptLanguage.h"
#include "voice/WaveformWindowOptions.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <type_traits>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::app {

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

Q_SIGNALS:
    // Before a setting takes its new value; its key is already written.
    void objectWillChange();
    // After the setting stored under key took its new value.
    void settingChanged(const QString& key);

private:
    template <class T> void assign(T& member, Param<T> value, const QString& key);
    // The provider profiles and scenario bindings load here, after every
    // other setting, followed by their one-time migration.
    void migrateAIConfigIfNeeded();

    platform::DefaultsStore& m_store;
    QString m_applicationSupport;

#define TARNO_SETTING_MEMBER(Type, name, Name, rule, def) Type m_##name{};
    TARNO_USER_PREFERENCES(TARNO_SETTING_MEMBER)
#undef TARNO_SETTING_MEMBER
};

} // namespace tarno::app
