#include "platform/TimeScale.h"

#include <QtGlobal>

#include <atomic>
#include <cmath>

namespace tarno::platform {
namespace {

double initialFactor()
{
    bool ok = false;
    const double f = qEnvironmentVariable("TARNO_TIME_SCALE").toDouble(&ok);
    return ok && f > 0 && std::isfinite(f) ? f : 1.0;
}

std::atomic<double>& current()
{
    static std::atomic<double> f{initialFactor()};
    return f;
}

} // namespace

double TimeScale::factor() { return current().load(); }

void TimeScale::setFactor(double factor)
{
    if (factor > 0 && std::isfinite(factor))
        current().store(factor);
}

int TimeScale::scaled(int ms)
{
    return static_cast<int>(std::lround(ms * factor()));
}

std::chrono::milliseconds TimeScale::scaled(std::chrono::milliseconds ms)
{
    return std::chrono::milliseconds(scaled(static_cast<int>(ms.count())));
}

} // namespace tarno::platform
