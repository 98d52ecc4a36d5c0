#pragma once

#include "ai/AIServiceProfile.h"

#include <QString>

namespace tarno::ai {

// What a scenario resolves to: the profile to address, the model to ask for
// and the time-out in seconds.
struct ScenarioConfig
{
    AIServiceProfile profile;
    QString model;
    double timeout = 0;
};

} // namespace tarno::ai
