/*
 * Plays an AI provider's HTTP API in one of four dialects and turns down requests that break its
 * rules. The catch-all route hands each request to check(), whose helpers append their findings to
 * one list of problems. The handler then answers with an error in the dialect's own shape for an
 * unknown model, a non-empty list or a setting the model refuses, and otherwise with the
 * configured answer. What was refused and how many were accepted is kept in a State shared with
 * the handler, guarded by its mutex and read back through violations() and acceptedCount().
 */
#include "StrictProviderServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace tarno::test {
namespace {

using Dialect = StrictProviderServer::Dialect;

// Looks at the leading signature bytes alone, so data that is damaged further on still counts as
// an image. Empty means none of the four formats.
QString imageTypeOf(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return QStringLiteral("image/png");
    if (bytes.startsWith(QByteArray("\xff\xd8\xff", 3)))
        return QStringLiteral("image/jpeg");
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return QStringLiteral("image/gif");
    // Bytes 4 to 7 of a RIFF file hold its size and are skipped. The tag at offset 8 tells WebP
    // from other RIFF files such as WAV.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    return {};
}

// Keep this list in step with what imageTypeOf() can return: a type accepted here but not detected
// there would always fail in checkImage().
bool isSupportedImageType(const QString& type)
{
    return type == u"image/png" || type == u"image/jpeg" || type == u"image/gif" || type == u"image/webp";
}

// The provider decodes the image and refuses a type that is not the one
// its bytes have.
void checkImage(const QString& where, const QString& declared, const QString& base64, QStringList& problems)
{
    // The abort option makes one stray character fail the decoding, where the default would skip
    // it. Characters outside Latin-1 become "?" in toLatin1() and fail the same way. Data that
    // decodes to nothing is reported too.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        problems << where + QStringLiteral(": the image data is not valid base64");
        return;
    }
    const QString actual = imageTypeOf(decoded.decoded);
    // An empty declared type skips the comparison, which is how Ollama's images, sent without a
    // type, are checked.
    if (actual.isEmpty())
        problems << where + QStringLiteral(": the data is not a supported image");
    else if (!declared.isEmpty() && declared != actual)
        problems << where + QStringLiteral(": declared as %1 but the image is %2").arg(declared, actual);
}

// Looks at the direct keys of this one object. A nested object needs its own call, as
// generationConfig gets, and a missing key is not reported here.
void checkKeys(const QString& where, const QJsonObject& o, const QSet<QString>& allowed, QStringList& problems)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!allowed.contains(it.key()))
            problems << where + QStringLiteral(": unrecognized argument \"%1\"").arg(it.key());
    }
}

void checkNumber(const QJsonObject& o, const QString& key, double low, double high, QStringList& problems)
{
    if (!o.contains(key))
        return;
    const QJsonValue v = o.value(key);
    if (!v.isDouble() || v.toDouble() < low || v.toDouble() > high)
        problems << QStringLiteral("\"%1\" must be a number from %2 to %3").arg(key).arg(low).arg(high);
}

void checkInteger(const QJsonObject& o, const QString& key, bool required, QStringList& problems)
{
    if (!o.contains(key)) {
        if (required)
            problems << QStringLiteral("\"%1\" is required").arg(key);
        return;
    }
    const QJsonValue v = o.value(key);
    // JSON has one number type, so 256.0 passes as 256. 2.5 fails because it differs from its
    // integer form, and 0 or -1 fails the last test.
    if (!v.isDouble() || v.toDouble() != double(v.toInteger()) || v.toInteger() < 1)
        problems << QStringLiteral("\"%1\" must be a positive integer").arg(key);
}

// Goes on after a faulty message so that one reply can name the problems of all of them. An entry
// that is not an object reads as an empty one and is reported twice, for its role and for its
// content.
void checkOpenAIMessages(const QJsonValue& value, QStringList& problems)
{
    if (!value.isArray() || value.toArray().isEmpty()) {
        problems << QStringLiteral("\"messages\" must be a non-empty array");
        return;
    }
    static const QSet<QString> roles{QStringLiteral("system"), QStringLiteral("user"), QStringLiteral("assistant"),
                                     QStringLiteral("developer")};
    int index = 0;
    for (const QJsonValue& m : value.toArray()) {
        // The index advances here, at the top, because the loop has early continues; otherwise the
        // labels of later messages would be off.
        const QString where = QStringLiteral("messages[%1]").arg(index++);
        const QJsonObject message = m.toObject();
        if (!roles.contains(message.value(QStringLiteral("role")).toString()))
            problems << where + QStringLiteral(": unknown role");
        const QJsonValue content = message.value(QStringLiteral("content"));
        if (content.isString())
            continue;
        if (!content.isArray()) {
            problems << where + QStringLiteral(": content must be a string or an array of parts");
            continue;
        }
        for (const QJsonValue& p : content.toArray()) {
            const QJsonObject part = p.toObject();
            const QString type = part.value(QStringLiteral("type")).toString();
            if (type == u"text") {
                if (!part.value(QStringLiteral("text")).isString())
                    problems << where + QStringLiteral(": a text part needs \"text\"");
            } else if (type == u"image_url") {
                const QString url =
                    part.value(QStringLiteral("image_url")).toObject().value(QStringLiteral("url")).toString();
                if (url.startsWith(u"data:")) {
                    // In "data:image/png;base64,AAAA" the marker is at 14, so the type is the 9
                    // characters from 5 and the data starts at 22. Without a marker, or with
                    // nothing before it, declared stays empty.
                    const qsizetype marker = url.indexOf(u";base64,");
                    const QString declared = marker > 5 ? url.mid(5, marker - 5) : QString();
                    // An empty declared type ends here, so the marker + 8 below is never computed
                    // from a marker of -1. It also keeps an image to one problem: its bytes are
                    // not looked at when the type is already refused.
                    if (!isSupportedImageType(declared))
                        problems << where + QStringLiteral(": unsupported image type \"%1\"").arg(declared);
                    else
                        checkImage(where, declared, url.mid(marker + 8), problems);
                } else if (!url.startsWith(u"http")) {
                    // A remote image is accepted by its prefix, which covers https as well, and is
                    // not fetched. A part with no url at all reads as an empty string and is
                    // reported here.
                    problems << where + QStringLiteral(": an image part needs an image_url.url");
                }
            } else {
                problems << where + QStringLiteral(": unknown content part type \"%1\"").arg(type);
            }
        }
    }
}

// Serves both the OpenAI dialect and Ollama's /v1/chat/completions path. Rules that depend on the
// model name are left to openAIModelRefusal().
void checkOpenAIBody(const StrictProviderServer::Rules& rules, const QJsonObject& body, QStringList& problems)
{
    QSet<QString> allowed{QStringLiteral("model"),       QStringLiteral("messages"),
                          QStringLiteral("temperature"), QStringLiteral("top_p"),
                          QStringLiteral("max_tokens"),  QStringLiteral("max_completion_tokens"),
                          QStringLiteral("stream"),      QStringLiteral("stop"),
                          QStringLiteral("n"),           QStringLiteral("presence_penalty"),
                          QStringLiteral("frequency_penalty")};
    // Extra keys are let through by name; their values are not examined.
    for (const QString& key : rules.extraBodyKeys)
        allowed.insert(key);
    checkKeys(QStringLiteral("body"), body, allowed, problems);
    if (!body.value(QStringLiteral("model")).isString())
        problems << QStringLiteral("\"model\" is required");
    checkOpenAIMessages(body.value(QStringLiteral("messages")), problems);
    checkNumber(body, QStringLiteral("temperature"), 0, 2, problems);
    checkNumber(body, QStringLiteral("top_p"), 0, 1, problems);
    // Both token limits are optional here. Whether a model takes max_tokens at all is decided
    // later, once the body has passed.
    checkInteger(body, QStringLiteral("max_tokens"), false, problems);
    checkInteger(body, QStringLiteral("max_completion_tokens"), false, problems);
}

// Differs from the OpenAI check in that max_tokens is required and temperature ends at 1, not 2.
// The messages come last because a missing or empty list returns early, and the problems of the
// other fields should be in the list by then.
void checkClaudeBody(const QJsonObject& body, QStringList& problems)
{
    checkKeys(QStringLiteral("body"), body,
              {QStringLiteral("model"), QStringLiteral("messages"), QStringLiteral("max_tokens"),
               QStringLiteral("system"), QStringLiteral("temperature"), QStringLiteral("top_p"),
               QStringLiteral("top_k"), QStringLiteral("stop_sequences"), QStringLiteral("stream"),
               QStringLiteral("metadata")},
              problems);
    if (!body.value(QStringLiteral("model")).isString())
        problems << QStringLiteral("model: Field required");
    checkInteger(body, QStringLiteral("max_tokens"), true, problems);
    checkNumber(body, QStringLiteral("temperature"), 0, 1, problems);
    checkNumber(body, QStringLiteral("top_p"), 0, 1, problems);
    // The provider's current models take one sampling setting.
    if (body.contains(QStringLiteral("temperature")) && body.contains(QStringLiteral("top_p")))
        problems << QStringLiteral("`temperature` and `top_p` cannot both be specified for this model. Please use only one.");
    if (body.contains(QStringLiteral("system")) && !body.value(QStringLiteral("system")).isString())
        problems << QStringLiteral("system: Input should be a valid string");
    const QJsonValue messages = body.value(QStringLiteral("messages"));
    if (!messages.isArray() || messages.toArray().isEmpty()) {
        problems << QStringLiteral("messages: at least one message is required");
        return;
    }
    int index = 0;
    for (const QJsonValue& m : messages.toArray()) {
        const QString where = QStringLiteral("messages.%1").arg(index++);
        const QJsonObject message = m.toObject();
        const QString role = message.value(QStringLiteral("role")).toString();
        if (role != u"user" && role != u"assistant")
            problems << where + QStringLiteral(": Unexpected role \"%1\"").arg(role);
        const QJsonValue content = message.value(QStringLiteral("content"));
        if (content.isString())
            continue;
        // toArray() gives an empty array for anything that is not one, so content of a wrong type
        // skips this loop and is reported after it.
        for (const QJsonValue& b : content.toArray()) {
            const QJsonObject block = b.toObject();
            const QString type = block.value(QStringLiteral("type")).toString();
            if (type == u"text") {
                if (!block.value(QStringLiteral("text")).isString())
                    problems << where + QStringLiteral(": text block needs \"text\"");
            } else if (type == u"image") {
                const QJsonObject source = block.value(QStringLiteral("source")).toObject();
                const QString kind = source.value(QStringLiteral("type")).toString();
                // A base64 source has its type and bytes checked, while a url source passes as it
                // is.
                if (kind == u"base64") {
                    const QString mediaType = source.value(QStringLiteral("media_type")).toString();
                    if (!isSupportedImageType(mediaType))
                        problems << where + QStringLiteral(": media_type \"%1\" is not supported").arg(mediaType);
                    else
                        checkImage(where, mediaType, source.value(QStringLiteral("data")).toString(), problems);
                } else if (kind != u"url") {
                    problems << where + QStringLiteral(": image source must be base64 or url");
                }
            } else {
                problems << where + QStringLiteral(": Input tag '%1' found using 'type' does not match").arg(type);
            }
        }
        if (!content.isString() && !content.isArray())
            problems << where + QStringLiteral(": content must be a string or a list of blocks");
    }
}

// The body has no model field in this dialect; check() takes the model from the path instead.
void checkGeminiBody(const QJsonObject& body, QStringList& problems)
{
    checkKeys(QStringLiteral("body"), body,
              {QStringLiteral("contents"), QStringLiteral("generationConfig"), QStringLiteral("systemInstruction"),
               QStringLiteral("safetySettings")},
              problems);
    // A missing generationConfig reads as an empty object, and the checks on it then find nothing
    // to report, since all its settings are optional.
    const QJsonObject config = body.value(QStringLiteral("generationConfig")).toObject();
    checkKeys(QStringLiteral("generationConfig"), config,
              {QStringLiteral("temperature"), QStringLiteral("topP"), QStringLiteral("topK"),
               QStringLiteral("maxOutputTokens"), QStringLiteral("stopSequences"), QStringLiteral("candidateCount")},
              problems);
    // These settings are nested, so config is passed and not body; checkKeys() already reports
    // them when they stand at the top level.
    checkNumber(config, QStringLiteral("temperature"), 0, 2, problems);
    checkNumber(config, QStringLiteral("topP"), 0, 1, problems);
    checkInteger(config, QStringLiteral("maxOutputTokens"), false, problems);
    const QJsonValue contents = body.value(QStringLiteral("contents"));
    if (!contents.isArray() || contents.toArray().isEmpty()) {
        problems << QStringLiteral("contents is not specified");
        return;
    }
    int index = 0;
    for (const QJsonValue& c : contents.toArray()) {
        const QString where = QStringLiteral("contents[%1]").arg(index++);
        const QJsonObject content = c.toObject();
        const QString role = content.value(QStringLiteral("role")).toString();
        if (role != u"user" && role != u"model")
            problems << where + QStringLiteral(": Please use a valid role: user, model.");
        const QJsonArray parts = content.value(QStringLiteral("parts")).toArray();
        // Missing parts, parts that are not an array and an empty array all end up here.
        if (parts.isEmpty())
            problems << where + QStringLiteral(": must include at least one parts field");
        for (const QJsonValue& p : parts) {
            const QJsonObject part = p.toObject();
            // A string under "text" settles the part, even an empty one; inline_data is read only
            // when there is none.
            if (part.value(QStringLiteral("text")).isString())
                continue;
            const QJsonObject data = part.value(QStringLiteral("inline_data")).toObject();
            if (data.isEmpty()) {
                problems << where + QStringLiteral(": unknown part");
                continue;
            }
            // No separate test for supported types is needed: a declared type outside the four
            // can't equal the detected one, so checkImage() reports it.
            checkImage(where, data.value(QStringLiteral("mime_type")).toString(),
                       data.value(QStringLiteral("data")).toString(), problems);
        }
    }
}

void checkOllamaGenerateBody(const QJsonObject& body, QStringList& problems)
{
    checkKeys(QStringLiteral("body"), body,
              {QStringLiteral("model"), QStringLiteral("prompt"), QStringLiteral("system"), QStringLiteral("stream"),
               QStringLiteral("images"), QStringLiteral("options"), QStringLiteral("format"),
               QStringLiteral("keep_alive")},
              problems);
    if (!body.value(QStringLiteral("model")).isString())
        problems << QStringLiteral("model is required");
    if (!body.value(QStringLiteral("prompt")).isString())
        problems << QStringLiteral("prompt must be a string");
    // Ollama streams unless told otherwise, so the field has to be sent. A missing one reads as
    // undefined, which is not equal to false.
    if (body.value(QStringLiteral("stream")) != QJsonValue(false))
        problems << QStringLiteral("stream must be false for one JSON answer");
    // Each entry is bare base64. One with a "data:" prefix fails the strict decoding because of
    // its colon, and one that is not a string reads as empty and fails too.
    for (const QJsonValue& image : body.value(QStringLiteral("images")).toArray())
        checkImage(QStringLiteral("images"), QString(), image.toString(), problems);
    // Sampling settings count only inside options here. Other option names pass, as checkKeys() is
    // not applied to this object.
    const QJsonObject options = body.value(QStringLiteral("options")).toObject();
    checkNumber(options, QStringLiteral("temperature"), 0, 2, problems);
    checkNumber(options, QStringLiteral("top_p"), 0, 1, problems);
}

// A parameter the API takes that one of its models refuses, as the provider
// words the refusal.
struct ModelRefusal
{
    QString message;
    // The param and code reach the client in the OpenAI error body only; the Claude body carries
    // just the message, and its refusals leave code empty.
    QString param;
    QString code;
};

// OpenAI, "Reasoning models" guide and the Chat Completions API reference
// ("max_tokens … is not compatible with o-series models"): the reasoning
// models (o1, o3, o4-mini…, and the GPT-5 family but its "-chat" models) take
// "max_completion_tokens" only, and temperature and top_p only at their
// default 1. The API names the first refused parameter.
std::optional<ModelRefusal> openAIModelRefusal(const QString& model, const QJsonObject& body)
{
    // After the name only "." or "-" may follow, so "o3", "o4-mini" and "gpt-5.1" match but
    // "gpt-50" does not. "gpt-4o" fails at the start anchor. "gpt-5-chat-latest" does match, which
    // is why the "-chat" test is needed as well.
    static const QRegularExpression reasoning(QStringLiteral("^(o[1-9][0-9]*|gpt-5)([.-].*)?$"));
    if (!reasoning.match(model).hasMatch() || model.contains(u"-chat"))
        return std::nullopt;
    // Presence is enough, whatever the value. Being tested first, it is the one named when a body
    // has both max_tokens and a temperature of 0.7.
    if (body.contains(QStringLiteral("max_tokens")))
        return ModelRefusal{
            QStringLiteral("Unsupported parameter: 'max_tokens' is not supported with this model. "
                           "Use 'max_completion_tokens' instead."),
            QStringLiteral("max_tokens"), QStringLiteral("unsupported_parameter")};
    for (const QString& key : {QStringLiteral("temperature"), QStringLiteral("top_p")}) {
        // The exact comparison works because 1 and 1.0 in JSON both parse to exactly 1. A
        // temperature of 0.7 is refused, and its message quotes 0.7. The caller runs this after
        // check() found no problems, so the value is known to be a number.
        if (body.contains(key) && body.value(key).toDouble() != 1.0)
            return ModelRefusal{
                QStringLiteral("Unsupported value: '%1' does not support %2 with this model. Only "
                               "the default (1) value is supported.")
                    .arg(key)
                    .arg(body.value(key).toDouble()),
                key, QStringLiteral("unsupported_value")};
    }
    return std::nullopt;
}

// Anthropic, "Migrating to Claude Opus 4.7" and the migration guide of the
// Claude 5 models: Opus 4.7 and later and every Claude 5 model refuse the
// sampling parameters.
std::optional<ModelRefusal> claudeModelRefusal(const QString& model, const QJsonObject& body)
{
    // The minor version is held to two digits so that a date is not taken for one:
    // "claude-opus-4-20250514" gives major 4 and no minor, "claude-opus-4-7" gives 4 and 7. Names
    // in another order, such as "claude-3-5-sonnet-20241022", don't match and keep their sampling
    // settings.
    static const QRegularExpression name(
        QStringLiteral("^claude-(opus|sonnet|haiku)-([0-9]+)(?:-([0-9]{1,2}))?(?:-[0-9]{8})?$"));
    const QRegularExpressionMatch match = name.match(model);
    if (!match.hasMatch())
        return std::nullopt;
    const int major = match.captured(2).toInt();
    // A group that did not take part is an empty string, which toInt() turns into 0.
    const int minor = match.captured(3).toInt();
    // Opus 4.7 goes on to the checks below, as does Sonnet 5, while Opus 4.5 and Sonnet 4.6 return
    // here.
    if (major < 5 && !(match.captured(1) == u"opus" && major == 4 && minor >= 7))
        return std::nullopt;
    for (const QString& key :
         {QStringLiteral("temperature"), QStringLiteral("top_p"), QStringLiteral("top_k")}) {
        // Unlike the OpenAI rule, a parameter is refused even at its default value. With several
        // present, the order of the list decides which one is named.
        if (body.contains(key))
            return ModelRefusal{QStringLiteral("`%1` is deprecated for this model.").arg(key), key,
                                QString()};
    }
    return std::nullopt;
}

// Builds the error in the shape the dialect's clients parse. The status is always the HTTP status,
// but only Gemini repeats it in the body. The handler passes a refusal only when the model is
// known, so modelUnknown and refusal don't compete for the code field.
HttpReply errorReply(Dialect dialect, int status, const QString& message, bool modelUnknown,
                     const ModelRefusal* refusal = nullptr)
{
    QJsonObject body;
    switch (dialect) {
    case Dialect::openAIChat:
        body = {
            {QStringLiteral("error"),
             QJsonObject{{QStringLiteral("message"), message},
                         {QStringLiteral("type"), QStringLiteral("invalid_request_error")},
                         {QStringLiteral("param"), refusal ? QJsonValue(refusal->param) : QJsonValue::Null},
                         {QStringLiteral("code"), modelUnknown ? QJsonValue(QStringLiteral("model_not_found"))
                                                  : refusal    ? QJsonValue(refusal->code)
                                                               : QJsonValue(QJsonValue::Null)}}}};
        break;
    case Dialect::claudeMessages:
        body = {{QStringLiteral("type"), QStringLiteral("error")},
                {QStringLiteral("error"),
                 QJsonObject{{QStringLiteral("type"), modelUnknown ? QStringLiteral("not_found_error")
                                                                   : QStringLiteral("invalid_request_error")},
                             {QStringLiteral("message"), message}}}};
        break;
    case Dialect::geminiGenerateContent:
        body = {{QStringLiteral("error"),
                 QJsonObject{{QStringLiteral("code"), status},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("status"), modelUnknown ? QStringLiteral("NOT_FOUND")
                                                                     : QStringLiteral("INVALID_ARGUMENT")}}}};
        break;
    case Dialect::ollama:
        // Ollama's error is a plain string, so an unknown model shows only in the 404 status and
        // the wording.
        body = {{QStringLiteral("error"), message}};
        break;
    }
    return HttpReply::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// The ids, times and token counts are constants, so equal requests get equal replies. Model and
// answer are the parts that vary.
HttpReply answerReply(Dialect dialect, bool generatePath, const QString& model, const QString& answer)
{
    QJsonObject body;
    // Tested before the dialect because Ollama has two answer shapes. Its other path falls through
    // to the last branch and gets the OpenAI shape.
    if (generatePath) {
        body = {{QStringLiteral("model"), model},
                {QStringLiteral("created_at"), QStringLiteral("2026-01-01T00:00:00Z")},
                {QStringLiteral("response"), answer},
                {QStringLiteral("done"), true}};
    } else if (dialect == Dialect::claudeMessages) {
        body = {{QStringLiteral("id"), QStringLiteral("msg_01")},
                {QStringLiteral("type"), QStringLiteral("message")},
                {QStringLiteral("role"), QStringLiteral("assistant")},
                {QStringLiteral("model"), model},
                {QStringLiteral("content"),
                 QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                        {QStringLiteral("text"), answer}}}},
                {QStringLiteral("stop_reason"), QStringLiteral("end_turn")},
                {QStringLiteral("usage"),
                 QJsonObject{{QStringLiteral("input_tokens"), 5}, {QStringLiteral("output_tokens"), 2}}}};
    } else if (dialect == Dialect::geminiGenerateContent) {
        body = {{QStringLiteral("candidates"),
                 QJsonArray{QJsonObject{
                     {QStringLiteral("content"),
                      QJsonObject{{QStringLiteral("role"), QStringLiteral("model")},
                                  {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), answer}}}}}},
                     {QStringLiteral("finishReason"), QStringLiteral("STOP")},
                     {QStringLiteral("index"), 0}}}},
                {QStringLiteral("modelVersion"), model}};
    } else {
        body = {{QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
                {QStringLiteral("object"), QStringLiteral("chat.completion")},
                {QStringLiteral("created"), 1},
                {QStringLiteral("model"), model},
                {QStringLiteral("choices"),
                 QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                        {QStringLiteral("message"),
                                         QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                     {QStringLiteral("content"), answer}}},
                                        {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}}};
    }
    return HttpReply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

} // namespace

// The rules are set before the route exists and then read without the lock; the lock guards the
// list and the counter.
struct StrictProviderServer::State
{
    Rules rules;
    mutable QMutex lock;
    // One entry for each refused request; several problems of one request are joined with "; ".
    QStringList violations;
    int accepted = 0;
};

StrictProviderServer::StrictProviderServer(Rules rules) : m_state(std::make_shared<State>())
{
    m_state->rules = std::move(rules);
    // The handler captures the shared state and not this, so the state lives as long as the
    // handler does.
    m_http.route(HttpMatch::any(), [state = m_state](const HttpRequest& request) {
        // Has to start as false, because check() returns without setting it when the body is not a
        // JSON object.
        bool modelUnknown = false;
        const QStringList problems = check(state->rules, request, &modelUnknown);
        // check() hands back only its problems, so the body is parsed again here. A broken one
        // gives an empty object and an empty model.
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QString model = body.value(QStringLiteral("model")).toString();
        // From "/v1beta/models/abc:generateContent" the last path section is
        // "abc:generateContent", and the part before the colon is "abc".
        if (state->rules.dialect == Dialect::geminiGenerateContent)
            model = request.path().section(u'/', -1).section(u':', 0, 0);
        // Taken after check(), which uses no shared mutable state, so the lock covers just the
        // recording and the reply.
        const QMutexLocker locker(&state->lock);
        if (modelUnknown) {
            state->violations << QStringLiteral("unknown model ") + model;
            const QString message =
                state->rules.dialect == Dialect::claudeMessages ? QStringLiteral("model: ") + model
                : state->rules.dialect == Dialect::geminiGenerateContent
                    ? QStringLiteral("models/%1 is not found for API version v1beta, or is not supported for "
                                     "generateContent.")
                          .arg(model)
                : state->rules.dialect == Dialect::ollama
                    ? QStringLiteral("model '%1' not found").arg(model)
                    : QStringLiteral("The model `%1` does not exist or you do not have access to it.").arg(model);
            return errorReply(state->rules.dialect, 404, message, true);
        }
        if (!problems.isEmpty()) {
            state->violations << problems.join(QStringLiteral("; "));
            // The status hangs on how the first problem's text begins, so rewording a message or
            // reordering the checks in check() can change it. A wrong path sent with GET gets 400,
            // since the method problem comes first.
            const int status = problems.first().startsWith(u"path") ? 404
                               : problems.first().startsWith(u"key") ? 401
                                                                      : 400;
            return errorReply(state->rules.dialect, status, problems.join(QStringLiteral("; ")), false);
        }
        // Reached only by a body that passed the general checks. Ollama is left out, even on its
        // OpenAI-style path.
        const std::optional<ModelRefusal> refusal =
            state->rules.dialect == Dialect::openAIChat       ? openAIModelRefusal(model, body)
            : state->rules.dialect == Dialect::claudeMessages ? claudeModelRefusal(model, body)
                                                              : std::nullopt;
        if (refusal) {
            state->violations << model + QStringLiteral(": ") + refusal->message;
            return errorReply(state->rules.dialect, 400, refusal->message, false, &*refusal);
        }
        ++state->accepted;
        return answerReply(state->rules.dialect, request.path().endsWith(u"/api/generate"), model,
                           state->rules.answer);
    });
}

StrictProviderServer::~StrictProviderServer() = default;

bool StrictProviderServer::listen()
{
    return m_http.listen();
}

QUrl StrictProviderServer::baseUrl() const
{
    return m_http.baseUrl();
}

QStringList StrictProviderServer::violations() const
{
    // Returns a copy made under the lock; refusals that follow don't appear in it.
    const QMutexLocker locker(&m_state->lock);
    return m_state->violations;
}

int StrictProviderServer::acceptedCount() const
{
    // Counts the requests that got the configured answer; refused ones are found in violations()
    // instead.
    const QMutexLocker locker(&m_state->lock);
    return m_state->accepted;
}

// Collects the problems in a fixed order of method, path, headers and body, and the handler relies
// on that order for the status. It stops early only when the body can't be read as an object.
// Nothing is recorded here; that is the handler's part.
QStringList StrictProviderServer::check(const Rules& rules, const HttpRequest& request, bool* modelUnknown)
{
    QStringList problems;
    if (request.method != "POST")
        problems << QStringLiteral("method must be POST");
    const QString path = request.path();
    bool generatePath = false;
    QString model;
    switch (rules.dialect) {
    case Dialect::openAIChat:
        if (path != rules.pathPrefix + QStringLiteral("/chat/completions"))
            problems << QStringLiteral("path %1 is not %2/chat/completions").arg(path, rules.pathPrefix);
        break;
    case Dialect::claudeMessages:
        if (path != QStringLiteral("/v1/messages"))
            problems << QStringLiteral("path %1 is not /v1/messages").arg(path);
        if (request.header("anthropic-version").isEmpty())
            problems << QStringLiteral("header anthropic-version is required");
        break;
    case Dialect::geminiGenerateContent: {
        // With the prefix "/v1beta", the path "/v1beta/models/abc:generateContent" loses its first
        // 15 characters and its last 16, leaving "abc". On a wrong path the model stays empty, but
        // the problem is already noted.
        const QString head = rules.pathPrefix + QStringLiteral("/models/");
        if (!path.startsWith(head) || !path.endsWith(u":generateContent"))
            problems << QStringLiteral("path %1 is not %2<model>:generateContent").arg(path, head);
        else
            model = path.mid(head.size()).chopped(QStringLiteral(":generateContent").size());
        break;
    }
    case Dialect::ollama:
        // Kept for the second switch, where it picks the body check that fits the path.
        generatePath = path == u"/api/generate";
        if (!generatePath && path != u"/v1/chat/completions")
            problems << QStringLiteral("path %1 is neither /api/generate nor /v1/chat/completions").arg(path);
        break;
    }
    // Compared by prefix so that "application/json; charset=utf-8" passes.
    if (!request.header("Content-Type").startsWith("application/json"))
        problems << QStringLiteral("Content-Type must be application/json");
    // An empty header name means that no key is asked for. For the key "k1", Authorization must
    // hold "Bearer k1" and another header just "k1"; header names ignore case, hence the
    // comparison.
    if (!rules.keyHeader.isEmpty()) {
        const QByteArray expected =
            rules.keyHeader.compare("Authorization", Qt::CaseInsensitive) == 0 ? "Bearer " + rules.key : rules.key;
        if (request.header(rules.keyHeader) != expected)
            problems << QStringLiteral("key header %1 missing or wrong").arg(QString::fromLatin1(rules.keyHeader));
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
    // The checks that follow need an object, so this returns at once with the problems found so
    // far.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        problems << QStringLiteral("body is not a JSON object");
        return problems;
    }
    const QJsonObject body = doc.object();
    switch (rules.dialect) {
    case Dialect::openAIChat:
        checkOpenAIBody(rules, body, problems);
        break;
    case Dialect::claudeMessages:
        checkClaudeBody(body, problems);
        break;
    case Dialect::geminiGenerateContent:
        checkGeminiBody(body, problems);
        break;
    case Dialect::ollama:
        if (generatePath)
            checkOllamaGenerateBody(body, problems);
        else
            checkOpenAIBody(rules, body, problems);
        break;
    }
    if (model.isEmpty())
        model = body.value(QStringLiteral("model")).toString();
    // An empty model list accepts any name.
    const bool known = rules.models.isEmpty() || rules.models.contains(model);
    // Reported only when nothing else is wrong, so a malformed request gets the status of its own
    // problem and not the 404 of an unknown model. The pointer may be null for a caller that wants
    // just the problems.
    if (modelUnknown)
        *modelUnknown = !known && problems.isEmpty();
    return problems;
}

} // namespace tarno::test
