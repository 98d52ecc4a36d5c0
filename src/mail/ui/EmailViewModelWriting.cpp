// The writing side of the mail screen's view model: reply and new-mail
// drafts, sending them, AI polishing, the AI analysis of an opened message
// and the AI re-layout of its HTML.

#include "ai/AIScenario.h"
#include "mail/store/EmailAIService.h"
#include "mail/store/EmailNotificationService.h"
#include "mail/store/EmailStore.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/EmailViewModelHelpers.h"
#include "mail/ui/ReplyBody.h"
#include "platform/Characters.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"

#include <QTimer>

#include <utility>

namespace tarno::mail {

namespace {

using detail::flag;
using detail::hasFile;

const QString kEmailViewModelWritingType = QStringLiteral("EmailViewModel");

void sayWriting(QStringView emoji, const QString& text)
{
    logLine(emoji, kEmailViewModelWritingType, text);
}

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

qsizetype htmlLength(const EmailMessage& message)
{
    // Missing HTML and empty HTML both count as 0. The value goes into the log lines of the
    // analysis and decides nothing.
    return message.htmlBody ? characterCount(*message.htmlBody) : 0;
}

// The prefix test is case-sensitive and looks at the very start. With "Re:", "Plan" becomes "Re:
// Plan" and "Re: Plan" stays as it is, while "RE: Plan" becomes "Re: RE: Plan". An empty subject
// becomes the prefix and a space.
QString prefixed(const QString& subject, const QString& prefix)
{
    return subject.startsWith(prefix) ? subject : prefix + u' ' + subject;
}

const QString& attachmentMissingText()
{
    static const QString text =
        QStringLiteral("您提到了附件，但还没有添加任何附件。请添加附件后再发送，或修改邮件内容。");
    return text;
}

// Tells whether the range can be cut out of the body, counted in QString positions. The length is
// compared with what is left after the location instead of adding the two, so a huge length cannot
// overflow the sum. With a body of 10, location 8 and length 3 fail because 3 is more than 2,
// while location 10 and length 0 pass as an empty range at the end.
bool rangeWithin(const EmailViewModel::TextRange& range, const QString& body)
{
    return range.location >= 0 && range.length >= 0 && range.location <= body.size() &&
           range.length <= body.size() - range.location;
}

} // namespace

// --- drafts -------------------------------------------------------------------

QString EmailViewModel::formatQuoteDate(const QDateTime& date)
{
    // The namespace qualifier is needed: inside the class the bare name finds this member first,
    // and the call would recurse without end. The same holds for splitReplyBody below.
    return mail::formatQuoteDate(date);
}

std::pair<QString, QString> EmailViewModel::splitReplyBody(const QString& body)
{
    ReplyBodyParts parts = mail::splitReplyBody(body);
    return {std::move(parts.userPart), std::move(parts.quotedPart)};
}

// Builds the draft for a reply, a reply to all or a forward, and opens the reply panel on it. A
// forward uses the same draft and panel, but starts with no recipients. Nothing happens when no
// account is selected, since replying to all needs the account's own address.
void EmailViewModel::createReplyDraft(const EmailMessage& message, ReplyDraft::ReplyType type)
{
    const std::optional<EmailAccount> account = selectedAccount();
    if (!account)
        return;
    ReplyDraft draft;
    draft.replyType = type;
    // A message that names reply addresses is answered there and its sender is left out; without
    // any, the sender is the one recipient. Both kinds of reply start from this list, a forward
    // leaves it unused.
    const QList<EmailContact> primary =
        message.replyTo.isEmpty() ? QList<EmailContact>{message.from} : message.replyTo;
    switch (type) {
    case ReplyDraft::ReplyType::reply:
        draft.to = primary;
        break;
    case ReplyDraft::ReplyType::replyAll: {
        ReplyAllRecipients recipients =
            replyAllRecipients(primary, message.to, message.cc, account->emailAddress);
        draft.to = std::move(recipients.to);
        draft.cc = std::move(recipients.cc);
        break;
    }
    case ReplyDraft::ReplyType::forward:
        break;
    }

    // The store's copy, which knows the attachments the body listed.
    const EmailMessage source = storeRecord(message).value_or(message);
    if (type == ReplyDraft::ReplyType::forward) {
        // A forward passes the message on whole, its attachments too.
        draft.forwardedMessageId = message.id;
        draft.attachments = forwardedAttachments(source);
        draft.subject = prefixed(message.subject, QStringLiteral("Fw:"));
        // One form of the content is passed on, with plain text going first: a message that has
        // both a text and an HTML body is forwarded as text, and its HTML is used when there is no
        // text.
        if (message.textBody) {
            draft.body = QStringLiteral("\n\n---------- 转发邮件 ----------\n") + *message.textBody;
        } else if (message.htmlBody) {
            draft.htmlBody = QStringLiteral("<br><br>---------- 转发邮件 ----------<br>") + *message.htmlBody;
        }
    } else {
        draft.subject = prefixed(message.subject, QStringLiteral("Re:"));
        // These two tie the answer to its conversation and are handed on to sendMessage. The
        // forward branch leaves them unset, so a forward does not continue the thread.
        draft.inReplyTo = message.messageId;
        draft.references = message.references;
        if (message.textBody) {
            draft.body = replyQuote(message.date, message.from, *message.textBody);
        }
    }

    // A reply and a new mail are not open together: the compose panel and its draft are dropped
    // before the reply draft is shown. createComposeDraft does the same the other way round.
    setShowComposePanel(false);
    setComposeDraft(std::nullopt);
    setReplyDraft(draft);
    setShowReplyPanel(true);
    setShowCcBcc(false);
    // This has to come after setReplyDraft: each finished download looks for its attachment in
    // m_replyDraft and gives up when the forward is not there.
    if (type == ReplyDraft::ReplyType::forward)
        fetchForwardedAttachments(source);
}

namespace {

// Where a forwarded attachment's draft copy came from: its id is made from
// the original's, so the draft made again at sending matches the one shown.
const QUuid kForwardedAttachmentNamespace = QUuid::fromString(u"6f1d3c2e-8a4b-5e7f-9c0d-2b4a6e8f1a3c");

// A version 5 UUID is a hash of the namespace and the name, so the same original gives the same
// copy id each time. The spelling of the name, upper case without braces, is part of the hash
// input: changing it or the namespace changes the ids, and drafts holding old ones no longer match
// their originals.
QUuid forwardedCopyId(const QUuid& original)
{
    return QUuid::createUuidV5(kForwardedAttachmentNamespace, original.toString(QUuid::WithoutBraces).toUpper());
}

} // namespace

// Copies the attachments under their derived ids. A path whose file has gone is cleared, so that
// an attachment either points at a file that was there just now or is plainly still to be fetched.
QList<EmailAttachment> EmailViewModel::forwardedAttachments(const EmailMessage& message)
{
    QList<EmailAttachment> copies;
    for (const EmailAttachment& original : message.attachments) {
        EmailAttachment copy = original;
        copy.id = forwardedCopyId(original.id);
        if (!hasFile(original))
            copy.localPath.reset();
        copies.append(copy);
    }
    return copies;
}

// Searches the store's lists before the shown one, so the store's record wins when both hold the
// message. The result is a copy, or empty when neither list has the id.
std::optional<EmailMessage> EmailViewModel::messageWithId(const QUuid& id) const
{
    for (const QList<EmailMessage>& list : m_store.messages()) {
        for (const EmailMessage& m : list) {
            if (m.id == id)
                return m;
        }
    }
    for (const EmailMessage& m : std::as_const(m_messages)) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

// Downloads an original attachment once for however many callers wait for it. The fetch begun with
// the draft and the one made at sending share the copy id: when the user sends while the first
// download runs, the second callback is queued here and both get the same path or the same error.
void EmailViewModel::fetchForwarded(const QUuid& copyId, const EmailAttachment& original,
                                    const EmailMessage& message, PathCallback done)
{
    if (const auto it = m_forwardFetches.find(copyId); it != m_forwardFetches.end()) {
        it->append(std::move(done));
        return;
    }
    // The entry is made before the download starts, so that the answer finds its waiters whenever
    // it comes.
    m_forwardFetches.insert(copyId, {std::move(done)});
    downloadAttachment(original, message, [this, copyId](EmailService::Result<QString> path) {
        // take() removes the entry before the callbacks run. A callback that asks for the same
        // attachment again, as a retry after a failure does, therefore starts a new download
        // instead of joining a list that is already being served.
        for (const PathCallback& waiting : m_forwardFetches.take(copyId))
            waiting(path);
    });
}

// Starts the downloads as soon as the forward is opened, one for each attachment without a file
// here. A failure is logged and does not disturb the draft, because readyForwardedAttachments goes
// over the attachments again before sending.
void EmailViewModel::fetchForwardedAttachments(const EmailMessage& message)
{
    for (const EmailAttachment& original : message.attachments) {
        if (hasFile(original))
            continue;
        const QUuid copyId = forwardedCopyId(original.id);
        fetchForwarded(copyId, original, message,
                       [this, copyId, messageId = message.id,
                        name = original.filename](EmailService::Result<QString> path) {
                           if (!path) {
                               // Tried again when the forward is sent, which then fails with it.
                               sayWriting(u"⚠️", QStringLiteral("转发的附件下载失败: ") + name +
                                                     QStringLiteral(", ") + path.error().errorDescription());
                               return;
                           }
                           // The user may have closed the draft or opened another one during the
                           // download. The path is stored just when the open draft still forwards
                           // the same message.
                           if (!m_replyDraft || m_replyDraft->forwardedMessageId != messageId)
                               return;
                           ReplyDraft draft = *m_replyDraft;
                           // The draft is read afresh, so edits made meanwhile are kept. An
                           // attachment the user has removed matches no id and is not brought
                           // back, and one that has received its file in the meantime keeps it.
                           for (EmailAttachment& a : draft.attachments) {
                               if (a.id == copyId && !hasFile(a)) {
                                   a.localPath = path.value();
                                   setReplyDraft(draft);
                                   return;
                               }
                           }
                       });
    }
}

// Fetches what is missing one attachment at a time, then hands the completed snapshot to `then`;
// the first failure ends it with an error. Each download returns here and the walk starts from the
// front again. With three attachments and the second missing, the first pass stops at index 1, its
// answer fills in the path, and the second pass skips all three and calls `then`.
void EmailViewModel::readyForwardedAttachments(ReplyDraft snapshot, std::function<void(Result<ReplyDraft>)> then)
{
    const std::optional<EmailMessage> message =
        snapshot.forwardedMessageId ? messageWithId(*snapshot.forwardedMessageId) : std::nullopt;
    for (qsizetype i = 0; i < snapshot.attachments.size(); ++i) {
        EmailAttachment& copy = snapshot.attachments[i];
        if (hasFile(copy))
            continue;
        const EmailAttachment* original = nullptr;
        for (const EmailAttachment& a : message ? message->attachments : QList<EmailAttachment>()) {
            // The ids are derived again from the original message, which is why they must come out
            // the same as when the draft was made.
            if (forwardedCopyId(a.id) == copy.id)
                original = &a;
        }
        if (!original) {
            if (!snapshot.forwardedMessageId)
                continue; // a file the user picked; the transport reports it
            then(EmailServiceError::invalidConfiguration(QStringLiteral("找不到要转发的附件: ") + copy.filename));
            return;
        }
        const QString name = copy.filename;
        fetchForwarded(copy.id, *original, *message,
                           [this, snapshot, i, name, then](EmailService::Result<QString> path) mutable {
                               if (!path) {
                                   // The error names the file, so the user can tell which
                                   // attachment stopped the mail.
                                   then(EmailServiceError::networkError(
                                       Error{-1, QStringLiteral("转发的附件下载失败（") + name +
                                                     QStringLiteral("）: ") + path.error().errorDescription()}));
                                   return;
                               }
                               // The path goes into the snapshot being sent and not into the open
                               // draft, which the user may have changed since. The callback is
                               // mutable because it alters its own captured copy.
                               snapshot.attachments[i].localPath = path.value();
                               readyForwardedAttachments(std::move(snapshot), std::move(then));
                           });
        return;
    }
    then(std::move(snapshot));
}

void EmailViewModel::createComposeDraft()
{
    setShowReplyPanel(false);
    setReplyDraft(std::nullopt);
    setComposeDraft(ReplyDraft{});
    setShowComposePanel(true);
    setShowCcBcc(false);
}

// Closes both panels and drops both drafts. A send already under way works on its own snapshot and
// is not stopped by this.
void EmailViewModel::cancelDrafts()
{
    setShowReplyPanel(false);
    setReplyDraft(std::nullopt);
    setComposeDraft(std::nullopt);
    setShowComposePanel(false);
    setShowCcBcc(false);
}

// Marks a message of the shown list as replied. `done` runs on each way out: when the message is
// not found, when the write succeeds and when it fails. It therefore means that the attempt is
// over, not that the flag was saved.
void EmailViewModel::markAsReplied(const QUuid& messageId, Done done)
{
    const EmailMessage* shown = nullptr;
    for (const EmailMessage& m : std::as_const(m_messages)) {
        if (m.id == messageId) {
            shown = &m;
            break;
        }
    }
    if (!shown) {
        sayWriting(u"⚠️", QStringLiteral("未找到要标记的邮件: ") + idText(messageId));
        if (done)
            done();
        return;
    }
    // The flag goes onto the store's latest record, so that a read mark or a
    // body saved since the list was built stays.
    EmailMessage record = storeRecord(*shown).value_or(*shown);
    record.hasBeenReplied = true;
    // Reported once the row is written: the copy in memory changes at once,
    // the database may still refuse it. The store is the context, so that the
    // caller's `done` (the compose window's draft deletion) runs even when the
    // screen has gone meanwhile.
    m_store.updateMessage(
        record, &m_store, [subject = record.subject, done = std::move(done)](EmailStore::DbOutcome written) {
            if (written)
                sayWriting(u"✅", QStringLiteral("邮件已标记为已回复: ") + logExcerpt(subject));
            else
                sayWriting(u"❌", QStringLiteral("标记邮件失败: ") + written.error().description());
            if (done)
                done();
        });
}

// --- attachments of the drafts --------------------------------------------------

void EmailViewModel::addComposeAttachment(const EmailAttachment& attachment)
{
    if (!m_composeDraft)
        return;
    // The draft is changed as a copy and put back whole through its setter, as in the other three
    // attachment methods. No duplicates are looked for, while removing by id takes out each entry
    // that has it.
    ReplyDraft draft = *m_composeDraft;
    draft.attachments.append(attachment);
    setComposeDraft(draft);
}

void EmailViewModel::removeComposeAttachment(const QUuid& attachmentId)
{
    if (!m_composeDraft)
        return;
    ReplyDraft draft = *m_composeDraft;
    draft.attachments.removeIf([&](const EmailAttachment& a) { return a.id == attachmentId; });
    setComposeDraft(draft);
}

void EmailViewModel::addReplyAttachment(const EmailAttachment& attachment)
{
    if (!m_replyDraft)
        return;
    ReplyDraft draft = *m_replyDraft;
    draft.attachments.append(attachment);
    setReplyDraft(draft);
}

void EmailViewModel::removeReplyAttachment(const QUuid& attachmentId)
{
    if (!m_replyDraft)
        return;
    ReplyDraft draft = *m_replyDraft;
    draft.attachments.removeIf([&](const EmailAttachment& a) { return a.id == attachmentId; });
    setReplyDraft(draft);
}

// --- sending ------------------------------------------------------------------

bool EmailViewModel::replyMentionsMissingAttachment() const
{
    if (!m_replyDraft)
        return false;
    // The same test sendDraft makes before sending, offered so that a caller can ask beforehand.
    // It answers false when there is no reply draft or when the draft has at least one attachment.
    return m_replyDraft->attachments.isEmpty() &&
           mentionsAttachment(m_replyDraft->subject, m_replyDraft->body);
}

void EmailViewModel::sendCompose(SendDone done)
{
    sendDraft(SendKind::compose, std::move(done));
}

void EmailViewModel::sendReply(SendDone done)
{
    sendDraft(SendKind::reply, std::move(done));
}

void EmailViewModel::setSendBusy(SendKind kind, bool value)
{
    if (kind == SendKind::compose)
        setIsSendingCompose(value);
    else
        setIsSendingReply(value);
}

// Checks the draft, then sends a snapshot of it in steps: readyForwardedAttachments completes the
// attachments, sendSteps hands the mail to the service and finishSend closes the run. The progress
// values are fixed marks for these steps, not measurements. The timers have the view model as
// context, so once it is destroyed the remaining steps do not run and `done` is not called.
void EmailViewModel::sendDraft(SendKind kind, SendDone done)
{
    m_service.allowKeyringUnlock();
    const bool compose = kind == SendKind::compose;
    const std::optional<ReplyDraft>& draft = compose ? m_composeDraft : m_replyDraft;
    // A refusal goes to `done` alone. It comes before the busy flag, the error message and the
    // progress are touched, so there is nothing to reset. Capturing `done` by reference works
    // because the lambda is used within this call and not kept.
    const auto refuse = [&done](const QString& text) {
        if (done)
            done(EmailServiceError::invalidConfiguration(text));
    };
    if (!draft) {
        refuse(compose ? QStringLiteral("编写草稿不存在") : QStringLiteral("回复草稿不存在"));
        return;
    }
    // `draft` refers to the member itself, so a copy is taken. Typing that goes on during the send
    // does not change the mail under way.
    const ReplyDraft snapshot = *draft;
    if (compose && snapshot.to.isEmpty()) {
        refuse(QStringLiteral("请填写收件人"));
        return;
    }
    if (snapshot.attachments.isEmpty() && mentionsAttachment(snapshot.subject, snapshot.body)) {
        refuse(attachmentMissingText());
        return;
    }

    // From here on finishSend is what clears the busy flag. A new way out of the chain must go
    // through it, or the flag stays set.
    setSendBusy(kind, true);
    setErrorMessage(std::nullopt);
    setSendProgress(0.0);
    setSendStatusText(QStringLiteral("准备发送..."));
    // One turn of the event loop after each step, so the window redraws.
    QTimer::singleShot(0, this, [this, kind, snapshot, done] {
        setSendProgress(0.1);
        setSendStatusText(QStringLiteral("正在连接邮件服务器..."));
        QTimer::singleShot(0, this, [this, kind, snapshot, done] {
            setSendProgress(0.3);
            const qsizetype n = snapshot.attachments.size();
            setSendStatusText(n > 0 ? QStringLiteral("正在准备附件 (%1 个)...").arg(n)
                                    : QStringLiteral("正在准备邮件内容..."));
            QTimer::singleShot(0, this, [this, kind, snapshot, done] {
                // A forward's attachments not yet downloaded are fetched
                // first: the mail never leaves without them.
                readyForwardedAttachments(snapshot, [this, kind, snapshot, done](Result<ReplyDraft> ready) {
                    if (!ready)
                        finishSend(kind, snapshot, ready.error(), done);
                    else
                        sendSteps(kind, ready.value(), done);
                });
            });
        });
    });
}

void EmailViewModel::sendSteps(SendKind kind, ReplyDraft snapshot, SendDone done)
{
    setSendProgress(0.5);
    setSendStatusText(QStringLiteral("正在发送邮件..."));
    const std::optional<EmailAccount> account = selectedAccount();
    if (!account) {
        finishSend(kind, snapshot, EmailServiceError::invalidConfiguration(QStringLiteral("未选择账号")),
                   done);
        return;
    }
    m_service.sendMessage(*account, snapshot.to, snapshot.cc, snapshot.bcc, snapshot.subject, snapshot.body,
                          snapshot.htmlBody, snapshot.attachments, m_preferences.emailReadReceiptEnabled(),
                          false, this,
                          [this, kind, snapshot, done](EmailService::Result<void> sent) {
                              finishSend(kind, snapshot, sent, done);
                          },
                          snapshot.inReplyTo, snapshot.references);
}

// The single end of a send. On failure the state is reset at once, the error is shown and the
// draft stays open for another try. On success the draft and its panel go after a short delay.
void EmailViewModel::finishSend(SendKind kind, const ReplyDraft& snapshot,
                                const EmailService::Result<void>& sent, const SendDone& done)
{
    if (!sent) {
        const QString description = sent.error().errorDescription();
        setSendProgress(0.0);
        setSendStatusText(QString());
        setSendBusy(kind, false);
        setErrorMessage(description);
        showSendResultNotification(snapshot.subject, false, description);
        if (done)
            done(sent);
        return;
    }
    setSendProgress(1.0);
    setSendStatusText(QStringLiteral("发送成功！"));
    // The full progress and the success text stay in view during the delay. The busy flag is held
    // until the draft has been cleared, and `done` comes last, when the panel is closed and the
    // state is back to idle.
    QTimer::singleShot(0, this, [this, kind, subject = snapshot.subject, done] {
        later(500, [this, kind, subject, done] {
            if (kind == SendKind::compose) {
                setComposeDraft(std::nullopt);
                setShowComposePanel(false);
            } else {
                setReplyDraft(std::nullopt);
                setShowReplyPanel(false);
            }
            setShowCcBcc(false);
            setSendBusy(kind, false);
            setSendProgress(0.0);
            setSendStatusText(QString());
            showSendResultNotification(subject, true, std::nullopt);
            if (done)
                done({});
        });
    });
}

// An empty subject gets a general sentence instead of empty quotation marks, and a failure without
// an error text a general hint to try later.
void EmailViewModel::showSendResultNotification(const QString& subject, bool success,
                                                const std::optional<QString>& errorText)
{
    QString title;
    QString body;
    QVariantMap hints;
    if (success) {
        title = QStringLiteral("邮件已发送");
        body = subject.isEmpty() ? QStringLiteral("邮件发送成功")
                                 : QStringLiteral("「") + subject + QStringLiteral("」已发送");
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-sent-email"));
    } else {
        title = QStringLiteral("邮件发送失败");
        body = errorText ? *errorText : QStringLiteral("发送时遇到问题，请稍后重试");
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("dialog-error"));
        // The desktop notification standard defines urgency as a byte, hence the uchar: a plain
        // int would go out under another type. The value 2 is its critical level.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    }
    hints.insert(QStringLiteral("x-tarno-requestId"), idText(QUuid::createUuid()));
    m_notifications.postNotification(title, body, hints, this, [](const std::optional<QString>& error) {
        if (error)
            sayWriting(u"❌", QStringLiteral("发送通知失败: ") + *error);
    });
}

// --- polishing ------------------------------------------------------------------

void EmailViewModel::polishCompose(EmailPolishStyle style, const std::optional<QString>& selectedText,
                                   const std::optional<TextRange>& selectedRange, PolishDone done)
{
    polish(false, style, selectedText, selectedRange, std::move(done));
}

void EmailViewModel::polishReply(EmailPolishStyle style, const std::optional<QString>& selectedText,
                                 const std::optional<TextRange>& selectedRange, PolishDone done)
{
    polish(true, style, selectedText, selectedRange, std::move(done));
}

// Polishes either the selected part or the whole text of the draft. For a reply the whole text
// means the user's own part, with the quotation put back unchanged. `done` gets the new body on
// success and an empty value on a refusal or a failure, for which the error message is set as
// well.
void EmailViewModel::polish(bool reply, EmailPolishStyle style, const std::optional<QString>& selectedText,
                            const std::optional<TextRange>& selectedRange, PolishDone done)
{
    // Holds its own copy of `done`, since it is passed on into the AI callbacks that run after
    // this method has returned. `refuse` captures by reference and must stay within this call.
    const auto answer = [done](std::optional<QString> body) {
        if (done)
            done(std::move(body));
    };
    const auto refuse = [&](const QString& text) {
        setErrorMessage(text);
        answer(std::nullopt);
    };
    const std::optional<ReplyDraft>& draft = reply ? m_replyDraft : m_composeDraft;
    if (!draft) {
        refuse(reply ? QStringLiteral("没有正在回复的邮件") : QStringLiteral("没有正在编写的邮件"));
        return;
    }
    const QString body = draft->body;
    const auto setBusy = [this, reply](bool value) {
        if (reply)
            setIsPolishingReply(value);
        else
            setIsPolishingCompose(value);
    };
    const auto storeBody = [this, reply](const QString& newBody) {
        // The answer goes into the draft as it is now; a draft closed
        // meanwhile stays closed.
        std::optional<ReplyDraft> current = reply ? m_replyDraft : m_composeDraft;
        if (!current)
            return;
        current->body = newBody;
        if (reply)
            setReplyDraft(current);
        else
            setComposeDraft(current);
    };

    // A selection of nothing but white space counts as none, and the whole text is polished.
    const bool selection = selectedText && !selectedText->trimmed().isEmpty();
    if (selection) {
        if (!selectedRange || !rangeWithin(*selectedRange, body)) {
            refuse(QStringLiteral("选中范围无效"));
            return;
        }
        const TextRange range = *selectedRange;
        if (reply) {
            const ReplyBodyParts parts = mail::splitReplyBody(body);
            if (!parts.quotedPart.isEmpty()) {
                // The selection is given in positions of the body, while the user's part is
                // measured in characters, which can take more than one position each. The count is
                // therefore turned into a position before the two are compared.
                const qsizetype boundary = positionAfterCharacters(body, characterCount(parts.userPart));
                // A selection may end exactly at the boundary. With the boundary at 20, location
                // 15 and length 5 are accepted, while length 6 reaches into the quotation and is
                // refused.
                if (range.location + range.length > boundary) {
                    refuse(QStringLiteral("不能美化引用内容，请只选择您撰写的部分"));
                    return;
                }
            }
        }
        setBusy(true);
        setErrorMessage(std::nullopt);
        const QString success =
            reply ? QStringLiteral("AI 美化回复选中文本成功") : QStringLiteral("AI 美化选中文本成功");
        const QString failure =
            reply ? QStringLiteral("AI 美化回复选中文本失败: ") : QStringLiteral("AI 美化选中文本失败: ");
        m_aiService.polishEmailBody(*selectedText, style, this,
                                    [this, body, range, success, failure, setBusy, storeBody,
                                     answer](tarno::Result<QString> polished) {
                                        if (!polished) {
                                            setErrorMessage(QStringLiteral("AI 美化失败: ") +
                                                            polished.error().message);
                                            sayWriting(u"❌", failure + polished.error().message);
                                            setBusy(false);
                                            answer(std::nullopt);
                                            return;
                                        }
                                        // The range was checked against this captured body, so the
                                        // replacement is made in it and not in the current draft,
                                        // where the same positions could hold other text. With the
                                        // body "Hello wrld now", location 6, length 4 and the
                                        // answer "world", the result is "Hello world now".
                                        QString newBody = body;
                                        newBody.replace(range.location, range.length, polished.value());
                                        storeBody(newBody);
                                        sayWriting(u"✅", success);
                                        setBusy(false);
                                        answer(newBody);
                                    });
        return;
    }

    QString request;
    QString quoted;
    if (reply) {
        // Only the user's part goes to the AI. The quotation is kept aside and must not be
        // reworded, since it is what the other person wrote.
        const ReplyBodyParts parts = mail::splitReplyBody(body);
        if (parts.userPart.isEmpty()) {
            refuse(QStringLiteral("没有可美化的内容（可能只有引用部分）"));
            return;
        }
        request = parts.userPart;
        quoted = parts.quotedPart;
    } else {
        request = body.trimmed();
        if (request.isEmpty()) {
            refuse(QStringLiteral("正文内容为空，无法美化"));
            return;
        }
    }
    setBusy(true);
    setErrorMessage(std::nullopt);
    // Keeps the spacing before the quotation close to what it was: an empty line if the body has
    // one anywhere, otherwise a single line break. It is used when there is a quotation to put
    // back.
    const QString separator =
        body.contains(QStringLiteral("\n\n")) ? QStringLiteral("\n\n") : QStringLiteral("\n");
    const QString success = reply ? QStringLiteral("AI 美化回复成功") : QStringLiteral("AI 美化新邮件成功");
    const QString failure =
        reply ? QStringLiteral("AI 美化回复失败: ") : QStringLiteral("AI 美化新邮件失败: ");
    m_aiService.polishEmailBody(
        request, style, this,
        [this, quoted, separator, success, failure, setBusy, storeBody,
         answer](tarno::Result<QString> polished) {
            if (!polished) {
                setErrorMessage(QStringLiteral("AI 美化失败: ") + polished.error().message);
                sayWriting(u"❌", failure + polished.error().message);
                setBusy(false);
                answer(std::nullopt);
                return;
            }
            const QString newBody =
                quoted.isEmpty() ? polished.value() : polished.value() + separator + quoted;
            storeBody(newBody);
            sayWriting(u"✅", success);
            setBusy(false);
            answer(newBody);
        });
}

// --- AI analysis of an opened message -------------------------------------------------

struct EmailViewModel::Analysis
{
    EmailMessage record;
    bool tagsWanted = false;
    bool priorityWanted = false;
    bool summaryWanted = false;
    ai::ScenarioConfig config;
    int step = 0; // 0 tags, 1 priority, 2 summary, 3 save
    Done done;
};

void EmailViewModel::analyzeMessage(const EmailMessage& message, Done done)
{
    // The snapshot is taken on the GUI thread in one step.
    QMetaObject::invokeMethod(this, [this, message, done = std::move(done)] {
        auto analysis = std::make_shared<Analysis>();
        analysis->record = message;
        // The shown list may hold a newer record than the one passed in, for instance with results
        // already present. It is preferred, so that finished parts are not asked for again.
        for (const EmailMessage& m : std::as_const(m_messages)) {
            if (m.id == message.id) {
                analysis->record = m;
                break;
            }
        }
        const EmailMessage& r = analysis->record;
        // A part is asked for when its preference is on and the record has no result for it yet.
        // With none wanted, the analysis goes straight on to finishAnalysis.
        analysis->tagsWanted = m_preferences.emailAISmartTaggingEnabled() && r.aiTags.isEmpty();
        analysis->priorityWanted = m_preferences.emailAIPriorityDetectionEnabled() && !r.aiPriority;
        analysis->summaryWanted = m_preferences.emailAISummaryEnabled() && !r.aiSummary;
        analysis->config = m_preferences.getScenarioConfig(ai::AIScenario::aiChat);
        analysis->done = done;
        sayWriting(u"🤖", QStringLiteral("AI分析邮件: ") + logExcerpt(r.subject) +
                                QStringLiteral(", hasBody=") + flag(r.isBodyLoaded) +
                                QStringLiteral(", htmlBody长度=") + QString::number(htmlLength(r)));
        analyzeNext(analysis);
    });
}

// Runs the wanted requests one after the other: each answer stores its result in the record and
// calls this method again. The step is moved on before the request, so that the answer enters at
// the next case. With the summary alone wanted, the first call falls through cases 0 and 1 and
// asks at case 2, leaving step at 3; the answer then lands in the default case and saves.
void EmailViewModel::analyzeNext(std::shared_ptr<Analysis> analysis)
{
    // A failed request ends the chain: the later steps do not run and finishAnalysis is not
    // reached, so results collected before it are not saved. `done` is called all the same.
    const auto fail = [this, analysis](const tarno::Error& error) {
        sayWriting(u"❌", QStringLiteral("AI分析失败: ") + error.message);
        if (analysis->done)
            analysis->done();
    };
    const std::optional<ai::ScenarioConfig> config = analysis->config;
    switch (analysis->step) {
    case 0:
        analysis->step = 1;
        if (analysis->tagsWanted) {
            m_aiService.generateTags(analysis->record, config, &m_preferences, this,
                                     [this, analysis, fail](tarno::Result<QStringList> tags) {
                                         if (!tags) {
                                             fail(tags.error());
                                             return;
                                         }
                                         analysis->record.aiTags = tags.value();
                                         analyzeNext(analysis);
                                     });
            return;
        }
        [[fallthrough]];
    case 1:
        analysis->step = 2;
        if (analysis->priorityWanted) {
            m_aiService.detectPriority(analysis->record, config, &m_preferences, this,
                                       [this, analysis, fail](tarno::Result<EmailPriority> priority) {
                                           if (!priority) {
                                               fail(priority.error());
                                               return;
                                           }
                                           analysis->record.aiPriority = priority.value();
                                           analyzeNext(analysis);
                                       });
            return;
        }
        [[fallthrough]];
    case 2:
        analysis->step = 3;
        if (analysis->summaryWanted) {
            m_aiService.generateSummary(analysis->record, config, &m_preferences, this,
                                        [this, analysis, fail](tarno::Result<QString> summary) {
                                            if (!summary) {
                                                fail(summary.error());
                                                return;
                                            }
                                            analysis->record.aiSummary = summary.value();
                                            analyzeNext(analysis);
                                        });
            return;
        }
        [[fallthrough]];
    default:
        finishAnalysis(analysis);
    }
}

void EmailViewModel::finishAnalysis(std::shared_ptr<Analysis> analysis)
{
    const EmailMessage& result = analysis->record;
    sayWriting(u"🤖", QStringLiteral("AI分析完成，更新邮件: hasBody=") + flag(result.isBodyLoaded) +
                            QStringLiteral(", htmlBody长度=") + QString::number(htmlLength(result)));
    // The three results go onto the store's latest record, so that a read
    // mark saved while the AI worked stays.
    EmailMessage saved = storeRecord(result).value_or(result);
    saved.aiTags = result.aiTags;
    saved.aiPriority = result.aiPriority;
    saved.aiSummary = result.aiSummary;
    m_store.updateMessage(saved, this, [this, analysis](EmailStore::DbOutcome kept) {
        const EmailMessage& result = analysis->record;
        if (!kept) {
            const QString description = kept.error().description();
            sayWriting(u"❌", QStringLiteral("保存AI分析结果失败: ") + description);
            setErrorMessage(QStringLiteral("保存AI分析结果失败: ") + description);
        } else {
            // The list may have been rebuilt while the write ran, so the row is looked up again by
            // id and its present record gets the three results. A message no longer listed is left
            // out here, though its results are saved.
            for (const EmailMessage& m : std::as_const(m_messages)) {
                if (m.id == result.id) {
                    EmailMessage shown = m;
                    shown.aiTags = result.aiTags;
                    shown.aiPriority = result.aiPriority;
                    shown.aiSummary = result.aiSummary;
                    replaceMessageInList(shown);
                    break;
                }
            }
        }
        if (analysis->done)
            analysis->done();
    });
}

// --- AI layout ----------------------------------------------------------------

void EmailViewModel::toggleAIOptimizedLayout(const EmailMessage& message)
{
    if (!message.htmlBody || message.htmlBody->isEmpty()) {
        setErrorMessage(QStringLiteral("此邮件没有HTML内容可优化"));
        return;
    }
    const QUuid id = message.id;
    if (m_optimizedHTMLCache.contains(id)) {
        QHash<QUuid, QString> cache = m_optimizedHTMLCache;
        cache.remove(id);
        setOptimizedHTMLCache(cache);
        sayWriting(u"🔄", QStringLiteral("恢复原始排版，邮件ID: ") + idText(id));
        return;
    }
    if (m_optimizingMessageIds.contains(id)) {
        sayWriting(u"⚠️", QStringLiteral("邮件正在优化中，跳过重复请求，邮件ID: ") + idText(id));
        return;
    }
    QSet<QUuid> running = m_optimizingMessageIds;
    running.insert(id);
    setOptimizingMessageIds(running);
    setErrorMessage(std::nullopt);
    sayWriting(u"🚀", QStringLiteral("开始AI排版优化（后台任务），邮件ID: ") + idText(id));

    const QString html = *message.htmlBody;
    // Each run gets its own number, so that an answer can tell whether the entry under its message
    // id is still the one it made.
    const quint64 task = ++m_optimizationsStarted;
    m_optimizationTasks.insert(id, task);
    // The request runs inside the AI service off the GUI thread; its answer
    // is dropped when the view model is gone.
    m_aiService.optimizeHTMLLayout(
        html, std::nullopt, this, [this, id, html, task](tarno::Result<QString> laidOut) {
            if (laidOut) {
                // The cache is read again when the answer arrives, because other messages may have
                // been laid out or switched back in the meantime. The set of running ids below is
                // read again for the same reason: writing back the set from the start would undo
                // the marks of other runs.
                QHash<QUuid, QString> cache = m_optimizedHTMLCache;
                cache.insert(id, laidOut.value());
                setOptimizedHTMLCache(cache);
                sayWriting(u"✅", QStringLiteral("AI排版优化成功，邮件ID: ") + idText(id));
                sayWriting(u"📊", QStringLiteral("原始长度: ") + QString::number(characterCount(html)) +
                                     QStringLiteral(", 优化后长度: ") +
                                     QString::number(characterCount(laidOut.value())));
            } else {
                // The error is shown while the message it concerns is still the selected one.
                // After the user has moved on it goes to the log alone.
                if (m_selectedMessageId == id)
                    setErrorMessage(QStringLiteral("AI排版优化失败: ") + laidOut.error().message);
                sayWriting(u"❌", QStringLiteral("AI排版优化失败，邮件ID: ") + idText(id) +
                                     QStringLiteral(", 错误: ") + laidOut.error().message);
            }
            QSet<QUuid> still = m_optimizingMessageIds;
            still.remove(id);
            setOptimizingMessageIds(still);
            // Removes the entry if it is this run's own; one written by a later run for the same
            // message stays.
            if (m_optimizationTasks.value(id) == task)
                m_optimizationTasks.remove(id);
        });
}

} // namespace tarno::mail
