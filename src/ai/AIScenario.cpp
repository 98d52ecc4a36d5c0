/*
 * Gives each scenario its stored text and its Chinese display name, and finds a scenario from
 * stored text. Both directions of the stored text use one constant table, so they cannot disagree.
 * The raw values are what saved bindings hold, so changing one makes records written earlier fail
 * to decode.
 */
#include "ai/AIScenario.h"

#include "platform/RawValues.h"

namespace tarno::ai {
namespace {

constexpr auto kAIScenarioRawValues = rawValueTable<AIScenario>({
    {AIScenario::voiceInputOptimization, u"voice_input_optimization"},
    {AIScenario::meetingSummary, u"meeting_summary"},
    {AIScenario::todoParsing, u"todo_parsing"},
    {AIScenario::aiChat, u"ai_chat"},
    {AIScenario::textCorrection, u"text_correction"},
    {AIScenario::errorDetection, u"error_detection"},
    {AIScenario::videoAnalysis, u"video_analysis"},
    {AIScenario::diaryAnalysis, u"diary_analysis"},
    {AIScenario::expenseParsing, u"expense_parsing"},
    {AIScenario::intelGeneration, u"intel_generation"},
});
// Stops the build when the table and allScenarios differ in members or order, as when a scenario
// is listed there without a raw value here.
static_assert(valuesIn(kAIScenarioRawValues) == allScenarios);

} // namespace

QStringView rawValue(AIScenario scenario)
{
    return rawValueIn(kAIScenarioRawValues, scenario);
}

std::optional<AIScenario> scenarioFromRaw(QStringView raw)
{
    return fromRawIn(kAIScenarioRawValues, raw);
}

QString displayName(AIScenario scenario)
{
    switch (scenario) {
    case AIScenario::voiceInputOptimization:
        return QStringLiteral("语音输入优化");
    case AIScenario::meetingSummary:
        return QStringLiteral("会议摘要");
    case AIScenario::todoParsing:
        return QStringLiteral("Todo 解析");
    case AIScenario::aiChat:
        return QStringLiteral("AI 聊天");
    case AIScenario::textCorrection:
        return QStringLiteral("文本纠错");
    case AIScenario::errorDetection:
        return QStringLiteral("错误检测");
    case AIScenario::videoAnalysis:
        return QStringLiteral("视频分析");
    case AIScenario::diaryAnalysis:
        return QStringLiteral("日记分析");
    case AIScenario::expenseParsing:
        return QStringLiteral("记账解析");
    case AIScenario::intelGeneration:
        return QStringLiteral("情报生成");
    }
    // Reached only by a number cast to the enum that names no scenario, which gets an empty name.
    return {};
}

} // namespace tarno::ai
