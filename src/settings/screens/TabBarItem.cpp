/*
 * Draws one tab as a flat, checkable button whose look follows m_selected. setSelected() changes
 * that flag and restyle() derives the checked state, icon, font and colour from it.
 */
#include "settings/screens/TabBarItem.h"

#include "settings/screens/SettingsStyle.h"

namespace tarno::settings {

TabBarItem::TabBarItem(SettingsTab tab, bool isSelected, QWidget* parent)
    : QPushButton(rawValue(tab).toString(), parent), m_tab(tab), m_selected(isSelected)
{
    setObjectName(QStringLiteral("tabBarItem_") + symbolName(tab));
    setAccessibleName(text());
    setFlat(true);
    setAutoDefault(false);
    // Must come before restyle(), because setChecked() has no effect on a button that is not
    // checkable.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    restyle();
}

void TabBarItem::setSelected(bool selected)
{
    // Stops the recursion too: setChecked() in restyle() can emit toggled, and the bar then calls
    // back here with the flag already set.
    if (m_selected == selected)
        return;
    m_selected = selected;
    restyle();
}

void TabBarItem::restyle()
{
    setChecked(m_selected);
    const QColor color =
        m_selected ? palette().color(QPalette::WindowText) : secondaryColor(palette());
    setIcon(settingsSymbolIcon(symbolName(m_tab), color, 13));
    QFont f = font();
    f.setPointSize(10);
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    // HexArgb writes the colour as #aarrggbb, so a translucent secondary colour keeps its alpha in
    // the style sheet.
    setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 8px 16px; color: %1; }")
                      .arg(color.name(QColor::HexArgb)));
}

} // namespace tarno::settings
