// Spam marks on a server that takes no keywords: a scripted IMAP server on
// 127.0.0.1 refuses every STORE and lists no \* among its permanent flags.
// Moving to and from spam still goes ahead (in the store) with a warning that
// names the server's answer; a refused star is still a failure.
#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "platform/DefaultsStore.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

constexpr int kWait = 30000;

class KeywordRefusalTest : public ::testing::Test
{
protected:
    FakeCredentialStore credentials;
    LuaEngine lua;
    platform::DefaultsStore defaults{TestEnv::home() + QStringLiteral("/defaults-refusal.json")};
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<EmailService> service;
    QProcess server;
    QString commands = TestEnv::home() + QStringLiteral("/refusal-commands-") +
                       QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    EmailAccount account;
    EmailFolder inbox;
    LogCapture logs;

    void SetUp() override
    {
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("/usr/bin/python3"),
                     {TestEnv::sourceDir() + QStringLiteral("/tests/mail/transport/keyword_refusing_imap.py"), commands});
        ASSERT_TRUE(server.waitForReadyRead(10000)) << "the scripted server did not start";
        const int port = server.readLine().trimmed().toInt();
        ASSERT_GT(port, 0);

        db = std::make_unique<EmailDatabase>(TestEnv::home() + QStringLiteral("/refusal-db"));
        rules = std::make_unique<EmailRuleEngine>(TestEnv::home() + QStringLiteral("/rules"), lua);
        store = std::make_unique<EmailStore>(*db, credentials, *rules);
        QSignalSpy preloaded(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preloaded.count() > 0; }, kWait));
        service = std::make_unique<EmailService>(credentials, *store, defaults);

        account.id = QUuid::createUuid();
        account.emailAddress = QStringLiteral("me@localhost");
        account.imapHost = QStringLiteral("127.0.0.1");
        account.imapPort = port;
        account.imapEncryption = EmailEncryption::none;
        credentials.items.insert(account.id, QStringLiteral("secret"));
        std::optional<bool> added;
        QObject ctx;
        store->addAccount(account, &ctx, [&](EmailStore::DbOutcome r) { added = r.ok(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return added.has_value(); }, kWait));
        inbox = saveFolder(QStringLiteral("INBOX"), EmailFolderType::inbox);
        saveFolder(QStringLiteral("Junk"), EmailFolderType::spam);
    }
    void TearDown() override
    {
        service.reset();
        store.reset();
        db.reset();
        server.kill();
        server.waitForFinished(5000);
    }

    EmailFolder saveFolder(const QString& name, EmailFolderType type)
    {
        EmailFolder f;
        f.id = QUuid::createUuid();
        f.accountId = account.id;
        f.name = f.path = name;
        f.type = type;
        std::optional<EmailFolder> saved;
        QObject ctx;
        store->saveFolder(f, &ctx, [&](Outcome<EmailFolder, EmailDatabaseError> r) { saved = r ? r.value() : f; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, kWait));
        return saved.value_or(f);
    }
    EmailMessage message(quint32 uid) const
    {
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.accountId = account.id;
        m.folderId = inbox.id;
        m.uid = uid;
        return m;
    }
    template <class Start> EmailService::Result<void> run(Start start)
    {
        std::optional<EmailService::Result<void>> result;
        QObject ctx;
        start(&ctx, [&](EmailService::Result<void> r) { result.emplace(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWait));
        return result.value_or(EmailService::Error::connectionFailed(QStringLiteral("timed out")));
    }
    QString received() const
    {
        QFile f(commands);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

TEST_F(KeywordRefusalTest, SpamMarksTheServerRefusesAreLeftToTheStore)
{
    const struct
    {
        const char* name;
        void (EmailService::*action)(const EmailAccount&, const EmailMessage&, QObject*, EmailService::Callback<void>);
        QString keyword;
    } cases[] = {{"spam", &EmailService::moveToSpam, QStringLiteral("$Junk")},
                 {"not spam", &EmailService::moveToInbox, QStringLiteral("$NotJunk")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        const auto result = run([&](QObject* ctx, EmailService::Callback<void> done) {
            (service.get()->*c.action)(account, message(1), ctx, std::move(done));
        });
        ASSERT_TRUE(result.ok()) << result.error().errorDescription().toStdString();
        EXPECT_TRUE(logs.contains(
            QStringLiteral("⚠️ [EmailService] 服务器不接受标记 %1，仅更新本地状态: Keywords are not supported here")
                .arg(c.keyword)))
            << logs.lines().join(u'\n').toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return logs.contains(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (moveMessage)")); }, kWait))
            << logs.lines().join(u'\n').toStdString();
    }
    EXPECT_TRUE(received().contains(QStringLiteral("UID STORE 1 +FLAGS.SILENT ($Junk)"))) << received().toStdString();

    // Flags the server keeps read-only are still failures.
    const auto star = run([&](QObject* ctx, EmailService::Callback<void> done) {
        service->toggleStar(account, message(2), ctx, std::move(done));
    });
    EXPECT_FALSE(star.ok());
}

TEST_F(KeywordRefusalTest, APlainMoveChecksItsSourceAndLeavesTheMoveToTheStore)
{
    const auto moved = run([&](QObject* ctx, EmailService::Callback<void> done) {
        service->moveMessage(account, message(3), ctx, std::move(done));
    });
    ASSERT_TRUE(moved.ok());
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [EmailService] 移动邮件功能需要 LibEtPan 支持，当前仅更新本地状态")));
    EXPECT_TRUE(logs.contains(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (moveMessage)")));
    EXPECT_FALSE(received().contains(QStringLiteral("STORE")));

    EmailMessage elsewhere = message(3);
    elsewhere.folderId = QUuid::createUuid();
    const auto lost = run([&](QObject* ctx, EmailService::Callback<void> done) {
        service->moveMessage(account, elsewhere, ctx, std::move(done));
    });
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error().errorDescription(), QStringLiteral("配置无效: 找不到源文件夹"));
}

} // namespace
