/*
 * Checks the floating waveform window: where it is placed, how a sound level turns into bar
 * heights, when it hides or is destroyed, and what its view draws and tells screen readers. The
 * placement and bar tests call pure functions with fixed numbers. The rest drive a manager through
 * show, state changes, hide and cleanup, then look at its window, its flags and the captured log.
 * Delays run under a shortened time scale, so waits in these tests must be multiplied by the same
 * factor.
 */
#include "voice/screens/WaveformView.h"
#include "voice/screens/WaveformWindowManager.h"

#include "LogCapture.h"
#include "TestEnv.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemColors.h"
#include "platform/TimeScale.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace tarno;
using voice::WaveformWindowManager;
using voice::WaveformWindowPosition;
using voice::WaveformWindowState;
using voice::WaveformWindowStyle;

namespace {

// Some pixel within a few steps of the colour.
bool containsColour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by up to 6, and alpha must exceed 200 so that translucent
            // pixels, such as a mark's blended edge, don't count as a match.
            if (std::abs(c.red() - colour.red()) <= 6 && std::abs(c.green() - colour.green()) <= 6 &&
                std::abs(c.blue() - colour.blue()) <= 6 && c.alpha() > 200)
                return true;
        }
    }
    return false;
}

// Declaration order matters here: the preferences refer to the store and the directory, and the
// manager to the preferences, so each must be built after what it uses and destroyed before it.
// The log capture comes last, so it starts after the manager exists and ends before the manager is
// destroyed.
class WaveformWindowTest : public ::testing::Test
{
protected:
    // At 0.05 a delay of 1000 ms takes 50 ms. The factor is shared by the whole process, so
    // TearDown has to put it back to 1.0 or later tests would run fast too.
    void SetUp() override { platform::TimeScale::setFactor(0.05); }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("d.json"))};
    preferences::UserPreferences preferences{defaults, dir.path()};
    WaveformWindowManager manager{preferences};
    test::LogCapture log;
};

TEST(WaveformWindowFrame, PlacesTheWindowTwentyPointsFromTheChosenEdges)
{
    const QRect available(0, 30, 1280, 740); // a panel at the top and one at the bottom
    struct Case
    {
        WaveformWindowStyle style;
        WaveformWindowPosition position;
        QRect frame;
    };
    // The area spans y 30 to 770. Compact at the bottom centre gives x = (1280 - 88) / 2 = 596 and
    // y = 770 - 20 - 32 = 718; large at the bottom right gives x = 1280 - 20 - 128 = 1132 and y =
    // 770 - 20 - 44 = 706.
    const std::vector<Case> cases{
        {WaveformWindowStyle::compact, WaveformWindowPosition::bottomCenter, {596, 718, 88, 32}},
        {WaveformWindowStyle::compact, WaveformWindowPosition::topLeft, {20, 50, 88, 32}},
        {WaveformWindowStyle::normal, WaveformWindowPosition::topRight, {1152, 50, 108, 36}},
        {WaveformWindowStyle::large, WaveformWindowPosition::bottomLeft, {20, 706, 128, 44}},
        {WaveformWindowStyle::large, WaveformWindowPosition::bottomRight, {1132, 706, 128, 44}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WaveformWindowManager::windowFrame(c.style, c.position, available), c.frame);
    // With an empty area there are no edges to measure from, so the frame sits at the origin
    // without the margin but keeps the style's size.
    EXPECT_EQ(WaveformWindowManager::windowFrame(WaveformWindowStyle::normal, WaveformWindowPosition::topLeft, {}),
              QRect(0, 0, 108, 36));
}

TEST(WaveformBars, LevelMapsToBarHeights)
{
    using Bars = std::array<double, 5>;
    const auto near = [](const Bars& a, const Bars& b) {
        for (size_t i = 0; i < a.size(); ++i) {
            // Exact comparison would fail on rounding in sums such as 0.3 + 0.5 * 0.5.
            if (std::abs(a[i] - b[i]) > 1e-9)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(near(voice::barsForLevel(0), Bars{0.2, 0.3, 0.3, 0.3, 0.2}));
    // Levels outside 0 to 1 are clamped: -1 gives the bars of 0, and 7 gives those of 1.
    EXPECT_TRUE(near(voice::barsForLevel(-1), Bars{0.2, 0.3, 0.3, 0.3, 0.2}));
    EXPECT_TRUE(near(voice::barsForLevel(1), Bars{0.6, 0.8, 1.0, 0.8, 0.6}));
    EXPECT_TRUE(near(voice::barsForLevel(7), Bars{0.6, 0.8, 1.0, 0.8, 0.6}));
    // Heights grow linearly from the resting values: at 0.5 the middle bar is 0.3 + 0.7 * 0.5 =
    // 0.65, its neighbours 0.3 + 0.5 * 0.5 = 0.55 and the outer ones 0.2 + 0.4 * 0.5 = 0.4.
    EXPECT_TRUE(near(voice::barsForLevel(0.5f), Bars{0.4, 0.55, 0.65, 0.55, 0.4}));
}

TEST_F(WaveformWindowTest, ShowingTwiceKeepsOneWindowThatNeverTakesFocus)
{
    manager.show();
    // QPointer turns null when the widget is destroyed, so the check after the second show proves
    // the old window is gone without touching freed memory. No event loop runs in between, so a
    // deferred deletion would fail here.
    QPointer<QWidget> first = manager.window();
    ASSERT_TRUE(first);
    manager.show();
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(manager.window());
    EXPECT_TRUE(manager.isVisible());
    EXPECT_EQ(manager.state(), WaveformWindowState::recording);
    const Qt::WindowFlags flags = manager.window()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(manager.window()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(manager.window()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(log.contains(QStringLiteral("ℹ️ [WaveformWindowManager] 窗口已存在，先关闭旧窗口")));
}

TEST_F(WaveformWindowTest, EndStatesHideAfterTheirDelays)
{
    struct Case
    {
        void (WaveformWindowManager::*set)();
        int delayMs;
    };
    for (const Case c : {Case{&WaveformWindowManager::setAICorrected, 1000},
                         Case{&WaveformWindowManager::setAICorrectionFailed, 800},
                         Case{&WaveformWindowManager::setAICorrectionDisabled, 800}}) {
        manager.show();
        (manager.*c.set)();
        EXPECT_TRUE(manager.isVisible());
        QElapsedTimer clock;
        clock.start();
        // Hiding comes first and destruction follows, hence two separate waits.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isVisible(), 2000);
        const double scaled = c.delayMs * platform::TimeScale::factor();
        // The clock starts just after the timer was set and timers may fire a little early, so 5
        // ms are allowed: a 1000 ms delay passes from 45 ms on.
        EXPECT_GE(clock.elapsed(), scaled - 5);
        QTRY_VERIFY_WITH_TIMEOUT(manager.window() == nullptr, 2000);
    }
}

TEST_F(WaveformWindowTest, ANewDictationCancelsTheEarlierPendingHide)
{
    manager.show();
    manager.setAICorrectionDisabled();
    manager.show(); // the next dictation starts before the 0.8 s are up
    // Waits 75 ms, well past the 40 ms at which the cancelled hide would have fired.
    QTest::qWait(static_cast<int>(1500 * platform::TimeScale::factor()));
    EXPECT_TRUE(manager.isVisible());
    ASSERT_TRUE(manager.window());
    EXPECT_TRUE(manager.window()->isVisible());
}

TEST_F(WaveformWindowTest, HideThenShowWithinTheCleanupDelayKeepsTheNewWindow)
{
    manager.show();
    manager.hide();
    EXPECT_FALSE(manager.isVisible());
    manager.show();
    // Runs the event loop so that a cleanup left over from hide would get its chance to remove the
    // new window.
    QTest::qWait(static_cast<int>(600 * platform::TimeScale::factor()));
    ASSERT_TRUE(manager.window());
    EXPECT_TRUE(manager.window()->isVisible());
    EXPECT_TRUE(manager.isVisible());
}

TEST_F(WaveformWindowTest, CleanupWithAndWithoutAWindow)
{
    manager.cleanup();
    EXPECT_TRUE(log.contains(QStringLiteral("ℹ️ [WaveformWindowManager] 窗口不存在，无需清理")));
    manager.show();
    manager.cleanup();
    // Unlike hide, cleanup drops the window before it returns, so no wait is needed.
    EXPECT_EQ(manager.window(), nullptr);
    EXPECT_FALSE(manager.isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [WaveformWindowManager] 窗口已强制清理")));
}

TEST_F(WaveformWindowTest, EveryCloseOfTheWindowIsLogged)
{
    const QString closing = QStringLiteral("📊 [WindowDelegate] 窗口即将关闭");
    manager.show();
    EXPECT_FALSE(log.contains(closing));
    manager.hide();
    EXPECT_EQ(log.matching({QStringLiteral("关闭窗口..."), closing}),
              (QStringList{QStringLiteral("📊 [WaveformWindowManager] 关闭窗口..."), closing}));

    // The window a second show replaces, and the one cleanup closes.
    log.clear();
    manager.show();
    manager.show();
    manager.cleanup();
    // One line comes from the second show and one from cleanup. The window hidden earlier was
    // logged before the clear, so the first show here must not log its closing again.
    EXPECT_EQ(log.lines().count(closing), 2);
}

TEST_F(WaveformWindowTest, ViewShowsEachStateAndSavesScreenshots)
{
    preferences.setWaveformWindowStyle(WaveformWindowStyle::normal);
    manager.show();
    manager.setAudioLevel(0.8f);
    auto* view = qobject_cast<voice::WaveformView*>(manager.window());
    ASSERT_NE(view, nullptr);
    // The float 0.8f is kept in the expected value because widening it to double differs from 0.8
    // by more than this comparison allows.
    EXPECT_DOUBLE_EQ(view->bars()[2], 0.3 + 0.7 * 0.8f);
    QTest::qWait(100);
    struct Case
    {
        WaveformWindowState state;
        const char* name;
        // The end states' mark, in its own colour; none for the others.
        std::optional<QColor> mark;
        // What a screen reader is told.
        QString spoken;
    };
    const std::vector<Case> cases{
        {WaveformWindowState::recording, "recording", {}, {}},
        {WaveformWindowState::transcribing, "transcribing", {}, {}},
        {WaveformWindowState::aiCorrected, "corrected", systemGreen(), QStringLiteral("AI已优化")},
        {WaveformWindowState::aiCorrectionFailed, "failed", systemOrange(), QStringLiteral("AI优化失败")},
        {WaveformWindowState::aiCorrectionDisabled, "disabled", QColor(142, 142, 147), QStringLiteral("AI未启用")},
    };
    QList<QImage> shots;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.setState(c.state);
        EXPECT_EQ(view->accessibleName(), c.spoken);
        const QImage shot = view->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        shot.save(test::TestEnv::artifactsDir() + QStringLiteral("/waveform-") + QString::fromLatin1(c.name) +
                  QStringLiteral(".png"));
        for (const QImage& earlier : shots)
            EXPECT_NE(shot, earlier) << "looks like an earlier state";
        shots.append(shot);
        // Checks every mark colour against each shot: a state must show its own mark and none of
        // the others, and recording and transcribing must show none at all.
        for (const Case& other : cases) {
            if (other.mark) {
                EXPECT_EQ(containsColour(shot, *other.mark), other.state == c.state) << other.name;
            }
        }
    }
}

TEST_F(WaveformWindowTest, AFailedRecognitionTellsItsMessageToScreenReaders)
{
    manager.show();
    auto* view = qobject_cast<voice::WaveformView*>(manager.window());
    ASSERT_NE(view, nullptr);
    // While recording there is nothing to announce, so the name is empty until the failure message
    // replaces it word for word.
    EXPECT_EQ(view->accessibleName(), QString());
    manager.setRecognitionFailed(QStringLiteral("麦克风不可用"));
    EXPECT_EQ(view->accessibleName(), QStringLiteral("麦克风不可用"));
}

} // namespace
