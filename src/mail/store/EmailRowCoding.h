#pragma once

#include "mail/store/EmailAccount.h"
#include "mail/store/EmailAttachment.h"
#include "mail/store/EmailFolder.h"
#include "mail/store/EmailMessage.h"
#include "mail/store/SqlValue.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace tarno::mail {

class SqliteConnection;

// Model values to rows of the mail database and back. Writers store a row by
// its id (inserted, or its columns overwritten in place, so no row that
// refers to it is touched) inside the caller's transaction and throw the
// statement's error; readers fall back on fixed values for missing or
// malformed columns and throw EmailDatabaseError::invalidData for a bad id.
// Times are REAL seconds since 1970, ids upper-case UUID text.
class EmailRowCoding final
{
public:
    // What a unit of work has already seen in the file, so a batch of
    // messages looks each account and folder up once and scans the
    // attachment table (which has no index on message_id) once, not per
    // message.
    struct KnownRows
    {
        QSet<QString> accounts;
        QSet<QString> folders;
        std::optional<QSet<QString>> attachmentOwners;
    };

    static void writeAccountRow(const EmailAccount& account, SqliteConnection& db);
    // Only the account's connection state and last sync; no row for an
    // account that is not stored.
    static void writeAccountSyncState(const QUuid& accountId, ConnectionStatus status,
                                      const std::optional<QDateTime>& lastSyncDate, SqliteConnection& db);
    static void writeFolderRow(const EmailFolder& folder, SqliteConnection& db);
    // Skips (with a log line) a message whose account has no row; stores one
    // whose folder has no row without a folder. Replaces the message's
    // attachment rows.
    static void writeMessageRow(const EmailMessage& message, SqliteConnection& db,
                                KnownRows* known = nullptr);
    static void writeAttachmentRow(const EmailAttachment& attachment, const QString& messageId,
                                   SqliteConnection& db);

    static EmailAccount accountFromRow(const SqlRow& row);
    static EmailFolder folderFromRow(const SqlRow& row);
    static EmailMessage messageFromRow(const SqlRow& row, SqliteConnection& db);
    // Rows with a bad id are left out.
    static QList<EmailAttachment> attachmentsForMessage(const QString& messageId, SqliteConnection& db);
    // An integer as it is; a text of 1 to 65535 after trimming; else fallback.
    static qint64 portFromRow(const SqlRow& row, QStringView column, qint64 fallback);
    // The first folder of each lower-cased path, in order.
    static QList<EmailFolder> uniqueFoldersByPath(const QList<EmailFolder>& folders);

    static SqlValue timeValue(const QDateTime& time);
    static QString uuidText(const QUuid& id);
};

} // namespace tarno::mail
