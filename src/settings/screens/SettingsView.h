#pragma once

#include "settings/SettingsTab.h"
#include "settings/screens/SettingsHooks.h"

#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace tarno::preferences {
class LocalizationManager;
class UserPreferences;
} // namespace tarno::preferences

namespace tarno::settings {

class TabBar;

// The settings sheet's content: the tab bar, the selected tab (built afresh
// on each selection) and the version footer, under a navigation stack on
// which a tab pushes its pages. Always starts on the quick tab.
class SettingsView final : public QWidget
{
    Q_OBJECT

public:
    using SettingsTab = settings::SettingsTab;
    static constexpr QSize kMinimumSheet{800, 600};
    static constexpr QSize kIdealSheet{900, 700};
    static constexpr QSize kMaximumSheet{1000, 800};

    SettingsView(preferences::UserPreferences& preferences, preferences::LocalizationManager& localization,
                 SettingsHooks hooks, QVariantMap bundleInfo, std::function<void()> dismiss,
                 QWidget* parent = nullptr);

    SettingsTab selectedTab() const { return m_selected; }
    void selectTab(SettingsTab tab);
    TabBar* tabBar() const { return m_tabBar; }
    QWidget* tabContent() const { return m_content; }
    QPushButton* doneButton() const { return m_done; }
    QLabel* footer() const { return m_footer; }
    QStackedWidget* navigationStack() const { return m_stack; }
    // Pushes a page over the whole sheet with a back action.
    void push(const QString& title, QWidget* page, QSize minimumSize, std::function<void()> back = {});
    void pop();

private:
    QWidget* makeTab(SettingsTab tab);

    preferences::UserPreferences& m_preferences;
    preferences::LocalizationManager& m_localization;
    SettingsHooks m_hooks;
    std::function<void()> m_dismiss;
    SettingsTab m_selected = SettingsTab::quick;
    QStackedWidget* m_stack = nullptr;
    TabBar* m_tabBar = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QPushButton* m_done = nullptr;
    QLabel* m_footer = nullptr;
};

} // namespace tarno::settings
