#include "intel/screens/ChatBubble.h"

#include "intel/screens/IntelStyle.h"
#include "platform/screens/RoundedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tarno::intel {

ChatBubble::ChatBubble(const IntelChatMessage& message, QWidget* parent) : QWidget(parent), m_message(message)
{
    const bool user = message.role == IntelChatMessage::ChatRole::user;
    setObjectName(user ? QStringLiteral("userBubble") : QStringLiteral("assistantBubble"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (user)
        row->addStretch(1);

    auto* column = new QWidget(this);
    column->setMaximumWidth(maximumBubbleWidth);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    const Qt::Alignment side = user ? Qt::AlignRight : Qt::AlignLeft;

    auto* bubble = new RoundedPanel(user ? accentColor(this) : chat::controlBackground(this), 12, column);
    m_bubble = bubble;
    auto* inset = new QVBoxLayout(bubble);
    inset->setContentsMargins(12, 8, 12, 8);
    m_content = plainLabel(message.content, styleFont(TextStyle::body),
                                 user ? QColor(Qt::white) : primaryColor(this), bubble);
    m_content->setWordWrap(true);
    m_content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_content->setMaximumWidth(maximumBubbleWidth - 24);
    // A wrapped label asks for little width; a short message keeps one line
    // and a long one takes the whole 400.
    int widest = 0;
    for (const QString& line : message.content.split(u'\n'))
        widest = std::max(widest, m_content->fontMetrics().horizontalAdvance(line) + 2);
    m_content->setMinimumWidth(std::min(widest, maximumBubbleWidth - 24));
    inset->addWidget(m_content);
    stack->addWidget(bubble, 0, side);

    m_time = plainLabel(intelTimeText(message.timestamp), styleFont(TextStyle::caption2),
                              secondaryColor(this), column);
    stack->addWidget(m_time, 0, side);
    row->addWidget(column, 0);
    if (!user)
        row->addStretch(1);
}

} // namespace tarno::intel
