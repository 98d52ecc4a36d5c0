// The RemoteDesktop paste keys against a stand-in for the portal frontend at
// version 2 of the interface (the one that keeps the consent), on a session
// bus of the test's own.
#include "voice/RemoteDesktopPasteKeyPoster.h"

#include "LogCapture.h"
#include "PrivateSessionBus.h"
#include "TestEnv.h"
#include "platform/DefaultsStore.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace tarno;
using voice::PasteKeyPoster;
using voice::PasteKeys;
using voice::RemoteDesktopPasteKeyPoster;

namespace {

class FakePortal
{
public:
    bool waitReady()
    {
        return m_bus.startService(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/usr/bin/python3"),
            {test::TestEnv::sourceDir() + QStringLiteral("/tests/support/portal/remotedesktop_frontend.py"), m_log});
    }
    // A connection of a client of its own, as a new tarno process has.
    QDBusConnection connect(const QString& name)
    {
        m_names << name;
        return QDBusConnection::connectToBus(m_bus.address(), name);
    }
    void disconnectAll()
    {
        for (const QString& name : std::exchange(m_names, {}))
            QDBusConnection::disconnectFromBus(name);
    }
    // The calls, without the session handles; the clients' own closing
    // of their sessions, which may come at any point, left out.
    QStringList calls() const
    {
        QFile log(m_log);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList calls;
        for (const QString& line : QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u"Close "))
                continue;
            QStringList parts = line.split(u' ');
            // The second word is the session handle. With it gone, "Start HANDLE response=0"
            // becomes "Start response=0" and can be compared as fixed text. Each line that gets
            // here must have at least two words.
            parts.removeAt(1);
            calls << parts.join(u' ');
        }
        return calls;
    }
    void control(const QString& method)
    {
        m_bus.call(QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                   QStringLiteral("org.tarno.test.RemoteDesktop.") + method);
    }

private:
    // m_log is built from m_dir and so must stay declared after it. Members are destroyed in
    // reverse, so the bus goes before the directory that holds its service's log.
    QTemporaryDir m_dir;
    QString m_log = m_dir.filePath(QStringLiteral("frontend.log"));
    test::PrivateSessionBus m_bus;
    QStringList m_names;
};

// Linux key codes: 29 is left Control, 47 is V. Control goes down first and up last, so V is both
// pressed and released while Control is held.
const QStringList kControlV{QStringLiteral("Keycode keycode=29 state=1"), QStringLiteral("Keycode keycode=47 state=1"),
                            QStringLiteral("Keycode keycode=47 state=0"), QStringLiteral("Keycode keycode=29 state=0")};

class RemoteDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_portal.waitReady()); }
    void TearDown() override
    {
        // The posters go first, while the connections they were given are still open.
        m_posters.clear();
        m_portal.disconnectAll();
    }

    RemoteDesktopPasteKeyPoster& poster(quint32 version)
    {
        const QString name = QStringLiteral("client%1").arg(m_posters.size());
        m_posters.push_back(std::make_unique<RemoteDesktopPasteKeyPoster>(m_portal.connect(name), m_defaults, version));
        return *m_posters.back();
    }
    // Sends and waits for the outcome.
    static Result<void> paste(PasteKeyPoster& keys, PasteKeys which = PasteKeys::controlV)
    {
        // Stays empty until the callback has run, which tells a paste that never answered from one
        // that failed.
        std::optional<Result<void>> outcome;
        keys.sendPaste(10, which, [&](const Result<void>& r) { outcome = r; });
        // Waiting runs the event loop, without which no D-Bus reply would be delivered. The check
        // is EXPECT because ASSERT cannot be used in a function that returns a value; after ten
        // seconds without an outcome the caller gets error -1.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
        return outcome.value_or(Error{-1, QStringLiteral("no outcome")});
    }
    std::optional<QString> token() const { return m_defaults.stringValue(RemoteDesktopPasteKeyPoster::restoreTokenKey()); }

    FakePortal m_portal;
    QTemporaryDir m_home;
    platform::DefaultsStore m_defaults{m_home.filePath(QStringLiteral("defaults.json"))};
    std::vector<std::unique_ptr<RemoteDesktopPasteKeyPoster>> m_posters;
};

TEST_F(RemoteDesktopTest, TheConsentIsKeptAndItsRestoreTokenSentWithTheNextSession)
{
    EXPECT_TRUE(paste(poster(2)).ok());
    // types=1 asks for the keyboard, persist_mode=2 for a consent kept until it is revoked. The
    // store is still empty, so there is no token to send.
    EXPECT_EQ(m_portal.calls(), QStringList({QStringLiteral("CreateSession"),
                                             QStringLiteral("SelectDevices types=1 persist_mode=2 restore_token=-"),
                                             QStringLiteral("Start response=0 restore_token=consent-1")}) +
                                    kControlV);
    EXPECT_EQ(token(), QStringLiteral("consent-1"));

    // The next start of the program: a new client, the stored token.
    m_posters.clear();
    EXPECT_TRUE(paste(poster(2)).ok());
    const QStringList all = m_portal.calls();
    // The log runs on across both clients: three setup calls and four key events fill entries 0 to
    // 6, so the second session starts at 7.
    const QStringList second = all.mid(all.lastIndexOf(QStringLiteral("CreateSession")));
    EXPECT_EQ(second.mid(0, 3), QStringList({QStringLiteral("CreateSession"),
                                             QStringLiteral("SelectDevices types=1 persist_mode=2 restore_token=consent-1"),
                                             QStringLiteral("Start response=0 restore_token=consent-2")}));
    // A token is good for one session: the new one replaces it.
    EXPECT_EQ(token(), QStringLiteral("consent-2"));
}

TEST_F(RemoteDesktopTest, BeforeVersionTwoNoConsentIsAskedToBeKept)
{
    m_defaults.setString(RemoteDesktopPasteKeyPoster::restoreTokenKey(), QStringLiteral("consent-0"));
    EXPECT_TRUE(paste(poster(1)).ok());
    // Both options came with version 2 of the interface, so the token already stored must be
    // neither sent nor overwritten.
    EXPECT_EQ(m_portal.calls().value(1), QStringLiteral("SelectDevices types=1 persist_mode=- restore_token=-"));
    EXPECT_EQ(token(), QStringLiteral("consent-0"));
}

TEST_F(RemoteDesktopTest, PastesThatWaitForTheConsentGoOutInTurnOnOneSession)
{
    RemoteDesktopPasteKeyPoster& keys = poster(2);
    std::vector<std::optional<Result<void>>> outcomes(2);
    keys.sendPaste(10, PasteKeys::controlV, [&](const Result<void>& r) { outcomes[0] = r; });
    // Sent before the event loop has run, so the first paste is still waiting for its session and
    // this one must join it instead of opening another.
    keys.sendPaste(10, PasteKeys::shiftInsert, [&](const Result<void>& r) { outcomes[1] = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes[0] && outcomes[1]; }, 10000));
    EXPECT_TRUE(outcomes[0]->ok());
    EXPECT_TRUE(outcomes[1]->ok());
    // Skips the three setup calls. 42 is left Shift and 110 is Insert; the eight events must come
    // as two whole groups, not interleaved.
    EXPECT_EQ(m_portal.calls().mid(3),
              kControlV + QStringList({QStringLiteral("Keycode keycode=42 state=1"),
                                       QStringLiteral("Keycode keycode=110 state=1"),
                                       QStringLiteral("Keycode keycode=110 state=0"),
                                       QStringLiteral("Keycode keycode=42 state=0")}));
    EXPECT_EQ(m_portal.calls().filter(QStringLiteral("CreateSession")).size(), 1);
}

TEST_F(RemoteDesktopTest, ADeclinedConsentIsReportedAndTheNextPasteAsksAgain)
{
    RemoteDesktopPasteKeyPoster& keys = poster(2);
    m_portal.control(QStringLiteral("Decline"));
    const Result<void> declined = paste(keys);
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.error().code, PasteKeyPoster::keysDeclined);
    EXPECT_FALSE(token().has_value());
    EXPECT_TRUE(m_portal.calls().filter(QStringLiteral("Keycode")).isEmpty());

    EXPECT_TRUE(paste(keys).ok());
    EXPECT_EQ(m_portal.calls().filter(QStringLiteral("CreateSession")).size(), 2);
    // Just the four events of the second paste: the declined one must not be sent late once
    // consent is given.
    EXPECT_EQ(m_portal.calls().filter(QStringLiteral("Keycode")), kControlV);
}

// A busy frontend sends the Response and closes the session before its
// reply to Start: the paste is still a declined consent, not a lost session.
TEST_F(RemoteDesktopTest, ADeclineThatComesBeforeItsReplyWithTheSessionsEndIsStillADecline)
{
    test::LogCapture log;
    RemoteDesktopPasteKeyPoster& keys = poster(2);
    m_portal.control(QStringLiteral("DeclineBeforeReplying"));
    const Result<void> declined = paste(keys);
    ASSERT_FALSE(declined.ok());
    EXPECT_EQ(declined.error().code, PasteKeyPoster::keysDeclined) << declined.error().message.toStdString();
    // Response 1 is the portal's code for a user who cancelled. Exactly one line is expected: the
    // end of the session that comes with it must not report the decline again.
    EXPECT_EQ(log.matching({QStringLiteral("用户未允许通过桌面门户发送按键（response=1）")}).size(), 1);
    EXPECT_TRUE(paste(keys).ok());
    EXPECT_EQ(m_portal.calls().filter(QStringLiteral("Keycode")), kControlV);
}

TEST_F(RemoteDesktopTest, ASessionTheDesktopClosedIsOpenedAgainForTheNextPaste)
{
    test::LogCapture log;
    RemoteDesktopPasteKeyPoster& keys = poster(2);
    EXPECT_TRUE(paste(keys).ok());
    m_portal.control(QStringLiteral("CloseSessions"));
    // The closing reaches the poster as a signal through the event loop. Without this wait the
    // next paste could still go to the session it holds to be open.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.matching({QStringLiteral("桌面门户关闭了 RemoteDesktop 会话")}).isEmpty(); }, 10000));
    EXPECT_TRUE(paste(keys).ok());
    EXPECT_EQ(m_portal.calls().filter(QStringLiteral("CreateSession")).size(), 2);
    EXPECT_EQ(m_portal.calls().filter(QStringLiteral("Keycode")), kControlV + kControlV);
}

} // namespace
