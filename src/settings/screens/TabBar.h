/*
 * Declares a tab row that holds the selection itself: after construction select() is the one place
 * that changes it, whether called by code or by an item being checked.
 */
#pragma once

#include "settings/SettingsTab.h"

#include <QWidget>

class QPropertyAnimation;

namespace tarno::settings {

class TabBarItem;

// The row of the five tabs; the highlight slides to a newly selected tab.
class TabBar final : public QWidget
{
    Q_OBJECT

public:
    explicit TabBar(SettingsTab selected, QWidget* parent = nullptr);

    SettingsTab selectedTab() const { return m_selected; }
    QList<TabBarItem*> items() const { return m_items; }
    // Returns null when no item stands for the tab.
    TabBarItem* item(SettingsTab tab) const;
    QWidget* highlight() const { return m_highlight; }
    QPropertyAnimation* animation() const { return m_animation; }
    void select(SettingsTab tab);

Q_SIGNALS:
    // Emitted once per real change, as the slide starts; the initial tab and a repeated selection
    // emit nothing.
    void selectedTabChanged(tarno::settings::SettingsTab tab);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect highlightFrame(SettingsTab tab) const;

    SettingsTab m_selected;
    QList<TabBarItem*> m_items;
    QWidget* m_highlight = nullptr;
    QPropertyAnimation* m_animation = nullptr;
};

} // namespace tarno::settings
