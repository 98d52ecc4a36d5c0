#pragma once

#include "settings/SettingsTab.h"

#include <QPushButton>

namespace tarno::settings {

// One tab of the settings sheet's bar: its symbol and title, semibold and
// in the primary colour while selected.
class TabBarItem final : public QPushButton
{
    Q_OBJECT

public:
    TabBarItem(SettingsTab tab, bool isSelected, QWidget* parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

private:
    void restyle();

    SettingsTab m_tab;
    bool m_selected;
};

} // namespace tarno::settings
