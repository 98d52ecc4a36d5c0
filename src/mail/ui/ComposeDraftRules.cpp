#include "mail/ui/ComposeDraftRules.h"

#include "mail/ui/ComposeContacts.h"
#include "platform/Characters.h"
#include "preferences/L10n.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace tarno::mail {

namespace {

// The namespace of reply draft ids; fixed, so a message's draft is found again.
const QUuid kReplyDraftNamespace{u"6E1F0C2A-8B4D-4E57-9A3C-2D7B5F18C940"_s};

} // namespace

ReplyDraft::ReplyType ComposeType::replyType() const
{
    switch (kind) {
    case Kind::replyAll:
        return ReplyDraft::ReplyType::replyAll;
    case Kind::forward:
        return ReplyDraft::ReplyType::forward;
    case Kind::reply:
    case Kind::newMail:
        break;
    }
    return ReplyDraft::ReplyType::reply;
}

QString ComposeType::title() const
{
    switch (kind) {
    case Kind::reply:
        return u"回复"_s;
    case Kind::replyAll:
        return u"回复全部"_s;
    case Kind::forward:
        return u"转发"_s;
    case Kind::newMail:
        break;
    }
    return u"新邮件"_s;
}

bool isBlankText(QStringView text)
{
    return text.trimmed().isEmpty();
}

bool canSend(const ComposeFields& fields)
{
    return !isBlankText(fields.to) && !isBlankText(fields.subject);
}

QUuid replyDraftId(const QUuid& answeredMessageId)
{
    return QUuid::createUuidV5(kReplyDraftNamespace,
                               answeredMessageId.toString(QUuid::WithoutBraces).toUpper());
}

QUuid composeDraftId(const ComposeType& type)
{
    if (type.isReplyKind() && type.message)
        return replyDraftId(type.message->id);
    return QUuid::createUuid();
}

ReplyDraft draftFromFields(const ComposeFields& fields, const QList<EmailAttachment>& attachments,
                           ReplyDraft::ReplyType replyType)
{
    ReplyDraft draft;
    draft.to = parseContacts(fields.to);
    draft.cc = parseContacts(fields.cc);
    draft.bcc = parseContacts(fields.bcc);
    draft.subject = fields.subject;
    draft.body = fields.body;
    draft.htmlBody = fields.htmlBody;
    draft.attachments = attachments;
    draft.replyType = replyType;
    return draft;
}

ReplyDraft newMailDraft(const ComposeFields& fields, const std::optional<ReplyDraft>& composeDraft)
{
    return draftFromFields(fields, composeDraft ? composeDraft->attachments : QList<EmailAttachment>(),
                           composeDraft ? composeDraft->replyType : ReplyDraft::ReplyType::reply);
}

ReplyDraft replyKindDraft(const ComposeFields& fields, const QList<EmailAttachment>& attachmentsAtPress,
                          const std::optional<ReplyDraft>& freshDraft, const ComposeType& type)
{
    ReplyDraft draft = draftFromFields(fields, attachmentsAtPress, freshDraft ? freshDraft->replyType : type.replyType());
    // The answered message's id stays with the reply, for its thread headers.
    if (freshDraft) {
        draft.inReplyTo = freshDraft->inReplyTo;
        draft.references = freshDraft->references;
        draft.forwardedMessageId = freshDraft->forwardedMessageId;
    } else if (type.message && draft.replyType != ReplyDraft::ReplyType::forward) {
        draft.inReplyTo = type.message->messageId;
        draft.references = type.message->references;
    } else if (type.message) {
        draft.forwardedMessageId = type.message->id;
    }
    return draft;
}

QString leadingCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype end = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++seen;
    }
    return text.first(end);
}

EmailMessage draftRecord(const ComposeFields& fields, const QUuid& draftId, const QUuid& accountId,
                         const QString& fromAddress, const QList<EmailAttachment>& attachments,
                         const QDateTime& now)
{
    EmailMessage record;
    record.id = draftId;
    record.accountId = accountId;
    record.subject = fields.subject;
    record.from.email = fromAddress;
    record.to = parseContacts(fields.to);
    record.cc = parseContacts(fields.cc);
    record.bcc = parseContacts(fields.bcc);
    record.textBody = fields.body;
    record.htmlBody = fields.htmlBody;
    record.preview = leadingCharacters(fields.body, 200);
    record.date = now;
    record.receivedDate = now;
    record.isDraft = true;
    record.attachments = attachments;
    record.syncedAt = now;
    record.updatedAt = now;
    return record;
}

bool isDraftWorthSaving(const ComposeFields& fields)
{
    return !isBlankText(fields.to) || !isBlankText(fields.subject) || !isBlankText(fields.body);
}

QString polishToolTip(const QString& selectedText)
{
    if (selectedText.isEmpty())
        return preferences::localized(u"美化全文");
    return preferences::localizedFormat(u"美化选中文本（%lld 字符）",
                                        {qlonglong(characterCount(selectedText))});
}

QString composeAttachmentIconName(const QString& mimeType)
{
    if (mimeType.startsWith(u"image/"))
        return u"photo"_s;
    if (mimeType == u"application/pdf")
        return u"doc.fill"_s;
    if (mimeType.startsWith(u"text/"))
        return u"doc.text.fill"_s;
    return u"doc"_s;
}

} // namespace tarno::mail
