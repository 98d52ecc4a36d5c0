#pragma once

#include <QObject>

#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::speech {
class ModelDownloader;
}

namespace tarno::settings {

// The status view's check for the model file, made afresh each time the
// view is shown; an answer after it has gone is dropped.
class ModelPresenceCheck final : public QObject
{
    Q_OBJECT

public:
    ModelPresenceCheck(preferences::UserPreferences& preferences, speech::ModelDownloader& downloader,
                       QObject* parent = nullptr);

    // None until the first answer.
    std::optional<bool> modelExists() const { return m_modelExists; }
    bool isChecking() const { return m_isChecking; }
    void start();

Q_SIGNALS:
    void changed();

private:
    preferences::UserPreferences& m_preferences;
    speech::ModelDownloader& m_downloader;
    std::optional<bool> m_modelExists;
    bool m_isChecking = false;
};

} // namespace tarno::settings
