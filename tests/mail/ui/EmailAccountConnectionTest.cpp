/*
 * Runs the account form's connection test against real sockets: first against working local mail
 * servers, then against a server that accepts and stays silent. The base fixture builds the rule
 * engine, database, store, service and view model in that order, and run() starts a test and spins
 * the event loop until its callback comes. The silent fixture points both IMAP and SMTP at one
 * port and keeps the accepted sockets, so a test can see that a session has arrived and can end it
 * by deleting its socket.
 */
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
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// Members are declared in the order they depend on each other, so the credentials, the Lua engine
// and the settings outlive the objects built on top of them.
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
        // The spy has to exist before the event loop runs again, or a preloadFinished sent in
        // between would be missed and the wait would run its full 30 seconds.
        QSignalSpy started(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 30000));
        service = std::make_unique<EmailService>(credentials, *store, defaults);
        vm = std::make_unique<EmailAccountViewModel>(*store, credentials, *service, defaults);
    }
    void TearDown() override
    {
        // Torn down in reverse order of building, because each object was given references to the
        // ones made before it.
        vm.reset();
        service.reset();
        store.reset();
        db.reset();
    }

    // Starts a test of the form as it stands and returns its outcome. The wait spins the event
    // loop, which the network sessions need to make progress; if no result was set, a default one
    // is returned.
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
    // The password is stored under the account's id and not typed into the form, so this first run
    // has to fetch it from the credential store.
    credentials.items.insert(account.id, QStringLiteral("secret"));
    vm->loadAccountForEditing(account);

    ConnectionTestResult result = run();
    // Asserted, not just expected, because the lines below index both stages.
    ASSERT_EQ(result.stages.size(), 2);
    EXPECT_TRUE(result.success) << result.stages[0].detail.toStdString() << " / "
                                << result.stages[1].detail.toStdString();
    EXPECT_EQ(result.message, u"IMAP 与 SMTP 均已通过");
    EXPECT_EQ(result.stages[0].name, u"接收服务器 (IMAP)");
    EXPECT_EQ(result.stages[1].name, u"发送服务器 (SMTP)");
    EXPECT_FALSE(vm->errorMessage());
    const QUuid firstId = result.stages[0].id;

    // A typed password wins over the stored "secret", which would still log in.
    vm->setPassword(QStringLiteral("wrong"));
    result = run();
    ASSERT_EQ(result.stages.size(), 2) << "a failed IMAP stage still reports SMTP";
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, u"连接失败，请查看详细阶段信息");
    EXPECT_FALSE(result.stages[0].success);
    EXPECT_TRUE(result.stages[0].detail.startsWith(u"IMAP 登录失败: ")) << result.stages[0].detail.toStdString();
    // Every run makes new stage ids, so a stage of the second run can't be taken for one of the
    // first.
    EXPECT_NE(result.stages[0].id, firstId);
    EXPECT_FALSE(vm->errorMessage()) << "stages carry a failed stage";
}

// A server that accepts and never says a word: the test waits neither for
// it (cancelled) nor longer than its stages' limit.
class SilentServerTest : public EmailAccountConnectionTest
{
protected:
    QTcpServer silent;
    QList<QTcpSocket*> held;

    void SetUp() override
    {
        EmailAccountConnectionTest::SetUp();
        ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
        // The accepted sockets are kept unanswered in held, whose size is also the number of
        // sessions that reached the server.
        QObject::connect(&silent, &QTcpServer::newConnection, &silent, [this] {
            while (QTcpSocket* s = silent.nextPendingConnection())
                held.append(s);
        });
        // The type is applied before the hosts and ports are set, since applying a type may fill
        // those fields from a preset.
        vm->setServiceType(EmailServiceType::custom);
        vm->serviceTypeChanged();
        vm->setEmailAddress(MailServers::newUser());
        vm->setPassword(QStringLiteral("secret"));
        for (auto set : {&EmailAccountViewModel::setImapHost, &EmailAccountViewModel::setSmtpHost})
            (vm.get()->*set)(QStringLiteral("127.0.0.1"));
        vm->setImapPort(QString::number(silent.serverPort()));
        vm->setSmtpPort(QString::number(silent.serverPort()));
        // With STARTTLS the client first waits for the server's plain-text greeting, so a silent
        // server leaves it waiting right there.
        vm->setImapEncryption(EmailEncryption::startTLS);
        vm->setSmtpEncryption(EmailEncryption::startTLS);
    }
    void TearDown() override
    {
        // Closing the sockets ends the sessions still waiting on them.
        qDeleteAll(held);
        held.clear();
        silent.close();
        EmailAccountConnectionTest::TearDown();
    }
};

TEST_F(SilentServerTest, CancellingEndsTheTestAtOnceAndDropsWhatComesLater)
{
    bool doneCalled = false;
    vm->testConnection([&] { doneCalled = true; });
    ASSERT_TRUE(vm->isTestingConnection());
    // Waiting for a held socket makes sure the cancel hits a session that is already connected,
    // not one still to be opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !held.isEmpty(); }, 30000)) << "the test reached the server";
    vm->cancelConnectionTest();
    EXPECT_FALSE(vm->isTestingConnection());
    ASSERT_TRUE(vm->connectionTestResult());
    EXPECT_FALSE(vm->connectionTestResult()->success);
    EXPECT_EQ(vm->connectionTestResult()->message, u"连接测试已取消");
    EXPECT_FALSE(vm->errorMessage());

    // The sessions end when the server goes; their result is not shown.
    qDeleteAll(held);
    // Cleared because TearDown deletes whatever is still in the list.
    held.clear();
    // Gives the ended sessions time to deliver their late result, which must change neither the
    // message nor the callback flag.
    QTest::qWait(500);
    EXPECT_EQ(vm->connectionTestResult()->message, u"连接测试已取消");
    EXPECT_FALSE(doneCalled);
    EXPECT_FALSE(vm->isTestingConnection());
}

TEST_F(SilentServerTest, EachStageEndsAtTheSessionsTimeOutWithWhatToCheck)
{
    // Short limits keep the test quick. The "30 秒" expected below is fixed wording and doesn't
    // follow the values set here.
    service->setServerTimeouts(std::chrono::milliseconds(600), std::chrono::milliseconds(900));
    const ConnectionTestResult result = run();
    ASSERT_EQ(result.stages.size(), 2);
    EXPECT_FALSE(result.success);
    // The session's own read time-out ends each stage before the stage's limit does.
    for (const ConnectionTestStageResult& stage : result.stages) {
        EXPECT_FALSE(stage.success);
        EXPECT_TRUE(stage.detail.endsWith(u"服务器没有回应（30 秒）：请检查端口和加密方式"))
            << stage.name.toStdString() << ": " << stage.detail.toStdString();
    }
    // One connection for IMAP and one for SMTP, both on the same port; a retry would make it more
    // than two.
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.size() == 2; }, 10000)) << "each stage connected once";
}

} // namespace
