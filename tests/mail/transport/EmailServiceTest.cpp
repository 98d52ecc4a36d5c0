/*
 * Runs the email service against live test mail servers and a real database file, covering sync,
 * paging, search, bodies, attachments, sending and connection tests. The fixture builds the
 * database, rule engine, store and service in that order, and gives the test user's account a
 * password. Operations answer through callbacks, which the wait helper turns into plain return
 * values by running the event loop. Results are then checked from outside the service: in captured
 * log lines, in the database through the sqlite3 program, and on the servers through their
 * mailboxes, flags and spool.
 */
#include "mail/transport/EmailService.h"

#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "MailServers.h"
#include "OtherSqliteConnection.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// In milliseconds. qWaitFor returns as soon as its condition holds, so the long limit costs time
// only when something fails.
constexpr int kWait = 120000;

// Runs one statement in the sqlite3 command-line program, a separate process with its own
// connection, so it sees committed data and nothing the store merely holds in memory. Error text
// goes to standard error and is not returned: a failed query, or a missing program, gives an empty
// string. Trimming removes the line end the shell prints after the result.
QString sqlite(const QString& file, const QString& sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    shell.waitForFinished(30000);
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// Owns one full set of objects per test. The service refers to the store, and the store to the
// database and the rules, so they sit in pointers that SetUp fills and TearDown empties in a fixed
// order. The members declared before the pointers, such as credentials, lua and defaults, are
// destroyed after them and outlive what uses them.
class EmailServiceTest : public ::testing::Test
{
protected:
    // The running test's name makes the database folder its own, so row counts in one test do not
    // include another's mail. The rules folder and defaults.json have fixed names and are shared
    // by the tests.
    QString folderPath = TestEnv::home() + QStringLiteral("/db-")
                         + QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    FakeCredentialStore credentials;
    LuaEngine lua;
    platform::DefaultsStore defaults{TestEnv::home() + QStringLiteral("/defaults.json")};
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<EmailService> service;
    LogCapture logs;
    QString user = MailServers::newUser();
    EmailAccount account = MailServers::instance().account(user);

    // The spy is attached straight after the store is built, before the event loop runs again, so
    // that it catches the end of preloading. The service is created once that signal has come. The
    // password is filed under account.id, the key the tests later overwrite or clear to provoke
    // login errors.
    void SetUp() override
    {
        db = std::make_unique<EmailDatabase>(folderPath);
        rules = std::make_unique<EmailRuleEngine>(TestEnv::home() + QStringLiteral("/rules"), lua);
        store = std::make_unique<EmailStore>(*db, credentials, *rules);
        QSignalSpy preloaded(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preloaded.count() > 0; }, kWait));
        service = std::make_unique<EmailService>(credentials, *store, defaults);
        credentials.items.insert(account.id, QStringLiteral("secret"));
    }
    // Users go before what they use: the service holds the store, and the store holds the
    // database. The rules follow when the fixture itself is destroyed. Resetting here also matters
    // for logs, which is declared after the pointers and would otherwise be destroyed while the
    // service still exists.
    void TearDown() override
    {
        service.reset();
        store.reset();
        db.reset();
    }

    // Waits for the one answer of an operation.
    template <class T, class Start> EmailService::Result<T> wait(Start start)
    {
        // The optional marks whether the answer has come, and lets the helper work for a T without
        // a default value. It is declared before context, so context is destroyed first on return.
        std::optional<EmailService::Result<T>> result;
        QObject context;
        start(&context, [&](EmailService::Result<T> r) { result.emplace(std::move(r)); });
        // This is EXPECT and not ASSERT because ASSERT may be used only in functions returning
        // void. After a timeout the code therefore runs on and returns a connection error in place
        // of the missing answer, so callers can check ok() as usual.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWait));
        if (!result)
            return EmailService::Error::connectionFailed(QStringLiteral("timed out"));
        return std::move(*result);
    }

    // Describes the server's INBOX without storing it. Each call makes a new random id, so two
    // calls give folders that differ as far as the database is concerned. Tests that count rows
    // must keep the one folder returned by storedInbox.
    EmailFolder inbox()
    {
        EmailFolder f;
        f.id = QUuid::createUuid();
        f.accountId = account.id;
        f.name = QStringLiteral("INBOX");
        f.path = f.name;
        f.type = EmailFolderType::inbox;
        return f;
    }

    // A stored account and folder, so the store keeps what the background sync saves.
    EmailFolder storedInbox()
    {
        // The account is added first because the folder refers to it by accountId. Each step is
        // waited for before the next one starts.
        std::optional<EmailStore::DbOutcome> added;
        QObject ctx;
        store->addAccount(account, &ctx, [&](EmailStore::DbOutcome r) { added = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return added.has_value(); }, kWait));
        std::optional<EmailFolder> saved;
        store->saveFolder(inbox(), &ctx, [&](tarno::Result<EmailFolder, EmailDatabaseError> r) {
            // An error leaves saved empty, so the wait below runs to its limit and records the
            // failure. The caller then gets a fresh folder that is not in the database.
            if (r.ok())
                saved = r.value();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, kWait));
        return saved.value_or(inbox());
    }

    // Counts the folder's rows on disk. SQLite compares text with regard to case by default, so
    // the id has to be written as the table holds it: upper case, without braces. If the query
    // gives no output, toInt turns the empty string into 0, which lets callers poll this until the
    // count is right.
    int storedRows(const EmailFolder& folder)
    {
        return sqlite(folderPath + QStringLiteral("/email.db"),
                      QStringLiteral("SELECT COUNT(*) FROM email_messages WHERE folder_id = '%1'")
                          .arg(folder.id.toString(QUuid::WithoutBraces).toUpper()))
            .toInt();
    }

    // Returns the first answer of a sync, while a large sync may still be storing older mail in
    // the background. Without a since date the tests get the newest messages up to limit.
    EmailService::Result<QList<EmailMessage>> sync(const EmailFolder& folder, std::optional<QDateTime> since,
                                                   int limit, bool incremental = false)
    {
        return wait<QList<EmailMessage>>([&](QObject* ctx, auto done) {
            service->syncMessages(account, folder, since, limit, incremental, ctx, done);
        });
    }
};

TEST_F(EmailServiceTest, LargeSyncLoadsAThousandAndTheBackgroundStoresTheRest)
{
    // The numbers fit together: 3000 messages match and the limit of 5000 does not cut them. The
    // answer holds the newest 1000, UIDs 2001 to 3000, and the other 2000 are left to the
    // background.
    MailServers::instance().seed(user, 3000);
    const EmailFolder folder = storedInbox();
    auto first = sync(folder, QDateTime::currentDateTime().addYears(-1), 5000);
    ASSERT_TRUE(first.ok()) << first.error().errorDescription().toStdString();
    ASSERT_EQ(first.value().size(), 1000);
    // Collecting into a set shows that the 1000 messages are distinct. A message without a UID
    // would count as 0, and several of them would collapse into one entry and make the size check
    // fail.
    QSet<quint32> uids;
    for (const EmailMessage& m : first.value())
        uids.insert(m.uid.value_or(0));
    EXPECT_EQ(uids.size(), 1000);
    EXPECT_TRUE(uids.contains(3000) && uids.contains(2001) && !uids.contains(2000));
    EXPECT_TRUE(logs.contains(QStringLiteral("📊 [EmailService] 邮件数量(3000)超过限制,先加载前1000封,剩余将在后台同步")));
    EXPECT_TRUE(logs.contains(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (syncMessages)")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("✅ [EmailService] 后台同步完成: 2000 封邮件")); },
                                kWait));
    // The log line is not taken as proof that the rows are on disk, so the count is polled
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRows(folder) == 2000; }, kWait)) << storedRows(folder);
    // 2000 remaining messages in batches of 50 make 40 fetches. Progress is reported less often
    // than that: there is a line at 100 but none at 50.
    EXPECT_EQ(logs.matching({QStringLiteral("📦 [LibEtPan] 批量获取 50 封邮件头...")}).size(), 40);
    EXPECT_TRUE(logs.contains(QStringLiteral("🔄 [EmailService] 后台已同步 100/2000 封邮件")));
    EXPECT_FALSE(logs.contains(QStringLiteral("🔄 [EmailService] 后台已同步 50/2000 封邮件")));
    // The stored range ends at 2000, so the 1000 messages handed to the caller are not written by
    // the sync itself. Saving them is left to whoever asked for them.
    EXPECT_EQ(sqlite(folderPath + QStringLiteral("/email.db"),
                     QStringLiteral("SELECT MIN(uid) || '-' || MAX(uid) FROM email_messages")),
              QStringLiteral("1-2000"));
}

// A backup tool reading email.db through the whole sync holds up no batch.
TEST_F(EmailServiceTest, AReaderHoldingTheDatabaseOpenLosesNoBatch)
{
    MailServers::instance().seed(user, 3000);
    const EmailFolder folder = storedInbox();
    OtherSqliteConnection reader(folderPath + QStringLiteral("/email.db"));
    // BEGIN alone does not start reading in SQLite. The SELECT does, and the read transaction then
    // stays open until the COMMIT after the sync, so every background save has to succeed beside
    // it.
    ASSERT_EQ(reader.exec("BEGIN; SELECT COUNT(*) FROM email_messages;"), SQLITE_OK) << reader.error();
    ASSERT_TRUE(sync(folder, QDateTime::currentDateTime().addYears(-1), 5000).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("✅ [EmailService] 后台同步完成: 2000 封邮件")); },
                                kWait));
    // Counted through the sqlite3 program and not through reader, whose open transaction keeps
    // showing the database as it was before the sync.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRows(folder) == 2000; }, kWait)) << storedRows(folder);
    EXPECT_EQ(reader.exec("COMMIT;"), SQLITE_OK);
    EXPECT_TRUE(logs.matching({QStringLiteral("后台保存邮件失败")}).isEmpty());
}

TEST_F(EmailServiceTest, ASecondLargeSyncCancelsTheFirst)
{
    MailServers::instance().seed(user, 3000);
    const EmailFolder folder = storedInbox();
    const auto since = QDateTime::currentDateTime().addYears(-1);
    // The first call returns once its 1000 messages are there, with its background part still to
    // run. The second call, for the same account, must cancel that part and then store all 2000
    // older messages itself.
    ASSERT_TRUE(sync(folder, since, 5000).ok());
    ASSERT_TRUE(sync(folder, since, 5000).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("⚠️ [EmailService] 后台同步被取消")); }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(QStringLiteral("✅ [EmailService] 后台同步完成: 2000 封邮件")); },
                                kWait));
    // This pattern leaves out the message count, so it matches completion lines whatever number
    // they report.
    EXPECT_EQ(logs.matching({QStringLiteral("✅ [EmailService] 后台同步完成")}).size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedRows(folder) == 2000; }, kWait));
    EXPECT_FALSE(service->isBackgroundSyncRunning(account.id));
}

TEST_F(EmailServiceTest, FastSearchDropsOldMailAndReportsErrors)
{
    MailServers::instance().seed(user, 20);
    // With no since date and a limit of 10, the service takes its quick path for the latest mail.
    // Of UIDs 1 to 20 it must return 11 to 20, so 10 is the first one left out.
    auto latest = sync(inbox(), std::nullopt, 10);
    ASSERT_TRUE(latest.ok());
    EXPECT_EQ(latest.value().size(), 10);
    EXPECT_TRUE(logs.contains(QStringLiteral("⚡️ [EmailService] 使用快速方法获取最新 10 封邮件")));
    QSet<quint32> uids;
    for (const EmailMessage& m : latest.value())
        uids.insert(m.uid.value_or(0));
    EXPECT_TRUE(uids.contains(20) && uids.contains(11) && !uids.contains(10));

    // Only name changes here, while path still says INBOX. The expected failure therefore depends
    // on the service selecting the folder by its name.
    EmailFolder missing = inbox();
    missing.name = QStringLiteral("NoSuchFolder");
    auto notSelected = sync(missing, std::nullopt, 10);
    ASSERT_FALSE(notSelected.ok());
    EXPECT_EQ(notSelected.error().errorDescription(),
              QStringLiteral("连接失败: 选择文件夹失败: 服务器无法打开该文件夹"));

    // The same service is used again with a changed password, so it must look the password up for
    // each sync. A wrong password and a missing one share the same opening words but differ in the
    // reason given after them.
    credentials.items.insert(account.id, QStringLiteral("wrong"));
    auto badLogin = sync(inbox(), std::nullopt, 10);
    ASSERT_FALSE(badLogin.ok());
    EXPECT_EQ(badLogin.error().kind(), EmailServiceError::Kind::authenticationFailed);
    EXPECT_EQ(badLogin.error().errorDescription(), QStringLiteral("认证失败: 用户名或密码不正确"));

    credentials.items.clear();
    auto noPassword = sync(inbox(), std::nullopt, 10);
    ASSERT_FALSE(noPassword.ok());
    EXPECT_EQ(noPassword.error().errorDescription(), QStringLiteral("认证失败: 密码未找到"));
}

TEST_F(EmailServiceTest, PagingBelowAUidTakesTheNextOlderMessages)
{
    MailServers::instance().seed(user, 30);
    auto session = wait<EmailService::IMAPSessionPtr>(
        [&](QObject* ctx, auto done) { service->createIMAPSession(account, ctx, done); });
    ASSERT_TRUE(session.ok()) << session.error().errorDescription().toStdString();
    // The bound is exclusive: below 26 with a limit of 10 gives 25 down to 16. Below 5 only four
    // messages are left, and below 1 none, which is an empty page and not an error. A bound above
    // the highest UID also works: below 100 with a limit of 3 gives 30, 29 and 28, so the limit
    // counts messages and not UID numbers.
    const struct
    {
        quint32 below;
        int limit;
        QList<quint32> expected;
    } cases[] = {
        {26, 10, {25, 24, 23, 22, 21, 20, 19, 18, 17, 16}},
        {5, 10, {4, 3, 2, 1}},
        {1, 10, {}},
        {100, 3, {30, 29, 28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.below);
        auto page = EmailService::fetchMessagesBelowUID(*session.value(), inbox(), c.below, c.limit, account);
        ASSERT_TRUE(page.ok()) << page.error().errorDescription().toStdString();
        QList<quint32> uids;
        for (const EmailMessage& m : page.value())
            uids.append(m.uid.value_or(0));
        // The page's own order is not part of the check. Sorting newest first makes it comparable
        // with the expected lists.
        std::sort(uids.begin(), uids.end(), std::greater<>());
        EXPECT_EQ(uids, c.expected);
    }
    session.value()->disconnect();

    // A gap of expunged messages just below: the page reaches past it.
    MailServers::instance().imap(user, {QStringLiteral("expunge"), QStringLiteral("INBOX"), QStringLiteral("12:24")});
    // A new session is opened after the expunge. UIDs 12 to 24 are gone and the rest keep their
    // numbers, so a page of 5 below 26 takes 25 and then jumps to 11, 10, 9 and 8. Looking only at
    // the five UIDs 21 to 25 would find a single message.
    auto again = wait<EmailService::IMAPSessionPtr>(
        [&](QObject* ctx, auto done) { service->createIMAPSession(account, ctx, done); });
    ASSERT_TRUE(again.ok());
    auto page = EmailService::fetchMessagesBelowUID(*again.value(), inbox(), 26, 5, account);
    ASSERT_TRUE(page.ok()) << page.error().errorDescription().toStdString();
    QList<quint32> uids;
    for (const EmailMessage& m : page.value())
        uids.append(m.uid.value_or(0));
    std::sort(uids.begin(), uids.end(), std::greater<>());
    EXPECT_EQ(uids, (QList<quint32>{25, 11, 10, 9, 8}));
    again.value()->disconnect();
}

TEST_F(EmailServiceTest, FoldersBodiesSearchAndAttachments)
{
    auto& s = MailServers::instance();
    const QString dir = TestEnv::home() + QStringLiteral("/eml");
    QDir().mkpath(dir);
    QFile f(dir + QStringLiteral("/a.eml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The message exercises several decoders at once: an encoded-word subject, a multipart body,
    // and a Base64 attachment whose name contains directory parts. The word walrus occurs in the
    // text part, so the search below has to look at message bodies.
    f.write("From: Alice <alice@example.com>\r\nTo: me@localhost\r\nSubject: =?UTF-8?B?5oql5ZGK?=\r\n"
            "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
            "walrus text\r\n--b\r\nContent-Type: application/octet-stream; name=\"../../evil.txt\"\r\n"
            "Content-Disposition: attachment; filename=\"../../evil.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "aGVsbG8gYXR0YWNobWVudA==\r\n--b--\r\n");
    // Closing flushes the buffered text to disk before the append command is given the file by
    // name.
    f.close();
    s.imap(user, {QStringLiteral("append"), QStringLiteral("INBOX"), f.fileName()});

    auto folders = wait<QList<EmailFolder>>([&](QObject* ctx, auto done) { service->fetchFolders(account, ctx, done); });
    ASSERT_TRUE(folders.ok());
    // Folders are looked up by name, so their order in the answer does not matter. The server's
    // Junk must arrive as the spam type.
    QHash<QString, EmailFolderType> types;
    for (const EmailFolder& folder : folders.value())
        types.insert(folder.name, folder.type);
    EXPECT_EQ(types.value(QStringLiteral("INBOX")), EmailFolderType::inbox);
    EXPECT_EQ(types.value(QStringLiteral("Sent")), EmailFolderType::sent);
    EXPECT_EQ(types.value(QStringLiteral("Junk")), EmailFolderType::spam);

    auto found = wait<QList<EmailMessage>>(
        [&](QObject* ctx, auto done) { service->searchMessages(account, inbox(), QStringLiteral("walrus"), 50, ctx, done); });
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found.value().size(), 1);
    const EmailMessage message = found.value().front();
    EXPECT_EQ(message.subject, QStringLiteral("报告"));
    EXPECT_EQ(message.from.email, QStringLiteral("alice@example.com"));

    // Fetching the body must leave the message unread on the server, which is why the flags are
    // read back from there. Only the later markAsRead call may set \Seen.
    auto body = wait<ParsedEmailBody>(
        [&](QObject* ctx, auto done) { service->fetchMessageBody(account, inbox(), message, ctx, done); });
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(body.value().textBody.value_or(QString()).trimmed(), QStringLiteral("walrus text"));
    EXPECT_FALSE(s.imap(user, {QStringLiteral("flags"), QStringLiteral("INBOX"), QString::number(*message.uid)})
                     .contains(QStringLiteral("\\Seen")));

    // The attachment is described by hand with a new id and the same file name as in the message.
    // The directory parts must be dropped: ../../evil.txt is written as evil.txt, inside a folder
    // named after the attachment's id under the private temporary directory.
    EmailAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.filename = QStringLiteral("../../evil.txt");
    auto path = wait<QString>([&](QObject* ctx, auto done) {
        service->downloadAttachment(account, inbox(), message, attachment, ctx, done);
    });
    ASSERT_TRUE(path.ok()) << path.error().errorDescription().toStdString();
    EXPECT_EQ(path.value(), platform::AppPaths::privateTempDir() + u'/' +
                                attachment.id.toString(QUuid::WithoutBraces) + QStringLiteral("/evil.txt"));
    QFile written(path.value());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("hello attachment"));

    auto read = wait<void>([&](QObject* ctx, auto done) { service->markAsRead(account, inbox(), message, ctx, done); });
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(s.imap(user, {QStringLiteral("flags"), QStringLiteral("INBOX"), QString::number(*message.uid)})
                    .contains(QStringLiteral("\\Seen")));

    // Unlike markAsRead, these two calls are given no folder, and this test has added neither
    // account nor folders to the store. Each must fail with its own message.
    auto star = wait<void>([&](QObject* ctx, auto done) { service->toggleStar(account, message, ctx, done); });
    ASSERT_FALSE(star.ok());
    EXPECT_EQ(star.error().payload(), QStringLiteral("找不到邮件所在文件夹"));
    auto spam = wait<void>([&](QObject* ctx, auto done) { service->moveToSpam(account, message, ctx, done); });
    ASSERT_FALSE(spam.ok());
    EXPECT_EQ(spam.error().payload(), QStringLiteral("找不到垃圾邮件文件夹"));
}

TEST_F(EmailServiceTest, SendingReadsAttachmentsAndClassifiesFailures)
{
    const QString file = TestEnv::home() + QStringLiteral("/notes.txt");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("attached bytes");
    f.close();
    EmailAttachment a;
    a.filename = QStringLiteral("notes.txt");
    a.mimeType = QStringLiteral("text/plain");
    a.localPath = file;
    // No file is created at this path. An attachment that cannot be read is logged and left out,
    // and the mail still goes out with the other one.
    EmailAttachment unreadable;
    unreadable.filename = QStringLiteral("gone.txt");
    unreadable.localPath = TestEnv::home() + QStringLiteral("/gone.txt");
    auto sent = wait<void>([&](QObject* ctx, auto done) {
        service->sendMessage(account, {EmailContact{QStringLiteral("Bob"), QStringLiteral("bob@example.com")}}, {}, {},
                             QStringLiteral("周报"), QStringLiteral("正文"), std::nullopt, {a, unreadable}, false, true, ctx,
                             done);
    });
    ASSERT_TRUE(sent.ok()) << sent.error().errorDescription().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [EmailService] 无法读取附件: gone.txt")));
    EXPECT_TRUE(logs.contains(QStringLiteral("🔌 [EmailService] 断开 SMTP 连接 (sendMessage)")));
    const QJsonArray spool = MailServers::instance().spool(user);
    ASSERT_EQ(spool.size(), 1);
    // The checks below search for pieces of JSON such as a header name and value with no space
    // after the comma, so the compact form is needed. The Auto-Submitted header belongs to the
    // true passed as the last flag of this send; the other sends pass false.
    const QString raw = QString::fromUtf8(QJsonDocument(spool.at(0).toObject()).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(raw.contains(QStringLiteral("[\"Auto-Submitted\",\"auto-replied\"]"))) << raw.toStdString();
    EXPECT_TRUE(raw.contains(QStringLiteral("[\"Subject\",\"周报\"]")));
    EXPECT_TRUE(raw.contains(QStringLiteral("\"filename\":\"notes.txt\"")));

    // A line break ends an SMTP command, so this address would turn one command into two. The send
    // must fail, and it is reported as a network error.
    auto refused = wait<void>([&](QObject* ctx, auto done) {
        service->sendMessage(account, {EmailContact{std::nullopt, QStringLiteral("x@y\r\nDATA")}}, {}, {},
                             QStringLiteral("s"), QStringLiteral("b"), std::nullopt, {}, false, false, ctx, done);
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), EmailServiceError::Kind::networkError);

    // Only the copy of the account points at the server with the self-signed certificate. The
    // failure must name the certificate problem to the user and also log a hint about matching
    // port and encryption.
    EmailAccount bad = account;
    bad.smtpPort = MailServers::instance().port(QStringLiteral("SMTPS_SELFSIGNED"));
    bad.smtpEncryption = EmailEncryption::ssl;
    auto tls = wait<void>([&](QObject* ctx, auto done) {
        service->sendMessage(bad, {EmailContact{std::nullopt, QStringLiteral("bob@example.com")}}, {}, {},
                             QStringLiteral("s"), QStringLiteral("b"), std::nullopt, {}, false, false, ctx, done);
    });
    ASSERT_FALSE(tls.ok());
    EXPECT_EQ(tls.error().errorDescription(),
              QStringLiteral("连接失败: SSL/TLS 错误（证书验证失败: 证书颁发者未知）"))
        << tls.error().errorDescription().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "💡 [EmailService] 建议: SSL/TLS 错误，请检查端口和加密方式是否匹配（SSL 通常用 465，STARTTLS 用 587）")));
}

// A server that announces SIZE: a message over it is refused before MAIL
// FROM, in the user's words, and one under it goes out.
TEST_F(EmailServiceTest, AMessageOverTheServersSizeIsRefusedBeforeItIsSent)
{
    MailServers& servers = MailServers::instance();
    EmailAccount limited = account;
    limited.smtpHost = QStringLiteral("127.0.0.1");
    limited.smtpPort = servers.port(QStringLiteral("SMTP_SIZE"));
    limited.smtpEncryption = EmailEncryption::none;
    credentials.items.insert(limited.id, QStringLiteral("secret"));
    // Writes a file of the given size and describes it as an attachment. The file object is
    // destroyed on return, which flushes and closes the file before the send reads it. EXPECT is
    // used because a lambda that returns a value cannot contain ASSERT.
    const auto attach = [](const QString& name, qsizetype bytes) {
        const QString path = TestEnv::home() + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
        EmailAttachment a;
        a.filename = name;
        a.mimeType = QStringLiteral("application/octet-stream");
        a.localPath = path;
        return a;
    };
    const auto send = [&](const EmailAttachment& a) {
        return wait<void>([&](QObject* ctx, auto done) {
            service->sendMessage(limited, {EmailContact{std::nullopt, QStringLiteral("bob@example.com")}}, {}, {},
                                 a.filename, QStringLiteral("正文"), std::nullopt, {a}, false, false, ctx, done);
        });
    };
    // Counts the MAIL lines the size-limited server has logged. The line end is part of the
    // pattern, so a longer number that merely starts with the same digits does not match.
    const auto mailCommands = [&] {
        return servers.readFile(QStringLiteral("SINK_LOG"))
            .count(QStringLiteral("MAIL ") + servers.value(QStringLiteral("SMTP_SIZE")) + u'\n');
    };

    // The log may already hold lines from earlier sends, so the checks compare with this starting
    // count.
    const qsizetype before = mailCommands();
    // 1.5 MiB of content is about 2 MiB in Base64, over the 1 MiB announced.
    auto refused = send(attach(QStringLiteral("big.bin"), 1536 * 1024));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), EmailServiceError::Kind::messageTooLarge);
    // 1536 * 1024 is 1572864 bytes, which become 2097152 Base64 characters. At 76 characters a
    // line, the line ends add about 55000 bytes, giving roughly 2.05 MiB, shown as 2.1.
    const QString text = refused.error().errorDescription();
    // The Base64 of 1.5 MiB with its line ends, and the announced 1 MiB.
    EXPECT_EQ(text, u"邮件大小 2.1 MB 超过服务器上限 1.0 MB") << text.toStdString();
    EXPECT_EQ(mailCommands(), before) << "nothing was sent for it";
    EXPECT_TRUE(servers.spool(user).isEmpty());

    // 300 * 1024 bytes grow to 409600 in Base64, about 0.4 MiB and well under the limit. Exactly
    // one more MAIL command and one spooled message show that the refused mail left nothing
    // behind.
    auto sent = send(attach(QStringLiteral("small.bin"), 300 * 1024));
    ASSERT_TRUE(sent.ok()) << sent.error().errorDescription().toStdString();
    EXPECT_EQ(mailCommands(), before + 1);
    EXPECT_EQ(servers.spool(user).size(), 1);
}

// Against an untrusted certificate each stage says what is wrong with it
// instead of a bare error code.
TEST_F(EmailServiceTest, ConnectionTestNamesWhyACertificateIsRefused)
{
    auto& servers = MailServers::instance();
    // Each row names a pair of servers, one for IMAP and one for SMTP, that present the same kind
    // of certificate. A self-signed certificate and one from an unknown authority give the same
    // reason.
    const struct
    {
        const char* server;
        QString reason;
    } cases[] = {
        {"OTHERHOST", QStringLiteral("证书与主机名不符")},
        {"SECONDCA", QStringLiteral("证书颁发者未知")},
        {"SELFSIGNED", QStringLiteral("证书颁发者未知")},
        {"EXPIRED", QStringLiteral("证书已过期")},
    };
    for (const auto& c : cases) {
        const QString server = QString::fromLatin1(c.server);
        SCOPED_TRACE(c.server);
        EmailAccount bad = account;
        bad.imapHost = bad.smtpHost = QStringLiteral("localhost");
        bad.imapEncryption = bad.smtpEncryption = EmailEncryption::ssl;
        bad.imapPort = servers.port(QStringLiteral("IMAPS_") + server);
        bad.smtpPort = servers.port(QStringLiteral("SMTPS_") + server);
        auto report = wait<EmailConnectionTestReport>(
            [&](QObject* ctx, auto done) { service->testConnection(bad, QStringLiteral("secret"), ctx, done); });
        // The call itself succeeds even though both connections fail: the failures are data in the
        // report. Stage 0 is IMAP and stage 1 is SMTP, and both are filled in, so a failed first
        // stage does not stop the second. They word the failure differently around the same
        // reason.
        ASSERT_TRUE(report.ok());
        ASSERT_EQ(report.value().stages.size(), 2);
        EXPECT_FALSE(report.value().stages[0].success);
        EXPECT_EQ(report.value().stages[0].detail,
                  QStringLiteral("IMAP 连接失败: 无法建立安全连接（证书验证失败: %1）").arg(c.reason));
        EXPECT_FALSE(report.value().stages[1].success);
        EXPECT_EQ(report.value().stages[1].detail,
                  QStringLiteral("SMTP 连接失败: SSL/TLS 错误（证书验证失败: %1）").arg(c.reason));
    }
    // STARTTLS reaches the same check after the upgrade.
    EmailAccount upgraded = account;
    upgraded.imapHost = upgraded.smtpHost = QStringLiteral("localhost");
    upgraded.imapEncryption = upgraded.smtpEncryption = EmailEncryption::startTLS;
    // The two servers have different certificate faults here, so each stage must report its own: a
    // host name mismatch for IMAP and an unknown issuer for SMTP.
    upgraded.imapPort = servers.port(QStringLiteral("IMAP_OTHERHOST"));
    upgraded.smtpPort = servers.port(QStringLiteral("SMTP_STARTTLS_SELFSIGNED"));
    auto report = wait<EmailConnectionTestReport>(
        [&](QObject* ctx, auto done) { service->testConnection(upgraded, QStringLiteral("secret"), ctx, done); });
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report.value().stages.size(), 2);
    EXPECT_EQ(report.value().stages[0].detail,
              QStringLiteral("IMAP 连接失败: 无法建立安全连接（证书验证失败: 证书与主机名不符）"));
    EXPECT_EQ(report.value().stages[1].detail, QStringLiteral("SMTP 连接失败: SSL/TLS 错误（证书验证失败: 证书颁发者未知）"));
}

TEST_F(EmailServiceTest, ConnectionTestReportsBothStages)
{
    // This password is accepted by the SMTP server but not by the IMAP one, so the stages must
    // come out differently. The credential store still holds the working password; the failed IMAP
    // login shows that the test uses the password passed in.
    auto report = wait<EmailConnectionTestReport>(
        [&](QObject* ctx, auto done) { service->testConnection(account, QStringLiteral("smtp-only"), ctx, done); });
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report.value().stages.size(), 2);
    EXPECT_EQ(report.value().stages[0].name, QStringLiteral("接收服务器 (IMAP)"));
    EXPECT_FALSE(report.value().stages[0].success);
    EXPECT_EQ(report.value().stages[0].detail, QStringLiteral("IMAP 登录失败: 用户名或密码不正确"));
    EXPECT_EQ(report.value().stages[1].name, QStringLiteral("发送服务器 (SMTP)"));
    EXPECT_TRUE(report.value().stages[1].success) << report.value().stages[1].detail.toStdString();
    EXPECT_EQ(report.value().stages[1].detail, QStringLiteral("连接和登录成功"));
    auto good = wait<EmailConnectionTestReport>(
        [&](QObject* ctx, auto done) { service->testConnection(account, QStringLiteral("secret"), ctx, done); });
    ASSERT_TRUE(good.ok());
    for (const auto& stage : good.value().stages) {
        EXPECT_TRUE(stage.success) << stage.detail.toStdString();
        EXPECT_EQ(stage.detail, QStringLiteral("连接和登录成功"));
    }
    // A missing host is a mistake in the settings and not a failed connection, so the call returns
    // an error and no report, even though the IMAP half is still complete.
    EmailAccount empty = account;
    empty.smtpHost.clear();
    auto invalid = wait<EmailConnectionTestReport>(
        [&](QObject* ctx, auto done) { service->testConnection(empty, QStringLiteral("secret"), ctx, done); });
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().errorDescription(), QStringLiteral("配置无效: 服务器地址或密码不能为空"));
}

} // namespace
