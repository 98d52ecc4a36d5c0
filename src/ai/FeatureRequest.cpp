#include "ai/FeatureRequest.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/ModelParameterRules.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tarno::ai {

Result<AIPreparedRequest> prepareFeatureRequest(const AIServiceProfile& profile, const QString& model,
                                                const FeaturePrompt& prompt)
{
    const QJsonArray messages{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), prompt.system}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt.user}}};

    if (!profile.endpointOnly) {
        AIRequest request;
        request.addressing = AIAddressing::endpointText;
        request.messages = messages;
        request.model = model;
        request.temperature = prompt.temperature;
        request.topP = prompt.topP;
        return AIServiceAdapter().prepare(profile, request);
    }

    const QString endpoint = profile.effectiveEndpoint();
    const bool openAI = isOpenAICompatibleEndpoint(endpoint);
    auto url = resolveAIEndpointURL(endpoint);
    if (!url)
        return url.error();

    AIPreparedRequest out;
    out.url = url.value();
    out.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    if (!profile.apiKey.isEmpty())
        out.headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + profile.apiKey.toUtf8()});
    if (openAI) {
        out.form = AIRequestForm::openAIChat;
        out.body = QJsonObject{{QStringLiteral("model"), model},
                               {QStringLiteral("messages"), messages},
                               {QStringLiteral("temperature"), prompt.temperature},
                               {QStringLiteral("top_p"), prompt.topP}};
        out.replyPaths = ReplyPath::choicesText;
    } else {
        out.form = AIRequestForm::ollamaGenerate;
        out.body = QJsonObject{{QStringLiteral("model"), model},
                               {QStringLiteral("prompt"), prompt.user},
                               {QStringLiteral("system"), prompt.system},
                               {QStringLiteral("stream"), false},
                               {QStringLiteral("options"),
                                QJsonObject{{QStringLiteral("temperature"), prompt.temperature},
                                            {QStringLiteral("top_p"), prompt.topP}}}};
        out.replyPaths = ReplyPath::response;
    }
    ModelParameterRules::conform(out, profile, model);
    return out;
}

namespace {

QString readFailureLog(AIRequestForm form)
{
    switch (form) {
    case AIRequestForm::openAIChat:
        return QStringLiteral("OpenAI 格式响应解析失败");
    case AIRequestForm::ollamaGenerate:
        return QStringLiteral("Ollama 格式响应解析失败");
    case AIRequestForm::claudeMessages:
        return QStringLiteral("Claude 格式响应解析失败");
    case AIRequestForm::geminiNative:
        return QStringLiteral("Gemini 格式响应解析失败");
    case AIRequestForm::dashScopeNative:
        return QStringLiteral("DashScope 格式响应解析失败");
    }
    return QStringLiteral("响应解析失败");
}

} // namespace

void sendFeatureRequest(AIHttpClient& http, const AIPreparedRequest& request, double timeoutSeconds,
                        const QString& logType, const QString& sendLog, QObject* context,
                        std::function<void(Result<QString>)> done)
{
    logLine(u"🤖", logType, sendLog);
    http.send(request, requestTimeout(timeoutSeconds), context,
              [request, logType, done = std::move(done)](HttpOutcome outcome) {
                  if (!outcome.httpReply) {
                      done(outcome.transportError());
                      return;
                  }
                  logLine(u"🤖", logType, QStringLiteral("收到响应，状态码: ") + QString::number(outcome.status));
                  if (outcome.status != 200) {
                      const QString text = outcome.bodyText().value_or(QStringLiteral("未知错误"));
                      logLine(u"❌", logType,
                              QStringLiteral("请求失败（状态码: ") + QString::number(outcome.status) +
                                  QStringLiteral("）：") + logExcerpt(text));
                      done(requestFailedError(outcome.status, outcome.body));
                      return;
                  }
                  QJsonParseError parseError{};
                  const QJsonDocument doc = QJsonDocument::fromJson(outcome.body, &parseError);
                  if (parseError.error != QJsonParseError::NoError) {
                      done(jsonReadError(parseError, outcome.body));
                      return;
                  }
                  if (!doc.isObject()) {
                      logLine(u"❌", logType, QStringLiteral("无法解析响应 JSON"));
                      done(invalidResponseError());
                      return;
                  }
                  const ReplyReading reading = AIServiceAdapter::readReply(doc.object(), request.replyPaths);
                  if (!reading.reply) {
                      logLine(u"❌", logType, readFailureLog(request.form));
                      done(invalidResponseError());
                      return;
                  }
                  const QString trimmed = reading.reply->content.trimmed();
                  logLine(u"📝", logType, QStringLiteral("AI 原始响应: ") + logExcerpt(trimmed));
                  done(trimmed);
              });
}

QString stripCodeFence(const QString& answer)
{
    QString text = answer;
    if (text.startsWith(QStringLiteral("```json")))
        text = text.mid(7);
    else if (text.startsWith(QStringLiteral("```")))
        text = text.mid(3);
    if (text.endsWith(QStringLiteral("```")))
        text.chop(3);
    return text.trimmed();
}

} // namespace tarno::ai
