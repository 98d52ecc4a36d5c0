#pragma once

#include "mail/store/EmailMessage.h"
#include "mail/ui/EmailViewModel.h"

#include <QString>

#include <optional>

namespace tarno::mail {

// What a compose window is opened for: an answer to, or a forward of, a
// message (the reply kinds), or a new mail.
struct ComposeType
{
    enum class Kind
    {
        reply,
        replyAll,
        forward,
        newMail,
    };

    Kind kind = Kind::newMail;
    std::optional<EmailMessage> message; // the reply kinds only

    static ComposeType newMail() { return {}; }
    static ComposeType answering(Kind kind, const EmailMessage& message) { return {kind, message}; }

    bool isReplyKind() const { return kind != Kind::newMail; }
    // The reply kinds' ReplyDraft type; reply for a new mail.
    ReplyDraft::ReplyType replyType() const;
    // "回复", "回复全部", "转发" or "新邮件".
    QString title() const;
};

} // namespace tarno::mail
