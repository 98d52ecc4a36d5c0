/*
 * Runs `SecretStore` in three surroundings, one per fixture: a working keyring, no reachable bus,
 * and a bus whose secret service never replies. Store calls are asynchronous, so `callNow` makes
 * one call, runs the event loop until the callback has come and returns an `Outcome`; the helpers
 * ending in `Now` wrap it. Tests about the context's life, its thread or overlapping calls go to
 * the store directly. Each `SetUp` checks its surroundings before the first job runs.
 */
#include "platform/SecretStore.h"

#include "LogCapture.h"
#include "TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;
using tarno::Result;
using tarno::platform::SecretStore;

// The secret store links libsecret into the process once: each suite needs a
// process of its own (see secrets.cmake), and skips itself in the wrong one.

namespace {

using ReadResult = Result<std::optional<QString>>;

// `result` is empty until the callback has run, so a test must check it before looking inside.
// `calls` is a count and not a flag, so that a second callback for the same request shows up.
template <class R> struct Outcome
{
    std::optional<R> result;
    int calls = 0;
    qint64 elapsedMs = 0;
};

// Runs the event loop while it waits, so that the callback can be delivered to this thread. False
// means the time ran out; `callNow` ignores that and returns an `Outcome` with no result.
template <class R> bool waitFor(const Outcome<R>& o, int ms = 20000)
{
    return QTest::qWaitFor([&o] { return o.calls > 0; }, ms);
}

// Runs one store call and waits for its callback.
template <class R, class Call> Outcome<R> callNow(Call call)
{
    // Declared before `context` and so destroyed after it: if the wait gives up, the context goes
    // first, and the store drops the callback that would have written here.
    Outcome<R> o;
    QObject context;
    QElapsedTimer timer;
    timer.start();
    call(&context, [&o](R r) {
        o.result = std::move(r);
        ++o.calls;
    });
    waitFor(o);
    o.elapsedMs = timer.elapsed();
    return o;
}

Outcome<ReadResult> readNow(SecretStore& store, const QString& service, const QString& account)
{
    return callNow<ReadResult>(
        [&](QObject* context, auto done) { store.read(service, account, context, std::move(done)); });
}

Outcome<ReadResult> peekNow(SecretStore& store, const QString& service, const QString& account)
{
    return callNow<ReadResult>([&](QObject* context, auto done) {
        store.read(service, account, context, std::move(done), SecretStore::Unlock::never);
    });
}

Outcome<Result<void>> writeNow(SecretStore& store, const QString& service, const QString& account,
                               const QString& secret)
{
    return callNow<Result<void>>(
        [&](QObject* context, auto done) { store.write(service, account, secret, context, std::move(done)); });
}

Outcome<Result<void>> removeNow(SecretStore& store, const QString& service, const QString& account)
{
    return callNow<Result<void>>(
        [&](QObject* context, auto done) { store.remove(service, account, context, std::move(done)); });
}

std::string describe(const tarno::Error& e)
{
    return std::to_string(e.code) + ": " + e.message.toStdString();
}

// A new random account each time, so entries left in the keyring by another test cannot match.
QString newAccount()
{
    return SecretStore::accountFor(QUuid::createUuid());
}

// What the keyring holds for (server, user), as the desktop's own tool sees it.
std::optional<QByteArray> secretToolLookup(const QString& service, const QString& account)
{
    QProcess p;
    // Looks the entry up by its attributes, without going through `SecretStore`. nullopt covers a
    // missing entry as well as a tool that failed to run, so it shows a removal only because the
    // same lookup found the value shortly before.
    p.start(QStringLiteral("secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"), account});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// Files under the test's HOME: a plaintext fallback would show up here.
QStringList filesInHome()
{
    QStringList out;
    QDirIterator it(tarno::test::TestEnv::home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    return out;
}

// --- Against the fixture's unlocked gnome-keyring -------------------------------

class SecretStoreOnKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A lost fixture must not pass for a working keyring.
        ASSERT_FALSE(tarno::test::TestEnv::desktopState().isEmpty()) << "needs the desktop fixture's keyring";
    }

    SecretStore store;
};

TEST_F(SecretStoreOnKeyring, StoresReplacesAndRemovesSecrets)
{
    tarno::test::LogCapture logs;
    QString longValue;
    // One round adds 10 UTF-16 units, so 6554 rounds give 65540 units, the first size to reach
    // 65536. In UTF-8 a round is 16 bytes, which makes 104864 bytes to store.
    while (longValue.size() < 64 * 1024)
        longValue += QStringLiteral("密钥-key-🔑-");
    struct Case
    {
        const char* name;
        QString service;
        QString first;
        QString second;
    };
    // The values probe what a store might change: non-ASCII text, size, quotes, a backslash, and
    // blanks at the ends, down to a lone tab. `left(1000)` cuts the long value after exactly 100
    // rounds, so no surrogate pair is split.
    const Case cases[] = {
        {"api key", SecretStore::aiService(), QStringLiteral("sk-test-0123456789abcdef"),
         QStringLiteral("sk-test-replaced")},
        {"cjk mail password", SecretStore::mailService(), QStringLiteral("邮件密码：春眠不觉晓"),
         QStringLiteral("パスワード 🌸 second")},
        {"long value", SecretStore::servicesService(), longValue, longValue.left(1000) + u'!'},
        {"spaces and quotes", SecretStore::aiService(), QStringLiteral(" 'a' \"b\" \\n "),
         QStringLiteral("\t")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString account = newAccount();

        // A missing entry is a success with an empty optional, which keeps it apart from a store
        // that failed.
        const auto missing = readNow(store, c.service, account);
        ASSERT_TRUE(missing.result && missing.result->ok()) << describe(missing.result->error());
        EXPECT_FALSE(missing.result->value().has_value());

        const auto written = writeNow(store, c.service, account, c.first);
        ASSERT_TRUE(written.result && written.result->ok()) << describe(written.result->error());
        const auto back = readNow(store, c.service, account);
        ASSERT_TRUE(back.result && back.result->ok()) << describe(back.result->error());
        EXPECT_EQ(back.result->value(), c.first);
        // Read by another program as well, so a value that was only cached, or encoded in a way
        // only `SecretStore` understands, would be found out.
        EXPECT_EQ(secretToolLookup(c.service, account), c.first.toUtf8());

        const auto replaced = writeNow(store, c.service, account, c.second);
        ASSERT_TRUE(replaced.result && replaced.result->ok()) << describe(replaced.result->error());
        EXPECT_EQ(readNow(store, c.service, account).result->value(), c.second);
        EXPECT_EQ(secretToolLookup(c.service, account), c.second.toUtf8());

        const auto removed = removeNow(store, c.service, account);
        ASSERT_TRUE(removed.result && removed.result->ok()) << describe(removed.result->error());
        const auto gone = readNow(store, c.service, account);
        ASSERT_TRUE(gone.result && gone.result->ok());
        EXPECT_FALSE(gone.result->value().has_value());
        EXPECT_EQ(secretToolLookup(c.service, account), std::nullopt);

        const auto again = removeNow(store, c.service, account);
        EXPECT_TRUE(again.result && again.result->ok());

        // Twelve characters are enough to catch a value that was logged in part. The capture spans
        // all rows, so each row also goes through the lines of the earlier ones.
        for (const QString& line : logs.lines()) {
            EXPECT_FALSE(line.contains(c.first.left(12)));
            EXPECT_FALSE(line.contains(c.second.left(12)));
        }
        // All five have a result and so at least one call each; a sum of 5 then means exactly one
        // each.
        EXPECT_EQ(missing.calls + written.calls + back.calls + removed.calls + gone.calls, 5);
    }
    EXPECT_EQ(filesInHome(), QStringList());
}

// An open keyring answers a read that may not unlock as any read: the
// entry, or none.
TEST_F(SecretStoreOnKeyring, AReadThatMayNotUnlockReadsAnOpenKeyring)
{
    const QString account = newAccount();
    const auto missing = peekNow(store, SecretStore::aiService(), account);
    ASSERT_TRUE(missing.result && missing.result->ok()) << describe(missing.result->error());
    EXPECT_FALSE(missing.result->value().has_value());
    ASSERT_TRUE(writeNow(store, SecretStore::aiService(), account, QStringLiteral("sk-open")).result->ok());
    const auto found = peekNow(store, SecretStore::aiService(), account);
    ASSERT_TRUE(found.result && found.result->ok()) << describe(found.result->error());
    EXPECT_EQ(found.result->value(), std::optional(QStringLiteral("sk-open")));
    ASSERT_TRUE(removeNow(store, SecretStore::aiService(), account).result->ok());
}

TEST_F(SecretStoreOnKeyring, KeepsServicesAndAccountsApart)
{
    // Account `a` gets an entry in two services and `b` in one. Reading mail for `b` must find
    // nothing: a lookup by service alone would return "mail-a", one by account alone "ai-b".
    const QString a = newAccount();
    const QString b = newAccount();
    ASSERT_TRUE(writeNow(store, SecretStore::aiService(), a, QStringLiteral("ai-a")).result->ok());
    ASSERT_TRUE(writeNow(store, SecretStore::mailService(), a, QStringLiteral("mail-a")).result->ok());
    ASSERT_TRUE(writeNow(store, SecretStore::aiService(), b, QStringLiteral("ai-b")).result->ok());

    EXPECT_EQ(readNow(store, SecretStore::aiService(), a).result->value(), QStringLiteral("ai-a"));
    EXPECT_EQ(readNow(store, SecretStore::mailService(), a).result->value(), QStringLiteral("mail-a"));
    EXPECT_EQ(readNow(store, SecretStore::aiService(), b).result->value(), QStringLiteral("ai-b"));
    EXPECT_FALSE(readNow(store, SecretStore::mailService(), b).result->value().has_value());

    ASSERT_TRUE(removeNow(store, SecretStore::aiService(), a).result->ok());
    EXPECT_EQ(readNow(store, SecretStore::mailService(), a).result->value(), QStringLiteral("mail-a"));
    EXPECT_EQ(readNow(store, SecretStore::aiService(), b).result->value(), QStringLiteral("ai-b"));
    removeNow(store, SecretStore::mailService(), a);
    removeNow(store, SecretStore::aiService(), b);
}

TEST_F(SecretStoreOnKeyring, DropsTheCallbackOfAContextThatIsGone)
{
    const QString account = newAccount();
    int dropped = 0;
    {
        // Dies at the end of the block with no event loop run in between, so the callback cannot
        // have been delivered before.
        QObject context;
        store.write(SecretStore::aiService(), account, QStringLiteral("x"), &context,
                    [&dropped](Result<void>) { ++dropped; });
    }
    // Jobs run in order, so once this one reports the dropped one has finished.
    const auto after = readNow(store, SecretStore::aiService(), account);
    ASSERT_TRUE(after.result && after.result->ok());
    // The write itself is not cancelled with the context; only the report is dropped.
    EXPECT_EQ(after.result->value(), QStringLiteral("x"));
    EXPECT_EQ(dropped, 0);
    removeNow(store, SecretStore::aiService(), account);
}

TEST_F(SecretStoreOnKeyring, ReportsOnTheContextsThreadWhenCalledFromAnother)
{
    const QString account = newAccount();
    QObject context;
    std::optional<Result<void>> result;
    QThread* calledOn = nullptr;
    // The worker only issues the call and ends. It runs no event loop, so the answer has to come
    // through `context`, which belongs to the test's thread.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        store.write(SecretStore::aiService(), account, QStringLiteral("from a worker"), &context,
                    [&](Result<void> r) {
                        result = std::move(r);
                        calledOn = QThread::currentThread();
                    });
    }));
    worker->start();
    // `wait` blocks this thread, so a callback meant for it stays queued until `qWaitFor` below
    // runs the loop. `result` and `calledOn` are then written and read on one thread and need no
    // lock.
    ASSERT_TRUE(worker->wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_TRUE(result->ok());
    EXPECT_EQ(calledOn, QThread::currentThread());
    EXPECT_EQ(readNow(store, SecretStore::aiService(), account).result->value(),
              QStringLiteral("from a worker"));
    removeNow(store, SecretStore::aiService(), account);
}

TEST_F(SecretStoreOnKeyring, RejectsAnEmptyKeyWithoutTouchingTheKeyring)
{
    // A write with no account and a read with no service are both refused, and the refusal still
    // arrives through the callback.
    const auto noAccount = writeNow(store, SecretStore::aiService(), QString(), QStringLiteral("x"));
    ASSERT_TRUE(noAccount.result);
    ASSERT_FALSE(noAccount.result->ok());
    EXPECT_EQ(noAccount.result->error().code, SecretStore::InvalidRequest);
    const auto noService = readNow(store, QString(), newAccount());
    ASSERT_TRUE(noService.result);
    EXPECT_EQ(noService.result->error().code, SecretStore::InvalidRequest);
}

// --- With no Secret Service on the bus ----------------------------------------

class SecretStoreWithoutService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tarno::test::TestEnv::desktopState().isEmpty()) << "runs where no session bus is reachable";
        // Well above the 2000 ms the test allows, so an error that arrives in time cannot come
        // from this limit.
        store.setTimeout(5s);
    }

    SecretStore store;
};

TEST_F(SecretStoreWithoutService, FailsFastWithAnErrorAndWritesNoFile)
{
    const QString account = newAccount();
    const auto write = writeNow(store, SecretStore::mailService(), account, QStringLiteral("mail-password"));
    const auto read = readNow(store, SecretStore::mailService(), account);
    const auto peek = peekNow(store, SecretStore::mailService(), account);
    const auto remove = removeNow(store, SecretStore::mailService(), account);

    // Two loops, because writes and reads have different `Outcome` types, whose pointers cannot
    // share one list.
    for (const auto* o : {&write, &remove}) {
        ASSERT_TRUE(o->result);
        ASSERT_FALSE(o->result->ok());
        EXPECT_NE(o->result->error().code, SecretStore::TimedOut) << describe(o->result->error());
        EXPECT_FALSE(o->result->error().message.isEmpty());
        EXPECT_LT(o->elapsedMs, 2000);
        EXPECT_EQ(o->calls, 1);
    }
    for (const auto* o : {&read, &peek}) {
        ASSERT_TRUE(o->result);
        ASSERT_FALSE(o->result->ok()) << "a missing store is no missing entry";
        EXPECT_NE(o->result->error().code, SecretStore::TimedOut) << describe(o->result->error());
        EXPECT_NE(o->result->error().code, SecretStore::Locked) << "nothing is locked where nothing is";
        EXPECT_FALSE(o->result->error().message.contains(QStringLiteral("mail-password")));
        EXPECT_LT(o->elapsedMs, 2000);
    }
    EXPECT_EQ(filesInHome(), QStringList());
}

// --- With a Secret Service that never answers ---------------------------------

// Owns org.freedesktop.secrets on the given bus and swallows every call.
const char* const kFrozenService = R"(
import sys, dbus, dbus.bus, dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib
DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
bus.request_name("org.freedesktop.secrets")
def swallow(connection, message):
    if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
        return dbus.lowlevel.HANDLER_RESULT_HANDLED
    return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
bus.add_message_filter(swallow)
print("ready", flush=True)
GLib.MainLoop().run()
)";

// Starts a private bus and, on it, a Python process that takes the secret service's name. It marks
// method calls as handled without replying, so the caller gets neither an answer nor an error and
// has only its own timeout. The steps of `SetUp` build on each other: bus, address, service,
// environment, timeout.
class SecretStoreWithFrozenService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tarno::test::TestEnv::desktopState().isEmpty())
            << "brings its own bus; runs outside the desktop fixture";

        // A bus that starts nothing on demand, so no real keyring steps in.
        const QString config = QDir::temp().filePath(QStringLiteral("frozen-bus.conf"));
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:tmpdir=" +
                QDir::tempPath().toUtf8() +
                "</listen><auth>EXTERNAL</auth>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                "</busconfig>\n");
        f.close();

        // `--nofork` keeps the daemon as this child, so `TearDown` can kill it; the address comes
        // as a line on its standard output.
        bus.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--config-file=") + config});
        ASSERT_TRUE(bus.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return bus.canReadLine(); }, 5000))
            << bus.readAllStandardError().data();
        const QByteArray address = bus.readLine().trimmed();

        service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        service.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QString::fromUtf8(kFrozenService), QString::fromUtf8(address)});
        ASSERT_TRUE(service.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return service.canReadLine(); }, 10000));
        // Printed only after the name is taken and the filter is installed, so no call can arrive
        // before the service swallows it. The script flushes the line because output to a pipe
        // would otherwise be held back.
        ASSERT_EQ(service.readLine().trimmed(), "ready");

        // Before the first job: libsecret connects to the session bus once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        store.setTimeout(300ms);
    }

    void TearDown() override
    {
        // gtest also runs this after a failed `SetUp`, when a process may never have started, and
        // the test kills the service itself; hence the state check. The wait lets each child end
        // before its `QProcess` is destroyed.
        for (QProcess* p : {&service, &bus}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess bus;
    QProcess service;
    SecretStore store;
};

TEST_F(SecretStoreWithFrozenService, TimesOutAndIgnoresTheLateFinish)
{
    // `callNow` does not fit here: both requests must be open at once, and their outcomes must
    // still exist when a late callback could come.
    const QString account = newAccount();
    Outcome<ReadResult> first;
    Outcome<Result<void>> second;
    QObject context;
    QElapsedTimer timer;
    timer.start();
    store.read(SecretStore::aiService(), account, &context, [&](ReadResult r) {
        first.result = std::move(r);
        first.elapsedMs = timer.elapsed();
        ++first.calls;
    });
    // Queued behind the stuck one, it must time out all the same.
    store.write(SecretStore::aiService(), account, QStringLiteral("sk-never-stored"), &context,
                [&](Result<void> r) {
                    second.result = std::move(r);
                    second.elapsedMs = timer.elapsed();
                    ++second.calls;
                });

    ASSERT_TRUE(QTest::qWaitFor([&] { return first.calls && second.calls; }, 5000));
    ASSERT_FALSE(first.result->ok());
    EXPECT_EQ(first.result->error().code, SecretStore::TimedOut) << describe(first.result->error());
    EXPECT_EQ(first.result->error().message, QStringLiteral("The secret store did not answer within 0.3 s."));
    ASSERT_FALSE(second.result->ok());
    EXPECT_EQ(second.result->error().code, SecretStore::TimedOut);
    // Set 10 ms under the limit to leave room for timer inaccuracy. The upper bound on `second`
    // shows that it does not wait for the stuck job to end.
    EXPECT_GE(first.elapsedMs, 290);
    EXPECT_LT(second.elapsedMs, 2000);

    // The service goes away: the bus fails the pending calls, so the stuck jobs
    // finish late. That finish must not report a second time.
    service.kill();
    ASSERT_TRUE(service.waitForFinished(5000));
    // Longer than before, so that this read ends with the bus's error and not with a timeout. As
    // jobs run in order, its answer also means that both stuck jobs have finished.
    store.setTimeout(5s);
    const auto after = readNow(store, SecretStore::aiService(), account);
    ASSERT_TRUE(after.result);
    ASSERT_FALSE(after.result->ok());
    EXPECT_NE(after.result->error().code, SecretStore::TimedOut) << describe(after.result->error());
    // Gives a wrong second callback, if one is queued, the chance to be delivered before the
    // counts are checked.
    QTest::qWait(50);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
}

} // namespace
