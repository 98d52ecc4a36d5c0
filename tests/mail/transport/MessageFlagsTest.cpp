// The message actions' server side against Dovecot, checked from outside
// with imaplib.
#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "MailServers.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "platform/DefaultsStore.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

constexpr int kWait = 120000;

class MessageFlagsTest : public ::testing::Test
{
protected:
    FakeCredentialStore credentials;
    LuaEngine lua;
    platform::DefaultsStore defaults{TestEnv::home() + QStringLiteral("/defaults-flags.json")};
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<EmailService> service;
    LogCapture logs;
    MailServers& servers = MailServers::instance();
    QString user = MailServers::newUser();
    EmailAccount account = servers.account(user);
    EmailFolder inbox;

    void SetUp() override
    {
        const QString name =
            QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        db = std::make_unique<EmailDatabase>(TestEnv::home() + QStringLiteral("/flags-") + name);
        rules = std::make_unique<EmailRuleEngine>(TestEnv::home() + QStringLiteral("/rules"), lua);
        store = std::make_unique<EmailStore>(*db, credentials, *rules);
        QSignalSpy preloaded(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return preloaded.count() > 0; }, kWait));
        service = std::make_unique<EmailService>(credentials, *store, defaults);
        credentials.items.insert(account.id, QStringLiteral("secret"));
        servers.seed(user, 3);
        std::optional<bool> added;
        QObject ctx;
        store->addAccount(account, &ctx, [&](EmailStore::DbOutcome r) { added = r.ok(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return added.has_value(); }, kWait));
        inbox = saveFolder(QStringLiteral("INBOX"), EmailFolderType::inbox);
    }
    void TearDown() override
    {
        service.reset();
        store.reset();
        db.reset();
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
        store->saveFolder(f, &ctx,
                          [&](Outcome<EmailFolder, EmailDatabaseError> r) { saved = r ? r.value() : f; });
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
    using Action = void (EmailService::*)(const EmailAccount&, const EmailMessage&, QObject*,
                                          EmailService::Callback<void>);
    EmailService::Result<void> run(Action action, const EmailMessage& m)
    {
        std::optional<EmailService::Result<void>> result;
        QObject ctx;
        (service.get()->*action)(account, m, &ctx, [&](EmailService::Result<void> r) { result.emplace(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWait));
        return result.value_or(EmailService::Error::connectionFailed(QStringLiteral("timed out")));
    }
    QString flags(quint32 uid) const
    {
        return servers.imap(user, {QStringLiteral("flags"), QStringLiteral("INBOX"), QString::number(uid)});
    }
};

TEST_F(MessageFlagsTest, EachActionStoresItsFlagsOnTheMessageInItsFolder)
{
    saveFolder(QStringLiteral("Junk"), EmailFolderType::spam);
    EmailMessage first = message(1);

    // The star follows the record it is given: unstarred gets \Flagged.
    ASSERT_TRUE(run(&EmailService::toggleStar, first).ok());
    EXPECT_TRUE(flags(1).contains(u"\\Flagged")) << flags(1).toStdString();
    first.isStarred = true;
    ASSERT_TRUE(run(&EmailService::toggleStar, first).ok());
    EXPECT_FALSE(flags(1).contains(u"\\Flagged")) << flags(1).toStdString();

    const EmailMessage second = message(2);
    ASSERT_TRUE(run(&EmailService::moveToSpam, second).ok());
    EXPECT_TRUE(flags(2).contains(u"$Junk")) << flags(2).toStdString();
    EXPECT_FALSE(flags(2).contains(u"$NotJunk"));
    ASSERT_TRUE(run(&EmailService::moveToInbox, second).ok());
    EXPECT_TRUE(flags(2).contains(u"$NotJunk")) << flags(2).toStdString();
    EXPECT_FALSE(flags(2).contains(u"$Junk "));
    EXPECT_FALSE(flags(2).contains(u"$Junk)"));

    // Deleting marks; nothing is expunged or moved.
    ASSERT_TRUE(run(&EmailService::deleteMessage, message(3)).ok());
    EXPECT_TRUE(flags(3).contains(u"\\Deleted"));
    EXPECT_EQ(
        servers.imap(user, {QStringLiteral("search"), QStringLiteral("INBOX"), QStringLiteral("UNDELETED")}),
        QStringLiteral("1 2"));
    EXPECT_EQ(servers.imap(user, {QStringLiteral("uids"), QStringLiteral("INBOX")}), QStringLiteral("1 2 3"));

    for (const QString& op : {QStringLiteral("toggleStar"), QStringLiteral("moveMessage"),
                              QStringLiteral("deleteMessage")})
        EXPECT_TRUE(logs.contains(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (%1)").arg(op)));
    EXPECT_TRUE(logs.matching({QStringLiteral("LibEtPan 支持")}).isEmpty());
}

TEST_F(MessageFlagsTest, ChecksComeBeforeAnySession)
{
    struct Case
    {
        const char* name;
        Action action;
        EmailMessage message;
        QString text;
    };
    EmailMessage noUid = message(1);
    noUid.uid.reset();
    EmailMessage elsewhere = message(1);
    elsewhere.folderId = QUuid::createUuid();
    const QList<Case> cases = {
        {"star without uid", &EmailService::toggleStar, noUid, QStringLiteral("邮件 UID 不存在")},
        {"delete in an unknown folder", &EmailService::deleteMessage, elsewhere,
         QStringLiteral("找不到邮件所在文件夹")},
        {"spam without a spam folder", &EmailService::moveToSpam, message(1),
         QStringLiteral("找不到垃圾邮件文件夹")},
        {"spam without uid", &EmailService::moveToSpam, noUid, QStringLiteral("邮件 UID 不存在")},
        {"not spam from an unknown folder", &EmailService::moveToInbox, elsewhere,
         QStringLiteral("找不到源文件夹")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(c.action, c.message);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().errorDescription(), QStringLiteral("配置无效: ") + c.text);
    }
    EXPECT_TRUE(logs.matching({QStringLiteral("创建新的 IMAP 会话")}).isEmpty());
    EXPECT_EQ(flags(1).contains(u"\\Flagged") || flags(1).contains(u"$Junk"), false);
}

} // namespace
