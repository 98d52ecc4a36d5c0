#include "ai/AIScenario.h"

namespace tarno::ai {

QStringView rawValue(AIScenario scenario)
{
    switch (scenario) {
    case AIScenario::voiceInputOptimization:
        return u"voice_input_optimization";
    case AIScenario::meetingSummary:
        return u"meeting_summary";
    case AIScenario::todoParsing:
        return u"todo_parsing";
    case AIScenario::aiChat:
        return u"ai_chat";
    case AIScenario::textCorrection:
        return u"text_correction";
    case AIScenario::errorDetection:
        return u"error_detection";
    case AIScenario::videoAnalysis:
        return u"video_analysis";
    case AIScenario::diaryAnalysis:
        return u"diary_analysis";
    case AIScenario::expenseParsing:
        return u"expense_parsing";
    case AIScenario::intelGeneration:
        return u"intel_generation";
    }
    return {};
}

std::optional<AIScenario> scenarioFromRaw(QStringView raw)
{
    for (const AIScenario scenario : allScenarios) {
        if (rawValue(scenario) == raw)
            return scenario;
    }
    return std::nullopt;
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
    return {};
}

} // namespace tarno::ai
