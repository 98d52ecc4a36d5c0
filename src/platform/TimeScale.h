#pragma once

#include <chrono>

namespace tarno::platform {

// The program's own delays (start-up pauses, debounces, hide delays,
// animations) pass through here, so a test can run them faster. A time-out
// that guards against a server, a process or a device never does: it stays
// real time, and whoever needs it shorter sets it where it is kept. The
// factor comes from the environment variable TARNO_TIME_SCALE (e.g. 0.1),
// read once; 1 otherwise.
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
