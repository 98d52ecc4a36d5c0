#pragma once

#include "meeting/DiarizationServiceManager.h"

#include <chrono>

namespace tarno::test {

// The speaker service manager's waits at `share` of their real length, for
// tests whose fake service starts, answers and stops at once.
inline meeting::DiarizationServiceManager::Waits shortDiarizationWaits(double share)
{
    const meeting::DiarizationServiceManager::Waits real;
    const auto part = [share](std::chrono::milliseconds wait) {
        return std::chrono::milliseconds(static_cast<long long>(double(wait.count()) * share));
    };
    return {part(real.earlyExit), part(real.retry), part(real.monitor), part(real.stopGrace)};
}

} // namespace tarno::test
