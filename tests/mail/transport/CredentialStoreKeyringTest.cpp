#include "LogCapture.h"
#include "TestEnv.h"
#include "mail/transport/SecretServiceCredentialStore.h"
#include "platform/SecretStore.h"

#include <QProcess>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

using namespace tarno;
using namespace tarno::mail;

namespace {

// Runs the desktop's own keyring tool.
std::pair<int, QByteArray> secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    if (!input.isNull()) {
        tool.write(input);
        tool.closeWriteChannel();
    }
    if (!tool.waitForFinished(10000))
        return {-1, {}};
    return {tool.exitCode(), tool.readAllStandardOutput() + tool.readAllStandardError()};
}

// The items the keyring holds for the account, as `secret-tool search` lists them.
int itemsFor(const QString& account)
{
    const auto [code, output] =
        secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                    QStringLiteral("com.tarno.email"), QStringLiteral("user"), account});
    int items = 0;
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith('['))
            ++items;
    }
    return code == 0 ? items : 0;
}

class CredentialStoreOnKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(test::TestEnv::desktopState().isEmpty()) << "needs the desktop fixture's keyring";
    }

    EmailCredentialStore::LoadResult load(const QUuid& id)
    {
        std::optional<EmailCredentialStore::LoadResult> result;
        QObject context;
        store.loadPassword(id, &context, [&](EmailCredentialStore::LoadResult r) { result.emplace(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(EmailCredentialError::readFailed(-1));
    }

    platform::SecretStore secrets;
    SecretServiceCredentialStore store{secrets};
};

TEST_F(CredentialStoreOnKeyring, SavesReplacesReadsAndDeletes)
{
    test::LogCapture logs;
    EXPECT_EQ(store.service(), u"com.tarno.email");
    const QUuid id = QUuid::createUuid();
    const QString account = platform::SecretStore::accountFor(id);
    ASSERT_EQ(account, account.toUpper());

    auto missing = load(id);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value()) << "no item, no password, no error";

    // Two saves in a row: they run in order and leave one item.
    QObject context;
    std::optional<EmailCredentialStore::SaveResult> first, second;
    store.savePassword(id, QStringLiteral("第一个密码"), &context, [&](auto r) { first.emplace(r); });
    store.savePassword(id, QStringLiteral("second 密码 🔑"), &context, [&](auto r) { second.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 20000));
    EXPECT_TRUE(first->ok() && second->ok());
    EXPECT_EQ(itemsFor(account), 1);
    const auto [code, stored] =
        secretTool({QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("com.tarno.email"),
                    QStringLiteral("user"), account});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(QString::fromUtf8(stored), QStringLiteral("second 密码 🔑"));
    auto read = load(id);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), QStringLiteral("second 密码 🔑"));

    // The account is the upper-case UUID: the lower-case text finds nothing.
    EXPECT_EQ(itemsFor(account.toLower()), 0);

    bool deleted = false;
    store.deletePassword(id, &context, [&] { deleted = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return deleted; }, 20000));
    EXPECT_EQ(itemsFor(account), 0);
    bool again = false;
    store.deletePassword(id, &context, [&] { again = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return again; }, 20000)) << "deleting a missing item is no error";

    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(u"密码 🔑")) << line.toStdString();
}

TEST_F(CredentialStoreOnKeyring, AnEmptyPasswordIsStoredAsItIs)
{
    const QUuid id = QUuid::createUuid();
    QObject context;
    std::optional<EmailCredentialStore::SaveResult> saved;
    store.savePassword(id, QString(), &context, [&](auto r) { saved.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 20000));
    ASSERT_TRUE(saved->ok());
    auto read = load(id);
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read.value()) << "empty is not missing";
    EXPECT_EQ(*read.value(), QString());
    store.deletePassword(id, &context, {});
}

TEST_F(CredentialStoreOnKeyring, AnItemThatIsNoUtf8TextIsInvalidData)
{
    const QUuid id = QUuid::createUuid();
    const QString account = platform::SecretStore::accountFor(id);
    const auto [code, output] = secretTool(
        {QStringLiteral("store"), QStringLiteral("--label=broken"), QStringLiteral("xdg:schema"),
         QStringLiteral("org.qt.keychain"), QStringLiteral("server"), QStringLiteral("com.tarno.email"),
         QStringLiteral("user"), account, QStringLiteral("type"), QStringLiteral("plaintext")},
        QByteArray("pass\xff\xfe"));
    ASSERT_EQ(code, 0) << output.toStdString();
    auto read = load(id);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, EmailCredentialError::Kind::invalidData);
    EXPECT_EQ(read.error().description(), u"invalidData");
    secretTool({QStringLiteral("clear"), QStringLiteral("server"), QStringLiteral("com.tarno.email"),
                QStringLiteral("user"), account});
}

} // namespace
