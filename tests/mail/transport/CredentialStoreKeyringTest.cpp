/*
 * Runs SecretServiceCredentialStore against the desktop session's real keyring. The separate
 * secret-tool program counts, reads and plants items, so that the store is not judged by its own
 * answers alone. The store answers through callbacks, so each test spins the event loop until the
 * answer is there or a time limit passes. Every test makes new UUIDs for its accounts, which keeps
 * it clear of items already in the keyring, and asks for their removal at the end.
 */
#include "LogCapture.h"
#include "TestEnv.h"
#include "mail/transport/SecretServiceCredentialStore.h"
#include "platform/SecretStore.h"

#include <QMutex>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

using namespace tarno;
using namespace tarno::mail;

namespace {

// Runs the desktop's own keyring tool.
std::pair<int, QByteArray> secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    // Returns the exit code and the output, standard error after standard output, so a failed call
    // carries its message along.
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    // A null array means no input at all. Otherwise the channel is closed after writing, since the
    // tool reads the secret up to the end of its input.
    if (!input.isNull()) {
        tool.write(input);
        tool.closeWriteChannel();
    }
    // Also reached when the tool cannot be started. -1 keeps both cases apart from a normal exit
    // code of 0.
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
    // Each item's listing opens with its path in square brackets, and its attributes follow on
    // lines of their own; counting the bracketed lines counts the items.
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith('['))
            ++items;
    }
    // Any exit code but 0, the -1 of a timeout included, counts as no items.
    return code == 0 ? items : 0;
}

class CredentialStoreOnKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without the fixture's
        // keyring a test fails at once and does not wait for answers.
        ASSERT_FALSE(test::TestEnv::desktopState().isEmpty()) << "needs the desktop fixture's keyring";
    }

    // Turns the callback into a plain return value by running the event loop for up to 20 seconds.
    // Without an answer the test is marked as failed and the caller gets readFailed(-1), so its
    // own check of ok() stops it.
    EmailCredentialStore::LoadResult load(const QUuid& id)
    {
        std::optional<EmailCredentialStore::LoadResult> result;
        QObject context;
        store.loadPassword(id, &context, [&](EmailCredentialStore::LoadResult r) { result.emplace(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(EmailCredentialError::readFailed(-1));
    }

    // Declared before the store because members are built in this order and the store's
    // initializer uses it.
    platform::SecretStore secrets;
    SecretServiceCredentialStore store{secrets};
};

TEST_F(CredentialStoreOnKeyring, SavesReplacesReadsAndDeletes)
{
    // Set up before the first call to the store, so that the check at the end covers the log lines
    // of every step.
    test::LogCapture logs;
    EXPECT_EQ(store.service(), u"com.tarno.email");
    const QUuid id = QUuid::createUuid();
    const QString account = platform::SecretStore::accountFor(id);
    // The lower-case search further down proves something only if the account really is upper-case
    // text.
    ASSERT_EQ(account, account.toUpper());

    auto missing = load(id);
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value()) << "no item, no password, no error";

    // Two saves in a row: they run in order and leave one item.
    QObject context;
    std::optional<EmailCredentialStore::SaveResult> first, second;
    store.savePassword(id, QStringLiteral("第一个密码"), &context, [&](auto r) { first.emplace(r); });
    // Started without waiting for the first save. If the two ran out of order, the first password
    // would be left; if a save added instead of replacing, there would be two items.
    store.savePassword(id, QStringLiteral("second 密码 🔑"), &context, [&](auto r) { second.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 20000));
    EXPECT_TRUE(first->ok() && second->ok());
    EXPECT_EQ(itemsFor(account), 1);
    const auto [code, stored] =
        secretTool({QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("com.tarno.email"),
                    QStringLiteral("user"), account});
    EXPECT_EQ(code, 0);
    // Compares the tool's whole output, so an added line feed or a message on standard error would
    // fail here as well.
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

    // Looks for the end of the second password, which was saved and read back above; the text of a
    // password must not reach the log.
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
    // Two layers are told apart: ok() says that the read worked, and the optional inside says
    // whether an item exists. A missing item would give ok() with an empty optional.
    ASSERT_TRUE(read.value()) << "empty is not missing";
    EXPECT_EQ(*read.value(), QString());
    store.deletePassword(id, &context, {});
}

TEST_F(CredentialStoreOnKeyring, AnItemThatIsNoUtf8TextIsInvalidData)
{
    const QUuid id = QUuid::createUuid();
    const QString account = platform::SecretStore::accountFor(id);
    // Plants an item under the server and user attributes by which this file looks up the store's
    // own items. The bytes FF and FE cannot occur in UTF-8, so the read finds the item but cannot
    // turn it into text.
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

// Searches, folder syncs and background batches ask for one password at the
// same time, some of them from threads of their own: every read finds it.
TEST_F(CredentialStoreOnKeyring, ManyReadsAtOnceAllFindThePassword)
{
    struct Account
    {
        QUuid id;
        QString password;
    };
    std::vector<Account> accounts;
    QObject context;
    for (int i = 0; i < 3; ++i) {
        // Each account gets a password of its own, so an answer delivered to the wrong account
        // shows up as "wrong password".
        accounts.push_back({QUuid::createUuid(), QStringLiteral("密码-%1-secret").arg(i)});
        std::optional<EmailCredentialStore::SaveResult> saved;
        store.savePassword(accounts.back().id, accounts.back().password, &context,
                           [&](auto r) { saved.emplace(r); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 20000));
        ASSERT_TRUE(saved->ok());
    }

    constexpr int perCaller = 8;
    constexpr int threads = 6;
    // 8 rounds for 3 accounts from 6 workers and this thread: 8 * 3 * 7 = 168 answers.
    const int expected = perCaller * int(accounts.size()) * (threads + 1);
    std::atomic<int> found{0};
    std::atomic<int> answered{0};
    QStringList failures;
    QMutex failuresMutex;
    auto check = [&](const Account& account, QObject* caller, EmailCredentialStore::LoadResult r) {
        // The callback must run on the thread its context object lives in. This is checked first,
        // so a right password on the wrong thread still counts as a failure.
        if (QThread::currentThread() != caller->thread()) {
            const QMutexLocker lock(&failuresMutex);
            failures << QStringLiteral("answered on another thread than the caller's");
        } else if (r.ok() && r.value() && *r.value() == account.password) {
            ++found;
        } else {
            const QMutexLocker lock(&failuresMutex);
            failures << (r.ok() ? (r.value() ? QStringLiteral("wrong password") : QStringLiteral("not found"))
                                : r.error().description());
        }
        // Counted last, after found or failures is updated: once this thread sees all answers
        // counted, the other results are complete.
        ++answered;
    };
    auto readAll = [&](QObject* caller) {
        for (int n = 0; n < perCaller; ++n) {
            // The callback copies account and caller because it may run after readAll has
            // returned, when its parameter and loop variable are gone.
            for (const Account& account : accounts)
                store.loadPassword(account.id, caller,
                                   [&, account, caller](auto r) { check(account, caller, r); });
        }
    };

    // Callers on worker threads with event loops of their own, all at once
    // with the callers on this thread.
    std::vector<std::unique_ptr<QThread>> workers;
    std::vector<std::unique_ptr<QObject>> callers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(std::make_unique<QThread>());
        callers.push_back(std::make_unique<QObject>());
        // From here on, queued calls to this object run in the worker's event loop.
        callers.back()->moveToThread(workers.back().get());
        workers.back()->start();
    }
    // Queued, so readAll runs on each worker's thread and its reads start there, not on this
    // thread.
    for (auto& caller : callers)
        QMetaObject::invokeMethod(
            caller.get(), [&, c = caller.get()] { readAll(c); }, Qt::QueuedConnection);
    readAll(&context);

    // EXPECT and not ASSERT: returning here would destroy threads that are still running, which Qt
    // treats as fatal.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.load() == expected; }, 60000)) << answered.load();
    EXPECT_EQ(found.load(), expected) << failures.join(u'\n').toStdString();
    // The threads are stopped and joined before their caller objects are deleted, since a QObject
    // must not be deleted from another thread while its own may still be delivering events to it.
    for (auto& worker : workers) {
        worker->quit();
        worker->wait();
    }
    callers.clear();

    // Reads are shared only up to the next write: one made before a save
    // sees the old password, one made after it the new one.
    std::optional<EmailCredentialStore::LoadResult> before, after;
    std::optional<EmailCredentialStore::SaveResult> saved;
    // The three calls are made without running this thread's event loop in between, so the save is
    // requested while the first read may still be pending. The second read must not be given that
    // read's answer.
    store.loadPassword(accounts[0].id, &context, [&](auto r) { before.emplace(r); });
    store.savePassword(accounts[0].id, QStringLiteral("changed"), &context,
                       [&](auto r) { saved.emplace(r); });
    store.loadPassword(accounts[0].id, &context, [&](auto r) { after.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return before && saved && after; }, 20000));
    ASSERT_TRUE(before->ok() && before->value() && saved->ok() && after->ok() && after->value());
    EXPECT_EQ(*before->value(), accounts[0].password);
    EXPECT_EQ(*after->value(), QStringLiteral("changed"));

    for (const Account& account : accounts)
        store.deletePassword(account.id, nullptr, {});
}

} // namespace
