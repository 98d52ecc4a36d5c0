#pragma once

#include <chrono>

namespace tarno::platform {

// The program's delays (start-up pauses, debounces, hide delays) pass through
// here, so a test can run them faster. The factor comes from the environment
// variable TARNO_TIME_SCALE (e.g. 0.1), read once; 1 otherwise.
class TimeScale final
{
public:
    static double factor();
    static void setFactor(double factor);
    // A delay of `ms` real milliseconds under the current factor.
    static int scaled(int ms);
    static std::chrono::milliseconds scaled(std::chrono::milliseconds ms);
};

} // namespace tarno::platform
