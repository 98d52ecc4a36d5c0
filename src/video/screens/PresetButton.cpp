/*
 * Provides a button tied to one preset number. A click only runs the stored action; the selected
 * look changes when the owner reports the parameter's new value through setCurrentValue, which
 * restyles the button only if the match has changed.
 */
#include "video/screens/PresetButton.h"

#include "platform/SystemColors.h"
#include "preferences/L10n.h"

#include <QApplication>
#include <QPalette>

#include <cmath>

namespace tarno::video {

using preferences::localized;

PresetButton::PresetButton(const QString& title, double value, double currentValue,
                           std::function<void()> action, QWidget* parent)
    : QPushButton(title, parent), m_value(value), m_action(std::move(action))
{
    setObjectName(QStringLiteral("presetButton"));
    setAccessibleName(title);
    // Keeps the button from becoming a dialog's default and reacting to Enter pressed elsewhere.
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    setFont(small);
    connect(this, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw.
        if (m_action)
            m_action();
    });
    // Starts with the opposite of the real state, so that setCurrentValue sees a change and
    // applies the first style.
    m_selected = !matches(currentValue, value);
    setCurrentValue(currentValue);
}

bool PresetButton::matches(double currentValue, double value)
{
    // The tolerance absorbs rounding: 1.005 matches 1.0, 1.02 does not.
    return std::abs(currentValue - value) < 0.01;
}

void PresetButton::setCurrentValue(double currentValue)
{
    const bool selected = matches(currentValue, m_value);
    if (selected == m_selected)
        return;
    m_selected = selected;
    applyLook();
}

void PresetButton::applyLook()
{
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    const QColor border = withOpacity(QApplication::palette().color(QPalette::WindowText), 0.25);
    setStyleSheet(m_selected
                      ? QStringLiteral("QPushButton { color: white; background: %1; border: 1px solid %1;"
                                       " border-radius: 5px; padding: 4px 8px; }")
                            .arg(cssColor(accent))
                      : QStringLiteral("QPushButton { background: transparent; border: 1px solid %1;"
                                       " border-radius: 5px; padding: 4px 8px; }")
                            .arg(cssColor(border)));
    // Tells screen readers what is otherwise shown by colour alone.
    setAccessibleDescription(m_selected ? localized(u"已选择") : QString());
}

} // namespace tarno::video
