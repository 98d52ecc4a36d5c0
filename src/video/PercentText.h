#pragma once

#include <QString>

namespace tarno::video {

// The whole percent of a fraction, truncated: 0.29 shows 29 (0.29 × 100 is
// 28.999…), 0.999 shows 99.
long long wholePercent(double fraction);
// "45%".
QString percentText(double fraction);

} // namespace tarno::video
