/*
 * Checks when ShortcutRegistrar starts, stops or leaves alone a shortcut monitor as its settings
 * change. The registrar reads the settings through a lambda over the fixture's config, so a test
 * changes them by assigning a field and then asks for an update, either directly or through the
 * deferred scheduleShortcutUpdate(). RecordingMonitor turns the resulting calls into strings and
 * LogCapture supplies the log lines, so both what was done and in which order can be compared
 * exactly.
 */
#include "app/ShortcutRegistrar.h"

#include "LogCapture.h"
#include "platform/TimeScale.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using tarno::app::ShortcutConfig;
using tarno::app::ShortcutRegistrar;

namespace {

// Touches no keyboard: it notes starts and stops in call order, so one list comparison proves both
// their number and their sequence.
struct RecordingMonitor final : tarno::voice::ShortcutMonitor
{
    QStringList calls;
    std::function<void(bool)> pressed;
    void setControlAwareCallbacks(std::function<void(bool)> p, std::function<void(bool)>) override
    {
        // Kept so that a test can fire a key press itself. The second callback is dropped.
        pressed = std::move(p);
    }
    void startMonitoring(quint16 keyCode, quint64 modifiers) override
    {
        calls << QStringLiteral("start %1 %2").arg(keyCode).arg(modifiers);
    }
    void stopMonitoring() override { calls << QStringLiteral("stop"); }
};

class ShortcutRegistrarTest : public ::testing::Test
{
protected:
    // The factor is static state shared by the whole process, so TearDown has to put 1.0 back for
    // the tests that follow.
    void SetUp() override { tarno::platform::TimeScale::setFactor(0.1); }
    void TearDown() override { tarno::platform::TimeScale::setFactor(1.0); }

    // 0x80000 is 524288 in decimal, the form in which the log and the recorded start show it.
    ShortcutConfig config{false, 9, 0x80000};
    RecordingMonitor monitor;
    // Must stay below config and monitor: members are built in declaration order and the registrar
    // is handed both.
    ShortcutRegistrar registrar{[this] { return config; }, monitor};
    tarno::test::LogCapture log;
};

TEST_F(ShortcutRegistrarTest, InitialSetupLogsTheSettingsAndStopsWhenDisabled)
{
    bool pressed = false;
    registrar.setupGlobalShortcut([&](bool control) { pressed = control; }, [](bool) {});
    EXPECT_EQ(log.lines(), (QStringList{
                               QStringLiteral("🔧 [tarnoApp] 开始设置全局快捷键"),
                               QStringLiteral("🔧 [tarnoApp] 语音输入设置: enableVoiceInput=false, keyCode=9, modifiers=524288"),
                               QStringLiteral("🔧 [tarnoApp] 设置快捷键回调函数"),
                               QStringLiteral("ℹ️ [tarnoApp] 语音输入已禁用（原因: initial setup），停止快捷键监听"),
                           }));
    EXPECT_EQ(monitor.calls, QStringList{QStringLiteral("stop")});
    // The callbacks are installed even though voice input is off, so a later start needs no second
    // setup.
    monitor.pressed(true);
    EXPECT_TRUE(pressed);
}

TEST_F(ShortcutRegistrarTest, UnchangedSettingsSkipReRegistration)
{
    // Gives the registrar a configuration to compare with. Its stop is the single monitor call
    // counted at the end.
    registrar.updateShortcutRegistration(QStringLiteral("initial setup"));
    log.clear();
    registrar.scheduleShortcutUpdate();
    EXPECT_TRUE(log.lines().isEmpty()) << "the re-check is deferred";
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().size(), 1, 2000);
    EXPECT_EQ(log.lines().first(),
              QStringLiteral("ℹ️ [tarnoApp] 快捷键配置未变化（原因: UserDefaults.didChangeNotification），跳过重新注册"));
    EXPECT_EQ(monitor.calls.size(), 1);
}

TEST_F(ShortcutRegistrarTest, TwoChangesInOneBurstReRegisterOnce)
{
    config.enabled = true;
    registrar.updateShortcutRegistration(QStringLiteral("initial setup"));
    log.clear();

    config.keyCode = 49;
    registrar.scheduleShortcutUpdate();
    config.modifiers = 0x40000;
    registrar.scheduleShortcutUpdate();
    // Each request leads to a re-check of its own, hence two lines. The first already sees both
    // changes and starts 49 with 0x40000 (262144); the second finds nothing new, so no start with
    // key 49 and the old modifiers is ever recorded.
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().size(), 2, 2000);

    EXPECT_EQ(log.lines().at(0),
              QStringLiteral("🔧 [tarnoApp] 快捷键配置已更新（原因: UserDefaults.didChangeNotification），重新注册监听"));
    EXPECT_TRUE(log.lines().at(1).contains(QStringLiteral("跳过重新注册")));
    EXPECT_EQ(monitor.calls, (QStringList{QStringLiteral("start 9 524288"), QStringLiteral("start 49 262144")}));
}

TEST_F(ShortcutRegistrarTest, TurningVoiceInputOffStopsTheMonitor)
{
    config.enabled = true;
    registrar.updateShortcutRegistration(QStringLiteral("initial setup"));
    config.enabled = false;
    registrar.updateShortcutRegistration(QStringLiteral("UserDefaults.didChangeNotification"));
    EXPECT_EQ(monitor.calls, (QStringList{QStringLiteral("start 9 524288"), QStringLiteral("stop")}));
}

} // namespace
