/*
 * Checks that an email service given a keyring-backed credential store can log in to a live mail
 * server. The test saves a password under the account's id through SecretServiceCredentialStore,
 * waits for that to succeed, then asks the service for the folder list, which needs a login. Both
 * calls answer through callbacks, so the test runs the event loop until each has reported.
 */
#include "mail/transport/EmailService.h"

#include "FakeCredentialStore.h"
#include "MailServers.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/SecretServiceCredentialStore.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// The password the service logs in with comes from the desktop's keyring.
TEST(EmailServiceKeyringTest, LogsInWithThePasswordFromTheSecretService)
{
    platform::SecretStore secrets;
    SecretServiceCredentialStore passwords(secrets);
    // The email store gets this separate, empty credential store, so the password cannot reach the
    // service by that route.
    FakeCredentialStore storePasswords;
    LuaEngine lua;
    EmailDatabase db(TestEnv::home() + QStringLiteral("/db"));
    EmailRuleEngine rules(TestEnv::home() + QStringLiteral("/rules"), lua);
    EmailStore store(db, storePasswords, rules);
    platform::DefaultsStore defaults(TestEnv::home() + QStringLiteral("/defaults.json"));
    EmailService service(passwords, store, defaults);

    const QString user = MailServers::newUser();
    const EmailAccount account = MailServers::instance().account(user);
    QObject ctx;
    // Empty means no answer yet, while false means the save was answered with an error; the two
    // asserts tell these apart.
    std::optional<bool> saved;
    passwords.savePassword(account.id, QStringLiteral("secret"), &ctx,
                           [&](EmailCredentialStore::SaveResult r) { saved = r.ok(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 60000));
    ASSERT_TRUE(*saved);

    std::optional<EmailService::Result<QList<EmailFolder>>> folders;
    service.fetchFolders(account, &ctx, [&](EmailService::Result<QList<EmailFolder>> r) { folders.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return folders.has_value(); }, 60000));
    ASSERT_TRUE(folders->ok()) << folders->error().errorDescription().toStdString();
    EXPECT_FALSE(folders->value().isEmpty());
}

} // namespace
