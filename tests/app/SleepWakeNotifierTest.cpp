/*
 * Runs SleepWakeNotifier where no system bus can be reached and checks its counting, its log and
 * its behaviour across threads. A request raises the count at once and the failure arrives later
 * through the event loop, so each test chooses whether it acts before or after that answer. Log
 * lines are matched by exact text or by prefix to tell one report from a repeated one.
 */
#include "app/SleepWakeNotifier.h"

#include "LogCapture.h"
#include "platform/SystemPower.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using tarno::app::SleepWakeNotifier;
using tarno::platform::SystemPower;
using tarno::test::LogCapture;

namespace {

const QString kRegistrationFailed = QStringLiteral("❌ [SleepWakeNotifier] 注册系统电源通知失败");
const QString kAlreadyPreventing = QStringLiteral("ℹ️ [SleepWakeNotifier] 已经在防止睡眠模式");
const QString kNothingHeld = QStringLiteral("ℹ️ [SleepWakeNotifier] 没有活动的防睡眠断言");
const QString kReleased = QStringLiteral("✅ [SleepWakeNotifier] 已禁用防睡眠断言");
// A prefix: the error code follows it, and the tests cut the line at this length to read the code.
const QString kCreateFailed = QStringLiteral("❌ [SleepWakeNotifier] 启用防睡眠断言失败: ");

// There is no system bus here: everything must fail quickly and say so once.
class SleepWakeNotifierWithoutBus : public ::testing::Test
{
protected:
    // Declared first so that it already captures while the notifier is being built. Destruction
    // runs the other way, so the notifier goes before the power object it points to.
    LogCapture logs;
    SystemPower power;
    std::unique_ptr<SleepWakeNotifier> notifier = std::make_unique<SleepWakeNotifier>(&power);
};

TEST_F(SleepWakeNotifierWithoutBus, StartsAwakeAndReportsTheFailedRegistrationOnce)
{
    // Leaves time for a second report to turn up; the exact comparison below would then fail.
    QTest::qWait(50);
    EXPECT_EQ(logs.lines(), QStringList{kRegistrationFailed});
    EXPECT_TRUE(notifier->isSystemAwake());
    EXPECT_FALSE(notifier->isPreventingSleep());
}

TEST_F(SleepWakeNotifierWithoutBus, AFailedAssertionLeavesNothingHeld)
{
    logs.clear();
    notifier->preventSleep(QStringLiteral("会议录音中"));
    EXPECT_TRUE(notifier->isPreventingSleep()) << "the request is on its way";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logs.matching({kCreateFailed}).isEmpty(); }, 2000));
    const QStringList failures = logs.matching({kCreateFailed});
    ASSERT_EQ(failures.size(), 1);
    bool numeric = false;
    // toInt() also returns 0 for text that is no number, so numeric is checked separately to tell
    // the two apart.
    EXPECT_NE(failures.at(0).mid(kCreateFailed.size()).toInt(&numeric), 0);
    EXPECT_TRUE(numeric) << qPrintable(failures.at(0));
    EXPECT_FALSE(notifier->isPreventingSleep());

    // The failure has already dropped the reason, so this call and the next both find nothing to
    // release.
    notifier->allowSleep(QStringLiteral("会议录音中"));
    notifier->allowSleep();
    EXPECT_EQ(logs.matching({kNothingHeld}).size(), 2);

    // Nothing sticks: the next recording asks again.
    notifier->preventSleep(QStringLiteral("直播转录中"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logs.matching({kCreateFailed}).size() == 2; }, 2000));
}

TEST_F(SleepWakeNotifierWithoutBus, ReasonsAreCountedUntilTheAnswerComes)
{
    logs.clear();
    notifier->preventSleep(QStringLiteral("会议录音中"));
    notifier->preventSleep(QStringLiteral("直播转录中"));
    notifier->preventSleep(QStringLiteral("直播转录中"));
    // Of the three calls the first starts the request; the other two only add to the counts.
    EXPECT_EQ(logs.matching({kAlreadyPreventing}).size(), 2);
    // Leaves 0 for the meeting and, after the next line, 2 - 1 = 1 for the live transcription,
    // which is enough to keep the assertion.
    notifier->allowSleep(QStringLiteral("会议录音中"));
    notifier->allowSleep(QStringLiteral("直播转录中"));
    EXPECT_TRUE(notifier->isPreventingSleep());
    EXPECT_TRUE(logs.matching({kReleased}).isEmpty());
    notifier->allowSleep(QStringLiteral("直播转录中"));
    EXPECT_FALSE(notifier->isPreventingSleep());
    EXPECT_EQ(logs.matching({kReleased}).size(), 1);
    // Released before the answer came: its failure is no news.
    QTest::qWait(50);
    EXPECT_TRUE(logs.matching({kCreateFailed}).isEmpty());
}

TEST_F(SleepWakeNotifierWithoutBus, CallsFromManyThreadsNeitherHangNorCrash)
{
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([this, t] {
            const QString reason = QStringLiteral("reason %1").arg(t);
            for (int i = 0; i < 200; ++i) {
                notifier->preventSleep(reason);
                notifier->allowSleep(reason);
            }
        }));
        threads.back()->start();
    }
    // Blocks the main thread, so no queued work is handled until the workers are done. A call that
    // waited for the main thread would hang here and run into the 10 s limit.
    for (auto& thread : threads)
        ASSERT_TRUE(thread->wait(10000));
    QTest::qWait(50);
    EXPECT_FALSE(notifier->isPreventingSleep());
}

TEST_F(SleepWakeNotifierWithoutBus, DestroyingWhilePreventingIsQuiet)
{
    // Watches the power object because the notifier no longer exists when the answer comes.
    QSignalSpy answered(&power, &SystemPower::idleInhibitFailed);
    notifier->preventSleep(QStringLiteral("会议录音中"));
    notifier.reset();
    // The system's answer still comes, to a notifier that is gone.
    ASSERT_TRUE(answered.wait(2000));
    QCoreApplication::processEvents();
    QStringList lines = logs.lines();
    // The registration failure may be logged before the notifier goes and is not what this test is
    // about; any other line is.
    lines.removeAll(kRegistrationFailed);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
}

} // namespace
