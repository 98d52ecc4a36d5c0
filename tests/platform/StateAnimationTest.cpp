// The eased looks of hovered rows and drop targets: the motions' curves,
// the animation under the time scale, and the lifted look's blend.
#include "platform/TimeScale.h"
#include "platform/screens/LiftEffect.h"
#include "platform/screens/StateAnimation.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tarno::LiftEffect;
using tarno::Motion;
using tarno::StateAnimation;

namespace {

double peak(const Motion& m)
{
    double most = 0;
    for (int i = 0; i <= 1000; ++i)
        most = std::max(most, m.at(i / 1000.0));
    return most;
}

TEST(Motion, CurvesStartAtRestEndAtTheTargetAndSpringsOvershootByTheirDamping)
{
    const struct
    {
        const char* name;
        Motion motion;
        int settleMs;
        // The highest point on the way, and how far it may differ.
        double peak;
    } cases[] = {
        // Row hovers: response 0.2 s, damping 0.8.
        {"spring 0.2/0.8", Motion::spring(0.2, 0.8), 268, 1.015},
        // The diary card: 0.3 s, 0.7.
        {"spring 0.3/0.7", Motion::spring(0.3, 0.7), 447, 1.046},
        {"critically damped", Motion::spring(0.3, 1.0), 405, 1.0},
        // The drop highlight: ease in and out over 0.2 s.
        {"ease 0.2", Motion::easeInOut(0.2), 200, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.motion.settleMs(), c.settleMs);
        EXPECT_EQ(c.motion.at(0), 0.0);
        EXPECT_EQ(c.motion.at(1), 1.0);
        EXPECT_NEAR(c.motion.at(0.999), 1.0, 0.01) << "settled by the end";
        EXPECT_NEAR(peak(c.motion), c.peak, 0.002);
    }
    EXPECT_DOUBLE_EQ(Motion::easeInOut(0.2).at(0.5), 0.5);
    EXPECT_LT(Motion::easeInOut(0.2).at(0.1), 0.1) << "eases in";
}

// Reads the amount while the event loop runs until it stops moving.
std::vector<double> run(StateAnimation& a)
{
    std::vector<double> seen;
    QElapsedTimer bound;
    bound.start();
    while (a.isRunning() && bound.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (seen.empty() || seen.back() != a.amount())
            seen.push_back(a.amount());
    }
    return seen;
}

TEST(StateAnimation, FollowsTheStateUnderTheTimeScaleAndTurnsBackFromWhereItIs)
{
    const double scale = tarno::platform::TimeScale::factor();
    tarno::platform::TimeScale::setFactor(1.0);
    QObject owner;
    StateAnimation a(Motion::easeInOut(0.2), &owner);
    EXPECT_EQ(a.amount(), 0.0);
    a.setOn(true);
    EXPECT_TRUE(a.isOn());
    EXPECT_EQ(a.amount(), 0.0) << "nothing jumps";
    std::vector<double> up = run(a);
    ASSERT_FALSE(up.empty());
    EXPECT_EQ(up.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
    EXPECT_TRUE(std::any_of(up.begin(), up.end(), [](double v) { return v > 0 && v < 1; }));

    // Half way down, the state turns again: it goes back up from there.
    a.setOn(false);
    QElapsedTimer bound;
    bound.start();
    while (a.amount() > 0.7 && bound.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double turned = a.amount();
    ASSERT_GT(turned, 0.0);
    a.setOn(true);
    EXPECT_EQ(a.amount(), turned);
    up = run(a);
    EXPECT_EQ(a.amount(), 1.0);
    EXPECT_GE(*std::min_element(up.begin(), up.end()), turned);

    tarno::platform::TimeScale::setFactor(scale);
    a.setOn(false);
    run(a);
    EXPECT_EQ(a.amount(), 0.0);
}

TEST(LiftEffect, LooksBlendFromRestToLifted)
{
    const LiftEffect::Look rest{1.0, QColor::fromRgbF(0, 0, 0, 0.05f), 8, 4};
    const LiftEffect::Look lifted{1.02, QColor::fromRgbF(0, 0, 0, 0.05f), 12, 6};
    const struct
    {
        double amount;
        double scale;
        double radius;
        double down;
    } cases[] = {{0, 1.0, 8, 4}, {0.5, 1.01, 10, 5}, {1, 1.02, 12, 6}, {1.05, 1.021, 12.2, 6.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        const LiftEffect::Look look = LiftEffect::lookAt(rest, lifted, c.amount);
        EXPECT_NEAR(look.scale, c.scale, 1e-9);
        EXPECT_NEAR(look.radius, c.radius, 1e-9);
        EXPECT_NEAR(look.down, c.down, 1e-9);
        EXPECT_NEAR(look.shadow.alphaF(), 0.05, 0.001);
    }
    // A shadow that only appears keeps its hue while it fades in.
    const LiftEffect::Look none{1.0, QColor(0, 0, 0, 0), 4, 2};
    const LiftEffect::Look faint{1.01, QColor::fromRgbF(1, 0, 0, 0.1f), 4, 2};
    const QColor half = LiftEffect::lookAt(none, faint, 0.5).shadow;
    EXPECT_EQ(half.red(), 255);
    EXPECT_NEAR(half.alphaF(), 0.05, 0.002);
}

} // namespace
