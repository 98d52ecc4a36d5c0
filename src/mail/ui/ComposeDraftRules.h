#pragma once

#include "mail/store/EmailAttachment.h"
#include "mail/store/EmailMessage.h"
#include "mail/ui/ComposeType.h"
#include "mail/ui/EmailViewModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace tarno::mail {

// The text fields of a compose window as typed.
struct ComposeFields
{
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QString body;
    std::optional<QString> htmlBody; // only a restored draft brings one
};

// Trimmed of white space and line breaks at both ends, nothing is left.
bool isBlankText(QStringView text);
// To and Subject both hold something besides white space.
bool canSend(const ComposeFields& fields);

// Where the window's draft is stored: a fresh id for new mail; for the reply
// kinds a name-based id of the answered message, the same for its reply,
// reply-all and forward. Name-based ids (version 5) never equal the random
// ids (version 4) that stored messages carry.
QUuid composeDraftId(const ComposeType& type);
QUuid replyDraftId(const QUuid& answeredMessageId);

// The draft a send hands to the view model: the parsed recipients and the
// fields as typed, with the given attachments and type.
ReplyDraft draftFromFields(const ComposeFields& fields, const QList<EmailAttachment>& attachments,
                           ReplyDraft::ReplyType replyType);
// New mail: the attachments and type of the view model's compose draft
// (none: no attachments, reply).
ReplyDraft newMailDraft(const ComposeFields& fields, const std::optional<ReplyDraft>& composeDraft);
// Reply kinds: the attachments listed when Send was pressed, and the type of
// the draft the view model prepared afresh (the window's kind without one).
ReplyDraft replyKindDraft(const ComposeFields& fields, const QList<EmailAttachment>& attachmentsAtPress,
                          const std::optional<ReplyDraft>& freshDraft, const ComposeType& type);

// The stored record of a draft, saved at `now`.
EmailMessage draftRecord(const ComposeFields& fields, const QUuid& draftId, const QUuid& accountId,
                         const QString& fromAddress, const QList<EmailAttachment>& attachments,
                         const QDateTime& now);
// Nothing worth saving: To, Subject and body all blank.
bool isDraftWorthSaving(const ComposeFields& fields);

// The first `count` user-perceived characters of a text.
QString leadingCharacters(const QString& text, qsizetype count);

// The AI menu's tooltip: "美化全文", or "美化选中文本（%lld 字符）" with
// the selection's user-perceived character count.
QString polishToolTip(const QString& selectedText);

// The symbol of a compose attachment row by its MIME type.
QString composeAttachmentIconName(const QString& mimeType);

} // namespace tarno::mail
