/*
 * Saves an account through the view model with the real keyring and database, then checks the
 * outcome from outside the process. The command-line tools secret-tool and sqlite3 read back what
 * was written, so the check doesn't rest on the code that wrote it. A second save, made as an edit
 * without a password, must leave the keyring item alone while the account's name changes.
 */
#include "mail/ui/EmailAccountViewModel.h"

#include "TestEnv.h"
#include "mail/store/EmailDatabase.h"
#include "mail/store/EmailRuleEngine.h"
#include "mail/store/EmailStore.h"
#include "mail/store/LuaEngine.h"
#include "mail/transport/EmailService.h"
#include "mail/transport/SecretServiceCredentialStore.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;

namespace {

// Reads an account's password from the keyring. QUuid prints lower case and attributes must match
// exactly, hence the upper-case form. The output isn't trimmed, so a stray character in the stored
// secret would show; a lookup that finds nothing gives an empty string.
QString secretToolLookup(const QUuid& id)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("com.tarno.email"),
                QStringLiteral("user"), id.toString(QUuid::WithoutBraces).toUpper()});
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Runs one statement in the sqlite3 shell and trims the newline it prints after the row.
QString sqlite(const QString& file, const QString& sql)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, sql});
    shell.waitForFinished(30000);
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

TEST(EmailAccountKeyringTest, SavedAccountIsARowAndAKeyringItem)
{
    ASSERT_FALSE(test::TestEnv::desktopState().isEmpty()) << "needs the desktop fixture's keyring";
    platform::SecretStore secrets;
    SecretServiceCredentialStore credentials{secrets};
    LuaEngine lua;
    platform::DefaultsStore defaults{test::TestEnv::home() + QStringLiteral("/keyring-defaults.json")};
    EmailRuleEngine rules(test::TestEnv::home() + QStringLiteral("/rules"), lua);
    const QString folder = test::TestEnv::home() + QStringLiteral("/db-keyring");
    EmailDatabase db(folder);
    EmailStore store(db, credentials, rules);
    QSignalSpy started(&store, &EmailStore::preloadFinished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > 0; }, 30000));
    EmailService service(credentials, store, defaults);
    EmailAccountViewModel vm(store, credentials, service, defaults);

    // Turns the asynchronous save into a plain call by spinning the event loop until the answer is
    // in. If none comes within 30 seconds, the caller gets a "no answer" error.
    auto save = [&] {
        std::optional<tarno::Result<void, QString>> out;
        QObject context;
        vm.saveAccount(&context, [&](tarno::Result<void, QString> r) { out = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 30000));
        return out.value_or(tarno::Result<void, QString>(QStringLiteral("no answer")));
    };
    vm.setServiceType(EmailServiceType::custom);
    vm.serviceTypeChanged();
    vm.setEmailAddress(QStringLiteral("keyring@example.com"));
    vm.setPassword(QStringLiteral("钥匙-1"));
    vm.setImapHost(QStringLiteral("imap.example.com"));
    vm.setSmtpHost(QStringLiteral("smtp.example.com"));
    const auto saved = save();
    ASSERT_TRUE(saved.ok()) << saved.error().toStdString();
    ASSERT_EQ(store.accounts().size(), 1);
    const EmailAccount account = store.accounts().first();
    EXPECT_EQ(secretToolLookup(account.id), u"钥匙-1");
    const QString dbFile = folder + QStringLiteral("/email.db");
    // "1,1" means one row whose is_default is 1: the first account saved became the default. This
    // needs a database folder that starts out empty.
    EXPECT_EQ(sqlite(dbFile, QStringLiteral("SELECT COUNT(*) || ',' || MAX(is_default) FROM email_accounts")), u"1,1");

    // An edit with an empty password keeps the item.
    vm.loadAccountForEditing(account);
    // Only the name is set after loading; the form's password field is empty at this point.
    vm.setDisplayName(QStringLiteral("改名"));
    ASSERT_TRUE(save().ok());
    EXPECT_EQ(secretToolLookup(account.id), u"钥匙-1");
    EXPECT_EQ(store.accounts().first().displayName, u"改名");
}

} // namespace
