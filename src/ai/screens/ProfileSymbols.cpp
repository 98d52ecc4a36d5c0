#include "ai/screens/ProfileSymbols.h"

namespace tarno::ai {

QString protocolGlyph(AIProtocolType type)
{
    switch (type) {
    case AIProtocolType::openAI:
        return QStringLiteral("◉");
    case AIProtocolType::azureOpenAI:
        return QStringLiteral("☁");
    case AIProtocolType::dashScope:
        return QStringLiteral("☀");
    case AIProtocolType::ollama:
        return QStringLiteral("▦");
    case AIProtocolType::claude:
        return QStringLiteral("✦");
    case AIProtocolType::vashIM:
        return QStringLiteral("◎");
    case AIProtocolType::gemini:
        return QStringLiteral("✪");
    case AIProtocolType::custom:
        return QStringLiteral("⚙");
    }
    return {};
}

} // namespace tarno::ai
