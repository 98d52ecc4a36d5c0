/*
 * Turns a profile and a chat request into the URL, headers and JSON body a provider takes, and
 * reads the text of its reply. prepare drives the sending side: it stops when a needed key cannot
 * be had, then settles URL and body form together, from the endpoint's text or from the profile's
 * kind. It also records in replyPaths where the answer may stand, which parseResponse hands on to
 * readReply. URL rule and form rule must agree, or a body reaches a path that expects another one.
 */
#include "ai/AIServiceAdapter.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/ModelParameterRules.h"
#include "ai/ProviderMessages.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace tarno::ai {
namespace {

// Endpoints that already name a request path are used as they are.
bool namesRequestPath(const QString& lower)
{
    // Takes text already in lower case; the fragments are written that way.
    return namesCompletionPath(lower) || containsAny(lower, {u"/models/", u"/messages"});
}

QString effectiveModel(const AIServiceProfile& profile, const std::optional<QString>& model)
{
    // An override that is present but empty still wins over the default model.
    return model.value_or(profile.defaultModel);
}

std::optional<QString> textOf(const QJsonValue& v)
{
    // A missing field is undefined and gives nothing, while a present "" gives an empty text.
    if (!v.isString())
        return std::nullopt;
    return v.toString().trimmed();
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
    // A setting that was not given leaves no key behind, so the provider's own default applies.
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
    // Inserting replaces an equal key, so extra parameters win over what the body already holds.
    // With a temperature of 0.7 set and an extra "temperature" of 0.2, 0.2 is sent.
    for (auto it = extra->begin(); it != extra->end(); ++it)
        target.insert(it.key(), it.value());
}

// Ollama's generate body of the Part: the last user message's text content.
QString lastUserTextContent(const QJsonArray& messages)
{
    // Searches from the end and stops at the last user message, even when its content is a list of
    // parts and the result is therefore empty.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QJsonObject m = messages.at(i).toObject();
        if (m.value(QStringLiteral("role")).toString() == u"user") {
            const QJsonValue content = m.value(QStringLiteral("content"));
            return content.isString() ? content.toString() : QString();
        }
    }
    return QString();
}

// What a body is built from, once the form is chosen.
struct BodyParts
{
    QString model;
    QJsonArray messages;
    // The generate form's prompt, system prompt and images.
    QString prompt;
    // Read by the generate form only; the other forms carry system text in their messages or get
    // it added afterwards.
    std::optional<QString> system;
    QStringList images;
    std::optional<double> temperature;
    std::optional<double> topP;
    // Goes out as "max_tokens", "num_predict" or "maxOutputTokens" depending on the form; unset,
    // no limit is sent.
    std::optional<int> tokenLimit;
    std::optional<QJsonObject> extra;
};

// Lays the same parts out for one form. Extra parameters are merged last in each form so that they
// can override the built values.
QJsonObject bodyOf(AIServiceAdapter::Form form, const BodyParts& in)
{
    QJsonObject body{{QStringLiteral("model"), in.model}};
    switch (form) {
    case AIServiceAdapter::Form::openAIChat:
    case AIServiceAdapter::Form::claudeMessages:
        body.insert(QStringLiteral("messages"), in.messages);
        insertSampling(body, in.temperature, in.topP, in.tokenLimit);
        mergeInto(body, in.extra);
        break;
    case AIServiceAdapter::Form::dashScopeNative: {
        body.insert(QStringLiteral("input"), QJsonObject{{QStringLiteral("messages"), in.messages}});
        QJsonObject parameters;
        insertSampling(parameters, in.temperature, in.topP, in.tokenLimit);
        // In this form extra parameters belong beside the sampling settings inside "parameters",
        // not at the top level.
        mergeInto(parameters, in.extra);
        if (!parameters.isEmpty())
            body.insert(QStringLiteral("parameters"), parameters);
        break;
    }
    case AIServiceAdapter::Form::ollamaGenerate: {
        body.insert(QStringLiteral("prompt"), in.prompt);
        if (!in.images.isEmpty())
            body.insert(QStringLiteral("images"), QJsonArray::fromStringList(in.images));
        // Ollama streams its answer in pieces unless told not to, and the reader here expects one
        // JSON object.
        body.insert(QStringLiteral("stream"), false);
        if (in.system)
            body.insert(QStringLiteral("system"), *in.system);
        QJsonObject options;
        insertSampling(options, in.temperature, in.topP, in.tokenLimit, QStringLiteral("top_p"),
                       QStringLiteral("num_predict"));
        if (!options.isEmpty())
            body.insert(QStringLiteral("options"), options);
        // Merged at the top level, so an extra "options" object replaces the whole one built above
        // instead of blending with it.
        mergeInto(body, in.extra);
        break;
    }
    case AIServiceAdapter::Form::geminiNative: {
        // Gemini takes no model in the body (it is in the path) and reads its
        // sampling settings from "generationConfig" only.
        body.remove(QStringLiteral("model"));
        // Gemini has its own message layout, so the list is converted here and callers pass it in
        // the usual role and content form.
        body.insert(QStringLiteral("contents"), geminiContents(in.messages));
        QJsonObject config;
        insertSampling(config, in.temperature, in.topP, in.tokenLimit, QStringLiteral("topP"),
                       QStringLiteral("maxOutputTokens"));
        if (!config.isEmpty())
            body.insert(QStringLiteral("generationConfig"), config);
        // As with Ollama's options, an extra "generationConfig" takes the place of the built one
        // as a whole.
        mergeInto(body, in.extra);
        break;
    }
    }
    return body;
}

// The kind whose URL rule matches what an endpoint's text asks for.
AIProtocolType kindOfEndpointText(const QString& endpoint, bool openAI)
{
    // An endpoint not judged OpenAI-compatible is treated as Ollama, whose URL rule can lead to
    // the generate path.
    if (!openAI)
        return AIProtocolType::ollama;
    const QString lower = endpoint.toLower();
    return lower.contains(u"/compatible-mode/v1") || lower.contains(u"dashscope") ? AIProtocolType::dashScope
                                                                                  : AIProtocolType::openAI;
}

} // namespace

// Chooses the body form for a profile by its kind and, for Gemini, DashScope and Ollama, by its
// endpoint. It must stay in step with buildEndpointURL: a new path there may need a new case here.
AIServiceAdapter::Form AIServiceAdapter::formOf(const AIServiceProfile& profile)
{
    const QString endpoint = profile.effectiveEndpoint();
    const QString lower = endpoint.toLower();
    switch (profile.protocolType) {
    case AIProtocolType::claude:
        return Form::claudeMessages;
    case AIProtocolType::gemini:
        // The same "/v1beta" test picks the path in buildEndpointURL, so a native body goes with
        // the generateContent path and a chat body with the chat path.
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

// Uses an endpoint that already names a request path unchanged, and otherwise appends the path of
// the profile's kind. The model matters only to Gemini's native path.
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
        // An unset flag counts as false and means the generate path, so a caller sending a chat
        // body must pass true.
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
    BodyParts parts;
    parts.model = effectiveModel(profile, model);
    // A limit of the caller's is held between 1 and 8192: 0 becomes 1 and 20000 becomes 8192. With
    // provider defaults maxTokens is ignored, and only two cases send a limit. The model name is
    // tested first, so a "qwen" model gets 8192 even in a Claude profile; other Claude models get
    // 1024 because that API requires "max_tokens".
    if (!useProviderDefaults)
        parts.tokenLimit = std::clamp(maxTokens, 1, 8192);
    else if (parts.model.toLower().contains(u"qwen"))
        parts.tokenLimit = 8192;
    else if (profile.protocolType == AIProtocolType::claude)
        parts.tokenLimit = 1024;
    parts.messages = messages;
    // Ollama's own system prompt travels as the first message of the chat
    // form, beside the prompt in the generate form.
    const Form form = formOf(profile);
    if (profile.protocolType == AIProtocolType::ollama && systemPrompt && form == Form::openAIChat)
        parts.messages.prepend(QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                           {QStringLiteral("content"), *systemPrompt}});
    // Set whatever the form is; bodyOf uses it for the generate form alone.
    parts.prompt = lastUserTextContent(messages);
    parts.system = systemPrompt;
    parts.temperature = temperature;
    parts.topP = topP;
    // Anthropic's current models refuse "temperature" and "top_p" together;
    // the temperature alone stays, as in the connection test.
    if (profile.protocolType == AIProtocolType::claude && temperature)
        parts.topP.reset();
    parts.extra = extraParameters;
    return bodyOf(form, parts);
}

// An absent key and an empty one are treated alike: the request goes out without an
// "Authorization" header.
HttpHeaderList bearerJsonHeaders(const std::optional<QString>& apiKey)
{
    HttpHeaderList headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    if (apiKey && !apiKey->isEmpty())
        headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + apiKey->toUtf8()});
    return headers;
}

// Wraps a bare endpoint and key as a custom profile. The endpointOnly mark makes prepare read the
// form from the endpoint's text when the request asks for that addressing.
AIServiceProfile AIServiceAdapter::endpointProfile(const QString& endpoint,
                                                   const std::optional<QString>& apiKey)
{
    AIServiceProfile profile;
    profile.protocolType = AIProtocolType::custom;
    profile.endpoint = endpoint;
    profile.apiKey = apiKey.value_or(QString());
    profile.endpointOnly = true;
    return profile;
}

// These kinds differ from plain bearer-key chat services in body, path or key header, so prepare
// sends them by their kind even when the request asks for addressing by text.
bool AIServiceAdapter::keepsOwnForm(AIProtocolType type)
{
    return type == AIProtocolType::claude || type == AIProtocolType::gemini ||
           type == AIProtocolType::azureOpenAI;
}

Result<AIPreparedRequest> AIServiceAdapter::prepare(const AIServiceProfile& profile,
                                                    const AIRequest& request) const
{
    // Sent without its key the request would only come back as a 401. Ollama
    // and custom servers often take no key, so theirs still go out, unless
    // the locked keyring holds one for them.
    if (profile.keyLocked && profile.apiKey.isEmpty())
        return keyLockedError(profile.name);
    // Both key checks pass when the profile already carries a key, whatever state the key store is
    // in.
    if (profile.keyStoreUnavailable && profile.apiKey.isEmpty() &&
        profile.protocolType != AIProtocolType::ollama && profile.protocolType != AIProtocolType::custom)
        return keyStoreUnavailableError(profile.name);
    AIPreparedRequest out;
    out.headers = buildHeaders(profile);
    // Settled once so that the URL, the body and the parameter rules all work with the same model.
    const QString modelName = request.model.value_or(profile.defaultModel);

    if (request.addressing == AIAddressing::endpointText && !keepsOwnForm(profile.protocolType)) {
        // An endpoint alone and an Ollama profile take their form from the
        // endpoint's text, and the URL follows the rule of the kind that form
        // belongs to. OpenAI, DashScope, Vash.IM and custom profiles say what
        // they speak: the chat form at their kind's chat path, whatever the
        // endpoint's text (a local server at http://127.0.0.1:8080/v1; the
        // fixed Vash.IM endpoint, as its chat requests).
        const QString endpoint = profile.effectiveEndpoint();
        const bool byText = profile.endpointOnly || profile.protocolType == AIProtocolType::ollama;
        // Profiles that state what they speak count as OpenAI-compatible without a look at their
        // endpoint.
        const bool openAI = !byText || isOpenAICompatibleEndpoint(endpoint);
        // The changed kind serves only the URL rule. Headers and the final parameter rules use the
        // real profile, so an Ollama profile is not taken for another kind there.
        AIServiceProfile addressed = profile;
        addressed.endpoint = endpoint;
        if (byText)
            addressed.protocolType = kindOfEndpointText(endpoint, openAI);
        // False when the text decides: a kind of Ollama then leads to "/api/generate", which fits
        // the generate body. True for the others sends a custom profile to the chat path.
        auto url = buildEndpointURL(addressed, !byText, modelName);
        if (!url)
            return url.error();
        out.url = url.value();
        out.form = openAI ? Form::openAIChat : Form::ollamaGenerate;

        BodyParts parts;
        parts.model = modelName;
        parts.temperature = request.temperature;
        parts.topP = request.topP;
        // Without a limit from the caller none is set on this branch, unlike buildRequestBody,
        // which fills one in for some models.
        if (request.maxTokens)
            parts.tokenLimit = std::clamp(*request.maxTokens, 1, 8192);
        parts.extra = request.extraParameters;
        if (openAI) {
            parts.messages = request.messages;
        } else {
            // The generate form has no message list, so the conversation is reduced to the system
            // text, one prompt and the images of the last user message. A generatePrompt in the
            // request takes precedence over that message's text.
            const SystemSplit split = splitSystemMessages(request.messages);
            if (!split.system.isEmpty())
                parts.system = split.system.join(QStringLiteral("\n\n"));
            parts.prompt = request.generatePrompt.value_or(lastUserText(split.messages));
            parts.images = lastUserImages(split.messages);
        }
        out.body = bodyOf(out.form, parts);
        // Records the shapes that fit the body just built, so that parseResponse need not work out
        // the addressing again.
        out.replyPaths = openAI ? ReplyPaths(ReplyPath::choicesText) | ReplyPath::choicesParts
                                : ReplyPaths(ReplyPath::response);
    } else {
        // True sends Ollama and custom profiles to the chat path, matching the chat form that
        // formOf gives them.
        auto url = buildEndpointURL(profile, true, modelName);
        if (!url)
            return url.error();
        out.url = url.value();
        out.form = formOf(profile);

        QJsonArray list = request.messages;
        QStringList system;
        switch (out.form) {
        case Form::dashScopeNative:
            list = {};
            // An element that is no object is passed on as it came, leaving the count and order of
            // messages unchanged.
            for (const QJsonValue& m : request.messages)
                list.append(m.isObject() ? QJsonValue(dashScopeMessage(m.toObject())) : m);
            break;
        case Form::claudeMessages:
        case Form::geminiNative: {
            // These APIs refuse a "system" message in the conversation.
            SystemSplit split = splitSystemMessages(request.messages);
            // Held back until the body exists, then added under the name each API uses for it.
            system = split.system;
            list = {};
            // Only Claude content is converted here, and only where a message has some; Gemini's
            // is converted in bodyOf, and doing it here too would convert it twice.
            for (const QJsonValue& value : std::as_const(split.messages)) {
                QJsonObject m = value.toObject();
                if (out.form == Form::claudeMessages && m.contains(QStringLiteral("content")))
                    m.insert(QStringLiteral("content"), claudeContent(m.value(QStringLiteral("content"))));
                list.append(value.isObject() ? QJsonValue(m) : value);
            }
            break;
        }
        // These forms keep the messages as given, system messages included.
        case Form::openAIChat:
        case Form::ollamaGenerate:
            break;
        }
        // A missing limit is passed as 0 together with the provider-defaults flag, so that 0 is
        // never clamped to 1. No system prompt is passed because system messages are still in the
        // list or were split off above.
        out.body = buildRequestBody(profile, list, modelName, std::nullopt, request.temperature, request.topP,
                                    request.maxTokens.value_or(0), !request.maxTokens.has_value(),
                                    request.extraParameters);
        // Added after the extra parameters were merged, so the conversation's system text replaces
        // an extra parameter of the same name. Two system messages "A" and "B" become one text
        // with a blank line between them.
        if (!system.isEmpty()) {
            const QString text = system.join(QStringLiteral("\n\n"));
            if (out.form == Form::claudeMessages)
                out.body.insert(QStringLiteral("system"), text);
            else
                out.body.insert(QStringLiteral("systemInstruction"),
                                QJsonObject{{QStringLiteral("parts"),
                                             QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}});
        }
        out.replyPaths = replyPathsOf(profile, out.form);
    }
    if (request.anyReplyShape)
        out.replyPaths |= anyTextReplyShape;
    // Runs last because it has to see the finished body, with the extra parameters in it.
    ModelParameterRules::conform(out, profile, modelName);
    return out;
}

HttpHeaderList AIServiceAdapter::buildHeaders(const AIServiceProfile& profile) const
{
    HttpHeaderList headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    if (profile.protocolType == AIProtocolType::claude)
        headers.append({QByteArrayLiteral("anthropic-version"), QByteArrayLiteral("2023-06-01")});
    // Without a key the content type still goes out, and for Claude the API version too.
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
    // OpenAI, DashScope, Ollama, Vash.IM and custom profiles all send a bearer token.
    default:
        headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + key});
        break;
    }
    return headers;
}

// Names the places where a reply to this form may hold its text. They are flags, so several can be
// allowed at once; their order of trial is fixed in readReply.
ReplyPaths AIServiceAdapter::replyPathsOf(const AIServiceProfile& profile, Form form)
{
    switch (form) {
    case Form::openAIChat: {
        ReplyPaths paths = ReplyPath::choicesText;
        if (profile.protocolType == AIProtocolType::dashScope)
            paths |= ReplyPath::choicesParts;
        // Custom endpoints and Ollama may answer in the generate form.
        if (profile.protocolType == AIProtocolType::custom || profile.protocolType == AIProtocolType::ollama)
            paths |= ReplyPath::response;
        return paths;
    }
    case Form::dashScopeNative:
        return ReplyPaths(ReplyPath::outputText) | ReplyPath::outputChoices;
    case Form::ollamaGenerate:
        return ReplyPath::response;
    case Form::claudeMessages:
        return ReplyPath::claudeContent;
    case Form::geminiNative:
        return ReplyPath::geminiCandidates;
    }
    return ReplyPath::choicesText;
}

// Tries the allowed shapes in a fixed order: choices, output, response, Claude's content, Gemini's
// candidates. The first that yields text wins. When none does, reply stays empty and the other
// fields tell how far the reading got.
ReplyReading AIServiceAdapter::readReply(const QJsonObject& o, ReplyPaths paths)
{
    ReplyReading reading;
    // Fills the shared reading and returns a copy of it, so each successful branch can end in one
    // return. The text is trimmed here for every shape.
    const auto found = [&reading](ReplyPath path, const QString& text,
                                  std::optional<QString> thinking = std::nullopt, bool fromParts = false) {
        reading.reply = AIReply{text.trimmed(), std::move(thinking)};
        reading.path = path;
        reading.fromParts = fromParts;
        return reading;
    };

    if (paths & (ReplyPaths(ReplyPath::choicesText) | ReplyPath::choicesParts)) {
        if (const auto message = firstChoiceMessage(o)) {
            const QJsonValue content = message->value(QStringLiteral("content"));
            // An empty string is still an answer: content "" gives an empty reply and ends the
            // search, while null goes on.
            if (paths.testFlag(ReplyPath::choicesText) && content.isString())
                return found(ReplyPath::choicesText, content.toString());
            if (paths.testFlag(ReplyPath::choicesParts)) {
                if (const auto joined = joinedTextParts(content))
                    return found(ReplyPath::choicesParts, *joined, std::nullopt, true);
            }
            // Remembers a message that was there but had no content in an allowed shape; the later
            // shapes are still tried.
            reading.messageWithoutContent = *message;
        }
    }

    if (paths & (ReplyPaths(ReplyPath::outputText) | ReplyPath::outputChoices)) {
        const QJsonValue output = o.value(QStringLiteral("output"));
        if (output.isObject()) {
            const QJsonObject out = output.toObject();
            const QJsonValue text = out.value(QStringLiteral("text"));
            // A direct "text" is preferred to choices within the same output.
            if (paths.testFlag(ReplyPath::outputText) && text.isString())
                return found(ReplyPath::outputText, text.toString());
            const auto message =
                paths.testFlag(ReplyPath::outputChoices) ? firstChoiceMessage(out) : std::nullopt;
            if (message) {
                const QJsonValue content = message->value(QStringLiteral("content"));
                // The flag at the end tells whether the text was joined from parts; a plain string
                // gives false.
                if (const auto text = textOrJoinedParts(content))
                    return found(ReplyPath::outputChoices, *text,
                                 textOf(message->value(QStringLiteral("thinking"))), !content.isString());
                // Only a note on why this shape failed, not an end to the search. It is left
                // untouched when the reply has no "output" object at all.
                reading.outputMiss = ReplyReading::OutputMiss::noContent;
            } else {
                reading.outputMiss = ReplyReading::OutputMiss::noTextOrChoices;
            }
        }
    }

    if (paths.testFlag(ReplyPath::response)) {
        const QJsonValue response = o.value(QStringLiteral("response"));
        if (response.isString())
            return found(ReplyPath::response, response.toString());
    }

    if (paths.testFlag(ReplyPath::claudeContent)) {
        // Models that think answer with their thinking blocks first; the
        // answer is the first block after them.
        std::optional<QString> thinking;
        // For the blocks thinking "a", redacted_thinking, text "b", the reply is "b" with thinking
        // "a": the redacted block has no readable thinking, so it leaves the earlier text in
        // place. A second readable thinking block would replace the first.
        for (const QJsonValue& value : o.value(QStringLiteral("content")).toArray()) {
            const QJsonObject block = value.toObject();
            const QString type = block.value(QStringLiteral("type")).toString();
            if (type == u"thinking" || type == u"redacted_thinking") {
                if (const auto text = textOf(block.value(QStringLiteral("thinking"))))
                    thinking = *text;
                continue;
            }
            const QJsonValue text = block.value(QStringLiteral("text"));
            if (value.isObject() && text.isString())
                return found(ReplyPath::claudeContent, text.toString(), thinking);
            // The first block that is not thinking decides. If it carries no text, as with a tool
            // call, later blocks are not searched.
            break;
        }
    }

    if (paths.testFlag(ReplyPath::geminiCandidates)) {
        // Looks at the first candidate and its first part only; text in later parts is not joined
        // on.
        if (const auto candidate = firstObject(o.value(QStringLiteral("candidates")))) {
            const QJsonValue c = candidate->value(QStringLiteral("content"));
            if (c.isObject()) {
                if (const auto part = firstObject(c.toObject().value(QStringLiteral("parts")))) {
                    const QJsonValue text = part->value(QStringLiteral("text"));
                    if (text.isString())
                        return found(ReplyPath::geminiCandidates, text.toString());
                }
            }
        }
    }
    return reading;
}

namespace {

// Keeps two failures apart: bytes that are not JSON give a read error made from the data, while
// JSON without a usable reply gives an invalid response.
Result<AIReply> readReplyBytes(const QByteArray& data, ReplyPaths paths)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return jsonReadError(error, data);
    if (!doc.isObject())
        return invalidResponseError();
    ReplyReading reading = AIServiceAdapter::readReply(doc.object(), paths);
    if (!reading.reply)
        return invalidResponseError();
    return std::move(*reading.reply);
}

} // namespace

// Derives the reply shapes from the profile's own form, so it fits requests addressed by kind. For
// one addressed by endpoint text or accepting any shape, use the overload that takes the prepared
// request.
Result<AIReply> AIServiceAdapter::parseResponse(const QByteArray& data, const AIServiceProfile& profile) const
{
    return readReplyBytes(data, replyPathsOf(profile, formOf(profile)));
}

Result<AIReply> AIServiceAdapter::parseResponse(const QByteArray& data,
                                                const AIPreparedRequest& request) const
{
    // Uses the paths prepare stored, including the wider set added for a request that accepts any
    // reply shape.
    return readReplyBytes(data, request.replyPaths);
}

} // namespace tarno::ai
