#pragma once

#include "intel/IntelChatMessage.h"

#include <QWidget>

class QLabel;

namespace tarno::intel {

// One chat message: user messages at the right in white on the accent
// colour, assistant messages at the left on the control background; at
// most 400 wide, the time of day under it on the same side.
class ChatBubble final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maximumBubbleWidth = 400;

    explicit ChatBubble(const IntelChatMessage& message, QWidget* parent = nullptr);

    const IntelChatMessage& message() const { return m_message; }
    QWidget* bubble() const { return m_bubble; }
    QLabel* contentLabel() const { return m_content; }
    QLabel* timeLabel() const { return m_time; }

private:
    IntelChatMessage m_message;
    QWidget* m_bubble;
    QLabel* m_content;
    QLabel* m_time;
};

} // namespace tarno::intel
