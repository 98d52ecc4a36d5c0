/*
 * Exercises the alert that offers to record a detected meeting: its keys, its look, its warning
 * row and its disappearance with the application. The window manager creates the view and reports
 * the outcome through two callbacks, one for starting, which carries the system-audio choice, and
 * one for dismissal. Where the detector takes part, a changed process list reaches the manager at
 * the next check and closes the window. The audio service is given a lookup function, so each test
 * decides whether BlackHole exists.
 */
#include "meeting/MeetingSoftwareDetector.h"
#include "meeting/SystemAudioCaptureService.h"
#include "platform/SystemColors.h"
#include "meeting/screens/MeetingDetectionAlertView.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::meeting;

namespace {

const MeetingSoftware kZoom{QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")};

TEST(MeetingDetectionAlert, KeysStartOrDismissAndTheTitleBarRunsNeither)
{
    SystemAudioCaptureService system([] { return std::optional<QByteArray>(QByteArrayLiteral("BlackHole.monitor")); },
                                     {});
    MeetingDetectionWindowManager manager(system, nullptr);
    // Collects the argument of each start, so one list tells both how often the callback ran and
    // which switch state it was given.
    QList<bool> starts;
    int dismissals = 0;
    auto show = [&] {
        manager.show(kZoom, [&](bool s) { starts.append(s); }, [&] { ++dismissals; });
        // Key presses are sent next, so the window must first be active for its shortcuts to
        // respond.
        EXPECT_TRUE(QTest::qWaitForWindowActive(manager.alertWindow()));
    };

    show();
    QWidget* window = manager.alertWindow();
    EXPECT_EQ(window->size(), QSize(400, 300));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("检测到会议"));
    auto* view = qobject_cast<MeetingDetectionAlertView*>(window);
    ASSERT_TRUE(view);
    // Switched on before the start, so that the true in the list below can be traced to this
    // switch.
    view->systemAudioSwitch()->setChecked(true);
    view->grab().save(QStringLiteral("meeting-detection-alert.png"));
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(starts, QList<bool>{true});
    // After a start the window may be gone or merely hidden, and both are accepted here.
    EXPECT_FALSE(manager.alertWindow() && manager.alertWindow()->isVisible());

    show();
    QTest::keyClick(manager.alertWindow(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(starts.size(), 1);

    // Escape alone, as in any dialog, is the same as "取消".
    show();
    QTest::keyClick(manager.alertWindow(), Qt::Key_Escape);
    EXPECT_EQ(dismissals, 2);
    EXPECT_FALSE(manager.alertWindow());

    // Closing by the title bar is neither a start nor a dismissal, so both counts must keep the
    // values they had after the Escape keys.
    show();
    manager.alertWindow()->close();
    EXPECT_EQ(dismissals, 2);
    EXPECT_EQ(starts.size(), 1);
}

TEST(MeetingDetectionAlert, TheHeaderShowsTheVideoSymbolInBlue)
{
    SystemAudioCaptureService system([] { return std::optional<QByteArray>(); }, {});
    MeetingDetectionAlertView view(kZoom, system, [](bool) {}, [] {});
    view.show();
    QLabel* symbol = view.symbol();
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->objectName(), QStringLiteral("symbol:video.fill"));
    EXPECT_EQ(symbol->size(), QSize(48, 48));
    const QImage drawn = symbol->grab().toImage();
    int blue = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor c = drawn.pixelColor(x, y);
            // Only fully opaque pixels count, which leaves out blended edges. A difference of 2
            // per channel is allowed for rounding in the drawing.
            if (c.alpha() == 255 && std::abs(c.red() - systemBlue().red()) <= 2 &&
                std::abs(c.green() - systemBlue().green()) <= 2 && std::abs(c.blue() - systemBlue().blue()) <= 2)
                ++blue;
        }
    }
    // An eighth of the 48 by 48 area is 288 pixels, enough to tell a drawn symbol from an empty
    // label without fixing its exact shape.
    EXPECT_GT(blue, 48 * 48 / 8) << "the symbol is drawn, in blue";
    // Both positions are mapped into the view, since y values relative to different parents could
    // not be compared.
    EXPECT_LT(symbol->mapTo(&view, QPoint()).y(), view.findChild<QPushButton*>()->mapTo(&view, QPoint()).y());
}

// The alert is about a running application: when the detector finds it has
// exited, or another one has taken its place, the window goes as if
// dismissed.
TEST(MeetingDetectionAlert, TheWindowGoesWhenTheApplicationExits)
{
    SystemAudioCaptureService system([] { return std::optional<QByteArray>(); }, {});
    QList<RunningProcess> running;
    // The process list is captured by reference, so assigning to running changes what the next
    // check sees. Monitoring is never started here: each poll is an explicit call, which keeps the
    // cases deterministic.
    MeetingSoftwareDetector detector([&] { return running; }, [] { return QSet<qint64>(); }, 3600 * 1000);
    MeetingDetectionWindowManager manager(system, &detector);
    const auto process = [](qint64 pid, const char* name) {
        RunningProcess p;
        p.pid = pid;
        p.comm = QString::fromLatin1(name);
        p.executableName = p.comm;
        p.argv0Name = p.comm;
        return p;
    };
    struct Case
    {
        const char* name;
        QList<RunningProcess> after; // what runs at the next poll
        bool closes;
    };
    const std::vector<Case> cases{
        {"still running", {process(100, "zoom")}, false},
        {"exited", {}, true},
        {"another took its place", {process(200, "teams-for-linux")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        running = {process(100, "zoom")};
        detector.checkForMeetingSoftware();
        ASSERT_TRUE(detector.detectedMeeting());
        int dismissals = 0;
        int starts = 0;
        manager.show(*detector.detectedMeeting(), [&](bool) { ++starts; }, [&] { ++dismissals; });
        ASSERT_TRUE(manager.alertWindow());
        running = c.after;
        detector.checkForMeetingSoftware();
        // A closing window reports exactly one dismissal, and a surviving one reports none. In
        // neither case may a start be reported.
        EXPECT_EQ(dismissals, c.closes ? 1 : 0);
        EXPECT_EQ(starts, 0);
        EXPECT_EQ(manager.alertWindow() == nullptr, c.closes);
        // Leave no meeting behind for the next case.
        running = {};
        detector.checkForMeetingSoftware();
        EXPECT_FALSE(manager.alertWindow());
    }
}

TEST(MeetingDetectionAlert, TheWarningShowsOnlyWithoutBlackHole)
{
    const struct
    {
        bool present;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        SystemAudioCaptureService system(
            [present = c.present] {
                return present ? std::optional<QByteArray>(QByteArrayLiteral("BlackHole.monitor")) : std::nullopt;
            },
            {});
        // The lookup may finish later than the constructor, so the view is built once the service
        // agrees with the case.
        ASSERT_TRUE(QTest::qWaitFor([&] { return system.isBlackHoleAvailable() == c.present; }, 5000));
        MeetingDetectionAlertView view(kZoom, system, [](bool) {}, [] {});
        view.show();
        // A missing device alone does not bring up the warning. It appears when system audio is
        // also asked for, hence the check before and after the switch.
        EXPECT_FALSE(view.warningRow()->isVisible());
        view.systemAudioSwitch()->setChecked(true);
        EXPECT_EQ(view.warningRow()->isVisible(), !c.present) << c.present;
    }
}

} // namespace
