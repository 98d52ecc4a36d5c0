#pragma once

#include "ai/AIScenario.h"
#include "platform/Result.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::ai {

// The profile, model and time-out chosen for one scenario; found by its
// scenario, so it has no identity of its own.
struct AIScenarioBinding
{
    AIScenario scenario = AIScenario::voiceInputOptimization;
    std::optional<QUuid> profileId;
    // An empty string is a value: the empty model.
    std::optional<QString> modelOverride;
    // Seconds.
    std::optional<double> timeoutOverride;

    // "scenario" always, each optional only when present.
    QJsonObject toJson() const;
    // "scenario" must name one of the scenarios; a present optional of the
    // wrong type fails the record, null reads as absent.
    static Result<AIScenarioBinding> fromJson(const QJsonValue& value);

    friend bool operator==(const AIScenarioBinding&, const AIScenarioBinding&) = default;
};

} // namespace tarno::ai
