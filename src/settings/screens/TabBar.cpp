/*
 * Lays out one checkable item per tab over a sliding highlight and keeps exactly one tab selected.
 * A click checks an item, its toggled signal calls select(), and select() restyles the items,
 * starts the slide and announces the change. The highlight is not part of the row's layout, so its
 * geometry is set by the animation and by the resize and show handlers, from the selected item's
 * geometry.
 */
#include "settings/screens/TabBar.h"

#include "settings/screens/SettingsStyle.h"
#include "settings/screens/TabBarItem.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>

namespace tarno::settings {

TabBar::TabBar(SettingsTab selected, QWidget* parent) : QWidget(parent), m_selected(selected)
{
    setObjectName(QStringLiteral("settingsTabBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(0);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.22);
    m_highlight = roundedBox(fill, 7, this);
    m_highlight->setObjectName(QStringLiteral("selectedTab"));
    m_highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One checked item at a time, whoever checks it: a click, the keyboard or
    // an assistive tool's toggle action.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (SettingsTab tab : allSettingsTabs) {
        // The item checks itself in its constructor, before the connection below exists, so the
        // initial tab does not trigger select() or a signal.
        auto* item = new TabBarItem(tab, tab == selected, this);
        group->addButton(item);
        // A switch toggles two items, the old one off and the new one on; only the new one may
        // select.
        connect(item, &QPushButton::toggled, this, [this, tab](bool checked) {
            if (checked)
                select(tab);
        });
        row->addWidget(item, 1);
        m_items << item;
    }
    // Puts the highlight under the items, whose transparent background lets it show through.
    m_highlight->lower();
    m_animation = new QPropertyAnimation(m_highlight, "geometry", this);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
}

TabBarItem* TabBar::item(SettingsTab tab) const
{
    for (TabBarItem* item : m_items) {
        if (item->tab() == tab)
            return item;
    }
    return nullptr;
}

QRect TabBar::highlightFrame(SettingsTab tab) const
{
    TabBarItem* target = item(tab);
    return target ? target->geometry() : QRect();
}

void TabBar::select(SettingsTab tab)
{
    // Also the end of a nested call. When code calls select(), checking the new item emits
    // toggled, which calls select() with the same tab; it returns here, so there is no second
    // slide or signal.
    if (tab == m_selected) {
        item(tab)->setSelected(true);
        return;
    }
    // Must be set before the items are updated, or the nested call from toggled would not be
    // recognised above.
    m_selected = tab;
    for (TabBarItem* item : m_items)
        item->setSelected(item->tab() == tab);
    m_animation->stop();
    // Starting from the current geometry lets a selection made in mid-slide carry on from where
    // the highlight is.
    m_animation->setStartValue(m_highlight->geometry());
    m_animation->setEndValue(highlightFrame(tab));
    m_animation->start();
    Q_EMIT selectedTabChanged(tab);
}

void TabBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_animation->stop();
    // The running slide was aimed at an old frame, and the layout must place the items before the
    // new frame is read from them.
    layout()->activate();
    m_highlight->setGeometry(highlightFrame(m_selected));
}

void TabBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Before the first show the items may not have been laid out yet, so the highlight is placed
    // again here.
    layout()->activate();
    m_highlight->setGeometry(highlightFrame(m_selected));
}

void TabBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace tarno::settings
