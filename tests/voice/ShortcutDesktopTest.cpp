// The shortcut monitor and the capture view against real X11 keys.
#include "DesktopTools.h"
#include "LogCapture.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "voice/GlobalShortcutMonitor.h"
#include "voice/SyntheticKeyLedger.h"
#include "voice/X11PasteKeyPoster.h"
#include "voice/screens/ShortcutCaptureView.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno::voice;
using tarno::logFlag;
using tarno::test::LogCapture;
using tarno::test::xdotool;

namespace {

// Runs the monitor against a live X server with keys sent by xdotool. Each callback is written
// down as text, so one list comparison covers the order, the number and the Control flag of the
// deliveries.
class MonitorDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_monitor = GlobalShortcutMonitor::createForX11();
        m_monitor->setControlAwareCallbacks(
            [this](bool control) { m_deliveries << QStringLiteral("press ctrl=") + logFlag(control); },
            [this](bool control) { m_deliveries << QStringLiteral("release ctrl=") + logFlag(control); });
    }
    // Stops the monitor while m_deliveries still exists: the callbacks write to it, and it is
    // destroyed before m_monitor because it is declared after it.
    void TearDown() override { m_monitor->stopMonitoring(); }

    void startMonitoring(quint16 keyCode, quint64 modifiers)
    {
        m_monitor->startMonitoring(keyCode, modifiers);
        ASSERT_TRUE(m_monitor->isGlobalMonitorInstalled());
    }

    // The monitor has seen a key when its own log says so.
    static bool waitForLine(const LogCapture& log, const QString& fragment)
    {
        return QTest::qWaitFor([&] { return !log.matching({fragment}).isEmpty(); }, 5000);
    }

    std::unique_ptr<GlobalShortcutMonitor> m_monitor;
    QStringList m_deliveries;
};

TEST_F(MonitorDesktop, HoldingAltVGivesPressThenRelease)
{
    LogCapture log;
    startMonitoring(9, modifier::option);
    EXPECT_TRUE(
        log.contains(QStringLiteral("✅ [GlobalShortcutMonitor] 快捷键监听已启动（全局: true, 本地: true）")));
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt+v")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_deliveries.isEmpty(); }, 5000));
    // The repeats must not count as further presses; the list still holds one entry afterwards.
    QTest::qWait(150); // held, with the server's auto-repeat
    EXPECT_EQ(m_deliveries, QStringList{QStringLiteral("press ctrl=false")});
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("v"), QStringLiteral("alt")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_deliveries.size() >= 2; }, 5000));
    // The wait above ends at the second entry, so this one gives a surplus release time to show.
    QTest::qWait(100);
    EXPECT_EQ(m_deliveries,
              (QStringList{QStringLiteral("press ctrl=false"), QStringLiteral("release ctrl=false")}));
}

TEST_F(MonitorDesktop, ALoneControlTapUnderTheConfirmationGivesNeither)
{
    LogCapture log;
    startMonitoring(keycode::loneControl, 0);
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Control_L")}));
    // The list is empty from the start, so checking it proves something only once the monitor is
    // known to have handled the release. The line says that Control went up before its press was
    // confirmed.
    ASSERT_TRUE(waitForLine(log, QStringLiteral("Control键释放，但按下尚未确认")));
    QTest::qWait(150);
    EXPECT_TRUE(m_deliveries.isEmpty());

    // This time the key stays down until the press is delivered, so the confirmation can complete.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_deliveries.isEmpty(); }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_deliveries.size() >= 2; }, 5000));
    EXPECT_EQ(m_deliveries,
              (QStringList{QStringLiteral("press ctrl=true"), QStringLiteral("release ctrl=true")}));
}

TEST_F(MonitorDesktop, OurOwnPasteKeysAreNotTheUsers)
{
    LogCapture log;
    // Control+V contains a Control press and release, so watching for Control alone is the case
    // where our own keys could pass for the user's.
    startMonitoring(keycode::loneControl, 0);
    X11PasteKeyPoster keys(SyntheticKeyLedger::shared());
    // The wait that follows lasts 1500 ms, less than the two seconds an unseen entry stays, so an
    // empty ledger means the keys were seen and not that they expired.
    ASSERT_TRUE(keys.postPaste(10, PasteKeys::controlV).ok());
    // The monitor takes each of our keys off the ledger as it sees it come
    // back; entries it never sees would stay there for two seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return SyntheticKeyLedger::shared().isEmpty(); }, 1500))
        << "the monitor did not see our keys";
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_deliveries.isEmpty());
    EXPECT_TRUE(log.matching({QStringLiteral("Control键")}).isEmpty()) << "the monitor saw our Control";
    // The user's own Control still counts afterwards.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Control_L")}));
    // EXPECT and not ASSERT, so that the keyup below runs even on failure and Control is not left
    // held down in the X server.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_deliveries.isEmpty(); }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Control_L")}));
}

TEST(ShortcutCaptureDesktop, APressedCombinationLandsInTheDefaultsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    tarno::platform::DefaultsStore store(path);
    tarno::preferences::UserPreferences preferences(store, dir.path());
    ShortcutCaptureView view(preferences);
    view.resize(360, 160);
    view.show();
    // The keys xdotool sends go to whichever window has the focus, so the view must be active
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view, 5000));
    // With nothing stored yet, the shortcut shown is the default.
    EXPECT_EQ(view.shownShortcut(), (QStringList{QStringLiteral("Alt"), QStringLiteral("V")}));

    QTest::mouseClick(view.captureButton(), Qt::LeftButton);
    ASSERT_TRUE(view.capture().isCapturing());
    EXPECT_TRUE(view.isHintShown());
    // (Alt+Space is the window manager's own.)
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+k")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.capture().isCapturing(); }, 5000));

    EXPECT_EQ(preferences.voiceInputShortcutKeyCode(), 40);
    EXPECT_EQ(preferences.voiceInputShortcutModifiers(), 0x80000u);
    EXPECT_EQ(view.shownShortcut(), (QStringList{QStringLiteral("Alt"), QStringLiteral("K")}));
    // Writes pending changes out, because the checks below read the file itself and not the
    // store's memory.
    ASSERT_TRUE(store.flush());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Unreadable JSON gives an empty object, whose values read as 0 and so fail both checks.
    const QJsonObject stored = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(stored.value(QStringLiteral("voiceInputShortcutKeyCode")).toInt(), 40);
    EXPECT_EQ(stored.value(QStringLiteral("voiceInputShortcutModifiers")).toInteger(), 0x80000);
}

} // namespace
