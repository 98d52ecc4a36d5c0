#pragma once

#include "ai/AIServiceProfile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace tarno::ai {

using HttpHeaderList = QList<std::pair<QByteArray, QByteArray>>;

// A provider's answer: the text and, where the provider gives it, its
// reasoning.
struct AIReply
{
    QString content;
    std::optional<QString> thinking;
};

// Builds one chat request for a profile's provider kind (URL, headers, JSON
// body) and reads the reply. It keeps no state and sends nothing.
class AIServiceAdapter final
{
public:
    // useChatCompletions matters for Ollama and custom profiles only; the
    // model defaults to the profile's.
    Result<QUrl> buildEndpointURL(const AIServiceProfile& profile, std::optional<bool> useChatCompletions,
                                  const std::optional<QString>& model = std::nullopt) const;
    // Temperature and top-p are sent only when given; the token limit follows
    // maxTokens (1 to 8192) or, with useProviderDefaults, the provider's own.
    QJsonObject buildRequestBody(const AIServiceProfile& profile, const QJsonArray& messages,
                                 const std::optional<QString>& model,
                                 const std::optional<QString>& systemPrompt,
                                 std::optional<double> temperature, std::optional<double> topP, int maxTokens,
                                 bool useProviderDefaults,
                                 const std::optional<QJsonObject>& extraParameters = std::nullopt) const;
    HttpHeaderList buildHeaders(const AIServiceProfile& profile) const;
    // Fails with the JSON reader's error for bytes that are no JSON, with the
    // invalid-response error when the provider's path is missing.
    Result<AIReply> parseResponse(const QByteArray& data, const AIServiceProfile& profile) const;

    // How the body and reply are shaped for a profile.
    enum class Form
    {
        openAIChat,      // "messages" → "choices"
        dashScopeNative, // "input"/"parameters" → "output"
        ollamaGenerate,  // "prompt" → "response"
        claudeMessages,  // "messages" → "content"
        geminiNative,    // "contents" → "candidates"
    };
    static Form formOf(const AIServiceProfile& profile);
};

} // namespace tarno::ai
