#pragma once

#include "mail/store/EmailMessage.h"

#include <optional>

namespace tarno::mail {

// What the compose window is opened for: a reply, a reply to all or a
// forward of a message, or a new mail.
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
    // The answered or forwarded message; none for a new mail.
    std::optional<EmailMessage> message;
};

} // namespace tarno::mail
