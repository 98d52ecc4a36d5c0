#pragma once

#include "mail/store/EmailAIService.h"
#include "mail/store/EmailAttachment.h"
#include "mail/store/EmailMessage.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/TextRange.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace tarno::mail {

// The view-model operations the compose window calls, one hook each. The
// window reads and writes the view model's published drafts and send state
// itself; these are the operations that do the work.
struct ComposeActions
{
    // Success: none; failure: the error's description.
    using SendDone = std::function<void(std::optional<QString> error)>;
    // The whole new body, or none when nothing was polished.
    using PolishDone = std::function<void(std::optional<QString> body)>;
    using PolishCall = std::function<void(EmailPolishStyle style, std::optional<QString> selectedText,
                                          std::optional<TextRange> selectedRange, PolishDone done)>;

    // Prepares a fresh reply draft in the view model (synchronous).
    std::function<void(const EmailMessage& message, ReplyDraft::ReplyType type)> createReplyDraft;
    // Send the view model's composeDraft, respectively its replyDraft.
    std::function<void(SendDone done)> sendCompose;
    std::function<void(SendDone done)> sendReply;
    // Marks the answered message replied; `done` runs either way.
    std::function<void(const EmailMessage& message, std::function<void()> done)> markAsReplied;
    PolishCall polishCompose;
    PolishCall polishReply;
    std::function<void(const EmailAttachment& attachment)> addComposeAttachment;
    std::function<void(const EmailAttachment& attachment)> addReplyAttachment;
    std::function<void(const QUuid& attachmentId)> removeComposeAttachment;
    std::function<void(const QUuid& attachmentId)> removeReplyAttachment;
};

} // namespace tarno::mail
