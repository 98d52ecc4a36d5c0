// Mail passwords on a session bus of the test's own: a bus with no Secret
// Service, and a real keyring locked at launch. Each suite runs in a process
// of its own (libsecret binds to one session bus per process).
#include "MailViewModelGraph.h"
#include "PrivateSecretBus.h"
#include "TestEnv.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "mail/transport/SecretServiceCredentialStore.h"
#include "mail/ui/EmailAccountViewModel.h"
#include "mail/ui/screens/EmailAccountEditSheet.h"
#include "mail/ui/screens/EmailAccountManagementView.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;
using namespace Qt::StringLiterals;

namespace {

class MailKeyringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(test::TestEnv::desktopState().isEmpty()) << "needs the fixture's display";
        ASSERT_TRUE(bus.startBus());
    }

    // The mail store and service over the keyring, made once the bus is in use.
    void openStore()
    {
        secrets = std::make_unique<platform::SecretStore>();
        credentials = std::make_unique<SecretServiceCredentialStore>(*secrets);
        rules = std::make_unique<EmailRuleEngine>(test::TestEnv::home() + u"/rules"_s, lua);
        db = std::make_unique<EmailDatabase>(test::TestEnv::home() + u"/db"_s);
        store = std::make_unique<EmailStore>(*db, *credentials, *rules);
        QSignalSpy started(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 30000));
        service = std::make_unique<EmailService>(*credentials, *store, defaults);
    }

    void TearDown() override
    {
        view.reset();
        service.reset();
        store.reset();
        db.reset();
    }

    test::PrivateSecretBus bus;
    LuaEngine lua;
    platform::DefaultsStore defaults{test::TestEnv::home() + u"/defaults.json"_s};
    std::unique_ptr<platform::SecretStore> secrets;
    std::unique_ptr<SecretServiceCredentialStore> credentials;
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<EmailService> service;
    std::unique_ptr<EmailAccountManagementView> view;
};

// --- A session bus with no Secret Service on it -----------------------------

class NoSecretService : public MailKeyringTest
{
};

// The account sheet's save fails with the keyring's reason and adds nothing.
TEST_F(NoSecretService, AnAccountWhosePasswordCannotBeKeptIsNotAdded)
{
    bus.use();
    openStore();
    view = std::make_unique<EmailAccountManagementView>(
        [this] { return std::make_unique<EmailAccountViewModel>(*store, *credentials, *service, defaults); });
    view->resize(800, 600);
    view->show();
    view->addAccount();
    EmailAccountEditSheet* sheet = view->accountSheet();
    ASSERT_NE(sheet, nullptr);
    auto* kind = sheet->findChild<QComboBox*>(u"accountService"_s);
    kind->setCurrentIndex(4);
    Q_EMIT kind->activated(4);
    for (const auto& [name, text] : {std::pair(u"accountAddress"_s, u"me@example.com"_s),
                                     std::pair(u"accountPassword"_s, u"mail-secret"_s)}) {
        auto* field = sheet->findChild<QLineEdit*>(name);
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    sheet->findChild<QPushButton*>(u"accountConfirm"_s)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->errorAlert() != nullptr; }, 15000));
    const QString text = sheet->errorAlert()->text();
    EXPECT_TRUE(text.startsWith(u"系统密钥环不可用，邮箱密码未能保存，账户未添加（"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"org.freedesktop.secrets"_s))
        << "the keyring's own reason: " << text.toStdString();
    EXPECT_FALSE(text.contains(u"mail-secret"_s));
    EXPECT_TRUE(store->accounts().isEmpty()) << "nothing claims the account was saved";
    QTest::qWait(100);
    EXPECT_TRUE(sheet->errorAlert()->grab().toImage().save(test::TestEnv::artifactsDir() +
                                                           u"/mail-keyring-missing-save.png"_s));
}

// --- A keyring locked at launch ----------------------------------------------

class KeyringLockedAtLaunch : public MailKeyringTest
{
};

// The mail screen's own launch (its first sync) reads no password behind the
// lock and prompts for nothing, and says why it stopped; the user's refresh
// unlocks through the keyring's prompt and connects with the password.
TEST_F(KeyringLockedAtLaunch, TheUsersRefreshUnlocksAndConnects)
{
    QTcpServer imap;
    ASSERT_TRUE(imap.listen(QHostAddress::LocalHost));
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.displayName = u"Me"_s;
    account.emailAddress = u"me@example.com"_s;
    account.imapHost = u"127.0.0.1"_s;
    account.imapPort = imap.serverPort();
    account.imapEncryption = EmailEncryption::none;
    account.isDefault = true;

    ASSERT_TRUE(bus.startKeyring());
    ASSERT_TRUE(
        bus.store(u"com.tarno.email"_s, platform::SecretStore::accountFor(account.id), u"mail-secret"_s));
    ASSERT_TRUE(bus.lockLogin());
    ASSERT_TRUE(bus.watchPrompts());
    bus.use();
    secrets = std::make_unique<platform::SecretStore>();
    credentials = std::make_unique<SecretServiceCredentialStore>(*secrets);
    test::MailViewModelGraph graph(*credentials, u"locked"_s);
    graph.addAccount(account);

    EmailViewModel& vm = graph.makeViewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.errorMessage().has_value(); }, 15000));
    EXPECT_TRUE(vm.errorMessage()->contains(
        u"系统密钥环已锁定，邮件密码尚未读取，将在你手动刷新或发送邮件时通过系统的解锁窗口读取"_s))
        << vm.errorMessage()->toStdString();
    EXPECT_EQ(bus.promptCalls(), QStringList()) << "nothing prompts before the user asks";
    EXPECT_FALSE(imap.hasPendingConnections());

    // No prompter yet: the keyring cannot ask, and the refresh stops, saying
    // why, rather than taking the password for a missing one.
    vm.refresh(account);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bus.promptCalls().contains(u"member=Prompt"_s) && !vm.isLoading(); }, 15000));
    ASSERT_TRUE(vm.errorMessage().has_value());
    EXPECT_TRUE(vm.errorMessage()->contains(u"系统密钥环已锁定"_s)) << vm.errorMessage()->toStdString();
    EXPECT_FALSE(imap.hasPendingConnections());

    ASSERT_TRUE(bus.startPrompter());
    vm.refresh(account);
    ASSERT_TRUE(bus.answerUnlockPrompt()) << "no unlock window";
    EXPECT_TRUE(QTest::qWaitFor([&] { return imap.hasPendingConnections(); }, 20000))
        << "the session opens once the password is read";
    EXPECT_EQ(bus.loginLocked(), std::optional(false));
    // The server hangs up on this connection and on any the sync tries after it.
    const auto hangUp = [&imap] {
        while (imap.hasPendingConnections())
            delete imap.nextPendingConnection();
    };
    QObject::connect(&imap, &QTcpServer::newConnection, hangUp);
    hangUp();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.isLoading(); }, 30000));
}

} // namespace
