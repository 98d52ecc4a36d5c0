#pragma once

#include "ai/AIServiceProfile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QFlags>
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

// Where in a reply its text may be read; a reader tries the places it is
// given in this order.
enum class ReplyPath : unsigned
{
    choicesText = 0x01,      // "choices"[0]."message"."content" as text
    choicesParts = 0x02,     // … as a list of text parts
    outputText = 0x04,       // "output"."text"
    outputChoices = 0x08,    // "output"."choices"[0]."message": content and "thinking"
    response = 0x10,         // "response"
    claudeContent = 0x20,    // "content"[0]."text"
    geminiCandidates = 0x40, // "candidates"[0]."content"."parts"[0]."text"
};
Q_DECLARE_FLAGS(ReplyPaths, ReplyPath)

// The OpenAI-compatible, DashScope native and Ollama shapes, tried in turn.
inline constexpr ReplyPaths anyTextReplyShape = ReplyPaths::fromInt(0x1f);

// What a reader found, with what it passed over on the way.
struct ReplyReading
{
    std::optional<AIReply> reply;
    // Where the text was, and whether it was joined from a list of parts;
    // meaningful only with a reply.
    ReplyPath path = ReplyPath::choicesText;
    bool fromParts = false;
    // A first choice's message that held no usable content.
    std::optional<QJsonObject> messageWithoutContent;
    // An "output" object that was read without success.
    enum class OutputMiss
    {
        none,
        noContent, // its first choice's message held none
        noTextOrChoices,
    } outputMiss = OutputMiss::none;
};

// "Content-Type: application/json" and, for a key that is not empty,
// "Authorization: Bearer <key>": the headers of the requests addressed by
// endpoint text.
HttpHeaderList bearerJsonHeaders(const std::optional<QString>& apiKey);

// How a request's form is chosen.
enum class AIAddressing
{
    // By the profile's kind (chat turns, the connection test).
    providerKind,
    // The plain forms of the general client and the feature requests: the
    // OpenAI-compatible chat form or Ollama's generate form, chosen by the
    // endpoint's text for an endpoint alone (AIServiceProfile::endpointOnly)
    // and for Ollama profiles; OpenAI, DashScope, Vash.IM and custom
    // profiles take the chat form at their chat path; Claude, Gemini and
    // Azure OpenAI profiles, whose APIs take neither, keep their kind's form.
    endpointText,
};

// One model request before it takes a provider's form.
struct AIRequest
{
    AIAddressing addressing = AIAddressing::providerKind;
    // OpenAI-style: "role" and "content", a text or a list of parts (text,
    // image_url with a data URL or an address, audio_url, video_url).
    QJsonArray messages;
    // None: the profile's default model.
    std::optional<QString> model;
    std::optional<double> temperature;
    std::optional<double> topP;
    // None: the provider's own limit (see buildRequestBody); by endpoint
    // text none is sent then, except to the kinds that keep their own form.
    std::optional<int> maxTokens;
    std::optional<QJsonObject> extraParameters;
    // The prompt of Ollama's generate form; none: the last user message's
    // text.
    std::optional<QString> generatePrompt;
    // The reply's text may come in any of the OpenAI, DashScope and Ollama
    // shapes, whatever the request's form.
    bool anyReplyShape = false;
};

// How the body and reply are shaped for a profile.
enum class AIRequestForm
{
    openAIChat,      // "messages" → "choices"
    dashScopeNative, // "input"/"parameters" → "output"
    ollamaGenerate,  // "prompt" → "response"
    claudeMessages,  // "messages" → "content"
    geminiNative,    // "contents" → "candidates"
};

// A request as it goes out, and where its reply is read.
struct AIPreparedRequest
{
    QUrl url;
    HttpHeaderList headers;
    QJsonObject body;
    AIRequestForm form = AIRequestForm::openAIChat;
    ReplyPaths replyPaths;
    // The profile and model whose parameter rules the body follows
    // (ModelParameterRules), and the model's name.
    QString parameterScope;
    QString model;
};

// Turns a provider profile and a request into the URL, headers and JSON body
// its provider kind expects, and reads the reply. It keeps no state and sends
// nothing; every model request of the program is built and read here, and
// carries only the sampling and length parameters its model takes
// (ModelParameterRules).
class AIServiceAdapter final
{
public:
    using Form = AIRequestForm;

    // URL, headers and body of one request; fails with the invalid-endpoint
    // error when the endpoint gives no URL.
    Result<AIPreparedRequest> prepare(const AIServiceProfile& profile, const AIRequest& request) const;
    // The reply's bytes read as the request expects them. Fails with the JSON
    // reader's error for bytes that are no JSON, with the invalid-response
    // error when no text is where the request looks.
    Result<AIReply> parseResponse(const QByteArray& data, const AIPreparedRequest& request) const;

    // The steps prepare() is made of, addressed by provider kind.
    // useChatCompletions matters for Ollama and custom profiles only; the
    // model defaults to the profile's.
    Result<QUrl> buildEndpointURL(const AIServiceProfile& profile, std::optional<bool> useChatCompletions,
                                  const std::optional<QString>& model = std::nullopt) const;
    // Temperature and top-p are sent only when given; the token limit follows
    // maxTokens (1 to 8192) or, with useProviderDefaults, the provider's own.
    // The messages go as they are (see prepare() for the conversions).
    QJsonObject buildRequestBody(const AIServiceProfile& profile, const QJsonArray& messages,
                                 const std::optional<QString>& model,
                                 const std::optional<QString>& systemPrompt,
                                 std::optional<double> temperature, std::optional<double> topP, int maxTokens,
                                 bool useProviderDefaults,
                                 const std::optional<QJsonObject>& extraParameters = std::nullopt) const;
    HttpHeaderList buildHeaders(const AIServiceProfile& profile) const;
    // The reply of a request addressed by provider kind.
    Result<AIReply> parseResponse(const QByteArray& data, const AIServiceProfile& profile) const;

    // A request addressed by an endpoint alone: a custom profile with that
    // endpoint and key.
    static AIServiceProfile endpointProfile(const QString& endpoint, const std::optional<QString>& apiKey);

    static Form formOf(const AIServiceProfile& profile);
    // Where a reply to a request of this form is read.
    static ReplyPaths replyPathsOf(const AIServiceProfile& profile, Form form);
    // Reads the text of a reply object from the given places.
    static ReplyReading readReply(const QJsonObject& reply, ReplyPaths paths);
    // Whether the kind's API takes neither form chosen by endpoint text.
    static bool keepsOwnForm(AIProtocolType type);
};

} // namespace tarno::ai

Q_DECLARE_OPERATORS_FOR_FLAGS(tarno::ai::ReplyPaths)
