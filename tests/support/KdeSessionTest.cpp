// Checks that the headless KDE session gives the desktop tests what they rely
// on: keys typed through KWin reach the active native window, the test can
// see which window that is, and the portal answering is KDE's own alone.
#include "KdeSession.h"
#include "TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#ifndef TARNO_KDE_KEYS
#error "TARNO_KDE_KEYS names the tarno_test_kde_keys program"
#endif

namespace {

using tarno::test::KdeSession;
using tarno::test::TestEnv;

// One session serves the whole suite: SetUpTestSuite starts it once and the tests share it through
// static members, so what one test leaves running is still there for the next. The outcome of the
// start is kept in s_ready and checked before each test, which lets a failed start show up as a
// test failure with the session's logs.
class KdeSessionTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_session = new KdeSession(TestEnv::inBuildDir(QStringLiteral(TARNO_KDE_KEYS)));
        // The order matters: waitReady reads the XWayland display name that startPortal then hands
        // to the portal processes as DISPLAY. If KWin never comes up, && skips the portal.
        s_ready = s_session->waitReady() && s_session->startPortal();
    }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }
    // A fatal failure here keeps gtest from running the test body, so the tests need not check the
    // session again.
    void SetUp() override { ASSERT_TRUE(s_ready) << s_session->logs().toStdString(); }

    static KdeSession* s_session;
    static bool s_ready;
};

KdeSession* KdeSessionTest::s_session = nullptr;
bool KdeSessionTest::s_ready = false;

TEST_F(KdeSessionTest, KeysTypedThroughKWinReachTheActiveNativeWindow)
{
    const QString file = TestEnv::home() + QStringLiteral("/kde-field.txt");
    QProcess field;
    field.setProcessEnvironment(s_session->environment());
    field.start(QStringLiteral("/usr/bin/python3"),
                {TestEnv::sourceDir() + QStringLiteral("/tests/support/wayland/text-field.py"),
                 QStringLiteral("tarno-kde-field"), file});
    // Wait for the field's marker file first, so that a script that fails to start is reported
    // with its own error output rather than as a missing window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(file + QStringLiteral(".ready")); }, 15000))
        << field.readAllStandardError().toStdString();
    // No answer from KWin counts as an empty string and is simply asked again. One call may itself
    // wait 5 seconds for its script to print, so the 10 seconds can allow as few as two or three
    // tries.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return s_session->activeWindow().value_or(QString()).startsWith(u"tarno-kde-field |"); }, 10000))
        << s_session->activeWindow().value_or(QStringLiteral("(no answer)")).toStdString();

    // a, Shift+b (Linux key codes 30, 42 and 48).
    ASSERT_TRUE(s_session->keys({QStringLiteral("press"), QStringLiteral("30"), QStringLiteral("release"),
                                 QStringLiteral("30"), QStringLiteral("press"), QStringLiteral("42"),
                                 QStringLiteral("press"), QStringLiteral("48"), QStringLiteral("release"),
                                 QStringLiteral("48"), QStringLiteral("release"), QStringLiteral("42")}));
    // Declared outside the lambda so that the failure message shows the last content read.
    QString text;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // keys() returns once the typing program has ended, which does not mean the field has
            // saved the text yet, so the file is opened afresh on each try. Key 30 alone gives
            // "a", and 48 pressed while 42 is held gives "B", hence "aB".
            QFile f(file);
            text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            return text == u"aB";
        },
        5000))
        << text.toStdString();
    field.kill();
    field.waitForFinished();
}

TEST_F(KdeSessionTest, OnlyKdesOwnPortalBackendAnswers)
{
    const tarno::test::PrivateSessionBus& bus = s_session->bus();
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--address"), s_session->busAddress(), QStringLiteral("--dest"),
                 QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("--object-path"),
                 QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("--method"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                 QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("version")});
    ASSERT_TRUE(gdbus.waitForFinished(10000));
    // Properties.Get returns a variant, which gdbus prints in angle brackets inside the reply's
    // tuple: version 1 becomes (<uint32 1>,). An error leaves standard output empty and fails the
    // comparison.
    EXPECT_EQ(gdbus.readAllStandardOutput().trimmed(), "(<uint32 1>,)") << s_session->logs().toStdString();
    EXPECT_TRUE(bus.hasOwner(QStringLiteral("org.freedesktop.impl.portal.desktop.kde")));
    // Installed backends of other desktops are never started on this bus.
    for (const char* other : {"org.freedesktop.impl.portal.desktop.gnome", "org.freedesktop.impl.portal.desktop.gtk",
                              "org.freedesktop.impl.portal.PermissionStore"})
        EXPECT_FALSE(bus.hasOwner(QLatin1String(other))) << other;
}

} // namespace
