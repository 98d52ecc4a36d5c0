/*
 * Two paths run through this code, and both end in one shared HTTP client. A chat turn goes from
 * stored messages through apiMessages and contentParts to JSON, then through prepareChatRequest,
 * and sendChatRequest posts it and parses the answer. A title or summary goes through
 * generateText, where a TextJob supplies the wording, token limit and clean-up, and the
 * conversation travels as one quoted user message. Each path wraps its callback in guarded before
 * anything can fail, and every branch reports once and returns. The prepared request is kept until
 * the reply arrives, because parsing needs it again.
 */
#include "chat/ChatAIService.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/AIProtocolType.h"
#include "ai/ProviderMessages.h"
#include "preferences/UserPreferences.h"
#include "platform/Characters.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"

#include <QJsonParseError>

namespace tarno::chat {
namespace {

using ai::AIProtocolType;
using ai::AIServiceAdapter;
using platform::guarded;

constexpr auto kChatAIServiceLogType = u"ChatAIService";

// All log lines of this code pass through here, so they share one type.
void note(QStringView emoji, const QString& message)
{
    logLine(emoji, kChatAIServiceLogType, message);
}

// Used when an attachment has inline data but names no MIME type. The default branch serves
// images; attachmentPart has already turned text and mixed away before it asks.
QString defaultMimeType(ChatMessageContentType type)
{
    switch (type) {
    case ChatMessageContentType::audio:
        return QStringLiteral("audio/mpeg");
    case ChatMessageContentType::video:
        return QStringLiteral("video/mp4");
    default:
        return QStringLiteral("image/png");
    }
}

QJsonObject textPart(const QString& text)
{
    return {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}};
}

// Builds one OpenAI-style part in which the kind is both the value of "type" and the key of the
// nested object: an image gives {"type": "image_url", "image_url": {"url": ...}}. None means the
// attachment cannot be expressed as a part, and contentParts then leaves it out.
std::optional<QJsonObject> attachmentPart(const ChatAttachment& attachment)
{
    QString kind;
    switch (attachment.type) {
    case ChatMessageContentType::image:
        kind = QStringLiteral("image_url");
        break;
    case ChatMessageContentType::audio:
        kind = QStringLiteral("audio_url");
        break;
    case ChatMessageContentType::video:
        kind = QStringLiteral("video_url");
        break;
    case ChatMessageContentType::text:
    case ChatMessageContentType::mixed:
        return std::nullopt;
    }
    // A stored URL wins over inline data. Otherwise the data becomes a data URL: an image without
    // a MIME type and with the Base64 text "AAAA" gives "data:image/png;base64,AAAA".
    QString url;
    if (attachment.url) {
        url = *attachment.url;
    } else if (attachment.base64Data && !attachment.base64Data->isEmpty()) {
        url = QStringLiteral("data:") + attachment.mimeType.value_or(defaultMimeType(attachment.type)) +
              QStringLiteral(";base64,") + *attachment.base64Data;
    } else {
        return std::nullopt;
    }
    return QJsonObject{{QStringLiteral("type"), kind}, {kind, QJsonObject{{QStringLiteral("url"), url}}}};
}

// A title or summary reply that failed before its body is read: the
// transport's error, or a status other than 200 with the body as message.
std::optional<Error> textJobFailure(const ai::HttpOutcome& outcome, const QString& failureLog)
{
    // This test comes first because status and body only mean something once an HTTP reply exists.
    if (!outcome.httpReply)
        return outcome.transportError();
    if (outcome.status == 200)
        return std::nullopt;
    // The decoded text serves the log alone. A body that does not decode is logged as "未知错误",
    // while the returned error still gets the raw body.
    const std::optional<QString> body = outcome.bodyText();
    note(u"❌", failureLog + (body ? logExcerpt(*body) : QStringLiteral("未知错误")));
    return ai::requestFailedError(outcome.status, outcome.body);
}

} // namespace

// The constants that tell a title job from a summary job.
struct ChatAIService::TextJob
{
    // title() and summary() fill these fields by position. Most of them are strings, so swapping
    // two here without swapping them there would still compile and would mix up prompts and log
    // texts.
    QString startLog;
    QString promptHead;
    QString promptTail;
    int maxTokens = 0;
    QString sendLog;
    QString failureLog;
    QString successLog;
    bool isTitle = false;

    static const TextJob& title()
    {
        static const TextJob job{
            QStringLiteral("开始生成聊天标题，消息数量: "),
            QStringLiteral("请为以下对话生成一个简洁的标题（10-30个字符），准确概括对话的核心主题：\n\n"),
            QStringLiteral("\n\n标题（只返回标题，不要添加任何说明或引号）："),
            50,
            QStringLiteral("发送标题生成请求..."),
            QStringLiteral("标题生成失败: "),
            QStringLiteral("标题生成成功: "),
            true,
        };
        return job;
    }
    static const TextJob& summary()
    {
        static const TextJob job{
            QStringLiteral("开始生成聊天总结，消息数量: "),
            QStringLiteral("请为以下对话生成一个简洁的总结（不超过50字），概括对话的主要内容和主题：\n\n"),
            QStringLiteral("\n\n总结："),
            100,
            QStringLiteral("发送总结生成请求..."),
            QStringLiteral("总结生成失败: "),
            QStringLiteral("总结生成成功: "),
            false,
        };
        return job;
    }

    // The prompt over the conversation, none when it has nothing to quote.
    std::optional<QString> prompt(const QList<ChatMessage>& messages) const
    {
        // The logged number counts all messages passed in, including those conversationText
        // filters out or cuts off.
        note(u"📝", startLog + QString::number(messages.size()));
        const std::optional<QString> conversation = conversationText(messages);
        if (!conversation)
            return std::nullopt;
        // The tail ends in a label with a colon, which leads the model to continue with the bare
        // title or summary.
        return promptHead + *conversation + promptTail;
    }
    // The reply's text as the job gives it back.
    QString finished(const QString& reply) const
    {
        // Only titles lose quotes and line breaks and are cut to length; a summary keeps its inner
        // line breaks.
        const QString result = isTitle ? cleanedTitle(reply) : reply.trimmed();
        note(u"✅", successLog + result);
        return result;
    }
};

ChatAIService::ChatAIService(QObject* parent) : QObject(parent), m_http(new ai::AIHttpClient(this)) {}

ChatAIService::~ChatAIService() = default;

ChatAIService& ChatAIService::shared()
{
    // Created once, on the first call, and never deleted, so references to it stay valid until the
    // process ends.
    static ChatAIService* instance = new ChatAIService();
    return *instance;
}

// Chat turns and title or summary jobs use the same client, so the configuration applies to both.
void ChatAIService::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

QJsonValue ChatAIService::contentParts(const QString& text, const QList<ChatAttachment>& attachments)
{
    // An empty text becomes a single blank, so the content sent is never an empty string.
    if (attachments.isEmpty())
        return text.isEmpty() ? QStringLiteral(" ") : text;
    QJsonArray parts;
    if (!text.isEmpty())
        parts.append(textPart(text));
    for (const ChatAttachment& attachment : attachments) {
        if (auto part = attachmentPart(attachment))
            parts.append(*part);
    }
    // Reached with a lone text part when every attachment was left out. The message then falls
    // back to the plain string form: "Hi" with one unusable attachment gives "Hi". A lone image
    // part stays an array.
    if (parts.size() == 1 && parts.first().toObject().value(QStringLiteral("type")).toString() == u"text")
        return text;
    // Neither text nor a usable attachment is left, so the blank stands in here too instead of an
    // empty array.
    if (parts.isEmpty())
        return QStringLiteral(" ");
    return parts;
}

QJsonObject ChatAIService::apiMessage(const ChatMessage& message)
{
    return {{QStringLiteral("role"), rawValue(message.role)},
            {QStringLiteral("content"), contentParts(message.content, message.attachments)}};
}

// Keeps order and roles and drops nothing; how much history goes into a request is the caller's
// choice.
QJsonArray ChatAIService::apiMessages(const QList<ChatMessage>& messages)
{
    QJsonArray out;
    for (const ChatMessage& m : messages)
        out.append(apiMessage(m));
    return out;
}

// The conversion rules live in the AI layer; this and the next method only forward to them.
QJsonObject ChatAIService::convertMessageForDashScope(const QJsonObject& message)
{
    return ai::dashScopeMessage(message);
}

QJsonValue ChatAIService::convertContentPartForDashScope(const QJsonValue& part)
{
    return ai::dashScopeContentPart(part);
}

std::optional<QJsonObject> ChatAIService::extraParameters(const ai::AIServiceProfile& profile,
                                                          const preferences::UserPreferences* preferences)
{
    if (!preferences || profile.protocolType != AIProtocolType::dashScope)
        return std::nullopt;
    // A switch that is off is left out, not sent as false. With both off the result is none, not
    // an empty object.
    QJsonObject extra;
    if (preferences->chatEnableSearch())
        extra.insert(QStringLiteral("enable_search"), true);
    // The match ignores case and looks at the profile's default model, not at a model chosen for
    // the single request: "Qwen3-Max" becomes "qwen3-max" and matches.
    if (profile.defaultModel.toLower().contains(u"qwen3") && preferences->chatEnableThinking())
        extra.insert(QStringLiteral("thinking"), true);
    if (extra.isEmpty())
        return std::nullopt;
    return extra;
}

Result<ChatAIService::PreparedRequest>
ChatAIService::prepareChatRequest(const QJsonArray& messages, const ai::AIServiceProfile& profile,
                                  const std::optional<QString>& model, std::optional<double> timeout,
                                  const preferences::UserPreferences* preferences)
{
    ai::AIRequest request;
    request.messages = messages;
    request.model = model.value_or(profile.defaultModel);
    // Without preferences these three fields keep the initial values of AIRequest.
    if (preferences) {
        request.temperature = preferences->chatTemperature();
        request.topP = preferences->chatTopP();
        request.maxTokens = preferences->chatMaxTokens();
    }
    request.extraParameters = extraParameters(profile, preferences);
    auto prepared = AIServiceAdapter().prepare(profile, request);
    if (!prepared)
        return prepared.error();
    // The adapter's result fills the base part and the time-out is added beside it. The caller's
    // time-out wins over the profile's; both count seconds.
    return PreparedRequest{std::move(prepared.value()),
                           ai::requestTimeout(timeout.value_or(profile.timeout))};
}

void ChatAIService::sendChatRequest(const QJsonArray& messages, const ai::AIServiceProfile& profile,
                                    const std::optional<QString>& model, std::optional<double> timeout,
                                    const preferences::UserPreferences* preferences, QObject* context,
                                    ReplyCallback done)
{
    // done is moved from here on, so each later outcome must go through report.
    auto report = guarded(context, std::move(done));
    auto prepared = prepareChatRequest(messages, profile, model, timeout, preferences);
    if (!prepared) {
        report(prepared.error());
        return;
    }
    // Repeats the fallback of prepareChatRequest so that the logged seconds match the time-out in
    // use; change both together.
    const double seconds = timeout.value_or(profile.timeout);
    note(u"💬", QStringLiteral("发送请求到 AI（超时: ") + ai::decimalText(seconds) +
                   QStringLiteral("秒），协议: ") + ai::displayName(profile.protocolType));
    // The lambda runs after this function has returned, so it holds its own copies of the prepared
    // request and of report.
    m_http->send(prepared.value(), prepared.value().timeout, this,
                 [prepared = prepared.value(), report](ai::HttpOutcome outcome) {
                     if (!outcome.httpReply) {
                         report(outcome.transportError());
                         return;
                     }
                     note(u"💬", QStringLiteral("收到响应，状态码: %1").arg(outcome.status));
                     const std::optional<QString> text = outcome.bodyText();
                     // A reply is the user's conversation: the log keeps an
                     // excerpt and its length.
                     if (text) {
                         note(u"💬", QStringLiteral("响应内容预览: ") + logExcerpt(*text));
                     } else {
                         note(u"💬", QStringLiteral("响应内容无法解析为字符串"));
                     }
                     // Any status other than 200 counts as a failure, other 2xx codes included,
                     // and its body is not parsed as an answer.
                     if (outcome.status != 200) {
                         note(u"❌", QStringLiteral("请求失败: ") +
                                         (text ? logExcerpt(*text) : QStringLiteral("未知错误")));
                         report(ai::requestFailedError(outcome.status, outcome.body));
                         return;
                     }
                     // Parsing can fail as well; its result is handed on as it is, answer or
                     // error.
                     report(AIServiceAdapter().parseResponse(outcome.body, prepared));
                 });
}

std::optional<QString> ChatAIService::conversationText(const QList<ChatMessage>& messages)
{
    // Filtering comes before the cut to ten, so messages of other roles take up none of the ten
    // places.
    QList<ChatMessage> spoken;
    for (const ChatMessage& m : messages) {
        if (m.role == ChatMessageRole::user || m.role == ChatMessageRole::assistant)
            spoken.append(m);
    }
    if (spoken.isEmpty())
        return std::nullopt;
    QString text;
    // With 14 spoken messages the cut starts at index 4 and keeps the last ten; with 3 the
    // difference is -7, the start becomes 0 and all are kept. Blank messages are skipped only
    // after the cut, so they do use up places.
    for (const ChatMessage& m : spoken.mid(std::max<qsizetype>(0, spoken.size() - 10))) {
        const QString content = m.content.trimmed();
        if (content.isEmpty())
            continue;
        text += (m.role == ChatMessageRole::user ? QStringLiteral("用户") : QStringLiteral("助手")) +
                QStringLiteral(": ") + content + QStringLiteral("\n\n");
    }
    return text;
}

// The cut to 30 comes last, so removed quotes and line breaks do not count towards it. Line breaks
// are deleted, not replaced by a blank.
QString ChatAIService::cleanedTitle(const QString& reply)
{
    QString title = reply.trimmed();
    title.remove(u'"');
    title.remove(u'\'');
    title.remove(u'\n');
    title.remove(u'\r');
    return firstCharacters(title, 30);
}

// The endpoint overloads wrap the address and key in a profile, so they share the path of the
// profile overloads.
void ChatAIService::generateTitle(const QList<ChatMessage>& messages, const QString& endpoint,
                                  const QString& model, const std::optional<QString>& apiKey, double timeout,
                                  QObject* context, TextCallback done)
{
    generateText(TextJob::title(), messages, AIServiceAdapter::endpointProfile(endpoint, apiKey), model,
                 timeout, context, std::move(done));
}

void ChatAIService::generateSummary(const QList<ChatMessage>& messages, const QString& endpoint,
                                    const QString& model, const std::optional<QString>& apiKey,
                                    double timeout, QObject* context, TextCallback done)
{
    generateText(TextJob::summary(), messages, AIServiceAdapter::endpointProfile(endpoint, apiKey), model,
                 timeout, context, std::move(done));
}

void ChatAIService::generateTitle(const QList<ChatMessage>& messages, const ai::AIServiceProfile& profile,
                                  const QString& model, double timeout, QObject* context, TextCallback done)
{
    generateText(TextJob::title(), messages, profile, model, timeout, context, std::move(done));
}

void ChatAIService::generateSummary(const QList<ChatMessage>& messages, const ai::AIServiceProfile& profile,
                                    const QString& model, double timeout, QObject* context, TextCallback done)
{
    generateText(TextJob::summary(), messages, profile, model, timeout, context, std::move(done));
}

// The common path of all four title and summary calls; only the job tells them apart.
void ChatAIService::generateText(const TextJob& job, const QList<ChatMessage>& messages,
                                 const ai::AIServiceProfile& profile, const QString& model, double timeout,
                                 QObject* context, TextCallback done)
{
    auto report = guarded(context, std::move(done));
    const std::optional<QString> prompt = job.prompt(messages);
    // Without a user or assistant message nothing is sent, and the caller gets the
    // invalid-response error.
    if (!prompt) {
        report(ai::invalidResponseError());
        return;
    }
    ai::AIRequest request;
    request.addressing = ai::AIAddressing::endpointText;
    request.messages = {
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), *prompt}}};
    request.model = model;
    // Fixed sampling values: the user's chat settings play no part in titles and summaries. A low
    // temperature keeps the wording close to the conversation.
    request.temperature = 0.3;
    request.topP = 0.9;
    request.maxTokens = job.maxTokens;
    auto prepared = AIServiceAdapter().prepare(profile, request);
    if (!prepared) {
        report(prepared.error());
        return;
    }

    note(u"📝", job.sendLog);
    // The job is captured by value along with the prepared request, so the reply handler depends
    // on nothing from this call's scope.
    m_http->send(prepared.value(), ai::requestTimeout(timeout), this,
                 [job, prepared = prepared.value(), report](ai::HttpOutcome outcome) {
                     if (const auto failure = textJobFailure(outcome, job.failureLog)) {
                         report(*failure);
                         return;
                     }
                     const auto reply = AIServiceAdapter().parseResponse(outcome.body, prepared);
                     if (!reply) {
                         report(reply.error());
                         return;
                     }
                     // Only the answer's content is used; any reasoning text in the reply is
                     // dropped.
                     report(job.finished(reply.value().content));
                 });
}

} // namespace tarno::chat
