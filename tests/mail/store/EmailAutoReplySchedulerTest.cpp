/*
 * Runs the auto-reply scheduler from incoming mail to sent reply. Mail is appended to a mailbox on
 * the test mail servers, fetched through the service, saved in the store and handed to the
 * scheduler, which asks a fake AI provider for a text and sends it; the tests then read the spool
 * and the provider's requests. A new user per test keeps mailbox, database and defaults apart.
 * Closing and reopening the mail objects over the same database folder stands for a restart.
 */
#include "mail/store/EmailAutoReplyScheduler.h"

#include "FakeCredentialStore.h"
#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "MailServers.h"
#include "ai/AIProtocolType.h"
#include "ai/AIScenarioBinding.h"
#include "chat/ChatAIService.h"
#include "mail/store/EmailAIService.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// Milliseconds. The waits return as soon as their condition holds, so the long limit costs time
// only when something fails.
constexpr int kWait = 120000;

QByteArray openAIReply(const QString& text)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), text}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})
        .toJson(QJsonDocument::Compact);
}

// A spool entry lists its headers as pairs of name and value. The first match wins, whatever its
// case. An absent header gives an empty string, which the Cc and Bcc checks below rely on.
QString header(const QJsonObject& entry, const QString& name)
{
    for (const QJsonValue& h : entry[QStringLiteral("headers")].toArray()) {
        if (h[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return h[1].toString();
    }
    return QString();
}

// user must stay the first member, because the database folder, the defaults file and the account
// are derived from it. The mail objects are held by pointer so that a test can destroy and rebuild
// them, while credentials, rules, preferences and the provider live on through such a restart.
class EmailAutoReplySchedulerTest : public ::testing::Test
{
protected:
    QString user = MailServers::newUser();
    QString folderPath = TestEnv::home() + QStringLiteral("/db-") + user;
    FakeCredentialStore credentials;
    LuaEngine lua;
    platform::DefaultsStore defaults{TestEnv::home() + QStringLiteral("/defaults-") + user + QStringLiteral(".json")};
    preferences::UserPreferences preferences{defaults, TestEnv::home() + QStringLiteral("/share")};
    chat::ChatAIService chat;
    EmailAIService ai{chat, preferences};
    FakeHttpServer provider;
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<EmailService> service;
    EmailAccount account = MailServers::instance().account(user);
    EmailFolder inbox;
    LogCapture logs;

    void SetUp() override
    {
        ASSERT_TRUE(provider.listen());
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        profile.endpoint = provider.baseUrl().toString() + QStringLiteral("/v1");
        profile.defaultModel = QStringLiteral("m");
        profile.timeout = 30;
        preferences.saveProfile(profile);
        ai::AIScenarioBinding binding;
        binding.scenario = ai::AIScenario::aiChat;
        binding.profileId = profile.id;
        preferences.saveScenarioBinding(binding);
        preferences.setEmailAutoReplyEnabled(true);
        preferences.setEmailAutoReplyTemplate(QStringLiteral("我在休假"));

        account.displayName = QStringLiteral("测试");
        // The password is filed under the account's id, so the account must keep that id for the
        // whole test.
        credentials.items.insert(account.id, QStringLiteral("secret"));
        rules = std::make_unique<EmailRuleEngine>(TestEnv::home() + QStringLiteral("/rules"), lua);
        open();
        std::optional<EmailStore::DbOutcome> added;
        QObject ctx;
        // The account goes in before the folder that names it in accountId. The callback arrives
        // later through the event loop, hence the wait.
        store->addAccount(account, &ctx, [&](EmailStore::DbOutcome r) { added = r; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return added.has_value(); }, kWait));
        EmailFolder folder;
        folder.id = QUuid::createUuid();
        folder.accountId = account.id;
        folder.name = QStringLiteral("INBOX");
        folder.path = folder.name;
        folder.type = EmailFolderType::inbox;
        std::optional<EmailFolder> saved;
        store->saveFolder(folder, &ctx, [&](tarno::Result<EmailFolder, EmailDatabaseError> r) {
            // Only a successful save sets the variable, so a failed one shows up as a wait that
            // runs out.
            if (r.ok())
                saved = r.value();
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, kWait));
        // Keeps the folder as the store returned it; fetch() passes its id when it saves messages.
        inbox = *saved;
    }

    void TearDown() override { close(); }

    // The program's mail objects over the database folder, as after a start.
    void open()
    {
        // Builds from the bottom up: the store needs the database, and the service needs the
        // store.
        db = std::make_unique<EmailDatabase>(folderPath);
        store = std::make_unique<EmailStore>(*db, credentials, *rules);
        // The spy is attached right after the store is built, before the event loop runs again, so
        // the signal can't slip by. The service is created only once preloading has finished.
        QSignalSpy preloaded(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preloaded.count() > 0; }, kWait));
        service = std::make_unique<EmailService>(credentials, *store, defaults);
    }
    void close()
    {
        // Reverse order of open(), so no object outlives the one it was built from. Resetting an
        // empty pointer does nothing, so TearDown may also run after a setup that stopped early.
        service.reset();
        store.reset();
        db.reset();
    }

    // Writes each mail to a file and passes the paths to the mailbox command. The index starts at
    // 0 on every call, so a later call overwrites the earlier files, whose contents are in the
    // mailbox by then. The QFile leaves scope in each round, which flushes and closes it before
    // the command reads it.
    void append(const QList<QByteArray>& messages)
    {
        QStringList args{QStringLiteral("append"), QStringLiteral("INBOX")};
        for (qsizetype i = 0; i < messages.size(); ++i) {
            const QString path = TestEnv::home() + QStringLiteral("/%1-%2.eml").arg(user).arg(i);
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(messages[i]);
            args << path;
        }
        MailServers::instance().imap(user, args);
    }

    // extra is pasted between two header lines, so it must be empty or consist of complete lines
    // ending in CRLF. A new Message-ID per call keeps otherwise equal mails distinct.
    static QByteArray mail(const QByteArray& from, const QByteArray& subject, const QByteArray& extra = {})
    {
        return "From: " + from + "\r\nTo: me@localhost\r\nSubject: " + subject +
               "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <" + QUuid::createUuid().toByteArray(QUuid::Id128) +
               "@example.com>\r\n" + extra + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n"
               "Hello there.\r\n";
    }

    // A fresh fetch of the inbox, stored as the mail view model does.
    QList<EmailMessage> fetch()
    {
        std::optional<EmailService::Result<QList<EmailMessage>>> result;
        QObject ctx;
        service->syncMessages(account, inbox, std::nullopt, 50, false, &ctx,
                              [&](EmailService::Result<QList<EmailMessage>> r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWait));
        // A failed fetch gives an empty list, which a caller notices by checking the size.
        if (!result || !result->ok())
            return {};
        bool saved = false;
        // Saving completes before the messages are handed on, so their rows exist when the
        // scheduler comes to mark one as replied.
        store->saveMessages(result->value(), inbox.id, &ctx, [&](EmailStore::SaveReport) { saved = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return saved; }, kWait));
        return result->value();
    }

    // Handles one message at a time and waits for its callback. The callback is expected for
    // skipped and failed messages too, not just for answered ones.
    void processAll(EmailAutoReplyScheduler& scheduler, const QList<EmailMessage>& messages)
    {
        for (const EmailMessage& m : messages) {
            bool done = false;
            scheduler.processNewMessage(m, [&] { done = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWait)) << m.subject.toStdString();
        }
    }

    // Reads the file with a separate sqlite3 process, so it counts what has reached the database
    // rather than what the store holds in memory. If the tool gives no output, toInt() makes it 0.
    int repliedRows() const
    {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), folderPath + QStringLiteral("/email.db"),
                                                QStringLiteral("SELECT COUNT(*) FROM email_messages WHERE has_been_replied = 1")});
        shell.waitForFinished(30000);
        return QString::fromUtf8(shell.readAllStandardOutput()).trimmed().toInt();
    }

    QJsonArray spool() const { return MailServers::instance().spool(user); }
};

TEST_F(EmailAutoReplySchedulerTest, AnswersANewMessageOnceAndNeverAutomaticMail)
{
    provider.route(HttpMatch::any(), HttpReply::json(200, openAIReply(QStringLiteral("您好，邮件已收到。"))));
    // Seven mails, two of which deserve an answer: Alice's, and the one marked "Auto-Submitted:
    // no", a value that means a person wrote it. The others are each ruled out by a single trait:
    // an automatic reply, bulk precedence, a list header, the user's own address, or a noreply
    // sender.
    append({mail("Alice <alice@example.com>", "Hello"),
            mail("Robot <robot@example.com>", "Out of office", "Auto-Submitted: auto-replied\r\n"),
            mail("News <news@example.com>", "Bulk", "Precedence: bulk\r\n"),
            mail("List <list@example.com>", "Digest", "List-Id: <dev.example.com>\r\n"),
            mail(user.toUtf8(), "Note to self"),
            mail("No Reply <noreply@example.com>", "Receipt"),
            mail("Human <human@example.com>", "Explicitly manual", "Auto-Submitted: no\r\n")});
    EmailAutoReplyScheduler scheduler(*service, ai, *store, preferences);
    const QList<EmailMessage> first = fetch();
    ASSERT_EQ(first.size(), 7);
    processAll(scheduler, first);

    QJsonArray sent = spool();
    ASSERT_EQ(sent.size(), 2) << QJsonDocument(sent).toJson().toStdString();
    QStringList subjects;
    for (const QJsonValue& v : sent) {
        const QJsonObject e = v.toObject();
        subjects << header(e, QStringLiteral("Subject"));
        // The reply marks itself as automatic, so that another auto-responder which honours the
        // header won't answer it and start a loop.
        EXPECT_EQ(header(e, QStringLiteral("Auto-Submitted")), u"auto-replied");
        EXPECT_TRUE(header(e, QStringLiteral("Cc")).isEmpty());
        EXPECT_TRUE(header(e, QStringLiteral("Bcc")).isEmpty());
        EXPECT_EQ(e[QStringLiteral("rcpt")].toArray().size(), 1);
        const QJsonArray parts = e[QStringLiteral("parts")].toArray();
        ASSERT_EQ(parts.size(), 1);
        EXPECT_EQ(parts[0][QStringLiteral("type")].toString(), u"text/plain");
        EXPECT_TRUE(parts[0][QStringLiteral("text")].toString().contains(u"您好，邮件已收到。"));
    }
    // Sorted so that the check doesn't depend on the order in which the spool lists its entries;
    // the choice of hello below has the same reason.
    subjects.sort();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("Re: Explicitly manual"), QStringLiteral("Re: Hello")}));
    const QJsonObject hello = header(sent[0].toObject(), QStringLiteral("Subject")) == u"Re: Hello"
                                  ? sent[0].toObject()
                                  : sent[1].toObject();
    EXPECT_EQ(hello[QStringLiteral("rcpt")].toArray().first().toString(), u"alice@example.com");
    EXPECT_TRUE(header(hello, QStringLiteral("To")).contains(u"alice@example.com"));
    // Two requests for seven mails: the unsuitable ones are dropped before the provider is asked.
    EXPECT_EQ(provider.requests().size(), 2);

    // Every message stays unread on the server: the header check peeks.
    const QStringList uids = MailServers::instance().imap(user, {QStringLiteral("uids"), QStringLiteral("INBOX")})
                                 .split(u' ', Qt::SkipEmptyParts);
    ASSERT_EQ(uids.size(), 7);
    for (const QString& uid : uids) {
        EXPECT_FALSE(MailServers::instance().imap(user, {QStringLiteral("flags"), QStringLiteral("INBOX"), uid})
                         .contains(u"\\Seen"))
            << uid.toStdString();
    }

    // The same unread mail fetched again, and handed to a new scheduler.
    processAll(scheduler, fetch());
    // A new scheduler has no memory of what the first one answered, so the knowledge must come
    // from the stored mark.
    EmailAutoReplyScheduler second(*service, ai, *store, preferences);
    processAll(second, fetch());
    EXPECT_EQ(spool().size(), 2);

    // After a restart, over the same database.
    ASSERT_TRUE(QTest::qWaitFor([&] { return repliedRows() == 2; }, kWait)) << "the mark is stored";
    close();
    open();
    EmailAutoReplyScheduler restarted(*service, ai, *store, preferences);
    processAll(restarted, fetch());
    EXPECT_EQ(spool().size(), 2);
    // Still two, so an answered mail is recognised before a text is requested, not just before
    // sending.
    EXPECT_EQ(provider.requests().size(), 2);
}

TEST_F(EmailAutoReplySchedulerTest, AFailedRequestIsTriedAgainAndSendsOneReply)
{
    // The queued 500 answers the first request; the standing route below serves the ones after it.
    provider.enqueue(HttpMatch::any(), HttpReply::text(500, "overloaded"));
    provider.route(HttpMatch::any(), HttpReply::json(200, openAIReply(QStringLiteral("稍后回复您。"))));
    append({mail("Bob <bob@example.com>", "Question")});
    EmailAutoReplyScheduler scheduler(*service, ai, *store, preferences);
    const QList<EmailMessage> messages = fetch();
    ASSERT_EQ(messages.size(), 1);
    processAll(scheduler, messages);
    EXPECT_TRUE(spool().isEmpty());
    const QStringList failures = logs.matching({QStringLiteral("❌ [EmailAutoReplyScheduler] 自动回复失败: ")});
    // The failure is logged once and includes the status, while the scheduler still calls back, as
    // processAll requires.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.first().contains(u"500")) << failures.first().toStdString();

    // A failed attempt must leave no mark, so handing over the same message again leads to a
    // reply.
    processAll(scheduler, messages);
    const QJsonArray sent = spool();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(header(sent[0].toObject(), QStringLiteral("Subject")), u"Re: Question");
    // The list still holds the messages as they were fetched before the reply. The scheduler
    // therefore can't rely on the copy it is given to know that the mail was answered.
    processAll(scheduler, messages);
    EXPECT_EQ(spool().size(), 1);

    // Switched off while the scheduler exists, so the setting has to be read for each message
    // rather than at construction.
    preferences.setEmailAutoReplyEnabled(false);
    append({mail("Carol <carol@example.com>", "Off")});
    processAll(scheduler, fetch());
    EXPECT_EQ(spool().size(), 1);
    // One failed and one successful request. Neither the repeated pass nor the mail that came in
    // after switching off adds another.
    EXPECT_EQ(provider.requests().size(), 2);
}

} // namespace
