/*
 * Runs SleepWakeNotifier over a real D-Bus connection to a fake logind and judges it by the
 * inhibitors that the bus side lists, not only by its own state and log. Requests and releases
 * reach the bus asynchronously, so most checks of the list poll with a timeout, while the
 * notifier's own state and release messages are checked at once. The fixture starts and ends each
 * test with an empty inhibitor list, since the bus is shared between tests. A last test uses a bus
 * without logind to see the failures reported.
 */
#include "LogCapture.h"
#include "Logind.h"
#include "app/SleepWakeNotifier.h"
#include "platform/SystemPower.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using tarno::app::SleepWakeNotifier;
using tarno::platform::SystemPower;
using tarno::test::LogCapture;
using namespace tarno::test;

namespace {

const QString kMeeting = QStringLiteral("会议录音中");
const QString kLive = QStringLiteral("直播转录中");

QDBusConnection systemBus()
{
    return QDBusConnection::systemBus();
}

// The delay inhibitor that the notifier is expected to hold while the system is awake.
const Inhibitor kSleepDelay{QStringLiteral("sleep"), QStringLiteral("Let recordings prepare for sleep"),
                            QStringLiteral("delay")};

// Lets queued calls, deferred deletions and the fake's bookkeeping catch up.
void settle()
{
    // Three rounds, about 60 ms in all, because handling one event may queue the next.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(20);
    }
}

class SleepWakeNotifierOnLogind : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a bus the waits below could only time out, so setup ends here.
        ASSERT_TRUE(systemBus().isConnected()) << "no system bus in the desktop fixture";
        // What an earlier test left must have gone with its descriptors.
        ASSERT_TRUE(QTest::qWaitFor([] { return inhibitors().empty(); }, 5000));
        // Created before the notifier, which receives it as a raw pointer; TearDown destroys the
        // two in the opposite order for the same reason.
        power = std::make_unique<SystemPower>();
        notifier = std::make_unique<SleepWakeNotifier>(power.get());
        // Waiting for the start message means the sleep inhibitor and the signal subscription are
        // in place before a test begins. The log is then cleared so that exact comparisons see
        // only the test's own lines.
        ASSERT_TRUE(QTest::qWaitFor([this] { return logs.contains(kStarted); }, 5000));
        logs.clear();
    }

    void TearDown() override
    {
        notifier.reset();
        power.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return inhibitors().empty(); }, 5000)) << "left behind";
    }

    const QString kStarted = QStringLiteral("✅ [SleepWakeNotifier] 系统睡眠/唤醒监听已启动");
    LogCapture logs;
    std::unique_ptr<SystemPower> power;
    std::unique_ptr<SleepWakeNotifier> notifier;
};

TEST_F(SleepWakeNotifierOnLogind, PreventSleepTakesAnIdleBlockNamedByTheReason)
{
    notifier->preventSleep(kMeeting);
    ASSERT_TRUE(QTest::qWaitFor([] { return !inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    // Comparing the whole list also proves that there is exactly one idle inhibitor.
    EXPECT_EQ(inhibitorsOf(QStringLiteral("idle")), std::vector{idleBlock(kMeeting)});
    // The fake can list the inhibitor before its answer has reached the notifier, so the success
    // message needs a wait of its own.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return logs.contains(QStringLiteral("✅ [SleepWakeNotifier] 已启用防睡眠断言: 会议录音中"));
        },
        2000));

    notifier->allowSleep();
    // The message is written inside allowSleep(), so it needs no wait; the bus notices the release
    // a little later and does.
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [SleepWakeNotifier] 已禁用防睡眠断言")));
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    EXPECT_FALSE(notifier->isPreventingSleep());
}

TEST_F(SleepWakeNotifierOnLogind, OneRecordingStoppingKeepsTheOtherOnesAssertion)
{
    notifier->preventSleep(kMeeting);
    // The second reason joins the request already under way instead of taking an inhibitor of its
    // own.
    notifier->preventSleep(kLive);
    EXPECT_TRUE(logs.contains(QStringLiteral("ℹ️ [SleepWakeNotifier] 已经在防止睡眠模式")));
    ASSERT_TRUE(QTest::qWaitFor([] { return !inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));

    // The held inhibitor is not replaced when the reason that named it goes, so it still reads
    // kMeeting although only kLive is left.
    notifier->allowSleep(kMeeting);
    settle();
    EXPECT_EQ(inhibitorsOf(QStringLiteral("idle")), std::vector{idleBlock(kMeeting)})
        << "the first reason names it";
    EXPECT_TRUE(notifier->isPreventingSleep());
    EXPECT_FALSE(logs.contains(QStringLiteral("✅ [SleepWakeNotifier] 已禁用防睡眠断言")));

    // Not held (any more): only a log line, the other keeps it.
    logs.clear();
    notifier->allowSleep(kMeeting);
    EXPECT_EQ(logs.lines(),
              QStringList{QStringLiteral("ℹ️ [SleepWakeNotifier] 没有活动的防睡眠断言")});
    settle();
    EXPECT_EQ(inhibitorsOf(QStringLiteral("idle")).size(), 1u);

    notifier->allowSleep(kLive);
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [SleepWakeNotifier] 已禁用防睡眠断言")));
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
}

TEST_F(SleepWakeNotifierOnLogind, AllowSleepWithoutAReasonReleasesEveryCount)
{
    // Two counts for kMeeting and one for kLive: a release by reason would have to be called three
    // times, the one without a reason clears them together.
    notifier->preventSleep(kMeeting);
    notifier->preventSleep(kMeeting);
    notifier->preventSleep(kLive);
    ASSERT_TRUE(QTest::qWaitFor([] { return !inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    notifier->allowSleep();
    EXPECT_FALSE(notifier->isPreventingSleep());
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    logs.clear();
    notifier->allowSleep();
    notifier->allowSleep(kMeeting);
    // Both forms of release find nothing held and write the same line, so the log is that line
    // twice.
    EXPECT_EQ(logs.lines(),
              QStringList(2, QStringLiteral("ℹ️ [SleepWakeNotifier] 没有活动的防睡眠断言")));
}

TEST_F(SleepWakeNotifierOnLogind, ReleasedBeforeLogindAnswersLeavesNoInhibitor)
{
    // These three calls run without returning to the event loop, so the first request is given up
    // before its answer can be handled. That late answer must be discarded and not taken for the
    // answer to kLive, or the inhibitor left over would carry the wrong name.
    notifier->preventSleep(kMeeting);
    notifier->allowSleep(kMeeting);
    notifier->preventSleep(kLive);
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return logs.contains(QStringLiteral("✅ [SleepWakeNotifier] 已启用防睡眠断言: 直播转录中"));
        },
        5000));
    settle();
    EXPECT_EQ(inhibitorsOf(QStringLiteral("idle")), std::vector{idleBlock(kLive)});
    EXPECT_FALSE(logs.contains(QStringLiteral("✅ [SleepWakeNotifier] 已启用防睡眠断言: 会议录音中")));

    // Ends on a release with a request possibly still unanswered; the inhibitor granted for it has
    // to be let go as well.
    notifier->allowSleep(kLive);
    notifier->preventSleep(kMeeting);
    notifier->allowSleep(kMeeting);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
}

TEST_F(SleepWakeNotifierOnLogind, RecordingsOnTheirOwnThreadsEndWithNothingHeld)
{
    std::vector<std::unique_ptr<QThread>> threads;
    for (const QString& reason : {kMeeting, kLive, QStringLiteral("third")}) {
        // The reason is captured by value because the loop variable is gone before the thread
        // finishes.
        threads.emplace_back(QThread::create([this, reason] {
            // Each request is paired with a release, so however the 150 pairs of the three threads
            // interleave, the count ends at zero.
            for (int i = 0; i < 50; ++i) {
                notifier->preventSleep(reason);
                QThread::yieldCurrentThread();
                notifier->allowSleep(reason);
            }
        }));
        threads.back()->start();
    }
    // Polls instead of calling QThread::wait() so that the main thread's event loop keeps running
    // and handles queued work in between the workers' calls.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (auto& t : threads)
                if (!t->isFinished())
                    return false;
            return true;
        },
        10000));
    EXPECT_FALSE(notifier->isPreventingSleep());
    settle();
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
}

TEST_F(SleepWakeNotifierOnLogind, AMainThreadReleaseIsNotOvertakenByAWorkersRequest)
{
    std::unique_ptr<QThread> worker(QThread::create([this] { notifier->preventSleep(kMeeting); }));
    worker->start();
    // wait() blocks without running the event loop, which is what keeps the worker's request
    // pending until the release below. qWaitFor() would deliver it early and the order under test
    // would be lost.
    ASSERT_TRUE(worker->wait(5000));
    // The worker's request is still queued when the main thread lets go.
    notifier->allowSleep(kMeeting);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("idle")).empty(); }, 2000));
}

TEST_F(SleepWakeNotifierOnLogind, SleepAndWake)
{
    // This inhibitor is taken at startup, before any recording asks for anything.
    ASSERT_EQ(inhibitorsOf(QStringLiteral("sleep")), std::vector{kSleepDelay});
    QSignalSpy awake(notifier.get(), &SleepWakeNotifier::isSystemAwakeChanged);
    notifier->preventSleep(kMeeting);

    int willSleep = 0;
    std::vector<Inhibitor> delayDuringCallback;
    bool awakeDuringCallback = true;
    // The list is read from inside the callback, since only there can it be seen whether the delay
    // is still held while the callback works.
    notifier->setOnSystemWillSleep([&] {
        ++willSleep;
        awakeDuringCallback = notifier->isSystemAwake();
        delayDuringCallback = inhibitorsOf(QStringLiteral("sleep"));
    });
    emitPrepareForSleep(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return willSleep == 1; }, 5000));
    EXPECT_EQ(logs.matching({QStringLiteral("系统即将睡眠")}),
              QStringList{QStringLiteral("💤 [SleepWakeNotifier] 系统即将睡眠")});
    EXPECT_FALSE(awakeDuringCallback);
    EXPECT_FALSE(notifier->isSystemAwake());
    EXPECT_EQ(delayDuringCallback, std::vector{kSleepDelay})
        << "the sleep went ahead before the callback ended";
    // Once the callback has returned, the delay is given up so that the system may go to sleep.
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("sleep")).empty(); }, 5000));
    // One signal for the whole transition, carrying the new value false.
    ASSERT_EQ(awake.count(), 1);
    EXPECT_EQ(awake.at(0).at(0).toBool(), false);
    // A forced sleep is not held up by a recording, which keeps its assertion.
    EXPECT_EQ(inhibitorsOf(QStringLiteral("idle")), std::vector{idleBlock(kMeeting)});

    int didWake = 0;
    bool awakeDuringWake = false;
    notifier->setOnSystemDidWake([&] {
        ++didWake;
        awakeDuringWake = notifier->isSystemAwake();
    });
    emitPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return didWake == 1; }, 5000));
    EXPECT_TRUE(logs.contains(QStringLiteral("☀️ [SleepWakeNotifier] 系统已唤醒")));
    // The state is already awake when the callback runs, as it was already asleep in the sleep
    // callback.
    EXPECT_TRUE(awakeDuringWake);
    ASSERT_EQ(awake.count(), 2);
    EXPECT_EQ(awake.at(1).at(0).toBool(), true);
    // The delay was given up for the sleep, so it has to be taken again or the next sleep would
    // not wait for the callback.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return inhibitorsOf(QStringLiteral("sleep")) == std::vector{kSleepDelay}; }, 5000));

    // The next night works the same way.
    emitPrepareForSleep(true);
    // Neither callback is set again: both stay installed from one cycle to the next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return willSleep == 2; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("sleep")).empty(); }, 5000));
    emitPrepareForSleep(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return didWake == 2; }, 5000));
    EXPECT_EQ(willSleep, 2);
}

TEST_F(SleepWakeNotifierOnLogind, SleepWithoutCallbacksStillGoesAhead)
{
    emitPrepareForSleep(true);
    // With no callback to wait for, the delay must still be dropped; logind would otherwise hold
    // the sleep back until its own time limit.
    EXPECT_TRUE(QTest::qWaitFor([] { return inhibitorsOf(QStringLiteral("sleep")).empty(); }, 5000));
    EXPECT_FALSE(notifier->isSystemAwake());
    emitPrepareForSleep(false);
    EXPECT_TRUE(QTest::qWaitFor([this] { return notifier->isSystemAwake(); }, 5000));
}

TEST_F(SleepWakeNotifierOnLogind, DestructionReleasesBothInhibitors)
{
    notifier->preventSleep(kMeeting);
    // Two: the sleep delay from startup and the idle block for the meeting.
    ASSERT_TRUE(QTest::qWaitFor([] { return inhibitors().size() == 2; }, 5000));
    // TearDown checks that nothing is left.
}

// A bus without logind: the session bus of the fixture.
TEST(SleepWakeNotifierWithoutLogind, ReportsTheFailuresAndHoldsNothing)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    LogCapture logs;
    SystemPower power(QDBusConnection::sessionBus());
    SleepWakeNotifier notifier(&power);
    // The connection itself works here, so the failure arrives as an error reply to a call, not as
    // a missing bus.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return logs.contains(QStringLiteral("❌ [SleepWakeNotifier] 注册系统电源通知失败")); }, 5000));
    notifier.preventSleep(kMeeting);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return logs.contains(QStringLiteral("❌ [SleepWakeNotifier] 启用防睡眠断言失败: %1")
                                     .arg(static_cast<int>(QDBusError::ServiceUnknown)));
        },
        5000))
        << qPrintable(logs.lines().join(u'\n'));
    // The failed request also takes back its reason, so the notifier does not claim an assertion
    // it never got.
    EXPECT_FALSE(notifier.isPreventingSleep());
    EXPECT_EQ(logs.matching({QStringLiteral("注册系统电源通知失败")}).size(), 1);
}

} // namespace
