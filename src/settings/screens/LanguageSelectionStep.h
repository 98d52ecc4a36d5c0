#pragma once

#include <QWidget>

#include <array>

class QButtonGroup;
class QPushButton;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::settings {

// The wizard's first page: six tiles that store the recognition language.
class LanguageSelectionStep final : public QWidget
{
    Q_OBJECT

public:
    explicit LanguageSelectionStep(preferences::UserPreferences& preferences, QWidget* parent = nullptr);

private:
    void refresh();

    preferences::UserPreferences& m_preferences;
    std::array<QPushButton*, 6> m_tiles{};
    QButtonGroup* m_group = nullptr;
    bool m_refreshing = false;
};

} // namespace tarno::settings
