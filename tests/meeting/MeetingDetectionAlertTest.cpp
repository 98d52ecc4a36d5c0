#include "meeting/SystemAudioCaptureService.h"
#include "meeting/screens/MeetingDetectionAlertView.h"

#include <QCheckBox>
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
    MeetingDetectionWindowManager manager(system);
    QList<bool> starts;
    int dismissals = 0;
    auto show = [&] {
        manager.show(kZoom, [&](bool s) { starts.append(s); }, [&] { ++dismissals; });
        EXPECT_TRUE(QTest::qWaitForWindowActive(manager.alertWindow()));
    };

    show();
    QWidget* window = manager.alertWindow();
    EXPECT_EQ(window->size(), QSize(400, 300));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("检测到会议"));
    auto* view = qobject_cast<MeetingDetectionAlertView*>(window);
    ASSERT_TRUE(view);
    view->systemAudioSwitch()->setChecked(true);
    view->grab().save(QStringLiteral("meeting-detection-alert.png"));
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(starts, QList<bool>{true});
    EXPECT_FALSE(manager.alertWindow() && manager.alertWindow()->isVisible());

    show();
    QTest::keyClick(manager.alertWindow(), Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(starts.size(), 1);

    show();
    manager.alertWindow()->close();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(starts.size(), 1);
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return system.isBlackHoleAvailable() == c.present; }, 5000));
        MeetingDetectionAlertView view(kZoom, system, [](bool) {}, [] {});
        view.show();
        EXPECT_FALSE(view.warningRow()->isVisible());
        view.systemAudioSwitch()->setChecked(true);
        EXPECT_EQ(view.warningRow()->isVisible(), !c.present) << c.present;
    }
}

} // namespace
