#include "ai/AIProtocolType.h"

#include "platform/RawValues.h"

#include <QReadWriteLock>

namespace tarno::ai {
namespace {

constexpr auto kAIProtocolTypeRawValues = rawValueTable<AIProtocolType>({
    {AIProtocolType::openAI, u"openai"},
    {AIProtocolType::azureOpenAI, u"azure_openai"},
    {AIProtocolType::dashScope, u"dashscope"},
    {AIProtocolType::ollama, u"ollama"},
    {AIProtocolType::claude, u"claude"},
    {AIProtocolType::vashIM, u"vash_im"},
    {AIProtocolType::gemini, u"gemini"},
    {AIProtocolType::custom, u"custom"},
});
static_assert(valuesIn(kAIProtocolTypeRawValues) == allProtocolTypes);

const QString kVashIMPath = QStringLiteral("/api/v2/text-generation");

QReadWriteLock& vashIMLock()
{
    static QReadWriteLock lock;
    return lock;
}

QString& vashIMBase()
{
    static QString base = defaultVashIMBaseURL();
    return base;
}

} // namespace

QStringView rawValue(AIProtocolType type)
{
    return rawValueIn(kAIProtocolTypeRawValues, type);
}

std::optional<AIProtocolType> protocolTypeFromRaw(QStringView raw)
{
    return fromRawIn(kAIProtocolTypeRawValues, raw);
}

QString displayName(AIProtocolType type)
{
    switch (type) {
    case AIProtocolType::openAI:
        return QStringLiteral("OpenAI");
    case AIProtocolType::azureOpenAI:
        return QStringLiteral("Azure OpenAI");
    case AIProtocolType::dashScope:
        return QStringLiteral("阿里云 DashScope");
    case AIProtocolType::ollama:
        return QStringLiteral("Ollama (本地)");
    case AIProtocolType::claude:
        return QStringLiteral("Claude (Anthropic)");
    case AIProtocolType::vashIM:
        return QStringLiteral("Vash.IM");
    case AIProtocolType::gemini:
        return QStringLiteral("Google Gemini");
    case AIProtocolType::custom:
        return QStringLiteral("自定义");
    }
    return {};
}

std::optional<QString> defaultEndpoint(AIProtocolType type)
{
    switch (type) {
    case AIProtocolType::openAI:
        return QStringLiteral("https://api.openai.com/v1");
    case AIProtocolType::dashScope:
        return QStringLiteral("https://") + dashScopeHost() + QStringLiteral("/compatible-mode/v1");
    case AIProtocolType::ollama:
        return QStringLiteral("http://127.0.0.1:11434");
    case AIProtocolType::claude:
        return QStringLiteral("https://api.anthropic.com/v1");
    case AIProtocolType::vashIM:
        return vashIMEndpoint();
    case AIProtocolType::gemini:
        return QStringLiteral("https://generativelanguage.googleapis.com/v1beta");
    case AIProtocolType::azureOpenAI:
    case AIProtocolType::custom:
        return std::nullopt;
    }
    return std::nullopt;
}

QString defaultEndpointOrEmpty(AIProtocolType type)
{
    return defaultEndpoint(type).value_or(QString());
}

QStringList recommendedModels(AIProtocolType type)
{
    // Models the providers serve today, the everyday one first; retired
    // models are left out, since a new profile would only be refused with
    // them. A stored profile keeps whatever model it was saved with.
    switch (type) {
    case AIProtocolType::openAI:
        return {QStringLiteral("gpt-5.4-mini"), QStringLiteral("gpt-5.5"), QStringLiteral("gpt-5.4"),
                QStringLiteral("gpt-4.1-mini"), QStringLiteral("gpt-4o-mini")};
    case AIProtocolType::azureOpenAI:
        return {QStringLiteral("gpt-5.4-mini"), QStringLiteral("gpt-5.5"), QStringLiteral("gpt-4.1-mini")};
    case AIProtocolType::vashIM:
        return {QStringLiteral("gpt-4o-mini"), QStringLiteral("gpt-4o"), QStringLiteral("gpt-3.5-turbo")};
    case AIProtocolType::dashScope:
        return {QStringLiteral("qwen-plus"), QStringLiteral("qwen-flash"), QStringLiteral("qwen3.7-max"),
                QStringLiteral("qwen-max")};
    case AIProtocolType::ollama:
        return {QStringLiteral("gemma2:2b"), QStringLiteral("deepseek-r1:1.5b"), QStringLiteral("qwen2.5:7b"),
                QStringLiteral("llama3.2:3b")};
    case AIProtocolType::claude:
        return {QStringLiteral("claude-sonnet-5"), QStringLiteral("claude-opus-5"),
                QStringLiteral("claude-haiku-4-5")};
    case AIProtocolType::gemini:
        return {QStringLiteral("gemini-3.5-flash"), QStringLiteral("gemini-3.1-pro-preview"),
                QStringLiteral("gemini-3.8-flash"), QStringLiteral("gemini-3.5-flash-lite")};
    case AIProtocolType::custom:
        return {};
    }
    return {};
}

QString firstRecommendedModel(AIProtocolType type)
{
    const QStringList models = recommendedModels(type);
    return models.isEmpty() ? QString() : models.first();
}

double defaultTimeout(AIProtocolType type)
{
    return type == AIProtocolType::ollama ? 5.0 : 30.0;
}

QString defaultVashIMBaseURL()
{
    return QStringLiteral("https://api.vash.im");
}

QString vashIMBaseURL()
{
    QReadLocker lock(&vashIMLock());
    return vashIMBase();
}

void setVashIMBaseURL(const QString& baseURL)
{
    QString base = baseURL.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    QWriteLocker lock(&vashIMLock());
    vashIMBase() = base.isEmpty() ? defaultVashIMBaseURL() : base;
}

QString vashIMEndpoint()
{
    return vashIMBaseURL() + kVashIMPath;
}

QString dashScopeHost()
{
    return QStringLiteral("dashscope.aliyuncs.com");
}

} // namespace tarno::ai
