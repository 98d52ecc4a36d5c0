#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarno::ai {

// The usages of the program that can be bound to a provider profile.
enum class AIScenario
{
    voiceInputOptimization,
    meetingSummary,
    todoParsing,
    aiChat,
    textCorrection,
    errorDetection,
    videoAnalysis,
    diaryAnalysis,
    expenseParsing,
    intelGeneration,
};

// In the order the binding screen lists them.
inline constexpr std::array allScenarios{
    AIScenario::voiceInputOptimization,
    AIScenario::meetingSummary,
    AIScenario::todoParsing,
    AIScenario::aiChat,
    AIScenario::textCorrection,
    AIScenario::errorDetection,
    AIScenario::videoAnalysis,
    AIScenario::diaryAnalysis,
    AIScenario::expenseParsing,
    AIScenario::intelGeneration,
};

QStringView rawValue(AIScenario scenario);
// Exact and case-sensitive.
std::optional<AIScenario> scenarioFromRaw(QStringView raw);
QString displayName(AIScenario scenario);

} // namespace tarno::ai
