/*
 * Moves mail accounts, folders, messages and attachments between model values and SQLite rows.
 * Writers bind their values by position to the upsert statements at the top, so a column change
 * has to be made in the statement, the value list and the matching reader together. Readers go
 * through small column helpers that turn a missing or unusable value into none, and then choose a
 * default field by field. Accounts must be stored before folders and messages that name them,
 * because writeMessageRow checks both parents before it writes a message and then its attachments.
 */
#include "mail/store/EmailRowCoding.h"

#include "mail/store/EmailDatabaseError.h"
#include "mail/store/MimeDecoding.h"
#include "mail/store/SqliteConnection.h"
#include "platform/Characters.h"
#include "platform/Log.h"
#include "platform/RecordStore.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace tarno::mail {
namespace {

constexpr QStringView kEmailRowCodingLogType = u"EmailStore";

// The 17 placeholders are filled by position from the list in writeAccountRow, so both must keep
// the same order. ON CONFLICT updates the existing row, whereas INSERT OR REPLACE would delete and
// reinsert it, which can set off delete actions on rows that refer to the account.
const QString kUpsertAccount = QStringLiteral(
    "INSERT INTO email_accounts (id, email_address, display_name, service_type, imap_host, imap_port, "
    "imap_encryption, smtp_host, smtp_port, smtp_encryption, is_enabled, is_default, last_sync_date, "
    "connection_status, password_keychain_identifier, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET email_address = excluded.email_address, "
    "display_name = excluded.display_name, service_type = excluded.service_type, "
    "imap_host = excluded.imap_host, imap_port = excluded.imap_port, imap_encryption = "
    "excluded.imap_encryption, "
    "smtp_host = excluded.smtp_host, smtp_port = excluded.smtp_port, smtp_encryption = "
    "excluded.smtp_encryption, "
    "is_enabled = excluded.is_enabled, is_default = excluded.is_default, last_sync_date = "
    "excluded.last_sync_date, "
    "connection_status = excluded.connection_status, "
    "password_keychain_identifier = excluded.password_keychain_identifier, created_at = excluded.created_at, "
    "updated_at = excluded.updated_at");

const QString kUpsertFolder = QStringLiteral(
    "INSERT INTO email_folders (id, account_id, name, type, path, unread_count, total_count, last_sync_date) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET account_id = excluded.account_id, name = excluded.name, "
    "type = excluded.type, path = excluded.path, unread_count = excluded.unread_count, "
    "total_count = excluded.total_count, last_sync_date = excluded.last_sync_date");

// All 37 columns are overwritten on conflict, including flags, bodies and AI results. A caller
// that changes one field must therefore pass a complete message, or the stored values of the
// others are lost.
const QString kUpsertMessage = QStringLiteral(
    "INSERT INTO email_messages (id, account_id, folder_id, uid, message_id, thread_id, subject, from_name, "
    "from_email, to_contacts, cc_contacts, bcc_contacts, reply_to_contacts, text_body, html_body, preview, "
    "date, "
    "received_date, is_read, is_starred, is_important, is_no_reply, has_attachments, is_spam, is_deleted, "
    "contains_remote_resources, tags, ai_tags, ai_summary, ai_priority, synced_at, updated_at, "
    "is_body_loaded, "
    "body_cached_at, has_been_replied, is_draft, reference_ids) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, "
    "?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET account_id = excluded.account_id, folder_id = excluded.folder_id, "
    "uid = excluded.uid, message_id = excluded.message_id, thread_id = excluded.thread_id, "
    "subject = excluded.subject, from_name = excluded.from_name, from_email = excluded.from_email, "
    "to_contacts = excluded.to_contacts, cc_contacts = excluded.cc_contacts, bcc_contacts = "
    "excluded.bcc_contacts, "
    "reply_to_contacts = excluded.reply_to_contacts, text_body = excluded.text_body, "
    "html_body = excluded.html_body, preview = excluded.preview, date = excluded.date, "
    "received_date = excluded.received_date, is_read = excluded.is_read, is_starred = excluded.is_starred, "
    "is_important = excluded.is_important, is_no_reply = excluded.is_no_reply, "
    "has_attachments = excluded.has_attachments, is_spam = excluded.is_spam, is_deleted = "
    "excluded.is_deleted, "
    "contains_remote_resources = excluded.contains_remote_resources, tags = excluded.tags, "
    "ai_tags = excluded.ai_tags, ai_summary = excluded.ai_summary, ai_priority = excluded.ai_priority, "
    "synced_at = excluded.synced_at, updated_at = excluded.updated_at, is_body_loaded = "
    "excluded.is_body_loaded, "
    "body_cached_at = excluded.body_cached_at, has_been_replied = excluded.has_been_replied, "
    "is_draft = excluded.is_draft, reference_ids = excluded.reference_ids");

const QString kUpsertAttachment = QStringLiteral(
    "INSERT INTO email_attachments (id, message_id, filename, mime_type, size, content_id, is_inline, "
    "local_path) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET message_id = excluded.message_id, filename = excluded.filename, "
    "mime_type = excluded.mime_type, size = excluded.size, content_id = excluded.content_id, "
    "is_inline = excluded.is_inline, local_path = excluded.local_path");

// An unset value is stored as NULL, which timeColumn later reads as none, so "no time" survives
// the round trip and is not confused with 1970.
SqlValue optionalTime(const std::optional<QDateTime>& time)
{
    return time ? EmailRowCoding::timeValue(*time) : SqlValue();
}

SqlValue optionalText(const std::optional<QString>& text)
{
    return text ? SqlValue(*text) : SqlValue();
}

// None stands for both a column that is absent from the row and a value that does not give text,
// so callers need only one fallback. The integer and blob helpers below work the same way.
std::optional<QString> textColumn(const SqlRow& row, QStringView column)
{
    const auto v = row.value(column);
    return v ? v->text() : std::nullopt;
}

std::optional<qint64> integerColumn(const SqlRow& row, QStringView column)
{
    const auto v = row.value(column);
    return v ? v->integer() : std::nullopt;
}

std::optional<QByteArray> blobColumn(const SqlRow& row, QStringView column)
{
    const auto v = row.value(column);
    return v ? v->blob() : std::nullopt;
}

std::optional<QDateTime> timeColumn(const SqlRow& row, QStringView column)
{
    const auto v = row.value(column);
    const auto seconds = v ? v->real() : std::nullopt;
    // The finite check is needed on its own because NaN passes any greater-than test. The bound
    // keeps the conversion to milliseconds within 64 bits: 1e14 seconds become 1e17, well below
    // the limit of about 9.2e18.
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 1e14)
        return std::nullopt;
    // Rounding to the nearest millisecond undoes the small error of the stored double, so
    // 1700000000.123 comes back as 1700000000123 and not one less.
    return QDateTime::fromMSecsSinceEpoch(std::llround(*seconds * 1000.0), Qt::UTC);
}

// Stands in for a required time that is missing or unreadable, so such a row still loads and sorts
// as very old.
QDateTime epoch()
{
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

bool flagColumn(const SqlRow& row, QStringView column, bool fallback)
{
    const auto v = integerColumn(row, column);
    // Only a stored 1 counts as true. The fallback applies when there is no integer at all; a
    // stored 2 reads as false even where the fallback is true.
    return v ? *v == 1 : fallback;
}

std::optional<QUuid> uuidColumn(const SqlRow& row, QStringView column)
{
    const auto text = textColumn(row, column);
    if (!text)
        return std::nullopt;
    // The codec reads UUIDs from JSON values, hence the wrapping of the plain column text.
    return platform::RecordCodec::decodeUuid(QJsonValue(*text));
}

// For ids a row cannot do without. The exception leaves the whole row unread, while uuidColumn
// lets the caller carry on without the id.
QUuid requiredUuid(const SqlRow& row, QStringView column)
{
    const auto id = uuidColumn(row, column);
    if (!id)
        throw EmailDatabaseError::invalidData();
    return *id;
}

// A list that is missing or cannot be decoded becomes empty, so one damaged column does not cost
// the whole message.
QList<EmailContact> contactsColumn(const SqlRow& row, QStringView column)
{
    const auto blob = blobColumn(row, column);
    return blob ? decodeContactList(*blob).value_or(QList<EmailContact>()) : QList<EmailContact>();
}

QList<QString> tagsColumn(const SqlRow& row, QStringView column)
{
    const auto blob = blobColumn(row, column);
    return blob ? decodeTagList(*blob).value_or(QList<QString>()) : QList<QString>();
}

} // namespace

// Milliseconds are kept as the fraction: 1700000000500 is stored as 1700000000.5. timeColumn is
// the inverse, and the two must use the same unit.
SqlValue EmailRowCoding::timeValue(const QDateTime& time)
{
    return SqlValue(double(time.toMSecsSinceEpoch()) / 1000.0);
}

QString EmailRowCoding::uuidText(const QUuid& id)
{
    return platform::RecordCodec::encodeUuid(id);
}

void EmailRowCoding::writeAccountSyncState(const QUuid& accountId, ConnectionStatus status,
                                           const std::optional<QDateTime>& lastSyncDate, SqliteConnection& db)
{
    // Without a date the column is left out of the statement, so a mere status change keeps the
    // time of the last sync. Binding NULL here would erase it.
    if (lastSyncDate)
        db.execute(QStringLiteral(
                       "UPDATE email_accounts SET connection_status = ?, last_sync_date = ? WHERE id = ?"),
                   {rawValue(status), optionalTime(lastSyncDate), uuidText(accountId)});
    else
        db.execute(QStringLiteral("UPDATE email_accounts SET connection_status = ? WHERE id = ?"),
                   {rawValue(status), uuidText(accountId)});
}

void EmailRowCoding::writeAccountRow(const EmailAccount& a, SqliteConnection& db)
{
    // The order of these values is that of the columns in kUpsertAccount. Enums are stored by
    // their raw text, so reordering an enum does not change the meaning of stored rows.
    db.execute(kUpsertAccount,
               {uuidText(a.id), a.emailAddress, a.displayName, rawValue(a.serviceType), a.imapHost,
                a.imapPort, rawValue(a.imapEncryption), a.smtpHost, a.smtpPort, rawValue(a.smtpEncryption),
                a.isEnabled, a.isDefault, optionalTime(a.lastSyncDate), rawValue(a.connectionStatus),
                optionalText(a.passwordKeychainIdentifier), timeValue(a.createdAt), timeValue(a.updatedAt)});
}

void EmailRowCoding::writeFolderRow(const EmailFolder& f, SqliteConnection& db)
{
    db.execute(kUpsertFolder, {uuidText(f.id), uuidText(f.accountId), f.name, rawValue(f.type), f.path,
                               f.unreadCount, f.totalCount, optionalTime(f.lastSyncDate)});
}

// The message id comes as text already encoded by the caller. It has to be the uuidText form,
// since attachmentsForMessage compares it with the column as text.
void EmailRowCoding::writeAttachmentRow(const EmailAttachment& a, const QString& messageId,
                                        SqliteConnection& db)
{
    db.execute(kUpsertAttachment, {uuidText(a.id), messageId, a.filename, a.mimeType, a.size,
                                   optionalText(a.contentId), a.isInline, optionalText(a.localPath)});
}

// Works in a fixed order: confirm the account, settle the folder, write the message, then replace
// its attachments. With known, results carry over from one message to the next; it must not be
// kept after accounts or folders are deleted or the transaction is rolled back, because a
// remembered row is not looked up again.
void EmailRowCoding::writeMessageRow(const EmailMessage& m, SqliteConnection& db, KnownRows* known)
{
    const QString accountId = uuidText(m.accountId);
    if (!known || !known->accounts.contains(accountId)) {
        const auto count = db.fetchOneInteger(
            QStringLiteral("SELECT COUNT(*) FROM email_accounts WHERE id = ?"), {accountId});
        if (!count || *count == 0) {
            logLine(u"⚠️", kEmailRowCodingLogType,
                    QStringLiteral("跳过保存邮件: account_id 不存在于数据库中 (") + accountId +
                        QStringLiteral("), subject=") + logExcerpt(m.subject));
            return;
        }
        // Only accounts that were found are remembered. A missing one is looked up again for the
        // next message, so an account stored in between is noticed.
        if (known)
            known->accounts.insert(accountId);
    }
    // Stays NULL unless the folder is confirmed below, so the message is kept even when its folder
    // is not stored.
    SqlValue folderId;
    if (m.folderId) {
        const QString folder = uuidText(*m.folderId);
        bool present = known && known->folders.contains(folder);
        if (!present) {
            const auto count = db.fetchOneInteger(
                QStringLiteral("SELECT COUNT(*) FROM email_folders WHERE id = ?"), {folder});
            present = count && *count >= 1;
            if (present && known)
                known->folders.insert(folder);
        }
        if (present) {
            folderId = folder;
        } else {
            logLine(u"⚠️", kEmailRowCodingLogType,
                    QStringLiteral("folder_id 不存在于数据库中 (") + folder +
                        QStringLiteral(")，将设为 NULL, subject=") + logExcerpt(m.subject));
        }
    }
    const QString id = uuidText(m.id);
    // The values follow the column order of kUpsertMessage exactly. The uid is widened to 64 bits
    // so that the upper half of its unsigned range stays positive, and an empty reference list is
    // stored as NULL, which tagsColumn reads back as an empty list.
    db.execute(kUpsertMessage, {id,
                                accountId,
                                folderId,
                                m.uid ? SqlValue(qint64(*m.uid)) : SqlValue(),
                                optionalText(m.messageId),
                                optionalText(m.threadId),
                                m.subject,
                                optionalText(m.from.name),
                                m.from.email,
                                encodeContactList(m.to),
                                encodeContactList(m.cc),
                                encodeContactList(m.bcc),
                                encodeContactList(m.replyTo),
                                optionalText(m.textBody),
                                optionalText(m.htmlBody),
                                m.preview,
                                timeValue(m.date),
                                optionalTime(m.receivedDate),
                                m.isRead,
                                m.isStarred,
                                m.isImportant,
                                m.isNoReply,
                                m.hasAttachments,
                                m.isSpam,
                                m.isDeleted,
                                m.containsRemoteResources,
                                encodeTagList(m.tags),
                                encodeTagList(m.aiTags),
                                optionalText(m.aiSummary),
                                m.aiPriority ? SqlValue(rawValue(*m.aiPriority)) : SqlValue(),
                                timeValue(m.syncedAt),
                                timeValue(m.updatedAt),
                                m.isBodyLoaded,
                                optionalTime(m.bodyCachedAt),
                                m.hasBeenReplied,
                                m.isDraft,
                                m.references.isEmpty() ? SqlValue() : SqlValue(encodeTagList(m.references))});
    // The set of messages that own attachments is loaded once, on the first message written with
    // this known. Later writes keep it up to date instead of reading the table again.
    if (known && !known->attachmentOwners) {
        QSet<QString> owners;
        for (const SqlRow& row :
             db.fetchAll(QStringLiteral("SELECT DISTINCT message_id FROM email_attachments")))
            owners.insert(row.at(0).text().value_or(QString()));
        known->attachmentOwners = std::move(owners);
    }
    // A delete has to search the table by message_id, so it is skipped for a message known to have
    // no rows. Without known there is no way to tell, and the delete always runs. It must come
    // before the inserts below, or it would remove the new rows too.
    if (!known || known->attachmentOwners->contains(id))
        db.execute(QStringLiteral("DELETE FROM email_attachments WHERE message_id = ?"), {id});
    for (const EmailAttachment& attachment : m.attachments)
        writeAttachmentRow(attachment, id, db);
    // Needed when the same message is written twice in one batch: the second write must find it
    // here and delete the rows of the first. An id whose attachments have gone stays in the set,
    // which costs at most a delete that finds nothing.
    if (known && !m.attachments.isEmpty())
        known->attachmentOwners->insert(id);
}

// Only a bad id makes this throw. Unknown raw texts for the enums fall back to a default, so an
// account with an unfamiliar service type or status still loads.
EmailAccount EmailRowCoding::accountFromRow(const SqlRow& row)
{
    EmailAccount a;
    a.id = requiredUuid(row, u"id");
    a.emailAddress = textColumn(row, u"email_address").value_or(QString());
    a.displayName = textColumn(row, u"display_name").value_or(QString());
    if (a.displayName.isEmpty())
        a.displayName = a.emailAddress;
    a.serviceType = emailServiceTypeFromRaw(textColumn(row, u"service_type").value_or(QString()))
                        .value_or(EmailServiceType::custom);
    a.imapHost = textColumn(row, u"imap_host").value_or(QString());
    // The default ports fit the default encryptions: 993 is IMAP over TLS, and 587 below is mail
    // submission, which normally upgrades with STARTTLS.
    a.imapPort = portFromRow(row, u"imap_port", 993);
    a.imapEncryption = emailEncryptionFromRaw(textColumn(row, u"imap_encryption").value_or(QString()))
                           .value_or(EmailEncryption::ssl);
    a.smtpHost = textColumn(row, u"smtp_host").value_or(QString());
    a.smtpPort = portFromRow(row, u"smtp_port", 587);
    a.smtpEncryption = emailEncryptionFromRaw(textColumn(row, u"smtp_encryption").value_or(QString()))
                           .value_or(EmailEncryption::startTLS);
    // A missing flag means enabled, so an incomplete row does not silently switch an account off.
    a.isEnabled = flagColumn(row, u"is_enabled", true);
    a.isDefault = flagColumn(row, u"is_default", false);
    a.lastSyncDate = timeColumn(row, u"last_sync_date");
    a.connectionStatus = connectionStatusFromRaw(textColumn(row, u"connection_status").value_or(QString()))
                             .value_or(ConnectionStatus::disconnected);
    a.passwordKeychainIdentifier = textColumn(row, u"password_keychain_identifier");
    a.createdAt = timeColumn(row, u"created_at").value_or(epoch());
    a.updatedAt = timeColumn(row, u"updated_at").value_or(epoch());
    return a;
}

EmailFolder EmailRowCoding::folderFromRow(const SqlRow& row)
{
    EmailFolder f;
    f.id = requiredUuid(row, u"id");
    // The account id is as necessary as the folder's own: a folder that belongs to no account is
    // refused, not given a default.
    f.accountId = requiredUuid(row, u"account_id");
    f.name = textColumn(row, u"name").value_or(QString());
    f.type = emailFolderTypeFromRaw(textColumn(row, u"type").value_or(QString()))
                 .value_or(EmailFolderType::custom);
    f.path = textColumn(row, u"path").value_or(QString());
    // Using the name keeps folders without a path apart in uniqueFoldersByPath, where they would
    // otherwise all share one empty key and only the first would remain.
    if (f.path.isEmpty())
        f.path = f.name;
    f.unreadCount = integerColumn(row, u"unread_count").value_or(0);
    f.totalCount = integerColumn(row, u"total_count").value_or(0);
    f.lastSyncDate = timeColumn(row, u"last_sync_date");
    return f;
}

// Needs the connection besides the row because attachments live in their own table. Each message
// read costs one more query, which matters when loading long lists.
EmailMessage EmailRowCoding::messageFromRow(const SqlRow& row, SqliteConnection& db)
{
    EmailMessage m;
    m.id = requiredUuid(row, u"id");
    m.accountId = requiredUuid(row, u"account_id");
    // Unlike the account id, a missing or bad folder id is allowed, matching writeMessageRow,
    // which stores NULL for an unknown folder.
    m.folderId = uuidColumn(row, u"folder_id");
    // A uid is an unsigned 32-bit number. Checking the range first avoids wrapping: 4294967296
    // would otherwise turn into 0 and pass for a real uid, while here it leaves the uid unset.
    if (const auto uid = integerColumn(row, u"uid");
        uid && *uid >= 0 && *uid <= std::numeric_limits<quint32>::max())
        m.uid = quint32(*uid);
    m.messageId = textColumn(row, u"message_id");
    m.threadId = textColumn(row, u"thread_id");
    m.references = tagsColumn(row, u"reference_ids");
    m.subject = textColumn(row, u"subject").value_or(QString());
    m.from.name = textColumn(row, u"from_name");
    m.from.email = textColumn(row, u"from_email").value_or(QString());
    m.to = contactsColumn(row, u"to_contacts");
    m.cc = contactsColumn(row, u"cc_contacts");
    m.bcc = contactsColumn(row, u"bcc_contacts");
    m.replyTo = contactsColumn(row, u"reply_to_contacts");
    m.textBody = textColumn(row, u"text_body");
    m.htmlBody = textColumn(row, u"html_body");
    m.preview = textColumn(row, u"preview").value_or(QString());
    // The preview is filled only in the returned message; the row changes when that message is
    // next written.
    if (m.preview.isEmpty() && m.textBody)
        m.preview = firstCharacters(*m.textBody, 200);
    m.date = timeColumn(row, u"date").value_or(epoch());
    // Has to follow the line that sets date, which serves as the fallback. Both end up at the
    // epoch when neither column is usable.
    m.receivedDate = timeColumn(row, u"received_date").value_or(m.date);
    m.isRead = flagColumn(row, u"is_read", false);
    m.isStarred = flagColumn(row, u"is_starred", false);
    m.isImportant = flagColumn(row, u"is_important", false);
    m.isNoReply = flagColumn(row, u"is_no_reply", false);
    m.hasAttachments = flagColumn(row, u"has_attachments", false);
    m.isSpam = flagColumn(row, u"is_spam", false);
    m.isDeleted = flagColumn(row, u"is_deleted", false);
    m.containsRemoteResources = flagColumn(row, u"contains_remote_resources", false);
    m.hasBeenReplied = flagColumn(row, u"has_been_replied", false);
    m.isDraft = flagColumn(row, u"is_draft", false);
    m.tags = tagsColumn(row, u"tags");
    m.aiTags = tagsColumn(row, u"ai_tags");
    m.aiSummary = textColumn(row, u"ai_summary");
    m.aiPriority = emailPriorityFromRaw(textColumn(row, u"ai_priority").value_or(QString()));
    // Looks up by the re-encoded id, the same form writeMessageRow uses for the attachment rows,
    // and not by the raw column text.
    m.attachments = attachmentsForMessage(uuidText(m.id), db);
    m.syncedAt = timeColumn(row, u"synced_at").value_or(epoch());
    m.updatedAt = timeColumn(row, u"updated_at").value_or(epoch());
    // A stored body counts as loaded even if the flag says otherwise, so a row with text or HTML
    // is not treated as headers only. An empty body alone does not count.
    m.isBodyLoaded = flagColumn(row, u"is_body_loaded", false) || (m.textBody && !m.textBody->isEmpty()) ||
                     (m.htmlBody && !m.htmlBody->isEmpty());
    m.bodyCachedAt = timeColumn(row, u"body_cached_at");
    return m;
}

QList<EmailAttachment> EmailRowCoding::attachmentsForMessage(const QString& messageId, SqliteConnection& db)
{
    QList<EmailAttachment> attachments;
    for (const SqlRow& row :
         db.fetchAll(QStringLiteral("SELECT * FROM email_attachments WHERE message_id = ?"), {messageId})) {
        // Uses the lenient reader on purpose: throwing here would make the whole message
        // unreadable because of one attachment. The query sets no order, so callers should not
        // rely on one.
        const auto id = uuidColumn(row, u"id");
        if (!id)
            continue;
        EmailAttachment a;
        a.id = *id;
        a.filename = textColumn(row, u"filename").value_or(QString());
        a.mimeType = textColumn(row, u"mime_type").value_or(QString());
        a.size = integerColumn(row, u"size").value_or(0);
        a.contentId = textColumn(row, u"content_id");
        a.isInline = flagColumn(row, u"is_inline", false);
        a.localPath = textColumn(row, u"local_path");
        attachments.append(std::move(a));
    }
    return attachments;
}

qint64 EmailRowCoding::portFromRow(const SqlRow& row, QStringView column, qint64 fallback)
{
    const auto v = row.value(column);
    if (!v)
        return fallback;
    // The integer form is tried first and returned without the range check that text goes through.
    if (const auto integer = v->integer())
        return *integer;
    const auto text = v->text();
    if (!text)
        return fallback;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return fallback;
    // One leading plus is accepted, so " +993 " gives 993. If another plus is left, as in "++993",
    // the check below refuses it, because toLongLong would accept that sign itself.
    if (trimmed.startsWith(u'+'))
        trimmed.remove(0, 1);
    bool ok = false;
    const qint64 port = trimmed.toLongLong(&ok, 10);
    // Zero, negative numbers and values such as 70000 give the fallback here, as does text with
    // other characters in it.
    if (!ok || trimmed.isEmpty() || trimmed.startsWith(u'+') || port < 1 || port > 65535)
        return fallback;
    return port;
}

QList<EmailFolder> EmailRowCoding::uniqueFoldersByPath(const QList<EmailFolder>& folders)
{
    QList<EmailFolder> kept;
    QSet<QString> seen;
    for (const EmailFolder& f : folders) {
        // Only the comparison ignores case. "INBOX" and "Inbox" share the key "inbox", and the
        // first one is kept with its path as written, so the order of the input decides which
        // survives. Accounts are not part of the key, so pass the folders of one account at a
        // time.
        const QString key = f.path.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept.append(f);
    }
    return kept;
}

} // namespace tarno::mail
