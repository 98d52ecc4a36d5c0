#include "platform/MicrophoneAccess.h"

#include "PulseDaemon.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using tarno::platform::MicrophoneAccess;
using tarno::platform::MicrophoneStatus;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(tarno::platform::MicrophoneStatus)

namespace {

class PulseServerVariable
{
public:
    explicit PulseServerVariable(const QString& value) { qputenv("PULSE_SERVER", value.toUtf8()); }
    ~PulseServerVariable() { qunsetenv("PULSE_SERVER"); }
};

// The status of one check, or nothing when it did not answer within `wait`.
std::optional<MicrophoneStatus> checkOnce(MicrophoneAccess& access, int wait = 10000)
{
    QSignalSpy spy(&access, &MicrophoneAccess::checked);
    access.check();
    if (!spy.wait(wait))
        return std::nullopt;
    return spy.at(0).at(0).value<MicrophoneStatus>();
}

TEST(MicrophoneAccess, NoServerAnswersRestrictedWithoutWaitingForTheTimeOut)
{
    const QTemporaryDir dir;
    PulseServerVariable server(QStringLiteral("unix:") + dir.filePath(QStringLiteral("nobody-listens")));
    MicrophoneAccess access(60s);
    QSignalSpy spy(&access, &MicrophoneAccess::checked);
    access.check();
    EXPECT_EQ(spy.count(), 0) << "answered from inside check()";
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_EQ(spy.at(0).at(0).value<MicrophoneStatus>(), MicrophoneStatus::Restricted);
    EXPECT_FALSE(access.isChecking());
    QTest::qWait(20);
    EXPECT_EQ(spy.count(), 1);
}

// A server that takes the connection and never says a word.
class SilentServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                m_clients.push_back(socket);
        });
        m_variable = std::make_unique<PulseServerVariable>(
            QStringLiteral("tcp:127.0.0.1:%1").arg(m_server.serverPort()));
    }

    QTcpServer m_server;
    std::vector<QTcpSocket*> m_clients;
    std::unique_ptr<PulseServerVariable> m_variable;
};

TEST_F(SilentServer, TheCheckGivesUpAfterItsTimeOut)
{
    MicrophoneAccess access(300ms);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(checkOnce(access), MicrophoneStatus::Restricted);
    // Not an answer of the server's: it never gives one.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_FALSE(m_clients.empty()) << "the probe never reached the server";
}

TEST_F(SilentServer, ARunningCheckAnswersOnceForTwoRequests)
{
    MicrophoneAccess access(200ms);
    QSignalSpy spy(&access, &MicrophoneAccess::checked);
    access.check();
    access.check();
    ASSERT_TRUE(spy.wait(10000));
    QTest::qWait(300);
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(SilentServer, DestroyingARunningCheckDoesNotWaitForIt)
{
    auto access = std::make_unique<MicrophoneAccess>(60s);
    QSignalSpy spy(access.get(), &MicrophoneAccess::checked);
    access->check();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_clients.empty(); }, 5000));
    QElapsedTimer clock;
    clock.start();
    access.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(spy.count(), 0);
}

TEST(MicrophoneAccess, CheckOnceFromAWorkerThreadAnswersOnTheApplicationThread)
{
    const QTemporaryDir dir;
    PulseServerVariable server(QStringLiteral("unix:") + dir.filePath(QStringLiteral("nobody-listens")));
    std::optional<MicrophoneStatus> status;
    QThread* answeredOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        MicrophoneAccess::checkOnce([&](MicrophoneStatus s) {
            status = s;
            answeredOn = QThread::currentThread();
        });
    }));
    worker->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 5000));
    worker->wait();
    EXPECT_EQ(status, MicrophoneStatus::Restricted);
    EXPECT_EQ(answeredOn, QThread::currentThread());
}

// A PulseAudio daemon of the test's own with a file-fed microphone.
class PulseDaemon : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_daemon = new tarno::test::PulseDaemon;
        ASSERT_TRUE(s_daemon->start()) << "pulseaudio did not come up";
    }

    static void TearDownTestSuite()
    {
        delete s_daemon;
        s_daemon = nullptr;
    }

    void SetUp() override { m_variable = std::make_unique<PulseServerVariable>(s_daemon->server()); }

    static bool pactl(const QStringList& args) { return s_daemon->pactl(args); }

    static inline tarno::test::PulseDaemon* s_daemon = nullptr;
    std::unique_ptr<PulseServerVariable> m_variable;
};

// In this order: the last case takes every source away.
TEST_F(PulseDaemon, StatusFollowsTheServersDefaultSource)
{
    struct Case
    {
        const char* what;
        QList<QStringList> commands;
        MicrophoneStatus expected;
    };
    const QList<Case> cases = {
        {"a real input",
         {{QStringLiteral("set-default-source"), QStringLiteral("VirtualMic")}},
         MicrophoneStatus::Authorized},
        {"the monitor of an output",
         {{QStringLiteral("set-default-source"), QStringLiteral("MicFeed.monitor")}},
         MicrophoneStatus::Denied},
        {"back to the input",
         {{QStringLiteral("set-default-source"), QStringLiteral("VirtualMic")}},
         MicrophoneStatus::Authorized},
        {"no source at all",
         {{QStringLiteral("unload-module"), QStringLiteral("module-remap-source")},
          {QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}},
         MicrophoneStatus::Denied},
    };
    MicrophoneAccess access(5s);
    for (const Case& c : cases) {
        for (const QStringList& command : c.commands)
            ASSERT_TRUE(pactl(command)) << c.what << ": pactl " << qPrintable(command.join(u' '));
        EXPECT_EQ(checkOnce(access), c.expected) << c.what;
    }
}

} // namespace
