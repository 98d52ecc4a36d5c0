#pragma once

#include "mail/store/EmailMessage.h"
#include "mail/ui/EmailViewModel.h"

#include <QFrame>

class QToolButton;

namespace tarno::mail {

// "回复", "全部" and "转发" side by side in one group. The two reply
// buttons are off for a no-reply sender.
class ReplyButtonGroup final : public QFrame
{
    Q_OBJECT
public:
    explicit ReplyButtonGroup(QWidget* parent = nullptr);

    void setMessage(const EmailMessage& message);

    QToolButton* replyButton() const { return m_reply; }
    QToolButton* replyAllButton() const { return m_replyAll; }
    QToolButton* forwardButton() const { return m_forward; }

Q_SIGNALS:
    void replyRequested(const tarno::mail::EmailMessage& message, tarno::mail::ReplyDraft::ReplyType type);

private:
    QToolButton* makeButton(const QString& objectName, const QString& text, const QString& symbol);

    EmailMessage m_message;
    QToolButton* m_reply = nullptr;
    QToolButton* m_replyAll = nullptr;
    QToolButton* m_forward = nullptr;
};

} // namespace tarno::mail
