/*
 * Rounds fractions down to whole percents for display; infinities and NaN give 0.
 */
#include "video/PercentText.h"

#include <cmath>

namespace tarno::video {

long long wholePercent(double fraction)
{
    if (!std::isfinite(fraction))
        return 0;
    // 1e-6 offsets binary rounding error.
    return static_cast<long long>(std::floor(fraction * 100 + 1e-6));
}

QString percentText(double fraction)
{
    return QString::number(wholePercent(fraction)) + QLatin1Char('%');
}

} // namespace tarno::video
