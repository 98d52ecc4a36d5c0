// The portal's global shortcuts through Debian's real xdg-desktop-portal
// frontend, over the fixture's GlobalShortcuts backend: what is asked for,
// what the desktop's key does, and what each answer of the user leaves.
#include "PortalShortcutsBackend.h"
#include "PrivateSessionBus.h"
#include "voice/PortalShortcutMonitor.h"
#include "voice/ShortcutKeys.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using State = platform::DesktopShortcutStatus::State;
using test::PortalShortcutsBackend;

namespace {

namespace modifier = voice::modifier;

// The deliveries as they came, "press ctrl=1" / "release ctrl=0".
struct Deliveries
{
    QStringList seen;
    void install(voice::ShortcutMonitor& monitor)
    {
        monitor.setControlAwareCallbacks(
            [this](bool control) { seen << QStringLiteral("press ctrl=%1").arg(int(control)); },
            [this](bool control) { seen << QStringLiteral("release ctrl=%1").arg(int(control)); });
    }
};

bool settles(const platform::DesktopShortcutStatus& status, State state)
{
    return QTest::qWaitFor([&] { return status.binding().state == state; }, 10000);
}

TEST(PortalShortcutMonitor, BindsTheShortcutAsPreferredTriggerAndTurnsTheDesktopsKeyIntoPressAndRelease)
{
    const QString trigger = QStringLiteral("CTRL+ALT+SHIFT+F8");
    PortalShortcutsBackend backend;
    platform::DesktopShortcutStatus status;
    voice::PortalShortcutMonitor monitor(QDBusConnection::sessionBus(), status);
    Deliveries deliveries;
    deliveries.install(monitor);
    // F8 with Ctrl, Alt and Shift.
    monitor.startMonitoring(100, modifier::control | modifier::option | modifier::shift);
    ASSERT_TRUE(settles(status, State::bound)) << backend.lines().join(u'\n').toStdString();
    EXPECT_EQ(status.binding().trigger, u"Ctrl+Alt+Shift+F8");
    const QStringList sessions = backend.bindSessions(trigger);
    ASSERT_EQ(sessions.size(), 1) << backend.lines().join(u'\n').toStdString();
    // The shortcut is named when the session is made too (desktops that bind
    // only those), under the one token every start of tarno uses.
    EXPECT_TRUE(sessions.first().endsWith(u"/tarno")) << sessions.first().toStdString();
    EXPECT_EQ(backend.lines().filter(QStringLiteral("CreateSession ") + sessions.first()),
              QStringList{QStringLiteral("CreateSession %1 app= shortcuts=push-to-talk:%2").arg(sessions.first(), trigger)});
    EXPECT_TRUE(backend.lines().contains(
        QStringLiteral("BindShortcuts %1 id=push-to-talk description=按住说话（语音输入） "
                       "preferred_trigger=%2")
            .arg(sessions.first(), trigger)));

    ASSERT_EQ(PortalShortcutsBackend::activate(trigger), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !deliveries.seen.isEmpty(); }, 5000));
    // A desktop that repeats Activated while the key is held starts nothing new.
    ASSERT_EQ(PortalShortcutsBackend::activate(trigger), 1u);
    ASSERT_EQ(PortalShortcutsBackend::deactivate(trigger), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.seen.size() >= 2; }, 5000));
    QTest::qWait(100);
    EXPECT_EQ(deliveries.seen,
              (QStringList{QStringLiteral("press ctrl=1"), QStringLiteral("release ctrl=1")}));

    // A new shortcut: the desktop's session binds once, so a new one binds it
    // and the old one is closed first (the new one has its handle); the old
    // key no longer reaches us.
    const QString newTrigger = QStringLiteral("ALT+SHIFT+F7");
    monitor.startMonitoring(98, modifier::option | modifier::shift);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return status.binding() ==
                   platform::DesktopShortcutStatus::Binding{State::bound, QStringLiteral("Alt+Shift+F7")};
        },
        10000))
        << backend.lines().join(u'\n').toStdString();
    ASSERT_EQ(backend.bindSessions(newTrigger), sessions);
    EXPECT_EQ(backend.closes(sessions.first()), 1);
    EXPECT_EQ(PortalShortcutsBackend::activate(trigger), 0u);

    // Stopping while the key is down releases it.
    ASSERT_EQ(PortalShortcutsBackend::activate(newTrigger), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.seen.size() == 3; }, 5000));
    monitor.stopMonitoring();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deliveries.seen.size() == 4; }, 5000));
    EXPECT_EQ(deliveries.seen.mid(2),
              (QStringList{QStringLiteral("press ctrl=0"), QStringLiteral("release ctrl=0")}));
    EXPECT_EQ(status.binding().state, State::unused);
    EXPECT_TRUE(QTest::qWaitFor([&] { return backend.closes(sessions.first()) == 2; }, 5000));
    EXPECT_EQ(PortalShortcutsBackend::deactivate(newTrigger), 0u);
}

// The desktop's own choice of key is what the status shows; a shortcut no
// desktop can take as a trigger (Control alone) is bound without one, for
// the desktop to ask.
TEST(PortalShortcutMonitor, ShowsTheKeyTheDesktopChoseAndAsksWithoutATriggerItCannotTake)
{
    const QString trigger = QStringLiteral("CTRL+SHIFT+F6");
    ASSERT_TRUE(PortalShortcutsBackend::setAnswer(trigger, 0, QStringLiteral("Super+D")));
    PortalShortcutsBackend backend;
    platform::DesktopShortcutStatus status;
    voice::PortalShortcutMonitor monitor(QDBusConnection::sessionBus(), status);
    monitor.startMonitoring(97, modifier::control | modifier::shift);
    ASSERT_TRUE(settles(status, State::bound)) << backend.lines().join(u'\n').toStdString();
    EXPECT_EQ(status.binding().trigger, u"Super+D");

    monitor.startMonitoring(voice::keycode::loneControl, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backend.bindSessions(QStringLiteral("-")).isEmpty(); }, 10000))
        << backend.lines().join(u'\n').toStdString();
    ASSERT_TRUE(settles(status, State::bound));
    EXPECT_EQ(status.binding().trigger, QString());
}

// The user declines (1) or the desktop ends the request (2): the status
// says which, the session is given up, and the key reaches nobody.
TEST(PortalShortcutMonitor, ADeclinedOrEndedBindLeavesNoShortcut)
{
    const std::pair<uint, State> answers[] = {{1, State::declined}, {2, State::failed}};
    for (const auto& [response, state] : answers) {
        SCOPED_TRACE(response);
        const QString trigger = QStringLiteral("CTRL+ALT+F%1").arg(response);
        ASSERT_TRUE(PortalShortcutsBackend::setAnswer(trigger, response));
        PortalShortcutsBackend backend;
        platform::DesktopShortcutStatus status;
        voice::PortalShortcutMonitor monitor(QDBusConnection::sessionBus(), status);
        Deliveries deliveries;
        deliveries.install(monitor);
        // F1 is key code 122, F2 120.
        monitor.startMonitoring(response == 1 ? 122 : 120, modifier::control | modifier::option);
        ASSERT_TRUE(settles(status, state)) << backend.lines().join(u'\n').toStdString();
        ASSERT_EQ(backend.bindSessions(trigger).size(), 1);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return backend.closed(backend.bindSessions(trigger).first()); }, 5000));
        EXPECT_EQ(PortalShortcutsBackend::activate(trigger), 0u);
        QTest::qWait(100);
        EXPECT_TRUE(deliveries.seen.isEmpty());
    }
}

// A session bus without the portal: nothing is bound, and the status says
// the desktop offers no global shortcuts.
TEST(PortalShortcutMonitor, WithoutThePortalTheStatusSaysSo)
{
    test::PrivateSessionBus daemon;
    const QString address = daemon.address();
    ASSERT_FALSE(address.isEmpty());
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("without-portal"));
        ASSERT_TRUE(bus.isConnected());
        platform::DesktopShortcutStatus status;
        voice::PortalShortcutMonitor monitor(bus, status);
        Deliveries deliveries;
        deliveries.install(monitor);
        monitor.startMonitoring(9, modifier::option);
        EXPECT_TRUE(settles(status, State::unavailable));
        EXPECT_FALSE(status.binding().desktopDecides());
        monitor.stopMonitoring();
        EXPECT_EQ(status.binding().state, State::unavailable);
        EXPECT_TRUE(deliveries.seen.isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("without-portal"));
}

} // namespace
