#include "platform/SingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

using tarno::platform::SingleInstance;

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(first.claim());
    }

    // Writes raw bytes as a second process would, then hangs up.
    void sendRaw(const QByteArray& bytes, bool hangUp = true)
    {
        socket.connectToServer(path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        ASSERT_TRUE(socket.waitForBytesWritten(2000));
        if (hangUp)
            socket.disconnectFromServer();
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("tarno.sock"));
    SingleInstance first{path};
    QSignalSpy reopen{&first, &SingleInstance::reopenRequested};
    QSignalSpy pushToTalk{&first, &SingleInstance::pushToTalkRequested};
    QLocalSocket socket;
};

TEST_F(SingleInstanceTest, SecondLaunchAsksTheFirstToReopen)
{
    SingleInstance second(path);
    EXPECT_FALSE(second.claim());
    ASSERT_TRUE(reopen.wait(5000));
    EXPECT_EQ(reopen.size(), 1);
    EXPECT_TRUE(pushToTalk.isEmpty());
}

// The launcher's activation token travels with the request, so that the
// running program may take the focus with it; what is not a token is dropped.
TEST_F(SingleInstanceTest, TheSecondLaunchsActivationTokenReachesTheFirst)
{
    SingleInstance second(path);
    EXPECT_FALSE(second.claim(QByteArrayLiteral("kwin-42_TIME123")));
    ASSERT_TRUE(reopen.wait(5000));
    EXPECT_EQ(reopen.at(0).at(0).toString(), QStringLiteral("kwin-42_TIME123"));

    struct Case
    {
        QByteArray token;
        QString arrives;
    };
    const Case cases[] = {
        {QByteArray(), QString()},
        {QByteArrayLiteral("two words"), QString()},
        {QByteArrayLiteral("caf\xc3\xa9"), QString()},
        {QByteArray(300, 'x'), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        reopen.clear();
        SingleInstance again(path);
        EXPECT_FALSE(again.claim(c.token));
        ASSERT_TRUE(reopen.wait(5000));
        EXPECT_EQ(reopen.at(0).at(0).toString(), c.arrives);
    }
    // A token put on the line by hand that is none is not taken as one.
    reopen.clear();
    sendRaw(QByteArrayLiteral("reopen a b\nreopen \x01\n"));
    QTest::qWait(100);
    EXPECT_TRUE(reopen.isEmpty());
}

TEST_F(SingleInstanceTest, PushToTalkRequestsArriveInOrder)
{
    for (const char* action : {"press", "release", "toggle"})
        ASSERT_TRUE(SingleInstance::sendRequest(path, QByteArrayLiteral("push-to-talk ") + action));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushToTalk.size() == 3; }, 5000));
    EXPECT_EQ(pushToTalk.at(0).at(0).toString(), QStringLiteral("press"));
    EXPECT_EQ(pushToTalk.at(1).at(0).toString(), QStringLiteral("release"));
    EXPECT_EQ(pushToTalk.at(2).at(0).toString(), QStringLiteral("toggle"));
    EXPECT_TRUE(reopen.isEmpty());
}

TEST_F(SingleInstanceTest, SeveralLinesOnOneConnectionAndALastLineWithoutNewline)
{
    sendRaw(QByteArrayLiteral("push-to-talk press\npush-to-talk release"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushToTalk.size() == 2; }, 5000));
    EXPECT_EQ(pushToTalk.at(1).at(0).toString(), QStringLiteral("release"));
}

TEST_F(SingleInstanceTest, UnknownRequestsAreIgnored)
{
    sendRaw(QByteArrayLiteral("push-to-talk explode\npush-to-talk\nshutdown\n") + QByteArray(1000, 'x') + "\n");
    // A valid request after them on a new connection still works.
    ASSERT_TRUE(SingleInstance::sendRequest(path, QByteArrayLiteral("push-to-talk toggle")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pushToTalk.size() == 1; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(pushToTalk.size(), 1);
    EXPECT_EQ(pushToTalk.at(0).at(0).toString(), QStringLiteral("toggle"));
    EXPECT_TRUE(reopen.isEmpty());
}

// The sender of a push-to-talk request hears whether it started anything,
// as a second process that waits for the answer.
TEST_F(SingleInstanceTest, APushToTalkRequestIsAnsweredWithTheRefusalOrAcceptance)
{
    std::optional<QString> busy;
    first.setPushToTalkGate([&](const QString& action) {
        return action == u"release" ? std::nullopt : busy;
    });
    struct Case
    {
        const char* action;
        std::optional<QString> refusal;
        QString reply;
    };
    const Case cases[] = {
        {"press", std::nullopt, QString()},
        {"press", QStringLiteral("会议录音正在录音"), QStringLiteral("会议录音正在录音")},
        {"toggle", QStringLiteral("two\nlines"), QStringLiteral("two lines")},
        {"release", QStringLiteral("ignored"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        busy = c.refusal;
        const qsizetype before = pushToTalk.size();
        QString reply = QStringLiteral("unset");
        bool sent = false;
        std::atomic<bool> done = false;
        std::thread sender([&] {
            sent = SingleInstance::sendRequest(path, QByteArrayLiteral("push-to-talk ") + c.action, &reply);
            done = true;
        });
        // The server answers from this thread's event loop.
        const bool answered = QTest::qWaitFor([&] { return done.load(); }, 5000);
        sender.join();
        ASSERT_TRUE(answered);
        ASSERT_EQ(pushToTalk.size(), before + 1);
        EXPECT_TRUE(sent);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(pushToTalk.last().at(0).toString(), QString::fromLatin1(c.action)) << "handed on either way";
    }
}

TEST(SingleInstanceAlone, NoRunningInstanceAnswersNothing)
{
    QTemporaryDir dir;
    EXPECT_FALSE(SingleInstance::sendRequest(dir.filePath(QStringLiteral("tarno.sock")),
                                             QByteArrayLiteral("push-to-talk press")));
}

} // namespace
