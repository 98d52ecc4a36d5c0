/*
 * Gives the database tests their common tools: a look at the file from outside through the sqlite3
 * shell, blocking forms of the asynchronous database calls, and ready-made accounts, folders and
 * messages. A test usually takes a folder, writes through writeNow, then checks with readNow or
 * the shell. The blocking calls run the event loop while they wait, so other pending events may be
 * handled before they return.
 */
#pragma once

#include "TestEnv.h"
#include "mail/store/EmailAccount.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailFolder.h"
#include "mail/store/EmailMessage.h"

#include <QDir>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace tarno::test {

// What the sqlite3 shell prints for `sql` on the file (one value per line,
// "|" between columns). The program may be writing meanwhile: the shell
// waits up to 20 s for its lock.
inline QString sqliteShell(const QString& file, const QString& sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"),
                {QStringLiteral("-batch"), QStringLiteral("-cmd"), QStringLiteral(".timeout 20000"), file});
    shell.write(sql.toUtf8());
    // The shell reads its statements from standard input and exits only at its end. Without this
    // the wait below would run out.
    shell.closeWriteChannel();
    // Longer than the 20 s the shell waits for a lock, so a lock that is never released shows up
    // as the shell's own error.
    EXPECT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

inline QStringList sqliteLines(const QString& file, const QString& sql)
{
    const QString out = sqliteShell(file, sql);
    // Splitting an empty string would give one empty line, so no output is turned into no lines. A
    // single empty value looks the same as no rows.
    return out.isEmpty() ? QStringList() : out.split(u'\n');
}

// A fresh folder for one database under the test's HOME.
inline QString databaseFolder(const QString& name)
{
    // The folder is deleted and not made again. A second call with the same name removes the
    // database of the first, so keep the returned path.
    const QString folder = TestEnv::home() + QStringLiteral("/db-") + name;
    QDir(folder).removeRecursively();
    return folder;
}

using DbOutcome = tarno::Result<void, mail::EmailDatabaseError>;

// Runs a write unit and waits for its outcome.
inline DbOutcome writeNow(mail::EmailDatabase& db, mail::EmailDatabase::Work work)
{
    std::optional<DbOutcome> outcome;
    QObject context;
    // The callback writes to a local by reference, so this function must stay until it has run or
    // the wait has ended. context is declared after outcome and is therefore destroyed before it.
    db.performDatabaseWork(std::move(work), &context, [&](DbOutcome r) { outcome = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
    // A timeout comes back as an error with code -1 besides failing the test, so the caller can go
    // on without checking for an empty outcome.
    return outcome.value_or(DbOutcome(mail::EmailDatabaseError::sqlite(-1, QStringLiteral("timed out"))));
}

// T cannot be deduced from a lambda through std::function, so callers name it, as in
// readNow<int>(db, ...).
template <class T>
tarno::Result<T, mail::EmailDatabaseError> readNow(mail::EmailDatabase& db,
                                                   std::function<T(mail::SqliteConnection&)> work)
{
    std::optional<tarno::Result<T, mail::EmailDatabaseError>> outcome;
    QObject context;
    db.performDatabaseRead<T>(std::move(work), &context, [&](tarno::Result<T, mail::EmailDatabaseError> r) {
        outcome.emplace(std::move(r));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
    if (!outcome)
        return mail::EmailDatabaseError::sqlite(-1, QStringLiteral("timed out"));
    // Moved out, because returning *outcome would copy the whole result.
    return std::move(*outcome);
}

// UTC keeps the fixtures independent of the time zone of the machine.
inline QDateTime at(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

// Each call makes a new id, so two accounts with the same address are still different accounts.
inline mail::EmailAccount makeAccount(const QString& address, qint64 created = 1700000000)
{
    mail::EmailAccount a;
    a.id = QUuid::createUuid();
    a.emailAddress = address;
    a.displayName = address;
    a.serviceType = mail::EmailServiceType::custom;
    a.imapHost = QStringLiteral("imap.example.com");
    a.smtpHost = QStringLiteral("smtp.example.com");
    a.createdAt = at(created);
    a.updatedAt = at(created);
    return a;
}

inline mail::EmailFolder makeFolder(const QUuid& account, const QString& path,
                                    mail::EmailFolderType type = mail::EmailFolderType::custom)
{
    mail::EmailFolder f;
    f.id = QUuid::createUuid();
    f.accountId = account;
    // Name and path are the same text here; a test about their difference must set one of them
    // itself.
    f.name = path;
    f.path = path;
    f.type = type;
    return f;
}

// A message as header conversion makes it: fresh id, unread, no body.
inline mail::EmailMessage makeHeader(const QUuid& account, const QUuid& folder, quint32 uid, qint64 date)
{
    mail::EmailMessage m;
    m.id = QUuid::createUuid();
    m.accountId = account;
    m.folderId = folder;
    m.uid = uid;
    m.subject = QStringLiteral("主题 %1").arg(uid);
    m.preview = m.subject;
    m.from = {QStringLiteral("发件人"), QStringLiteral("sender%1@example.com").arg(uid % 7)};
    m.to = {{std::nullopt, QStringLiteral("me@example.com")}};
    m.date = at(date);
    m.receivedDate = m.date;
    m.syncedAt = at(date + 5);
    m.updatedAt = m.syncedAt;
    return m;
}

} // namespace tarno::test
