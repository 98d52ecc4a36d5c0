#include "mail/ui/EmailAccountViewModel.h"

#include "FakeCredentialStore.h"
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

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

class EmailAccountConnectionTest : public ::testing::Test
{
protected:
    FakeCredentialStore credentials;
    LuaEngine lua;
    platform::DefaultsStore defaults{TestEnv::home() + QStringLiteral("/connection-defaults.json")};
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<EmailService> service;
    std::unique_ptr<EmailAccountViewModel> vm;

    void SetUp() override
    {
        rules = std::make_unique<EmailRuleEngine>(TestEnv::home() + QStringLiteral("/rules"), lua);
        db = std::make_unique<EmailDatabase>(TestEnv::home() + QStringLiteral("/db-connection"));
        store = std::make_unique<EmailStore>(*db, credentials, *rules);
        QSignalSpy started(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 30000));
        service = std::make_unique<EmailService>(credentials, *store, defaults);
        vm = std::make_unique<EmailAccountViewModel>(*store, credentials, *service, defaults);
    }
    void TearDown() override
    {
        vm.reset();
        service.reset();
        store.reset();
        db.reset();
    }

    ConnectionTestResult run()
    {
        bool done = false;
        vm->testConnection([&] { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 120000));
        return vm->connectionTestResult().value_or(ConnectionTestResult{});
    }
};

TEST_F(EmailAccountConnectionTest, AnEditedPresetAccountIsTestedAgainstTheFormsServers)
{
    const QString user = MailServers::newUser();
    EmailAccount account = MailServers::instance().account(user);
    // Stored as a Gmail account whose servers were changed to the local ones.
    account.serviceType = EmailServiceType::gmail;
    credentials.items.insert(account.id, QStringLiteral("secret"));
    vm->loadAccountForEditing(account);

    ConnectionTestResult result = run();
    ASSERT_EQ(result.stages.size(), 2);
    EXPECT_TRUE(result.success) << result.stages[0].detail.toStdString() << " / "
                                << result.stages[1].detail.toStdString();
    EXPECT_EQ(result.message, u"IMAP 与 SMTP 均已通过");
    EXPECT_EQ(result.stages[0].name, u"接收服务器 (IMAP)");
    EXPECT_EQ(result.stages[1].name, u"发送服务器 (SMTP)");
    EXPECT_FALSE(vm->errorMessage());
    const QUuid firstId = result.stages[0].id;

    vm->setPassword(QStringLiteral("wrong"));
    result = run();
    ASSERT_EQ(result.stages.size(), 2) << "a failed IMAP stage still reports SMTP";
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, u"连接失败，请查看详细阶段信息");
    EXPECT_FALSE(result.stages[0].success);
    EXPECT_TRUE(result.stages[0].detail.startsWith(u"IMAP 登录失败: ")) << result.stages[0].detail.toStdString();
    EXPECT_NE(result.stages[0].id, firstId);
    EXPECT_FALSE(vm->errorMessage()) << "stages carry a failed stage";
}

} // namespace
