/*
 * Connects the compose window's hooks to the view model, so the window can work without knowing
 * that class. Most hooks pass their arguments straight on. Two small adapters handle the types
 * that differ: one turns a send result into an optional error text, the other converts a text
 * range.
 */
#include "mail/ui/screens/ComposeActionsWiring.h"

#include "mail/ui/EmailViewModel.h"

namespace tarno::mail {

ComposeActions composeActions(EmailViewModel& viewModel)
{
    // The hooks run after this function has returned, so they copy this pointer and not the local
    // reference.
    EmailViewModel* vm = &viewModel;
    // Success becomes an empty optional and failure becomes the error's description. The view
    // model gets a callable wrapper even when the window passed an empty callback; the check
    // inside then drops the result.
    auto sendDone = [](ComposeActions::SendDone done) -> EmailViewModel::SendDone {
        return [done = std::move(done)](EmailService::Result<void> result) {
            if (!done)
                return;
            if (result.ok())
                done(std::nullopt);
            else
                done(result.error().errorDescription());
        };
    };
    // The two range types have the same fields but are distinct, so each is copied by name:
    // location 5 and length 3 stay 5 and 3. No range stays no range.
    auto range = [](const std::optional<TextRange>& r) -> std::optional<EmailViewModel::TextRange> {
        if (!r)
            return std::nullopt;
        return EmailViewModel::TextRange{r->location, r->length};
    };

    ComposeActions a;
    a.createReplyDraft = [vm](const EmailMessage& message, ReplyDraft::ReplyType type) {
        vm->createReplyDraft(message, type);
    };
    a.sendCompose = [vm, sendDone](ComposeActions::SendDone done) { vm->sendCompose(sendDone(std::move(done))); };
    a.sendReply = [vm, sendDone](ComposeActions::SendDone done) { vm->sendReply(sendDone(std::move(done))); };
    // Only the id is passed on, not the message the window holds.
    a.markAsReplied = [vm](const EmailMessage& message, std::function<void()> done) {
        vm->markAsReplied(message.id, std::move(done));
    };
    a.polishCompose = [vm, range](EmailPolishStyle style, std::optional<QString> text, std::optional<TextRange> r,
                                  ComposeActions::PolishDone done) {
        vm->polishCompose(style, text, range(r), std::move(done));
    };
    a.polishReply = [vm, range](EmailPolishStyle style, std::optional<QString> text, std::optional<TextRange> r,
                                ComposeActions::PolishDone done) {
        vm->polishReply(style, text, range(r), std::move(done));
    };
    a.addComposeAttachment = [vm](const EmailAttachment& attachment) { vm->addComposeAttachment(attachment); };
    a.addReplyAttachment = [vm](const EmailAttachment& attachment) { vm->addReplyAttachment(attachment); };
    a.removeComposeAttachment = [vm](const QUuid& id) { vm->removeComposeAttachment(id); };
    a.removeReplyAttachment = [vm](const QUuid& id) { vm->removeReplyAttachment(id); };
    return a;
}

} // namespace tarno::mail
