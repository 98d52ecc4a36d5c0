#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace tarno::ai {

// The provider interfaces a profile can speak; stored as their raw value.
enum class AIProtocolType
{
    openAI,
    azureOpenAI,
    dashScope,
    ollama,
    claude,
    vashIM,
    gemini,
    custom,
};

// In the order the editor's picker lists them.
inline constexpr std::array allProtocolTypes{
    AIProtocolType::openAI, AIProtocolType::azureOpenAI, AIProtocolType::dashScope, AIProtocolType::ollama,
    AIProtocolType::claude, AIProtocolType::vashIM,      AIProtocolType::gemini,    AIProtocolType::custom,
};

QStringView rawValue(AIProtocolType type);
// Exact and case-sensitive.
std::optional<AIProtocolType> protocolTypeFromRaw(QStringView raw);
QString displayName(AIProtocolType type);
// None for Azure OpenAI and custom endpoints.
std::optional<QString> defaultEndpoint(AIProtocolType type);
// The default endpoint, or empty.
QString defaultEndpointOrEmpty(AIProtocolType type);
// The first entry is a new profile's model; empty for custom endpoints.
QStringList recommendedModels(AIProtocolType type);
QString firstRecommendedModel(AIProtocolType type);
// A new profile's time-out in seconds.
double defaultTimeout(AIProtocolType type);

// The one endpoint every Vash.IM profile is sent to: the service's base URL
// followed by "/api/v2/text-generation".
QString vashIMEndpoint();
// "https://api.vash.im" unless set; the program sets it from its defaults so
// that the service can be pointed elsewhere (tests point it at 127.0.0.1).
QString vashIMBaseURL();
void setVashIMBaseURL(const QString& baseURL);
QString defaultVashIMBaseURL();

// The DashScope host that marks its compatible-mode endpoints.
QString dashScopeHost();

} // namespace tarno::ai
