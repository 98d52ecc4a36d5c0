/*
 * Feeds hand-made key events to the shortcut monitor and checks which presses and releases it
 * delivers, what it swallows and what it logs. A fake key source passes events straight to the
 * handler the monitor gave it at start, while the monitor's callbacks append to one shared list
 * once the event loop runs. Many cases are rows of a table that run() plays back: it starts the
 * monitor, performs the steps, pumps the loop and returns the list. The last tests send Qt key
 * events to a window, to cover the path for the program's own windows.
 */
#include "voice/GlobalShortcutMonitor.h"

#include "LogCapture.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <variant>

using namespace tarno::voice;
using tarno::logFlag;
using tarno::platform::TimeScale;

namespace {

// Takes the place of the desktop-wide key source. Tests set the two switches before
// startMonitoring() and read the counters and the reservations afterwards.
class FakeKeySource final : public KeyEventSource
{
public:
    bool start(Handler handler) override
    {
        // A refused start leaves the handler untouched, so a source that was idle still reports
        // isRunning() as false.
        if (!available)
            return false;
        m_handler = std::move(handler);
        ++starts;
        return true;
    }
    // Dropping the handler is the whole stop: isRunning() turns false and send() does nothing from
    // then on.
    void stop() override { m_handler = {}; }
    bool isRunning() const override { return static_cast<bool>(m_handler); }
    void drain() override { ++drains; }
    bool reserve(quint16 keyCode, quint64 modifiers) override
    {
        // Recorded before the answer is given, so a refused reservation is in the list too.
        reserved.append({keyCode, modifiers});
        return reservable;
    }

    // Runs the monitor's handler on the caller's stack, with no queue between. Once stopped, the
    // event is dropped, which lets the stop scenarios go on sending keys.
    void send(const ShortcutKeyEvent& event)
    {
        if (m_handler)
            m_handler(event);
    }

    bool available = true;
    bool reservable = true;
    QList<std::pair<quint16, quint64>> reserved;
    int starts = 0;
    int drains = 0;

private:
    Handler m_handler;
};

constexpr quint64 shift = modifier::shift;
constexpr quint64 ctrl = modifier::control;
// The decimal value of this bit, 524288, is part of the log lines expected in
// StartAndStopLogWhatTheyInstallAndRemove.
constexpr quint64 opt = modifier::option;
constexpr quint64 fn = modifier::function;

ShortcutKeyEvent down(quint16 code, quint64 mods)
{
    return {KeyEventType::keyDown, code, mods};
}
ShortcutKeyEvent up(quint16 code, quint64 mods)
{
    return {KeyEventType::keyUp, code, mods};
}
// A modifier key sends this one event type for going down and for coming up; only mods, the state
// after the change, tells which. flags(59, ctrl) is Control going down and flags(59, 0) is Control
// coming up.
ShortcutKeyEvent flags(quint16 code, quint64 mods)
{
    return {KeyEventType::flagsChanged, code, mods};
}

// A step that lets enough time pass for a held modifier to be confirmed.
struct WaitPastConfirmation
{
};
// A step that calls stopMonitoring() between two key events.
struct Stop
{
};
using Step = std::variant<ShortcutKeyEvent, WaitPastConfirmation, Stop>;

class MonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TimeScale::setFactor(0.2); // the 50 ms confirmation takes 10 ms
        // The pointer has to be taken before the move. It is borrowed: the monitor owns the
        // source, so m_source must not be used once m_monitor is gone.
        auto source = std::make_unique<FakeKeySource>();
        m_source = source.get();
        m_monitor = std::make_unique<GlobalShortcutMonitor>(std::move(source), [this] { return m_trusted; });
        // Both callbacks write to the same list, so a comparison checks the order of the
        // deliveries as well as the Control flag each one carries.
        m_monitor->setControlAwareCallbacks(
            [this](bool control) { m_deliveries << QStringLiteral("press ctrl=") + logFlag(control); },
            [this](bool control) { m_deliveries << QStringLiteral("release ctrl=") + logFlag(control); });
    }
    // The factor is static, so leaving it at 0.2 would shorten scaled times in later tests of the
    // same process.
    void TearDown() override { TimeScale::setFactor(1.0); }

    // Registers the shortcut, plays the steps in order and returns what has been delivered. The
    // list is not cleared first, so a second run in one test would return the earlier deliveries
    // as well.
    QStringList run(quint16 keyCode, quint64 modifiers, const QList<Step>& steps)
    {
        m_monitor->startMonitoring(keyCode, modifiers);
        for (const Step& step : steps) {
            // The type held by the variant picks the action. The wait is four times the scaled
            // confirmation, 4 * 10 = 40 ms, which leaves room for a timer that fires late.
            if (const auto* event = std::get_if<ShortcutKeyEvent>(&step))
                m_source->send(*event);
            else if (std::holds_alternative<WaitPastConfirmation>(step))
                QTest::qWait(TimeScale::scaled(50) * 4);
            else
                m_monitor->stopMonitoring();
        }
        // Deliveries are made from the event loop and not inside send(), so without this the list
        // could still lack the last ones. The second pass gives events posted during the first a
        // chance to run.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return m_deliveries;
    }

    // The answer of the permission check. The lambda given to the monitor reads it at each call,
    // so a test can change it after SetUp().
    bool m_trusted = true;
    FakeKeySource* m_source = nullptr;
    std::unique_ptr<GlobalShortcutMonitor> m_monitor;
    QStringList m_deliveries;
};

// The key code and modifiers are what gets registered; the steps are what the keyboard does
// afterwards. An empty expected list asserts that nothing is delivered.
struct Scenario
{
    // Also becomes the name of the generated test after its other characters turn into
    // underscores, so two names must still differ after that.
    const char* name;
    quint16 keyCode;
    quint64 modifiers;
    QList<Step> steps;
    std::vector<const char*> expected;
};

// The fixture is built anew for each row, so no key state or delivery carries over from one
// scenario to the next.
class MonitorScenarios : public MonitorTest, public ::testing::WithParamInterface<Scenario>
{
};

TEST_P(MonitorScenarios, DeliversPressAndReleaseAsTheStateMachineSays)
{
    const Scenario& s = GetParam();
    QStringList expected;
    // Read as Latin-1, which is enough for the ASCII lines in the table; other text would come out
    // garbled.
    for (const char* line : s.expected)
        expected << QString::fromLatin1(line);
    EXPECT_EQ(run(s.keyCode, s.modifiers, s.steps), expected) << s.name;
}

const WaitPastConfirmation wait{};

// A registered key with modifiers presses on its key-down, and repeats add nothing: three
// key-downs of 9 give one press. Lone Control (65535) and FN (63) arriving as flag changes are
// held back until the confirmation has passed: flags(59, ctrl), flags(59, 0) gives nothing, but
// with a wait between them it gives a press and a release. Control does not decide whether key 9
// matches, it only sets the flag passed on; Shift does decide.
INSTANTIATE_TEST_SUITE_P(
    Shortcuts, MonitorScenarios,
    ::testing::Values(
        Scenario{"Option+V with auto-repeat, Option released before V",
                 9,
                 opt,
                 {flags(58, opt), down(9, opt), down(9, opt), down(9, opt), flags(58, 0), up(9, 0)},
                 {"press ctrl=false", "release ctrl=false"}},
        Scenario{"Control+Option+V presses a registered Option+V",
                 9,
                 opt,
                 {down(9, ctrl | opt), up(9, ctrl | opt)},
                 {"press ctrl=true", "release ctrl=true"}},
        Scenario{"Option+V presses a registered Control+Option+V",
                 9,
                 ctrl | opt,
                 {down(9, opt), up(9, opt)},
                 {"press ctrl=false", "release ctrl=false"}},
        Scenario{"another key or other modifiers do not press",
                 9,
                 opt,
                 {down(8, opt), down(9, shift | opt), down(9, 0)},
                 {}},
        Scenario{"a key-up without its press delivers nothing", 9, opt, {up(9, opt)}, {}},
        Scenario{"lone Control tapped under the confirmation gives neither",
                 65535,
                 0,
                 {flags(59, ctrl), flags(59, 0)},
                 {}},
        Scenario{"lone Control held past the confirmation",
                 65535,
                 0,
                 {flags(59, ctrl), wait, flags(59, 0)},
                 {"press ctrl=true", "release ctrl=true"}},
        Scenario{"Control then C within the confirmation gives neither",
                 65535,
                 0,
                 {flags(59, ctrl), down(8, ctrl), up(8, ctrl), wait, flags(59, 0)},
                 {}},
        Scenario{"Control held, then another key: the release is suppressed",
                 65535,
                 0,
                 {flags(59, ctrl), wait, down(8, ctrl), up(8, ctrl), flags(59, 0)},
                 {"press ctrl=true"}},
        Scenario{"Control with Shift from the first event is ignored",
                 65535,
                 0,
                 {flags(56, shift), flags(59, shift | ctrl), wait, flags(59, shift), flags(56, 0)},
                 {}},
        Scenario{"right Control counts as Control alone",
                 65535,
                 0,
                 {flags(62, ctrl), down(62, ctrl), wait, flags(62, 0)},
                 {"press ctrl=true", "release ctrl=true"}},
        Scenario{"FN held with Control carries Control on both deliveries",
                 63,
                 0,
                 {flags(59, ctrl), flags(63, fn | ctrl), wait, flags(63, ctrl), flags(59, 0)},
                 {"press ctrl=true", "release ctrl=true"}},
        Scenario{"Control released while FN is held makes the release carry false",
                 63,
                 0,
                 {flags(59, ctrl), flags(63, fn | ctrl), wait, flags(59, fn), flags(63, 0)},
                 {"press ctrl=true", "release ctrl=false"}},
        Scenario{"FN with Shift and without Control is ignored",
                 63,
                 0,
                 {flags(56, shift), flags(63, fn | shift), wait, flags(63, shift), flags(56, 0)},
                 {}},
        Scenario{"FN tapped under the confirmation gives neither", 63, 0, {flags(63, fn), flags(63, 0)}, {}},
        Scenario{
            "FN, then another key: nothing", 63, 0, {flags(63, fn), down(0, fn), wait, flags(63, 0)}, {}},
        Scenario{"a key-down of FN presses at once",
                 63,
                 0,
                 {down(63, fn), up(63, fn)},
                 {"press ctrl=false", "release ctrl=false"}},
        Scenario{"stopping while the key is held delivers its release once",
                 9,
                 opt,
                 {down(9, opt), Stop{}, up(9, opt), down(9, opt)},
                 {"press ctrl=false", "release ctrl=false"}},
        Scenario{"stopping during a pending confirmation delivers nothing",
                 65535,
                 0,
                 {flags(59, ctrl), Stop{}, wait, flags(59, 0)},
                 {}}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            // GoogleTest accepts only letters, digits and underscores here. The cast is needed
            // because isalnum() is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

TEST_F(MonitorTest, DeliversOnlyAfterTheHandlerHasReturned)
{
    m_monitor->startMonitoring(9, opt);
    m_source->send(down(9, opt));
    // The pressed state changes inside send(), while the callback waits for the event loop. Slow
    // work in a callback therefore does not hold up the key handler.
    EXPECT_TRUE(m_monitor->isKeyPressed());
    EXPECT_TRUE(m_deliveries.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_deliveries, QStringList{QStringLiteral("press ctrl=false")});
}

TEST_F(MonitorTest, ThePlainCallbacksServeWhenNoControlAwareOnesAreSet)
{
    QStringList plain;
    // Empty functions replace the pair set in SetUp(); with that pair still in place the plain
    // callbacks would not be reached.
    m_monitor->setControlAwareCallbacks({}, {});
    // These capture a local list, so both deliveries have to happen before the test ends. run()
    // sees to that, as it releases the key and pumps the loop before returning.
    m_monitor->setCallbacks([&] { plain << QStringLiteral("press"); },
                            [&] { plain << QStringLiteral("release"); });
    run(9, opt, {down(9, ctrl | opt), up(9, opt)});
    EXPECT_EQ(plain, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
    EXPECT_TRUE(m_deliveries.isEmpty());
}

// Swallowing is stricter than pressing: Control+Option+V presses a registered Option+V, yet it is
// not swallowed and goes on to the focused program. Control coming up, flags(59, 0), goes on as
// well.
TEST_F(MonitorTest, TheSwallowTestIncludesControlAndSkipsKeyUps)
{
    struct Case
    {
        quint16 keyCode;
        quint64 modifiers;
        ShortcutKeyEvent event;
        bool swallowed;
    };
    const QList<Case> cases = {
        {9, opt, down(9, opt), true},         {9, opt, down(9, ctrl | opt), false},
        {9, opt, up(9, opt), false},          {9, opt, down(8, opt), false},
        {65535, 0, flags(59, ctrl), true},    {65535, 0, flags(59, 0), false},
        {63, 0, flags(63, fn | shift), true}, {63, 0, down(63, fn), true},
        {63, 0, down(0, fn), false},
    };
    for (const Case& c : cases) {
        // Each row registers over the one before without a stop in between, so a shortcut left
        // from an earlier row would show up as a wrong answer.
        m_monitor->startMonitoring(c.keyCode, c.modifiers);
        EXPECT_EQ(m_monitor->matchesShortcut(c.event), c.swallowed)
            << c.keyCode << " event " << c.event.keyCode << "/" << c.event.modifiers;
    }
    m_monitor->stopMonitoring();
    // The same event matched in the first row, so only the missing registration can make it fail
    // here.
    EXPECT_FALSE(m_monitor->matchesShortcut(down(9, opt))) << "nothing is registered";
}

TEST_F(MonitorTest, AKeyThatCannotBeReservedIsStillWatchedWithAWarning)
{
    tarno::test::LogCapture log;
    m_source->reservable = false;
    m_monitor->startMonitoring(9, opt);
    EXPECT_TRUE(m_monitor->isGlobalMonitorInstalled());
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [GlobalShortcutMonitor] 快捷键无法独占，按住时按键也会送到当前程序")));
    // Without this the warning from the first start would still be found below.
    log.clear();
    // Lone Control types nothing, so there is nothing to warn about.
    m_monitor->startMonitoring(tarno::voice::keycode::loneControl, 0);
    // The source still refuses reservations at this point, so the silence does not come from one
    // that succeeded.
    EXPECT_TRUE(log.matching({QStringLiteral("快捷键无法独占")}).isEmpty());
}

TEST_F(MonitorTest, StartAndStopLogWhatTheyInstallAndRemove)
{
    tarno::test::LogCapture log;
    // Missing permission adds three lines to the log but does not keep the monitors from being
    // installed.
    m_trusted = false;
    m_monitor->stopMonitoring();
    m_monitor->startMonitoring(9, opt);
    m_monitor->startMonitoring(9, opt);
    m_monitor->stopMonitoring();
    // Every start first stops what was running, so its own line is followed by those of a stop.
    // The first start finds nothing to remove; the second removes both monitors of the first.
    const QStringList expected = {
        QStringLiteral("🔧 [GlobalShortcutMonitor] 停止监听快捷键"),
        QStringLiteral("ℹ️ [GlobalShortcutMonitor] 没有活动的监听器需要停止"),
        QStringLiteral("🔧 [GlobalShortcutMonitor] 开始监听快捷键: keyCode=9, modifiers=524288"),
        QStringLiteral("🔧 [GlobalShortcutMonitor] 停止监听快捷键"),
        QStringLiteral("ℹ️ [GlobalShortcutMonitor] 没有活动的监听器需要停止"),
        QStringLiteral("🔧 [GlobalShortcutMonitor] 辅助功能权限状态: 未授权"),
        QStringLiteral("⚠️ [GlobalShortcutMonitor] "
                       "警告：未获得辅助功能权限，全局快捷键监听可能无法工作"),
        QStringLiteral(
            "💡 [GlobalShortcutMonitor] 提示：请在'系统设置 > 隐私与安全性 > 辅助功能'中找到 tarno 并勾选"),
        QStringLiteral("✅ [GlobalShortcutMonitor] 快捷键监听已启动（全局: true, 本地: true）"),
        QStringLiteral("🔧 [GlobalShortcutMonitor] 开始监听快捷键: keyCode=9, modifiers=524288"),
        QStringLiteral("🔧 [GlobalShortcutMonitor] 停止监听快捷键"),
        QStringLiteral("✅ [GlobalShortcutMonitor] 已移除全局事件监听器"),
        QStringLiteral("✅ [GlobalShortcutMonitor] 已移除本地事件监听器"),
    };
    // Compares the first thirteen lines only. They end where the second start has removed the old
    // monitors; what is logged after that is left open.
    EXPECT_EQ(log.lines().mid(0, expected.size()), expected);
    // Each start keeps the combination from typing into the focused program.
    EXPECT_EQ(m_source->reserved, (QList<std::pair<quint16, quint64>>{{9, opt}, {9, opt}}));
    EXPECT_FALSE(m_monitor->targetKeyCode().has_value());
    EXPECT_FALSE(m_monitor->isGlobalMonitorInstalled());
    EXPECT_FALSE(m_monitor->isLocalMonitorInstalled());
}

// A desktop source that refuses to start does not fail the whole start: the global flag turns
// false and the local monitor is installed all the same.
TEST_F(MonitorTest, WithoutTheDesktopSourceTheLocalMonitorStillWorks)
{
    tarno::test::LogCapture log;
    m_source->available = false;
    m_monitor->startMonitoring(9, opt);
    EXPECT_TRUE(log.contains(
        QStringLiteral("✅ [GlobalShortcutMonitor] 快捷键监听已启动（全局: false, 本地: true）")));
    EXPECT_FALSE(m_monitor->isGlobalMonitorInstalled());
    EXPECT_TRUE(m_monitor->isLocalMonitorInstalled());
}

// A window of ours that notes the keys (not the modifiers) it receives.
class KeyWindow final : public QWindow
{
public:
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { note(QStringLiteral("press %1"), event); }
    void keyReleaseEvent(QKeyEvent* event) override { note(QStringLiteral("release %1"), event); }

private:
    // QTest sends separate events for the modifiers it is asked to hold, and these would otherwise
    // mix with the keys under test.
    void note(const QString& what, const QKeyEvent* event)
    {
        if (event->key() != Qt::Key_Alt && event->key() != Qt::Key_Control && event->key() != Qt::Key_Shift)
            keys << what.arg(event->key());
    }
};

TEST_F(MonitorTest, TheLocalMonitorSwallowsTheShortcutInOurOwnWindows)
{
    // With the desktop source refused, any delivery below must come from the local monitor. It has
    // to turn Qt::Key_V into the registered key code 9 for that.
    m_source->available = false;
    KeyWindow window;
    window.resize(100, 100);
    window.show();
    m_monitor->startMonitoring(9, opt);

    QTest::keyPress(&window, Qt::Key_V, Qt::AltModifier);
    QTest::keyRelease(&window, Qt::Key_V, Qt::AltModifier);
    // A key with the same modifier that is not registered, to show that only the shortcut is held
    // back.
    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    QCoreApplication::processEvents();

    EXPECT_EQ(m_deliveries,
              (QStringList{QStringLiteral("press ctrl=false"), QStringLiteral("release ctrl=false")}));
    // The V press stays with us; its release and other keys go on.
    EXPECT_EQ(window.keys, (QStringList{QStringLiteral("release %1").arg(Qt::Key_V),
                                        QStringLiteral("press %1").arg(Qt::Key_B),
                                        QStringLiteral("release %1").arg(Qt::Key_B)}));
}

// Nothing calls send() here, so a delivery could only come from the local monitor. Next to a
// working desktop source that would be a second press for one key stroke.
TEST_F(MonitorTest, WithTheDesktopSourceRunningOurOwnKeysAreHandledOnce)
{
    KeyWindow window;
    window.resize(100, 100);
    window.show();
    m_monitor->startMonitoring(9, opt);
    QTest::keyPress(&window, Qt::Key_V, Qt::AltModifier);
    QCoreApplication::processEvents();
    // The desktop source sees the key itself; the local monitor only brings
    // it up to date and swallows.
    EXPECT_GE(m_source->drains, 1);
    EXPECT_TRUE(m_deliveries.isEmpty());
    EXPECT_TRUE(window.keys.isEmpty());
}

} // namespace
