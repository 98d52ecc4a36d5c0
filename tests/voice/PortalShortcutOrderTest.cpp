// The portal's global shortcuts against a stand-in frontend that sends each
// request's Response before the call's reply, on a session bus of the
// test's own: the shortcut is still bound, and the late replies change
// nothing.
#include "PrivateSessionBus.h"
#include "TestEnv.h"
#include "voice/PortalShortcutMonitor.h"
#include "voice/ShortcutKeys.h"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using State = platform::DesktopShortcutStatus::State;

namespace {

TEST(PortalShortcutOrder, AResponseBeforeItsReplyStillBindsTheShortcut)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("frontend.log"));
    test::PrivateSessionBus daemon;
    ASSERT_TRUE(daemon.startService(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/usr/bin/python3"),
        {test::TestEnv::sourceDir() + QStringLiteral("/tests/support/portal/shortcuts_frontend.py"), log}));
    {
        QDBusConnection bus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("early-answers"));
        ASSERT_TRUE(bus.isConnected());
        platform::DesktopShortcutStatus status;
        voice::PortalShortcutMonitor monitor(bus, status);
        monitor.startMonitoring(9, voice::modifier::option);
        const bool bound = QTest::qWaitFor([&] { return status.binding().state == State::bound; }, 10000);
        QFile calls(log);
        calls.open(QIODevice::ReadOnly);
        ASSERT_TRUE(bound) << calls.readAll().toStdString();
        EXPECT_EQ(status.binding().trigger, u"ALT+v");
        // The replies that come after their answers leave the binding as it is.
        QTest::qWait(200);
        EXPECT_EQ(status.binding().state, State::bound);
        monitor.stopMonitoring();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("early-answers"));
}

} // namespace
