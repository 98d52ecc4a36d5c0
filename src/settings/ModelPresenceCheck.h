#pragma once

#include <QObject>

#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::speech {
class ModelFolderWatch;
}

namespace tarno::settings {

// The status view's check for the model: made afresh each time the view is
// shown, it asks the wizard's folder watch to look again, and follows every
// later look of it (a model copied in while the page shows). A ready model
// sets isModelDownloaded; nothing here sets it to false.
class ModelPresenceCheck final : public QObject
{
    Q_OBJECT

public:
    ModelPresenceCheck(preferences::UserPreferences& preferences, speech::ModelFolderWatch& watch,
                       QObject* parent = nullptr);

    // None until the first answer.
    std::optional<bool> modelExists() const { return m_modelExists; }
    bool isChecking() const { return m_isChecking; }
    void start();

Q_SIGNALS:
    void changed();

private:
    preferences::UserPreferences& m_preferences;
    speech::ModelFolderWatch& m_watch;
    std::optional<bool> m_modelExists;
    bool m_isChecking = false;
};

} // namespace tarno::settings
