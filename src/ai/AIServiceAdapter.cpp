#include "ai/AIServiceAdapter.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace tarno::ai {
namespace {

// Endpoints that already name a request path are used as they are.
bool namesRequestPath(const QString& lower)
{
    return namesCompletionPath(lower) || containsAny(lower, {u"/models/", u"/messages"});
}

QString effectiveModel(const AIServiceProfile& profile, const std::optional<QString>& model)
{
    return model.value_or(profile.defaultModel);
}

std::optional<QString> textOf(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    return v.toString().trimmed();
}

std::optional<QString> openAIContent(const QJsonObject& o)
{
    const auto message = firstChoiceMessage(o);
    if (!message)
        return std::nullopt;
    return textOf(message->value(QStringLiteral("content")));
}

// A text content, or a list of part objects whose "text" values are joined.
std::optional<QString> textOrJoinedParts(const QJsonValue& content)
{
    if (content.isString())
        return content.toString().trimmed();
    const auto joined = joinedTextParts(content);
    if (!joined)
        return std::nullopt;
    return joined->trimmed();
}

// The sampling settings that were given, under the names of one body form.
void insertSampling(QJsonObject& target, std::optional<double> temperature, std::optional<double> topP,
                    std::optional<int> tokenLimit, const QString& topPKey = QStringLiteral("top_p"),
                    const QString& tokenKey = QStringLiteral("max_tokens"))
{
    if (temperature)
        target.insert(QStringLiteral("temperature"), *temperature);
    if (topP)
        target.insert(topPKey, *topP);
    if (tokenLimit)
        target.insert(tokenKey, *tokenLimit);
}

void mergeInto(QJsonObject& target, const std::optional<QJsonObject>& extra)
{
    if (!extra)
        return;
    for (auto it = extra->begin(); it != extra->end(); ++it)
        target.insert(it.key(), it.value());
}

// Ollama's generate body sends the last user message alone.
QString lastUserText(const QJsonArray& messages)
{
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject m = messages.at(i).toObject();
        if (m.value(QStringLiteral("role")).toString() == u"user") {
            const QJsonValue content = m.value(QStringLiteral("content"));
            return content.isString() ? content.toString() : QString();
        }
    }
    return QString();
}

QJsonArray geminiContents(const QJsonArray& messages)
{
    QJsonArray contents;
    for (const QJsonValue& value : messages) {
        const QJsonObject m = value.toObject();
        const QJsonValue role = m.value(QStringLiteral("role"));
        if (!role.isString())
            continue;
        QJsonArray parts;
        const QJsonValue content = m.value(QStringLiteral("content"));
        if (content.isString()) {
            parts.append(QJsonObject{{QStringLiteral("text"), content.toString()}});
        } else if (content.isArray()) {
            for (const QJsonValue& element : content.toArray()) {
                const QJsonObject part = element.toObject();
                const QJsonValue text = part.value(QStringLiteral("text"));
                const QJsonValue image = part.value(QStringLiteral("image_url"));
                if (text.isString()) {
                    parts.append(QJsonObject{{QStringLiteral("text"), text.toString()}});
                } else if (image.isObject() && image.toObject().value(QStringLiteral("url")).isString()) {
                    const QString url = image.toObject().value(QStringLiteral("url")).toString();
                    const qsizetype comma = url.indexOf(u',');
                    const bool dataURL = url.startsWith(u"data:") && comma >= 0;
                    const QString payload = dataURL ? url.mid(comma + 1) : url;
                    // "data:image/jpeg;base64,…" names its type; PNG otherwise.
                    QString mime = dataURL ? url.mid(5, comma - 5).section(u';', 0, 0) : QString();
                    if (!mime.startsWith(u"image/"))
                        mime = QStringLiteral("image/png");
                    parts.append(
                        QJsonObject{{QStringLiteral("inline_data"),
                                     QJsonObject{{QStringLiteral("mime_type"), mime},
                                                 {QStringLiteral("data"), payload}}}});
                }
            }
        }
        contents.append(
            QJsonObject{{QStringLiteral("role"),
                         role.toString() == u"user" ? QStringLiteral("user") : QStringLiteral("model")},
                        {QStringLiteral("parts"), parts}});
    }
    return contents;
}

} // namespace

AIServiceAdapter::Form AIServiceAdapter::formOf(const AIServiceProfile& profile)
{
    const QString endpoint = profile.effectiveEndpoint();
    const QString lower = endpoint.toLower();
    switch (profile.protocolType) {
    case AIProtocolType::claude:
        return Form::claudeMessages;
    case AIProtocolType::gemini:
        return endpoint.contains(u"/v1beta") ? Form::geminiNative : Form::openAIChat;
    case AIProtocolType::dashScope:
        // The URL rule sends every endpoint without a request path of its own
        // to the compatible-mode chat path, which takes the OpenAI form.
        return lower.contains(u"compatible-mode") || lower.contains(u"/chat/completions") ||
                       !namesRequestPath(trimmedEndpoint(endpoint).toLower())
                   ? Form::openAIChat
                   : Form::dashScopeNative;
    case AIProtocolType::ollama:
        // Requests go to Ollama's chat-completions path, which takes the
        // OpenAI form; an endpoint that names the generate path keeps it.
        return lower.contains(u"/api/generate") ? Form::ollamaGenerate : Form::openAIChat;
    case AIProtocolType::openAI:
    case AIProtocolType::azureOpenAI:
    case AIProtocolType::vashIM:
    case AIProtocolType::custom:
        return Form::openAIChat;
    }
    return Form::openAIChat;
}

Result<QUrl> AIServiceAdapter::buildEndpointURL(const AIServiceProfile& profile,
                                                std::optional<bool> useChatCompletions,
                                                const std::optional<QString>& model) const
{
    const QString trimmed = trimmedEndpoint(profile.effectiveEndpoint());
    const QString lower = trimmed.toLower();
    if (namesRequestPath(lower))
        return parseRequestURL(trimmed);

    QString path;
    switch (profile.protocolType) {
    case AIProtocolType::claude:
        path = QStringLiteral("/v1/messages");
        break;
    case AIProtocolType::dashScope:
        path = trimmed.contains(u"/compatible-mode/v1")
                   ? QStringLiteral("/chat/completions")
                   : QStringLiteral("/compatible-mode/v1/chat/completions");
        break;
    case AIProtocolType::gemini:
        path = trimmed.contains(u"/v1beta") ? QStringLiteral("/models/") + effectiveModel(profile, model) +
                                                  QStringLiteral(":generateContent")
                                            : QStringLiteral("/v1/chat/completions");
        break;
    case AIProtocolType::ollama:
    case AIProtocolType::custom:
        path = useChatCompletions.value_or(false) ? QStringLiteral("/v1/chat/completions")
                                                  : QStringLiteral("/api/generate");
        break;
    case AIProtocolType::openAI:
    case AIProtocolType::azureOpenAI:
    case AIProtocolType::vashIM:
        path = QStringLiteral("/v1/chat/completions");
        break;
    }
    // The version segment stands once.
    if (lower.endsWith(u"/v1") && path.startsWith(u"/v1/"))
        path = path.mid(3);
    return parseRequestURL(trimmed + path);
}

QJsonObject AIServiceAdapter::buildRequestBody(const AIServiceProfile& profile, const QJsonArray& messages,
                                               const std::optional<QString>& model,
                                               const std::optional<QString>& systemPrompt,
                                               std::optional<double> temperature, std::optional<double> topP,
                                               int maxTokens, bool useProviderDefaults,
                                               const std::optional<QJsonObject>& extraParameters) const
{
    const QString modelName = effectiveModel(profile, model);
    std::optional<int> tokenLimit;
    if (!useProviderDefaults)
        tokenLimit = std::clamp(maxTokens, 1, 8192);
    else if (modelName.toLower().contains(u"qwen"))
        tokenLimit = 8192;
    else if (profile.protocolType == AIProtocolType::claude)
        tokenLimit = 1024;

    QJsonObject body{{QStringLiteral("model"), modelName}};
    switch (formOf(profile)) {
    case Form::openAIChat:
    case Form::claudeMessages: {
        QJsonArray list = messages;
        // Ollama's own system prompt travels as the first message here.
        if (profile.protocolType == AIProtocolType::ollama && systemPrompt)
            list.prepend(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                     {QStringLiteral("content"), *systemPrompt}});
        body.insert(QStringLiteral("messages"), list);
        insertSampling(body, temperature, topP, tokenLimit);
        mergeInto(body, extraParameters);
        break;
    }
    case Form::dashScopeNative: {
        body.insert(QStringLiteral("input"), QJsonObject{{QStringLiteral("messages"), messages}});
        QJsonObject parameters;
        insertSampling(parameters, temperature, topP, tokenLimit);
        mergeInto(parameters, extraParameters);
        if (!parameters.isEmpty())
            body.insert(QStringLiteral("parameters"), parameters);
        break;
    }
    case Form::ollamaGenerate: {
        body.insert(QStringLiteral("prompt"), lastUserText(messages));
        body.insert(QStringLiteral("stream"), false);
        if (systemPrompt)
            body.insert(QStringLiteral("system"), *systemPrompt);
        QJsonObject options;
        insertSampling(options, temperature, topP, tokenLimit, QStringLiteral("top_p"),
                       QStringLiteral("num_predict"));
        if (!options.isEmpty())
            body.insert(QStringLiteral("options"), options);
        mergeInto(body, extraParameters);
        break;
    }
    case Form::geminiNative: {
        // Gemini takes no model in the body (it is in the path) and reads its
        // sampling settings from "generationConfig" only.
        body.remove(QStringLiteral("model"));
        body.insert(QStringLiteral("contents"), geminiContents(messages));
        QJsonObject config;
        insertSampling(config, temperature, topP, tokenLimit, QStringLiteral("topP"),
                       QStringLiteral("maxOutputTokens"));
        if (!config.isEmpty())
            body.insert(QStringLiteral("generationConfig"), config);
        mergeInto(body, extraParameters);
        break;
    }
    }
    return body;
}

HttpHeaderList AIServiceAdapter::buildHeaders(const AIServiceProfile& profile) const
{
    HttpHeaderList headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    if (profile.protocolType == AIProtocolType::claude)
        headers.append({QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")});
    if (profile.apiKey.isEmpty())
        return headers;
    const QByteArray key = profile.apiKey.toUtf8();
    switch (profile.protocolType) {
    case AIProtocolType::claude:
        headers.append({QByteArrayLiteral("x-api-key"), key});
        break;
    case AIProtocolType::gemini:
        headers.append({QByteArrayLiteral("x-goog-api-key"), key});
        break;
    case AIProtocolType::azureOpenAI:
        // Azure takes its resource keys in "api-key"; a bearer token there
        // must be an Entra ID token.
        headers.append({QByteArrayLiteral("api-key"), key});
        break;
    default:
        headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key});
        break;
    }
    return headers;
}

Result<AIReply> AIServiceAdapter::parseResponse(const QByteArray& data, const AIServiceProfile& profile) const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return jsonReadError(error);
    if (!doc.isObject())
        return invalidResponseError();
    const QJsonObject o = doc.object();

    std::optional<QString> content;
    std::optional<QString> thinking;
    switch (formOf(profile)) {
    case Form::openAIChat:
        if (profile.protocolType == AIProtocolType::dashScope) {
            if (const auto message = firstChoiceMessage(o))
                content = textOrJoinedParts(message->value(QStringLiteral("content")));
        } else {
            content = openAIContent(o);
            // Custom endpoints and Ollama may answer in the generate form.
            if (!content && (profile.protocolType == AIProtocolType::custom ||
                             profile.protocolType == AIProtocolType::ollama))
                content = textOf(o.value(QStringLiteral("response")));
        }
        break;
    case Form::ollamaGenerate:
        content = textOf(o.value(QStringLiteral("response")));
        break;
    case Form::claudeMessages:
        if (const auto block = firstObject(o.value(QStringLiteral("content"))))
            content = textOf(block->value(QStringLiteral("text")));
        break;
    case Form::geminiNative:
        if (const auto candidate = firstObject(o.value(QStringLiteral("candidates")))) {
            const QJsonValue c = candidate->value(QStringLiteral("content"));
            if (c.isObject()) {
                if (const auto part = firstObject(c.toObject().value(QStringLiteral("parts"))))
                    content = textOf(part->value(QStringLiteral("text")));
            }
        }
        break;
    case Form::dashScopeNative: {
        const QJsonValue output = o.value(QStringLiteral("output"));
        if (!output.isObject())
            break;
        const QJsonObject out = output.toObject();
        content = textOf(out.value(QStringLiteral("text")));
        if (!content) {
            if (const auto message = firstChoiceMessage(out)) {
                content = textOrJoinedParts(message->value(QStringLiteral("content")));
                if (content)
                    thinking = textOf(message->value(QStringLiteral("thinking")));
            }
        }
        break;
    }
    }
    if (!content)
        return invalidResponseError();
    return AIReply{*content, thinking};
}

} // namespace tarno::ai
