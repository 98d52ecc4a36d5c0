#pragma once

#include "chat/ChatMessage.h"
#include "chat/screens/CopyButtonView.h"
#include "richtext/MarkdownElement.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tarno::chat {

class AttachmentView;

// One message as a row of the chat window: the avatar with a copy button
// that shows while the pointer is over the row, the reasoning box, the bubble
// (rendered Markdown for answers, plain text otherwise), the attachments and
// the footer with the time and the send state.
class ChatMessageView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int avatarSize = 32;
    static constexpr int minimumGap = 60;

    ChatMessageView(ChatMessage message, std::optional<QString> modelName, QWidget* parent = nullptr);

    const ChatMessage& message() const { return m_message; }
    // Re-renders; an answer's Markdown is parsed again only when its text
    // changed.
    void setMessage(const ChatMessage& message);
    const std::optional<QString>& modelName() const { return m_modelName; }
    void setModelName(const std::optional<QString>& modelName);

    const QList<richtext::MarkdownElement>& parsedElements() const { return m_parsedElements; }
    bool isHovered() const { return m_hovered; }
    CopyButtonView* copyButton() const { return m_copyButton; }
    // The bubble, the reasoning box and the avatar while shown; null otherwise.
    QWidget* bubble() const { return m_bubble; }
    QWidget* thinkingBox() const { return m_thinkingBox; }
    QWidget* avatar() const { return m_avatar; }
    QList<AttachmentView*> attachmentViews() const;
    // What the footer shows after the time: "sending", "error", "sent" or "".
    QString footerState() const { return m_footerState; }

    // The badge of an answering model: its colour and its symbol text.
    static QColor modelBadgeColor(const QString& modelName);
    static QString modelBadgeIcon(const QString& modelName);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isUserSide() const { return m_message.role == ChatMessageRole::user; }
    void rebuild();
    void buildColumn();
    QWidget* makeAvatarColumn();
    QWidget* makeThinkingBox();
    QWidget* makeBubble();
    QWidget* makeFooter();
    void setHovered(bool hovered);

    ChatMessage m_message;
    std::optional<QString> m_modelName;
    QList<richtext::MarkdownElement> m_parsedElements;
    bool m_parsed = false;
    bool m_hovered = false;
    QString m_footerState;

    QHBoxLayout* m_row = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QPointer<QWidget> m_avatar;
    QPointer<QWidget> m_bubble;
    QPointer<QWidget> m_thinkingBox;
    QPointer<CopyButtonView> m_copyButton;
};

} // namespace tarno::chat
