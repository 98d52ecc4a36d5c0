/*
 * Checks the account form's logic without a mail server: port texts, remote image choices,
 * presets, saving, editing and the connection test's early failures. The fixture builds a store
 * and service over a fake credential store, waits for the store to finish loading, and lets each
 * test make its own view model from them. Saves and connection tests answer through callbacks, so
 * the helpers spin the event loop until the answer arrives. Several steps build on the form or
 * accounts left by the step before, so their order matters.
 */
#include "mail/ui/EmailAccountViewModel.h"

#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "mail/ui/MailPresets.h"
#include "mail/ui/RemoteImageChoice.h"
#include "platform/DefaultsStore.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;

namespace {

// A port text counts only if all of it is a whole number with an optional sign; otherwise the
// fallback 587 is used. So "+25" gives 25 while " 25" gives 587. There is no check for a valid
// port: "-1", "0" and the largest 64-bit value pass through, and only a number too big for 64 bits
// falls back.
TEST(MailPresetsTest, PortTextRule)
{
    const struct
    {
        const char* text;
        qint64 expected;
    } cases[] = {
        {"+25", 25}, {"-1", -1}, {" 25", 587}, {"25 ", 587}, {"", 587}, {"2a", 587}, {"+", 587}, {"-", 587},
        {"99999999999999999999", 587}, {"0", 0}, {"465", 465}, {"9223372036854775807", 9223372036854775807LL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(portFromText(QString::fromLatin1(c.text), 587), c.expected);
    }
}

TEST(RemoteImageChoiceTest, AddressThenDomainThenSetting)
{
    // The keys are lower case; the mixed-case senders below have to be folded to match them.
    const QHash<QString, bool> remembered{{QStringLiteral("alice@example.com"), false},
                                          {QStringLiteral("example.com"), true},
                                          {QStringLiteral("nobody"), true}};
    const struct
    {
        const char* sender;
        bool setting;
        bool expected;
    } cases[] = {
        {"alice@example.com", true, false},  // the address beats its domain
        {"ALICE@Example.COM", true, false},  // capitals
        {"bob@example.com", false, true},    // the domain
        {"bob@EXAMPLE.com", false, true},
        {"carol@other.org", true, true},     // the setting
        {"carol@other.org", false, false},
        {"nobody", false, true},             // an entry for the whole text
        {"someone", true, true},             // no "@": the setting
        {"someone@", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        EXPECT_EQ(remoteImageChoice(QString::fromUtf8(c.sender), remembered, c.setting), c.expected);
    }
}

// Shared setup for the view model tests. The view model isn't a member: each test makes one with
// model(), and it is gone before TearDown destroys the service and store it refers to.
class EmailAccountViewModelTest : public ::testing::Test
{
protected:
    // Named after the running test, so accounts saved by one test don't show up in another, where
    // they would upset the account counts and the choice of default.
    QString folder = test::TestEnv::home() + QStringLiteral("/db-") +
                     QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::FakeCredentialStore credentials;
    LuaEngine lua;
    platform::DefaultsStore defaults{test::TestEnv::home() + QStringLiteral("/account-defaults.json")};
    std::unique_ptr<EmailRuleEngine> rules;
    std::unique_ptr<EmailDatabase> db;
    std::unique_ptr<EmailStore> store;
    std::unique_ptr<EmailService> service;
    test::LogCapture logs;

    void SetUp() override
    {
        rules = std::make_unique<EmailRuleEngine>(test::TestEnv::home() + QStringLiteral("/rules"), lua);
        db = std::make_unique<EmailDatabase>(folder);
        store = std::make_unique<EmailStore>(*db, credentials, *rules);
        // Set up before the event loop runs again, so that preloadFinished can't slip by unseen.
        QSignalSpy started(store.get(), &EmailStore::preloadFinished);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 30000));
        service = std::make_unique<EmailService>(credentials, *store, defaults);
    }
    void TearDown() override
    {
        // The service was built on the store and the store on the database, so they go in the
        // opposite order.
        service.reset();
        store.reset();
        db.reset();
    }

    // Returns a new view model with a fresh form over the fixture's store, credentials, service
    // and settings.
    std::unique_ptr<EmailAccountViewModel> model()
    {
        return std::make_unique<EmailAccountViewModel>(*store, credentials, *service, defaults);
    }

    // Saves the form and waits for the answer, which arrives through the event loop. A save that
    // never answers comes back as the error "no answer", so callers see a failed result and not an
    // empty one.
    tarno::Result<void, QString> save(EmailAccountViewModel& vm)
    {
        std::optional<tarno::Result<void, QString>> out;
        QObject context;
        vm.saveAccount(&context, [&](tarno::Result<void, QString> r) { out = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 30000));
        return out.value_or(tarno::Result<void, QString>(QStringLiteral("no answer")));
    }

    // Gathers the form's server fields into a preset so they can be compared in one go. The ports
    // are texts in the form; one that isn't a number would read as 0 and fail the comparison.
    static MailServerPreset form(const EmailAccountViewModel& vm)
    {
        return {vm.imapHost(), vm.imapPort().toLongLong(), vm.imapEncryption(),
                vm.smtpHost(), vm.smtpPort().toLongLong(), vm.smtpEncryption()};
    }
};

// Used through EXPECT_TRUE(a == b): EXPECT_EQ compares inside gtest's own templates, where an
// operator from this unnamed namespace isn't found.
bool operator==(const MailServerPreset& a, const MailServerPreset& b)
{
    return a.imapHost == b.imapHost && a.imapPort == b.imapPort && a.imapEncryption == b.imapEncryption &&
           a.smtpHost == b.smtpHost && a.smtpPort == b.smtpPort && a.smtpEncryption == b.smtpEncryption;
}

TEST_F(EmailAccountViewModelTest, PresetsFillANewAccountsForm)
{
    auto vm = model();
    EXPECT_EQ(vm->serviceType(), EmailServiceType::gmail);
    EXPECT_FALSE(vm->showAdvancedSettings());
    EXPECT_TRUE(form(*vm) == (MailServerPreset{QStringLiteral("imap.gmail.com"), 993, EmailEncryption::ssl,
                                               kGmailSMTPHost.toString(), 465, EmailEncryption::ssl}));
    const struct
    {
        // Outlook comes twice on purpose. The second time it follows a type with 465 and ssl,
        // which shows that 587 and startTLS are put back, and it leaves Outlook's servers in the
        // form for the custom check after the loop.
        EmailServiceType type;
        qint64 smtpPort;
        EmailEncryption smtpEncryption;
    } cases[] = {
        {EmailServiceType::outlook, 587, EmailEncryption::startTLS},
        {EmailServiceType::aliyun, 465, EmailEncryption::ssl},
        {EmailServiceType::tencent, 465, EmailEncryption::ssl},
        {EmailServiceType::outlook, 587, EmailEncryption::startTLS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.type).toStdString());
        vm->setServiceType(c.type);
        vm->serviceTypeChanged();
        const MailServerPreset expected = *mailServerPreset(c.type, defaults);
        EXPECT_TRUE(form(*vm) == expected);
        // The expected preset comes from the same function the form may use, so its ports and
        // encryption are also held against fixed values.
        EXPECT_EQ(expected.imapPort, 993);
        EXPECT_EQ(expected.smtpPort, c.smtpPort);
        EXPECT_EQ(expected.smtpEncryption, c.smtpEncryption);
    }
    vm->setServiceType(EmailServiceType::custom);
    vm->serviceTypeChanged();
    EXPECT_TRUE(vm->showAdvancedSettings());
    EXPECT_TRUE(form(*vm) == *mailServerPreset(EmailServiceType::outlook, defaults)) << "custom keeps the fields";

    // Overriding the host in the settings changes the preset at the next lookup, so presets are
    // read from the settings each time and not fixed once.
    defaults.setString(QString::fromLatin1(mailSettings::tencentIMAPHost.key), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(mailServerPreset(EmailServiceType::tencent, defaults)->imapHost, u"127.0.0.1") << "hosts are settings";
}

TEST_F(EmailAccountViewModelTest, SavingValidatesStoresPasswordFirstAndTheFirstIsDefault)
{
    auto vm = model();
    const struct
    {
        const char* address;
        const char* password;
        const char* error;
    } invalid[] = {
        {"", "pw", "配置无效: 邮箱地址不能为空"},
        {"a@example.com", "", "配置无效: 密码不能为空"},
    };
    // Each case must fail with its own message, add no account and leave the typed address in
    // place, so the user can correct it.
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.error);
        vm->setEmailAddress(QString::fromUtf8(c.address));
        vm->setPassword(QString::fromUtf8(c.password));
        const auto result = save(*vm);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), QString::fromUtf8(c.error));
        EXPECT_TRUE(store->accounts().isEmpty());
        EXPECT_EQ(vm->emailAddress(), QString::fromUtf8(c.address)) << "the form stays";
    }

    // A new Gmail account keeps the preset even when the fields were edited.
    vm->setEmailAddress(QStringLiteral("first@example.com"));
    vm->setPassword(QStringLiteral("pw1"));
    vm->setImapHost(QStringLiteral("edited.example.com"));
    ASSERT_TRUE(save(*vm).ok());
    ASSERT_EQ(store->accounts().size(), 1);
    const EmailAccount first = store->accounts().first();
    EXPECT_TRUE(first.isDefault);
    // No display name was typed, so the address stands in for it.
    EXPECT_EQ(first.displayName, u"first@example.com");
    EXPECT_EQ(first.imapHost, u"imap.gmail.com");
    EXPECT_EQ(first.smtpPort, 465);
    EXPECT_EQ(credentials.items.value(first.id), u"pw1");
    EXPECT_EQ(vm->accounts().size(), 1);
    // A successful save empties the address field, unlike the failed ones above.
    EXPECT_TRUE(vm->emailAddress().isEmpty());

    // A custom account takes the form's servers and port texts.
    vm->setIsAddingAccount(true);
    vm->setServiceType(EmailServiceType::custom);
    vm->serviceTypeChanged();
    vm->setEmailAddress(QStringLiteral("second@example.com"));
    vm->setDisplayName(QStringLiteral("第二"));
    vm->setPassword(QStringLiteral("pw2"));
    vm->setImapHost(QStringLiteral("mail.example.com"));
    vm->setImapPort(QStringLiteral("+143"));
    vm->setImapEncryption(EmailEncryption::startTLS);
    vm->setSmtpHost(QStringLiteral("smtp.example.com"));
    // The leading space makes this text invalid, so the account is saved with 587 and not 25,
    // while "+143" above is read as 143.
    vm->setSmtpPort(QStringLiteral(" 25"));
    ASSERT_TRUE(save(*vm).ok());
    ASSERT_EQ(store->accounts().size(), 2);
    const auto it = std::find_if(store->accounts().begin(), store->accounts().end(),
                                 [](const EmailAccount& a) { return a.emailAddress == u"second@example.com"; });
    ASSERT_NE(it, store->accounts().end());
    // A copy, because the edit below changes the stored account and the checks after it still need
    // the original id.
    const EmailAccount second = *it;
    EXPECT_FALSE(second.isDefault);
    EXPECT_EQ(second.imapHost, u"mail.example.com");
    EXPECT_EQ(second.imapPort, 143);
    EXPECT_EQ(second.smtpPort, 587);
    EXPECT_FALSE(vm->isAddingAccount());

    // Editing with an empty password keeps the stored one; servers from the form.
    vm->loadAccountForEditing(second);
    // Loading sets this flag, and it drops only later, once the event loop has run. While it is
    // set, serviceTypeChanged() must not fill in a preset, or the type change caused by loading
    // would overwrite the account's own servers.
    EXPECT_TRUE(vm->isLoadingEditData());
    EXPECT_TRUE(vm->showAdvancedSettings());
    EXPECT_TRUE(vm->password().isEmpty());
    vm->setServiceType(EmailServiceType::outlook);
    vm->serviceTypeChanged();
    EXPECT_EQ(vm->imapHost(), u"mail.example.com") << "no preset while loading";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isLoadingEditData(); }, 5000));
    // Called again with the flag down: an edit still keeps its servers, so "mail.example.com"
    // isn't replaced by Outlook's host.
    vm->serviceTypeChanged();
    EXPECT_EQ(vm->imapHost(), u"mail.example.com") << "no preset while editing";
    ASSERT_TRUE(save(*vm).ok());
    const auto edited = std::find_if(store->accounts().begin(), store->accounts().end(),
                                     [&](const EmailAccount& a) { return a.id == second.id; });
    ASSERT_NE(edited, store->accounts().end());
    EXPECT_EQ(edited->serviceType, EmailServiceType::outlook);
    EXPECT_EQ(edited->imapHost, u"mail.example.com");
    EXPECT_FALSE(edited->isDefault);
    EXPECT_EQ(credentials.items.value(second.id), u"pw2");
    // After the edit the form goes back to Gmail as its type but not to Gmail's servers, so the
    // type and the host fields don't match here.
    EXPECT_EQ(vm->serviceType(), EmailServiceType::gmail);
    EXPECT_EQ(vm->imapHost(), u"mail.example.com") << "the edited servers stay in the form";
}

// Starts from an account equal to the Gmail preset, which isn't custom, and changes one thing per
// copy. An IMAP port of 143 or another SMTP host is enough to make it custom.
TEST_F(EmailAccountViewModelTest, CustomServerDetection)
{
    auto vm = model();
    EmailAccount account;
    account.serviceType = EmailServiceType::gmail;
    const MailServerPreset gmail = *mailServerPreset(EmailServiceType::gmail, defaults);
    account.imapHost = gmail.imapHost;
    account.imapPort = 993;
    account.imapEncryption = EmailEncryption::ssl;
    account.smtpHost = gmail.smtpHost;
    account.smtpPort = 465;
    account.smtpEncryption = EmailEncryption::ssl;
    EXPECT_FALSE(vm->hasCustomServerConfig(account));
    EmailAccount imap = account;
    imap.imapPort = 143;
    EXPECT_TRUE(vm->hasCustomServerConfig(imap));
    EmailAccount smtp = account;
    smtp.smtpHost = QStringLiteral("other.example.com");
    EXPECT_TRUE(vm->hasCustomServerConfig(smtp));
    // The log line gives the account's host, port and encryption next to the preset's, so the
    // difference can be read from it.
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "📝 [EmailAccountViewModel] 检测到自定义 SMTP 配置: other.example.com:465 ssl vs 预设: smtp.gmail.com:465 ssl")));
    EmailAccount custom = account;
    // The servers still equal Gmail's here; the custom type alone decides.
    custom.serviceType = EmailServiceType::custom;
    EXPECT_TRUE(vm->hasCustomServerConfig(custom));
}

TEST_F(EmailAccountViewModelTest, ConnectionTestWithoutAServerCall)
{
    auto vm = model();
    // The testing flag must be up as soon as testConnection() returns and down once the callback
    // has come. The fallback result is a success named "none", so a missing result fails the
    // checks for a failure below.
    auto run = [&] {
        bool done = false;
        vm->testConnection([&] { done = true; });
        EXPECT_TRUE(vm->isTestingConnection());
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        EXPECT_FALSE(vm->isTestingConnection());
        return vm->connectionTestResult().value_or(ConnectionTestResult{true, QStringLiteral("none"), {}});
    };
    vm->setEmailAddress(QStringLiteral("a@example.com"));
    ConnectionTestResult result = run();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, u"密码不能为空");
    EXPECT_TRUE(result.stages.isEmpty());
    // A test that stops before any stage reports through errorMessage, since there are no stages
    // to carry the reason.
    EXPECT_EQ(vm->errorMessage(), std::optional<QString>(QStringLiteral("密码不能为空")));

    // A custom account without an IMAP host: the transport refuses it.
    vm->setServiceType(EmailServiceType::custom);
    vm->serviceTypeChanged();
    // Switching to custom keeps the fields, so Gmail's host has to be cleared by hand to get an
    // account without a server.
    vm->setImapHost(QString());
    vm->setPassword(QStringLiteral("pw"));
    result = run();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, u"配置无效: 服务器地址或密码不能为空");
    EXPECT_EQ(vm->errorMessage(), std::optional<QString>(result.message));

    // Editing with an empty field takes the stored password; none stored is "密码不能为空".
    EmailAccount stored;
    // This account has an id but no servers and isn't saved in the store. That gives two distinct
    // failures: without a stored password the test stops at the password, and with one it gets as
    // far as the missing server address.
    stored.id = QUuid::createUuid();
    stored.emailAddress = QStringLiteral("b@example.com");
    stored.serviceType = EmailServiceType::custom;
    vm->loadAccountForEditing(stored);
    result = run();
    EXPECT_EQ(result.message, u"密码不能为空");
    credentials.items.insert(stored.id, QStringLiteral("kept"));
    result = run();
    EXPECT_EQ(result.message, u"配置无效: 服务器地址或密码不能为空") << "the stored password was used";
}

// A cancel while the stored password is still being read ends the test:
// what it would have found never replaces the cancel, and a test started
// after it reports its own result.
TEST_F(EmailAccountViewModelTest, ACancelDuringTheKeyringReadEndsTheTest)
{
    auto vm = model();
    EmailAccount stored;
    stored.id = QUuid::createUuid();
    stored.emailAddress = QStringLiteral("b@example.com");
    stored.serviceType = EmailServiceType::custom;
    credentials.items.insert(stored.id, QStringLiteral("kept"));
    vm->loadAccountForEditing(stored);
    bool cancelledDone = false;
    // The cancel follows without the event loop running in between, so it comes before an answer
    // delivered through that loop.
    vm->testConnection([&] { cancelledDone = true; });
    vm->cancelConnectionTest();
    EXPECT_FALSE(vm->isTestingConnection());
    // Lets a late answer arrive; it must neither call the callback nor replace the cancel message.
    QTest::qWait(200);
    EXPECT_FALSE(cancelledDone);
    EXPECT_FALSE(vm->isTestingConnection());
    ASSERT_TRUE(vm->connectionTestResult());
    EXPECT_EQ(vm->connectionTestResult()->message, u"连接测试已取消");
    EXPECT_FALSE(vm->errorMessage());

    // The second test reads the same stored password and gets as far as the missing server, so the
    // earlier cancel doesn't carry over.
    bool done = false;
    vm->testConnection([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    EXPECT_EQ(vm->connectionTestResult().value_or(ConnectionTestResult{}).message,
              u"配置无效: 服务器地址或密码不能为空");
}

} // namespace
