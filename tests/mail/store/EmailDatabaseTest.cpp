/*
 * Exercises EmailDatabase and EmailRowCoding on real SQLite files. Work goes in as units through
 * writeNow, readNow or performDatabaseWork, and the outcome is then checked from outside on the
 * same file, with sqliteShell, sqliteLines or a second connection, so only committed data counts.
 * The first tests cover the file itself: schema, upgrade, permissions, a failed opening and
 * foreign locks. The EmailRows fixture then saves one account and one folder for the row-writing
 * tests, and the reader tests feed hand-built rows to the decoding functions. A file may be
 * inspected only after a unit has finished on it, which settle or a completed write ensures.
 */
#include "mail/store/EmailDatabase.h"

#include "LogCapture.h"
#include "MailTestSupport.h"
#include "OtherSqliteConnection.h"
#include "mail/store/EmailRowCoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

const QStringList kMessageColumns{
    u"id"_qs,
    u"account_id"_qs,
    u"folder_id"_qs,
    u"uid"_qs,
    u"message_id"_qs,
    u"thread_id"_qs,
    u"subject"_qs,
    u"from_name"_qs,
    u"from_email"_qs,
    u"to_contacts"_qs,
    u"cc_contacts"_qs,
    u"bcc_contacts"_qs,
    u"reply_to_contacts"_qs,
    u"text_body"_qs,
    u"html_body"_qs,
    u"preview"_qs,
    u"date"_qs,
    u"received_date"_qs,
    u"is_read"_qs,
    u"is_starred"_qs,
    u"is_important"_qs,
    u"is_no_reply"_qs,
    u"has_attachments"_qs,
    u"is_spam"_qs,
    u"is_deleted"_qs,
    u"contains_remote_resources"_qs,
    u"tags"_qs,
    u"ai_tags"_qs,
    u"ai_summary"_qs,
    u"ai_priority"_qs,
    u"synced_at"_qs,
    u"updated_at"_qs,
    u"is_body_loaded"_qs,
    u"body_cached_at"_qs,
    u"is_draft"_qs,
    u"rule_applied_at"_qs,
    u"has_been_replied"_qs,
    u"reference_ids"_qs,
};

// Waits until the database ran its opening unit.
void settle(EmailDatabase& db)
{
    // The value is thrown away. Getting an answer at all means the opening unit is over, so the
    // schema is on disk for whoever looks at the file next.
    readNow<int>(db, [](SqliteConnection&) { return 0; });
}

TEST(EmailDatabaseFile, AFreshStartCreatesTheSchema)
{
    const QString folder = EmailDatabase::defaultFolder();
    // Stops before a database is opened if the default folder lies outside the test home, so a
    // wrong environment cannot touch a real mailbox.
    ASSERT_TRUE(folder.startsWith(TestEnv::home())) << folder.toStdString();
    // The folder must not exist yet, otherwise the schema found below could stem from an earlier
    // run.
    ASSERT_FALSE(QFileInfo::exists(folder));
    {
        // The inner scope destroys the database before the file is examined, so the checks see
        // what is left on disk after closing.
        EmailDatabase db(folder);
        EXPECT_EQ(db.dbPath(), folder + QStringLiteral("/email.db"));
        settle(db);
    }
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/.local/share/tarno/Email")));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mask joins the six group and other bits; a single one still set makes the result
    // non-zero and fails the check.
    EXPECT_FALSE(QFile::permissions(folder) & others) << "the folder is private";
    const QString file = folder + QStringLiteral("/email.db");
    EXPECT_EQ(sqliteLines(
                  file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;")),
              (QStringList{u"email_accounts"_qs, u"email_attachments"_qs, u"email_folder_sync"_qs,
                           u"email_folders"_qs, u"email_messages"_qs}));
    EXPECT_EQ(sqliteLines(file, QStringLiteral("SELECT name FROM pragma_table_info('email_messages');")),
              kMessageColumns);
    // SQLite's automatic indexes for keys have no SQL text, so the NOT NULL condition leaves just
    // the ones created by statement. Sorting by rowid lists them in order of creation, and the
    // text is compared literally, so even a changed space fails here.
    EXPECT_EQ(
        sqliteLines(file, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT "
                                         "NULL ORDER BY rowid;")),
        (QStringList{
            u"CREATE INDEX idx_messages_account_folder ON email_messages(account_id, folder_id)"_qs,
            u"CREATE INDEX idx_messages_date ON email_messages(date DESC)"_qs,
            u"CREATE INDEX idx_messages_thread ON email_messages(thread_id)"_qs,
            u"CREATE INDEX idx_messages_uid ON email_messages(account_id, folder_id, uid)"_qs,
            u"CREATE INDEX idx_folders_account ON email_folders(account_id)"_qs,
            u"CREATE INDEX idx_messages_folder_date ON email_messages(folder_id, date DESC, id DESC)"_qs,
            u"CREATE INDEX idx_attachments_message ON email_attachments(message_id)"_qs,
        }));
    // A message's attachments are looked up, not scanned for.
    EXPECT_TRUE(sqliteShell(file, QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM email_attachments "
                                                 "WHERE message_id = 'm';"))
                    .contains(u"USING INDEX idx_attachments_message"));
    const QString schema = sqliteShell(file, QStringLiteral(".schema email_messages"));
    EXPECT_TRUE(schema.contains(u"FOREIGN KEY(folder_id) REFERENCES email_folders(id) ON DELETE SET NULL"));
    EXPECT_TRUE(schema.contains(u"has_been_replied INTEGER NOT NULL DEFAULT 0"));
    EXPECT_EQ(
        sqliteShell(file, QStringLiteral("PRAGMA foreign_key_list('email_attachments');")).count(u"CASCADE"),
        1);

    // A second start runs no ALTER: the schema's version stays.
    const QString version = sqliteShell(file, QStringLiteral("PRAGMA schema_version;"));
    {
        // SQLite raises schema_version by itself whenever the schema changes. A CREATE with IF NOT
        // EXISTS that finds its object leaves the number alone, while an ALTER TABLE that adds a
        // column would move it.
        EmailDatabase again(folder);
        settle(again);
    }
    EXPECT_EQ(sqliteShell(file, QStringLiteral("PRAGMA schema_version;")), version);
}

// Builds a file from the fixture script, records its rows and columns, lets EmailDatabase open it,
// and compares. The upgrade may add columns and indexes but must leave the stored values as they
// were.
TEST(EmailDatabaseFile, AnOlderFileGainsTheMissingColumns)
{
    const QString folder = databaseFolder(u"older"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/email.db");
    QFile sql(TestEnv::sourceDir() + QStringLiteral("/tests/mail/store/fixtures/older-schema.sql"));
    ASSERT_TRUE(sql.open(QIODevice::ReadOnly));
    sqliteShell(file, QString::fromUtf8(sql.readAll()));
    // Taken with * while the table still has just its old columns. After the upgrade * would
    // return four more, so the later comparison names the old columns instead.
    const QString dataBefore = sqliteShell(file, QStringLiteral("SELECT * FROM email_messages ORDER BY id;"));
    const QStringList columnsBefore =
        sqliteLines(file, QStringLiteral("SELECT name FROM pragma_table_info('email_messages');"));
    {
        EmailDatabase db(folder);
        settle(db);
    }
    const QStringList columnsAfter =
        sqliteLines(file, QStringLiteral("SELECT name FROM pragma_table_info('email_messages');"));
    // ALTER TABLE appends, so the new columns stand at the end in the order they were added. In a
    // fresh file is_spam sits in the middle, after has_attachments. The two kinds of file
    // therefore differ in column order, and code must address columns by name, not by position.
    EXPECT_EQ(columnsAfter,
              columnsBefore +
                  QStringList({u"is_spam"_qs, u"has_been_replied"_qs, u"is_draft"_qs, u"reference_ids"_qs}));
    // One line for each of the fixture's two messages: the three flags are filled with 0, and the
    // final 1 says that reference_ids is NULL.
    EXPECT_EQ(sqliteLines(file, QStringLiteral("SELECT is_spam, has_been_replied, is_draft, "
                                               "reference_ids IS NULL FROM email_messages;")),
              (QStringList{u"0|0|0|1"_qs, u"0|0|0|1"_qs}));
    QStringList oldColumns = columnsBefore;
    EXPECT_EQ(
        sqliteShell(file,
                    QStringLiteral("SELECT %1 FROM email_messages ORDER BY id;").arg(oldColumns.join(u", "))),
        dataBefore);
    // Seven is the number of indexes a fresh file has. Automatic indexes are named
    // sqlite_autoindex and do not match the pattern.
    EXPECT_EQ(
        sqliteShell(
            file,
            QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%';")),
        u"7"_qs);
}

// The database and its -wal and -shm files are the user's alone, also for a
// file an earlier version left readable by others.
TEST(EmailDatabaseFile, TheFilesAreReadableByTheUserAlone)
{
    // With this mask new files stay readable by group and others, so a mode of 600 below must come
    // from the database code and not from a strict mask in the calling shell.
    const mode_t mask = ::umask(022);
    // Returns the modes of the database, its -wal and its -shm, in that order, as octal text. The
    // & 0777 drops the file type bits: 0100600 becomes "600". A file that cannot be examined
    // yields "missing", so the list has three entries in either case.
    const auto modes = [](const QString& file) {
        QStringList out;
        for (const QString& name : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
            struct stat info {};
            out << (::stat(QFile::encodeName(name).constData(), &info) == 0
                        ? QString::number(info.st_mode & 0777, 8)
                        : QStringLiteral("missing"));
        }
        return out;
    };
    const QString fresh = databaseFolder(u"modes-fresh"_qs);
    const QString older = databaseFolder(u"modes-older"_qs);
    ASSERT_TRUE(QDir().mkpath(older));
    // Creating a table makes SQLite write the file, so there is something for the database to
    // tighten later.
    sqliteShell(older + QStringLiteral("/email.db"), QStringLiteral("PRAGMA journal_mode = WAL; CREATE TABLE t(x);"));
    // Confirms the starting point. If the file were already private, the older case would prove
    // nothing.
    ASSERT_EQ(modes(older + QStringLiteral("/email.db")).first(), u"644");
    for (const QString& folder : {fresh, older}) {
        SCOPED_TRACE(folder.toStdString());
        EmailDatabase db(folder);
        // A write while the database is open: its -wal and -shm exist.
        ASSERT_TRUE(writeNow(db, [](SqliteConnection& c) {
                        c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS mode_probe(x)"));
                        c.execute(QStringLiteral("INSERT INTO mode_probe VALUES (1)"));
                    }).ok());
        // Has to run while db is alive: SQLite normally removes -wal and -shm when the last
        // connection closes, and the list would then hold "missing".
        EXPECT_EQ(modes(db.dbPath()), (QStringList{u"600"_qs, u"600"_qs, u"600"_qs}));
    }
    ::umask(mask);
}

// A directory named email.db makes the opening fail. The object can still be built and used: write
// and read units alike come back with notInitialized instead of hanging or crashing.
TEST(EmailDatabaseFile, APathThatIsAFolderLeavesEveryUnitNotInitialized)
{
    LogCapture logs;
    const QString folder = databaseFolder(u"blocked"_qs);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/email.db")));
    EmailDatabase db(folder);
    const auto write = writeNow(db, [](SqliteConnection&) {});
    ASSERT_FALSE(write.ok());
    EXPECT_EQ(write.error().kind, EmailDatabaseError::Kind::notInitialized);
    const auto read = readNow<int>(db, [](SqliteConnection&) { return 1; });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, EmailDatabaseError::Kind::notInitialized);
    // Two units were refused, yet the failure is logged once, for the opening and not for each
    // unit.
    EXPECT_EQ(logs.matching({u"❌ [EmailDatabase] 初始化数据库失败: "_qs}).size(), 1)
        << logs.lines().join(u'\n').toStdString();
}

// Another program on the file: a reader never holds up a write, and a
// write locked out past the busy time-out runs again once the lock is gone.
TEST(EmailDatabaseFile, AnotherProgramsLocksDelayWritesButNeverDropThem)
{
    LogCapture logs;
    const QString folder = databaseFolder(u"shared"_qs);
    // The 50 is the busy time-out in milliseconds, kept short so that the wait further down
    // outlasts it several times.
    EmailDatabase db(folder, nullptr, 50);
    const EmailAccount account = makeAccount(u"locks@example.com"_qs);
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) { EmailRowCoding::writeAccountRow(account, c); }).ok());
    // The next step depends on WAL mode, where a reader works on its own snapshot and does not
    // block a writer.
    EXPECT_EQ(sqliteShell(db.dbPath(), u"PRAGMA journal_mode;"_qs), u"wal"_qs);

    OtherSqliteConnection other(db.dbPath());
    // A plain BEGIN takes no lock yet; the SELECT is what really starts the read transaction.
    ASSERT_EQ(other.exec("BEGIN; SELECT COUNT(*) FROM email_accounts;"), SQLITE_OK) << other.error();
    const EmailFolder inbox = makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox);
    EXPECT_TRUE(writeNow(db, [&](SqliteConnection& c) { EmailRowCoding::writeFolderRow(inbox, c); }).ok())
        << "an open read transaction elsewhere";
    // BEGIN IMMEDIATE takes the write lock at once without changing anything, so other writers get
    // SQLITE_BUSY, the error 5 in the log line below, until the COMMIT.
    ASSERT_EQ(other.exec("COMMIT; BEGIN IMMEDIATE;"), SQLITE_OK) << other.error();

    // This write cannot use writeNow, which waits for the outcome: the lock is released further
    // down by this same thread. The callback stores the outcome while qWait and qWaitFor run the
    // event loop. An empty optional means the write is still pending, as opposed to failed.
    std::optional<DbOutcome> outcome;
    QObject context;
    db.performDatabaseWork(
        [&](SqliteConnection& c) {
            EmailRowCoding::writeMessageRow(makeHeader(account.id, inbox.id, 1, 1700000001), c);
        },
        &context, [&](DbOutcome r) { outcome = r; });
    QTest::qWait(500); // ten busy time-outs
    EXPECT_FALSE(outcome.has_value()) << "still waiting for the lock";
    ASSERT_EQ(other.exec("COMMIT;"), SQLITE_OK) << other.error();
    // Returns as soon as the retry has succeeded; the 30 seconds are just an upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 30000));
    EXPECT_TRUE(outcome->ok()) << outcome->error().description().toStdString();
    EXPECT_EQ(sqliteShell(db.dbPath(), u"SELECT COUNT(*) FROM email_messages;"_qs), u"1"_qs);
    // One warning is expected for the whole wait, not one for each expired time-out.
    EXPECT_EQ(logs.matching({u"⚠️ [EmailDatabase] 数据库被其他程序占用，稍后重试: SQLite error 5"_qs}).size(), 1);
}

// GoogleTest builds a new fixture for each test, and the folder carries the test's name, so tests
// do not share a file. The order of the members matters, since they are initialised from top to
// bottom: db and file need folder, and inbox needs the id of account.
class EmailRows : public ::testing::Test
{
protected:
    QString folder =
        databaseFolder(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    EmailDatabase db{folder};
    QString file = folder + QStringLiteral("/email.db");
    EmailAccount account = makeAccount(u"rows@example.com"_qs);
    EmailFolder inbox = makeFolder(account.id, u"INBOX"_qs, EmailFolderType::inbox);

    void SetUp() override
    {
        // The account goes first because the folder row refers to it and foreign keys are
        // enforced.
        ASSERT_TRUE(writeNow(db, [this](SqliteConnection& c) {
                        EmailRowCoding::writeAccountRow(account, c);
                        EmailRowCoding::writeFolderRow(inbox, c);
                    }).ok());
    }

    // Counts through a separate connection, so rows of a unit that was rolled back or is still
    // open do not show.
    int count(const QString& table)
    {
        return sqliteShell(file, QStringLiteral("SELECT COUNT(*) FROM %1;").arg(table)).toInt();
    }

    // Builds a message in the inbox without saving it. Attachment ids are new on each call, so two
    // calls with the same names give different attachments. The date follows the uid: uid 2 gives
    // 1700000002.
    EmailMessage withAttachments(quint32 uid, QStringList names)
    {
        EmailMessage m = makeHeader(account.id, inbox.id, uid, 1700000000 + uid);
        for (const QString& name : names) {
            EmailAttachment a;
            a.id = QUuid::createUuid();
            a.filename = name;
            a.mimeType = u"text/plain"_qs;
            a.size = 12;
            m.attachments.append(a);
        }
        return m;
    }
};

TEST_F(EmailRows, ReferencesCascadeAndSetNull)
{
    EmailMessage m = withAttachments(1, {u"a.txt"_qs, u"b.txt"_qs});
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) { EmailRowCoding::writeMessageRow(m, c); }).ok());
    EXPECT_EQ(count(u"email_attachments"_qs), 2);

    sqliteShell(file, QStringLiteral("PRAGMA foreign_keys = ON; DELETE FROM email_folders;"));
    EXPECT_EQ(sqliteShell(file, QStringLiteral("SELECT COUNT(*), COUNT(folder_id) FROM email_messages;")),
              u"1|0"_qs)
        << "the message stays, without its folder";
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) {
                    c.execute(u"DELETE FROM email_messages WHERE id = ?"_qs,
                              {EmailRowCoding::uuidText(m.id)});
                }).ok());
    EXPECT_EQ(count(u"email_attachments"_qs), 0);

    // The folder was deleted above and has to be written again before the message. Removing the
    // account must then clear the other three tables; counts are never negative, so a sum of 0
    // means each one is empty.
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) {
                    EmailRowCoding::writeFolderRow(inbox, c);
                    EmailRowCoding::writeMessageRow(m, c);
                    c.execute(u"DELETE FROM email_accounts WHERE id = ?"_qs,
                              {EmailRowCoding::uuidText(account.id)});
                }).ok());
    EXPECT_EQ(count(u"email_folders"_qs) + count(u"email_messages"_qs) + count(u"email_attachments"_qs), 0);
}

// Saving must update the existing row. Replacing it by delete and insert would fire the foreign
// key actions: a new account row would take folders and messages with it, and a new folder row
// would set the messages' folder_id to NULL. The message, its folder link and its attachment are
// checked for that reason.
TEST_F(EmailRows, SavingAgainUpdatesInPlace)
{
    EmailMessage m = withAttachments(2, {u"a.txt"_qs});
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) { EmailRowCoding::writeMessageRow(m, c); }).ok());
    account.connectionStatus = ConnectionStatus::error;
    inbox.unreadCount = 9;
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) {
                    EmailRowCoding::writeAccountRow(account, c);
                    EmailRowCoding::writeFolderRow(inbox, c);
                }).ok());
    EXPECT_EQ(count(u"email_folders"_qs), 1);
    EXPECT_EQ(sqliteShell(file, QStringLiteral("SELECT COUNT(*), COUNT(folder_id) FROM email_messages;")),
              u"1|1"_qs);
    EXPECT_EQ(count(u"email_attachments"_qs), 1);
    EXPECT_EQ(sqliteShell(file, u"SELECT connection_status FROM email_accounts;"_qs), u"error"_qs);
    EXPECT_EQ(sqliteShell(file, u"SELECT unread_count FROM email_folders;"_qs), u"9"_qs);

    // A, B, then C alone: one attachment row.
    m = withAttachments(2, {u"A"_qs, u"B"_qs});
    // Both versions get the same id, so the second save hits the same message. Their attachments
    // have unrelated ids, so the writer must remove the rows of A and B itself; merging by
    // attachment id would leave three.
    const QUuid id = QUuid::createUuid();
    m.id = id;
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) { EmailRowCoding::writeMessageRow(m, c); }).ok());
    EmailMessage again = withAttachments(2, {u"C"_qs});
    again.id = id;
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) { EmailRowCoding::writeMessageRow(again, c); }).ok());
    EXPECT_EQ(
        sqliteLines(file, QStringLiteral("SELECT filename FROM email_attachments WHERE message_id = '%1';")
                              .arg(EmailRowCoding::uuidText(id))),
        QStringList{u"C"_qs});
    // Lists are stored as JSON in blobs, not as text. The type matters, because the reader ignores
    // a contact list that arrives as text.
    EXPECT_EQ(
        sqliteShell(file,
                    u"SELECT typeof(to_contacts), typeof(tags), to_contacts FROM email_messages LIMIT 1;"_qs),
        u"blob|blob|[{\"email\":\"me@example.com\"}]"_qs);

    // The thread chain is kept in order and read back; none is NULL.
    EmailMessage threaded = withAttachments(0, {});
    threaded.references = {u"<a@x>"_qs, u"<b@x>"_qs};
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) { EmailRowCoding::writeMessageRow(threaded, c); }).ok());
    const auto read = readNow<QList<QList<QString>>>(db, [&](SqliteConnection& c) {
        QList<QList<QString>> chains;
        // The ids are random, so sorting by id would give a changing order. The expression id = ?
        // is 0 for the other message and 1 for the threaded one, which puts the empty chain first.
        for (const SqlRow& row : c.fetchAll(u"SELECT * FROM email_messages WHERE id IN (?, ?) ORDER BY id = ?"_qs,
                                            {EmailRowCoding::uuidText(threaded.id), EmailRowCoding::uuidText(id),
                                             EmailRowCoding::uuidText(threaded.id)}))
            chains.append(EmailRowCoding::messageFromRow(row, c).references);
        return chains;
    });
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), (QList<QList<QString>>{{}, {u"<a@x>"_qs, u"<b@x>"_qs}}));
    EXPECT_EQ(sqliteShell(file, QStringLiteral("SELECT reference_ids IS NULL FROM email_messages WHERE id = '%1';")
                                    .arg(EmailRowCoding::uuidText(id))),
              u"1"_qs);
}

// The two missing parents are treated differently. A message with an unknown account is skipped,
// while one with an unknown folder is saved without a folder. Neither is an error: both are logged
// and the unit still commits.
TEST_F(EmailRows, TheMessageWriterChecksAccountAndFolder)
{
    LogCapture logs;
    EmailMessage orphan = makeHeader(QUuid::createUuid(), inbox.id, 3, 1700000003);
    orphan.subject = u"无账号"_qs;
    EmailMessage lost = makeHeader(account.id, QUuid::createUuid(), 4, 1700000004);
    EmailMessage fine = makeHeader(account.id, inbox.id, 5, 1700000005);
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) {
                    // One KnownRows serves all three writes. What it learns from the two bad
                    // messages must not affect the last one, which has to be saved complete.
                    EmailRowCoding::KnownRows known;
                    for (const EmailMessage& m : {orphan, lost, fine})
                        EmailRowCoding::writeMessageRow(m, c, &known);
                }).ok());
    // uid 3 is absent because its account is unknown, 4|1 was saved with a NULL folder, and 5|0
    // kept its folder.
    EXPECT_EQ(sqliteLines(file, u"SELECT uid, folder_id IS NULL FROM email_messages ORDER BY uid;"_qs),
              (QStringList{u"4|1"_qs, u"5|0"_qs}));
    EXPECT_TRUE(
        logs.contains(u"⚠️ [EmailStore] 跳过保存邮件: account_id 不存在于数据库中 ("_qs +
                      EmailRowCoding::uuidText(orphan.accountId) + u"), subject=无账号"_qs));
    EXPECT_TRUE(logs.contains(u"⚠️ [EmailStore] folder_id 不存在于数据库中 ("_qs +
                              EmailRowCoding::uuidText(*lost.folderId) +
                              u")，将设为 NULL, subject=主题 4"_qs));
}

// The message write succeeds and the folder write then breaks a foreign key. The unit is one
// transaction, so the message must be gone as well, and the error reports SQLite's own text.
TEST_F(EmailRows, AFailingUnitRollsBackEverything)
{
    const auto outcome = writeNow(db, [&](SqliteConnection& c) {
        EmailRowCoding::writeMessageRow(makeHeader(account.id, inbox.id, 6, 1700000006), c);
        EmailFolder stray = makeFolder(QUuid::createUuid(), u"x"_qs);
        EmailRowCoding::writeFolderRow(stray, c); // no such account
    });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, EmailDatabaseError::Kind::sqlite);
    EXPECT_TRUE(outcome.error().description().contains(u"FOREIGN KEY"));
    EXPECT_EQ(count(u"email_messages"_qs), 0);

    // Read units refuse to write.
    const auto read = readNow<int>(db, [](SqliteConnection& c) {
        c.execute(u"DELETE FROM email_folders"_qs);
        return 0;
    });
    // The folder saved in SetUp is still there, so the DELETE had no effect besides failing the
    // unit.
    EXPECT_FALSE(read.ok());
    EXPECT_EQ(count(u"email_folders"_qs), 1);
}

// --- Row readers -------------------------------------------------------------

SqlRow row(const QList<std::pair<QString, SqlValue>>& columns)
{
    QList<QString> names;
    QList<SqlValue> values;
    for (const auto& [name, value] : columns) {
        names.append(name);
        values.append(value);
    }
    return SqlRow(SqlRow::makeColumns(names), values);
}

// Written without braces on purpose: the readers reject the braced form. Upper-case letters are
// accepted, as the folder test shows.
const QString kId = u"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3"_qs;

// Unusable values fall back instead of failing the row: an empty display name becomes the address,
// an unmatched service type becomes custom, and a NULL is_enabled counts as enabled. A flag of 2
// is not true, a text created_at gives at(0), and the absent ports become 993 and 587.
TEST(EmailRowReaders, AccountsFallBack)
{
    const EmailAccount a = EmailRowCoding::accountFromRow(row({{u"id"_qs, kId},
                                                               {u"email_address"_qs, u"a@x"_qs},
                                                               {u"display_name"_qs, u""_qs},
                                                               {u"service_type"_qs, u"gmail"_qs},
                                                               {u"imap_encryption"_qs, u"SSL"_qs},
                                                               {u"smtp_encryption"_qs, 1},
                                                               {u"is_enabled"_qs, SqlValue()},
                                                               {u"is_default"_qs, 2},
                                                               {u"connection_status"_qs, u"online"_qs},
                                                               {u"created_at"_qs, u"2024"_qs}}));
    EXPECT_EQ(a.id, QUuid::fromString(kId));
    EXPECT_EQ(a.displayName, u"a@x"_qs);
    EXPECT_EQ(a.serviceType, EmailServiceType::custom);
    EXPECT_EQ(a.imapEncryption, EmailEncryption::ssl);
    EXPECT_EQ(a.smtpEncryption, EmailEncryption::startTLS);
    EXPECT_TRUE(a.isEnabled);
    EXPECT_FALSE(a.isDefault);
    EXPECT_EQ(a.connectionStatus, ConnectionStatus::disconnected);
    EXPECT_EQ(a.createdAt, at(0));
    EXPECT_EQ(a.imapPort, 993);
    EXPECT_EQ(a.smtpPort, 587);
    // A stored 0 does disable the account, so the fallback to true above is for NULL and not for
    // falsy values.
    EXPECT_FALSE(EmailRowCoding::accountFromRow(row({{u"id"_qs, kId}, {u"is_enabled"_qs, 0}})).isEnabled);
    // An id has no fallback, so the reader throws. QUuid::fromString alone would accept the braced
    // text, which means the reader has to be stricter than Qt. The blob holds the right characters
    // but has the wrong type.
    for (const SqlValue& bad : {SqlValue(), SqlValue(u"not-a-uuid"_qs), SqlValue(u"{"_qs + kId + u"}"_qs),
                                SqlValue(QByteArray(kId.toUtf8()))}) {
        EXPECT_THROW(EmailRowCoding::accountFromRow(row({{u"id"_qs, bad}})), EmailDatabaseError);
    }
}

// Text is trimmed, may carry a plus sign and must be in port range, so "70000" gives the default
// 993. An integer is taken as it is, so 70000 stays 70000. A real number such as 143.0 is not
// converted, and digits too long for 64 bits also give the default.
TEST(EmailRowReaders, PortsFollowThePortRule)
{
    const struct
    {
        SqlValue value;
        qint64 port;
    } cases[] = {
        {SqlValue(u" 143 "_qs), 143}, {SqlValue(u"\n+25\t"_qs), 25},
        {SqlValue(u"0"_qs), 993},     {SqlValue(u"70000"_qs), 993},
        {SqlValue(u"abc"_qs), 993},   {SqlValue(u""_qs), 993},
        {SqlValue(u"-5"_qs), 993},    {SqlValue(), 993},
        {SqlValue(143), 143},         {SqlValue(qint64(70000)), 70000},
        {SqlValue(143.0), 993},       {SqlValue(u"99999999999999999999"_qs), 993},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EmailRowCoding::portFromRow(row({{u"imap_port"_qs, c.value}}), u"imap_port", 993), c.port);
}

// "Inbox" with a capital does not match the inbox type and becomes custom, an empty path takes the
// name, and a count stored as text is read as 0 rather than 3. The account id is required, so the
// row without one throws.
TEST(EmailRowReaders, FoldersFallBackAndDeduplicate)
{
    const EmailFolder f = EmailRowCoding::folderFromRow(row({{u"id"_qs, kId},
                                                             {u"account_id"_qs, kId.toUpper()},
                                                             {u"name"_qs, u"Work"_qs},
                                                             {u"type"_qs, u"Inbox"_qs},
                                                             {u"path"_qs, u""_qs},
                                                             {u"unread_count"_qs, u"3"_qs}}));
    EXPECT_EQ(f.type, EmailFolderType::custom);
    EXPECT_EQ(f.path, u"Work"_qs);
    EXPECT_EQ(f.unreadCount, 0);
    EXPECT_THROW(EmailRowCoding::folderFromRow(row({{u"id"_qs, kId}})), EmailDatabaseError);

    // The three copies share one id, so the path alone decides. "Inbox" and "INBOX" count as the
    // same path and the first in the list wins, leaving Inbox and Sent.
    EmailFolder a = f, b = f, c = f;
    a.path = u"Inbox"_qs;
    b.path = u"INBOX"_qs;
    c.path = u"Sent"_qs;
    const auto kept = EmailRowCoding::uniqueFoldersByPath({a, b, c});
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.at(0).path, u"Inbox"_qs);
}

TEST_F(EmailRows, MessagesFallBack)
{
    QString longBody;
    // 300 characters exceed the preview's 200. Each takes three bytes in UTF-8, so a preview cut
    // by bytes instead of characters would come out shorter and fail.
    for (int i = 0; i < 300; ++i)
        longBody += u'文';
    // The row mixes unusable values with a few good ones for contrast. The uid is the largest
    // unsigned 32-bit number, passed as qint64 because a signed int cannot hold it.
    const SqlRow base = row({{u"id"_qs, kId},
                             {u"account_id"_qs, EmailRowCoding::uuidText(account.id)},
                             {u"folder_id"_qs, u"nope"_qs},
                             {u"uid"_qs, qint64(4294967295)},
                             {u"to_contacts"_qs, QByteArray("not json")},
                             {u"cc_contacts"_qs, u"[{\"email\":\"text@x\"}]"_qs},
                             {u"bcc_contacts"_qs, QByteArray("[{\"email\":\"b@x\"}]")},
                             {u"text_body"_qs, longBody},
                             {u"preview"_qs, u""_qs},
                             {u"date"_qs, 1700000000.5},
                             {u"received_date"_qs, SqlValue()},
                             {u"is_read"_qs, 2},
                             {u"is_starred"_qs, 1},
                             {u"tags"_qs, QByteArray("[\"a\",1]")},
                             {u"ai_tags"_qs, QByteArray("[\"x\"]")},
                             {u"ai_priority"_qs, u"High"_qs},
                             {u"is_body_loaded"_qs, 0}});
    // The row is made by hand, but messageFromRow also needs a connection, so it runs inside a
    // read unit.
    const EmailMessage m = readNow<EmailMessage>(db, [&](SqliteConnection& c) {
                               return EmailRowCoding::messageFromRow(base, c);
                           }).value();
    EXPECT_FALSE(m.folderId);
    EXPECT_EQ(m.uid, 4294967295u);
    EXPECT_TRUE(m.to.isEmpty());
    EXPECT_TRUE(m.cc.isEmpty()) << "a text value is no blob";
    EXPECT_EQ(m.bcc.size(), 1);
    EXPECT_EQ(m.preview, longBody.left(200));
    // A NULL received_date takes the value of date. Half seconds survive the conversion:
    // 1700000000.5 seconds become 1700000000500 milliseconds.
    EXPECT_EQ(m.receivedDate, m.date);
    EXPECT_EQ(m.date.toMSecsSinceEpoch(), 1700000000500);
    EXPECT_FALSE(m.isRead);
    EXPECT_TRUE(m.isStarred);
    // One element that is not a string discards the whole list: ["a",1] gives no tags at all, not
    // just "a", while the well-formed ai_tags list is kept.
    EXPECT_TRUE(m.tags.isEmpty());
    EXPECT_EQ(m.aiTags, QList<QString>{u"x"_qs});
    EXPECT_FALSE(m.aiPriority);
    EXPECT_TRUE(m.isBodyLoaded) << "a non-empty body counts as loaded";
    EXPECT_EQ(m.syncedAt, at(0));

    const EmailMessage bare =
        readNow<EmailMessage>(db, [&](SqliteConnection& c) {
            return EmailRowCoding::messageFromRow(
                row({{u"id"_qs, kId}, {u"account_id"_qs, kId}, {u"html_body"_qs, u""_qs}}), c);
        }).value();
    // An empty html_body does not count as a body, so the message stays unloaded and the preview
    // has nothing to be built from.
    EXPECT_FALSE(bare.isBodyLoaded);
    EXPECT_EQ(bare.preview, QString());
    // Here the reader's exception is raised inside a unit. It arrives as the unit's error with the
    // kind invalidData and does not escape to the caller.
    const auto badId = readNow<EmailMessage>(db, [&](SqliteConnection& c) {
        return EmailRowCoding::messageFromRow(row({{u"id"_qs, u"x"_qs}, {u"account_id"_qs, kId}}), c);
    });
    ASSERT_FALSE(badId.ok());
    EXPECT_EQ(badId.error().kind, EmailDatabaseError::Kind::invalidData);
}

// The id column takes arbitrary text, so a row with a malformed id can be inserted from outside.
// The reader drops that row alone and still returns the good attachment with its size.
TEST_F(EmailRows, AttachmentRowsWithABadIdAreLeftOut)
{
    EmailMessage m = withAttachments(9, {u"good.txt"_qs});
    ASSERT_TRUE(writeNow(db, [&](SqliteConnection& c) { EmailRowCoding::writeMessageRow(m, c); }).ok());
    sqliteShell(file, QStringLiteral("INSERT INTO email_attachments (id, message_id, filename, mime_type) "
                                     "VALUES ('bad', '%1', 'bad.txt', 'text/plain');")
                          .arg(EmailRowCoding::uuidText(m.id)));
    const auto read = readNow<QList<EmailAttachment>>(db, [&](SqliteConnection& c) {
        return EmailRowCoding::attachmentsForMessage(EmailRowCoding::uuidText(m.id), c);
    });
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read.value().size(), 1);
    EXPECT_EQ(read.value().first().filename, u"good.txt"_qs);
    EXPECT_EQ(read.value().first().size, 12);
}

} // namespace
