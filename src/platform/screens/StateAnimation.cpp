#include "platform/screens/StateAnimation.h"

#include "platform/TimeScale.h"

#include <QEasingCurve>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarno {

namespace {
// A spring counts as settled once its swing is below this share of the way.
constexpr double kSettled = 0.002;
} // namespace

int Motion::settleMs() const
{
    if (kind == Kind::easeInOut)
        return int(std::lround(duration * 1000));
    // The first millisecond from which the swing's envelope stays within
    // kSettled of the target.
    const double omega = 2 * std::numbers::pi / response;
    const auto envelope = [&](double t) {
        if (damping >= 1.0)
            return std::exp(-omega * t) * (1 + omega * t);
        return std::exp(-damping * omega * t) / std::sqrt(1 - damping * damping);
    };
    int ms = 1;
    while (envelope(ms / 1000.0) > kSettled && ms < 10000)
        ++ms;
    return ms;
}

double Motion::at(double progress) const
{
    if (progress >= 1.0)
        return 1.0;
    if (progress <= 0.0)
        return 0.0;
    if (kind == Kind::easeInOut)
        return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(progress);
    const double omega = 2 * std::numbers::pi / response;
    const double decay = damping * omega;
    const double t = progress * settleMs() / 1000.0;
    if (damping >= 1.0)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double damped = omega * std::sqrt(1 - damping * damping);
    return 1 - std::exp(-decay * t) * (std::cos(damped * t) + decay / damped * std::sin(damped * t));
}

StateAnimation::StateAnimation(Motion motion, QObject* parent)
    : QObject(parent), m_motion(motion), m_animation(new QVariantAnimation(this))
{
    // The animation runs the progress; the motion shapes it into the amount.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_amount = m_from + (m_to - m_from) * m_motion.at(value.toReal());
        Q_EMIT amountChanged(m_amount);
    });
}

bool StateAnimation::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void StateAnimation::setOn(bool on)
{
    if (m_on == on)
        return;
    m_on = on;
    // From wherever the last change has got to, so a quick turn back is
    // smooth.
    m_animation->stop();
    m_from = m_amount;
    m_to = on ? 1.0 : 0.0;
    m_animation->setDuration(std::max(1, platform::TimeScale::scaled(m_motion.settleMs())));
    m_animation->start();
}

} // namespace tarno
