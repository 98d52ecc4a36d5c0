/*
 * Builds widgets for the chat screens in one consistent style, handing each back as a child of the
 * parent it was given.
 */
#include "chat/screens/ChatScreenParts.h"

#include "chat/screens/ChatStyle.h"
#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarno::chat {

QPushButton* prominentButton(const QString& symbol, const QString& title, int symbolSize, const QFont& font,
                             QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setIcon(chatSymbolIcon(symbol, Qt::white, symbolSize));
    button->setIconSize(QSize(symbolSize, symbolSize));
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    // A click keeps the keyboard where it was (in the message editor).
    button->setFocusPolicy(Qt::NoFocus);
    // The accent is read once and written into the style sheet as fixed text, so a button that
    // already exists keeps its colours when the accent changes later.
    const QColor accent = accentColor(parent);
    // The other states derive from the accent: lighter(110) is 10% brighter for hover, darker(115)
    // is a shade deeper for a press, and opacity 0.4 marks a disabled button.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                         "border-radius: 6px; padding: 8px 12px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:pressed { background: %3; }"
                                         "QPushButton:disabled { background: %4; }")
                              .arg(cssColor(accent), cssColor(accent.lighter(110)),
                                   cssColor(accent.darker(115)), cssColor(withOpacity(accent, 0.4))));
    return button;
}

QWidget* roundedBox(QWidget* content, const QColor& fill, double radius, int horizontal, int vertical,
                    QWidget* parent)
{
    auto* panel = new tarno::RoundedPanel(fill, radius, parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->setSpacing(0);
    // The panel takes the content over from whatever parent it had, so from here on the content is
    // deleted together with the panel. It must not be null.
    content->setParent(panel);
    layout->addWidget(content);
    return panel;
}

} // namespace tarno::chat
