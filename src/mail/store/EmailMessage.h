#pragma once

#include "mail/store/EmailAttachment.h"
#include "mail/store/EmailContact.h"
#include "mail/store/EmailPriority.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::mail {

// One message of an account, fetched or drafted. Identified by id.
struct EmailMessage
{
    QUuid id;
    QUuid accountId;
    std::optional<QUuid> folderId;
    std::optional<quint32> uid; // absent for a draft
    std::optional<QString> messageId;
    std::optional<QString> threadId;
    // The thread's earlier Message-IDs ("<id@host>"), oldest first: the
    // References header, else an In-Reply-To that names one message.
    QList<QString> references;
    QString subject;
    EmailContact from;
    QList<EmailContact> to;
    QList<EmailContact> cc;
    QList<EmailContact> bcc;
    QList<EmailContact> replyTo;
    std::optional<QString> textBody;
    std::optional<QString> htmlBody;
    QString preview;
    QDateTime date;
    std::optional<QDateTime> receivedDate;
    // False when fetched headers had no readable Date, so that `date` is
    // only the time of that fetch. Not stored.
    bool hasHeaderDate = true;
    // When the server was asked for the flags that isRead and isStarred
    // hold; none when the fetch did not bring them. Not stored.
    std::optional<QDateTime> serverFlagsAt;
    bool isRead = false;
    bool isStarred = false;
    bool isImportant = false;
    bool isNoReply = false;
    bool hasAttachments = false;
    bool isSpam = false;
    bool isDeleted = false;
    bool containsRemoteResources = false;
    bool hasBeenReplied = false;
    bool isDraft = false;
    QList<QString> tags; // from the rules, without duplicates
    QList<QString> aiTags;
    std::optional<QString> aiSummary;
    std::optional<EmailPriority> aiPriority;
    QList<EmailAttachment> attachments;
    QDateTime syncedAt;
    QDateTime updatedAt;
    bool isBodyLoaded = false;
    std::optional<QDateTime> bodyCachedAt;
};

} // namespace tarno::mail
