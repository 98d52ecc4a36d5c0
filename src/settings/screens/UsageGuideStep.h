#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::settings {

// The wizard's last page: how to dictate, the language hint and the
// shortcut, following the settings live.
class UsageGuideStep final : public QWidget
{
    Q_OBJECT

public:
    explicit UsageGuideStep(preferences::UserPreferences& preferences, QWidget* parent = nullptr);

private:
    void refresh();

    preferences::UserPreferences& m_preferences;
    QLabel* m_hint = nullptr;
    QHBoxLayout* m_keys = nullptr;
};

} // namespace tarno::settings
