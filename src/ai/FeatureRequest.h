#pragma once

#include "ai/AIServiceAdapter.h"
#include "ai/AIServiceProfile.h"
#include "platform/Result.h"

#include <QObject>
#include <QString>

#include <functional>

namespace tarno::ai {

class AIHttpClient;

// What one feature service (diary, expenses, intel) asks a model: a system
// prompt and one user message.
struct FeaturePrompt
{
    QString system;
    QString user;
    double temperature = 0.3;
    double topP = 0.9;
};

// The request of a feature service for a profile, in the plain forms
// {model, messages, temperature, top_p} or Ollama's {model, prompt, system,
// stream, options}. A configured profile is formed by AIServiceAdapter
// (AIAddressing::endpointText); an endpoint alone (endpointOnly) takes the
// form its text asks for at resolveAIEndpointURL(), with a bearer key when
// one is set and nothing else.
Result<AIPreparedRequest> prepareFeatureRequest(const AIServiceProfile& profile, const QString& model,
                                                const FeaturePrompt& prompt);

// One POST of a prepared feature request and the model's answer text out of
// the reply, trimmed, with the log lines of the service named logType:
// sendLog before sending, the status, and each failure. Statuses other than
// 200 give the request-failed error (the body, or "未知错误" when it is not
// UTF-8), a body that is no JSON the JSON reader's error, transport failures
// the client's error, every other unreadable reply the invalid-response
// error. No retry but AIHttpClient::send()'s, for a parameter the model
// refuses.
void sendFeatureRequest(AIHttpClient& http, const AIPreparedRequest& request, double timeoutSeconds,
                        const QString& logType, const QString& sendLog, QObject* context,
                        std::function<void(Result<QString>)> done);

// The answer without a Markdown fence: a leading "```json" or "```" and a
// trailing "```" removed (exact, case-sensitive), then trimmed.
QString stripCodeFence(const QString& answer);

} // namespace tarno::ai
