/*
 * Turns a user's free text about their to-do list into a list of operations by asking an AI
 * service. parseUserInput() builds a system prompt from the current list and time, adds the user's
 * words as a second message, and sends both over HTTP. The reply passes through replyText(), which
 * takes the model's text out of the service's JSON, and then operationsFromText(), which reads
 * that text as JSON in its own right. Failures of preparing, transport, status or reply format
 * reach the callback as errors, while text that does not parse as operations gives an empty list.
 */
#include "todo/AITodoAIService.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/AIServiceAdapter.h"
#include "ai/FeatureRequest.h"
#include "platform/Characters.h"
#include "platform/GuardedCallback.h"
#include "platform/IcuDates.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <cstdlib>

namespace tarno::todo {
namespace {

constexpr auto kAITodoAIServiceLogType = u"AITodoAIService";

void note(QStringView emoji, const QString& message)
{
    logLine(emoji, kAITodoAIServiceLogType, message);
}

// The prompt with {summary}, {zone}, {offset}, {local} and {iso} to fill.
const QString& promptTemplate()
{
    // The bare JSON array asked for here is what operationsFromText() reads, so a change to the
    // format must be made in both places. {local} occurs twice, in the time context and in the
    // conversion rules, and both places receive the same text.
    static const QString text = QStringLiteral(
        "你是一个智能待办事项助手。用户会通过语音或文字告诉你他们想要对待办事项进行的操作。\n"
        "\n"
        "【当前待办事项列表】\n"
        "{summary}\n"
        "\n"
        "【当前时间上下文】\n"
        "- 当前时区: {zone} ({offset})\n"
        "- 当前日期时间: {local}\n"
        "- 当前时间（ISO8601）: {iso}\n"
        "- 所有相对时间（例如“今天”“明天”“后天”“下周一”）必须严格以此为基准进行解析。\n"
        "\n"
        "【你的任务】\n"
        "根据用户的输入，理解用户的意图，并返回一个 JSON 数组，包含需要执行的操作。\n"
        "\n"
        "【操作类型】\n"
        "1. add - 添加新的待办事项\n"
        "   - 需要: title (必需), description (可选), priority (可选), dueDate (可选)\n"
        "   \n"
        "2. update - 更新现有待办事项\n"
        "   - 需要: todoId (必需), title/description/priority/dueDate (至少一个)\n"
        "   \n"
        "3. delete - 删除待办事项\n"
        "   - 需要: todoId (必需)\n"
        "   \n"
        "4. complete - 标记待办事项为已完成\n"
        "   - 需要: todoId (必需)\n"
        "   \n"
        "5. set_priority - 设置待办事项优先级\n"
        "   - 需要: todoId (必需), priority (必需，值: \"important_urgent\", \"important_not_urgent\", "
        "\"not_important_urgent\", \"not_important_not_urgent\")\n"
        "   \n"
        "6. set_due_date - 设置截止时间\n"
        "   - 需要: todoId (必需), dueDate (必需，ISO8601 格式，如 \"2025-01-15T10:00:00Z\")\n"
        "\n"
        "【优先级说明】\n"
        "- \"important_urgent\" - 重要且紧急\n"
        "- \"important_not_urgent\" - 重要但不紧急\n"
        "- \"not_important_urgent\" - 不重要但紧急\n"
        "- \"not_important_not_urgent\" - 不重要且不紧急\n"
        "\n"
        "【时间解析】\n"
        "用户可能用自然语言描述时间，如：\n"
        "- \"明天\"、\"后天\"、\"下周一\"\n"
        "- \"1月15日\"、\"下个月5号\"\n"
        "- \"下午3点\"、\"晚上8点\"\n"
        "你需要将这些转换为 ISO8601 格式的日期时间字符串。\n"
        "\n"
        "【时间转换规则】\n"
        "1. 使用当前时间 {local} 作为解析“今天”“明天”等相对时间的基准。不要假设固定日期。\n"
        "2. 当用户提供“上午/早上”但没有具体时间时，默认 09:00；“下午/傍晚”默认 15:00；“晚上/夜里”默认 "
        "20:00；“中午”默认 12:00。\n"
        "3. 如果只提供日期（如“明天”）没有时间，默认设置为 09:00，并在 JSON 中注明 dueDate。\n"
        "4. 输出的 dueDate 必须是包含日期与时间的 ISO8601 字符串（例如 2025-01-16T09:00:00+08:00），"
        "不得缺少时间部分。\n"
        "5. 不要随意延长日期。除非用户明确指定，应尽量贴近用户描述（例如“明天上午 9 点”就转换为实际的下一天 "
        "09:00）。\n"
        "\n"
        "【重要规则】\n"
        "1. 只返回 JSON 数组，不要其他任何内容\n"
        "2. 如果用户输入不明确，尽量推断用户的意图\n"
        "3. 如果找不到匹配的待办事项，返回空数组\n"
        "4. 时间解析要准确，考虑当前日期\n"
        "5. 优先级判断要准确，根据用户描述的关键词（\"重要\"、\"紧急\"等）判断\n"
        "\n"
        "【输出格式】\n"
        "只返回 JSON 数组，格式如下：\n"
        "[\n"
        "  {\n"
        "    \"type\": \"add\",\n"
        "    \"title\": \"待办事项标题\",\n"
        "    \"description\": \"描述（可选）\",\n"
        "    \"priority\": \"important_urgent\",\n"
        "    \"dueDate\": \"2025-01-15T10:00:00+08:00\"\n"
        "  }\n"
        "]");
    return text;
}

// Fills the placeholders in one pass, so a summary holding "{local}" stays
// as the user wrote it.
QString filled(const QString& pattern, const QList<std::pair<QString, QString>>& values)
{
    QString out;
    // i moves only forward through the pattern and inserted values are not scanned. With {local}
    // set to "X", the pattern "a {local} b" gives "a X b": the characters before the brace are
    // copied singly, then i jumps over the seven characters of the name.
    qsizetype i = 0;
    while (i < pattern.size()) {
        bool replaced = false;
        if (pattern.at(i) == u'{') {
            // The names include both braces, so none of those passed by systemPrompt() is the
            // beginning of another and their order does not matter.
            for (const auto& [name, value] : values) {
                if (QStringView(pattern).mid(i).startsWith(name)) {
                    out += value;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        // Also copies a brace that starts no known name, which keeps the JSON sample at the end of
        // the prompt intact.
        if (!replaced)
            out += pattern.at(i++);
    }
    return out;
}

// Gives none when the reply has no first message or when its content is not a string, for example
// null.
std::optional<QString> openAIText(const QJsonObject& reply)
{
    const auto message = ai::firstChoiceMessage(reply);
    if (!message)
        return std::nullopt;
    const QJsonValue content = message->value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}

// The text of a reply in the request's form; logs what failed.
Result<QString> replyText(const QByteArray& body, const ai::AIPreparedRequest& prepared)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return ai::jsonReadError(parseError, body);
    if (!doc.isObject()) {
        note(u"❌", QStringLiteral("无法解析响应 JSON"));
        return ai::invalidResponseError();
    }
    const QJsonObject reply = doc.object();
    // The form chosen when the request was prepared decides where the text is looked for, so the
    // reply is not guessed at from its shape.
    switch (prepared.form) {
    case ai::AIRequestForm::openAIChat:
        // The test is for the presence of a text, not its length: an empty string is returned as a
        // success and left to operationsFromText().
        if (auto text = openAIText(reply))
            return *text;
        note(u"❌", QStringLiteral("OpenAI 格式响应解析失败"));
        return ai::invalidResponseError();
    case ai::AIRequestForm::ollamaGenerate: {
        // In this form the text stands directly under "response", not inside a list of choices.
        const QJsonValue response = reply.value(QStringLiteral("response"));
        if (response.isString())
            return response.toString();
        note(u"❌", QStringLiteral("Ollama 格式响应解析失败"));
        return ai::invalidResponseError();
    }
    default: {
        // The remaining forms are read by the paths that were prepared along with the request.
        const ai::ReplyReading reading = ai::AIServiceAdapter::readReply(reply, prepared.replyPaths);
        if (reading.reply)
            return reading.reply->content;
        note(u"❌", QStringLiteral("响应解析失败"));
        return ai::invalidResponseError();
    }
    }
}

} // namespace

AITodoAIService::AITodoAIService(QObject* parent) : AITodoAIService(Clock(), parent) {}

// An empty clock is allowed and means the current time; a caller can pass its own to fix the time
// the prompt names. The HTTP client is a child of this object and goes with it.
AITodoAIService::AITodoAIService(Clock clock, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_http(new ai::AIHttpClient(this))
{
}

AITodoAIService::~AITodoAIService() = default;

void AITodoAIService::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

QString AITodoAIService::zoneOffsetText(int offsetSeconds)
{
    // Both divisions drop the remainder towards zero, and abs() keeps the minus sign out of the
    // minutes. 19800 seconds give 5 and 30, "UTC+5:30"; -12600 give -3 and 30, "UTC-3:30". The
    // width of 2 counts the sign, so a one-digit hour gets no leading zero.
    const int hours = offsetSeconds / 3600;
    const int minutes = std::abs(offsetSeconds / 60) % 60;
    return QString::asprintf("UTC%+02d:%02d", hours, minutes);
}

QString AITodoAIService::isoTimeText(const QDateTime& instant)
{
    return isoTimeWithOffset(instant);
}

QString AITodoAIService::localTimeText(const QDateTime& instant)
{
    // The locale is fixed to Chinese to match the language of the prompt, whatever the system
    // language is; the zone is the system's.
    return icuDateText(instant, QStringLiteral("zh_CN"), IcuStyle::full, IcuStyle::medium,
                       QTimeZone::systemTimeZoneId());
}

// The date texts and the offset come from one instant, so they cannot disagree across a change of
// second or day. The offset is asked for that instant as well, which makes it follow daylight
// saving time.
QString AITodoAIService::systemPrompt(const QString& todoSummary, const QDateTime& instant)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString local = localTimeText(instant);
    return filled(promptTemplate(),
                  {
                      {QStringLiteral("{summary}"), todoSummary},
                      {QStringLiteral("{zone}"), QString::fromLatin1(zone.id())},
                      {QStringLiteral("{offset}"), zoneOffsetText(zone.offsetFromUtc(instant))},
                      {QStringLiteral("{local}"), local},
                      {QStringLiteral("{iso}"), isoTimeText(instant)},
                  });
}

QString AITodoAIService::userMessage(const QString& input)
{
    return QStringLiteral("用户输入：") + input +
           QStringLiteral("\n\n请根据用户输入，返回需要执行的操作 JSON 数组。");
}

QString AITodoAIService::withoutFence(const QString& reply)
{
    return ai::stripCodeFence(reply.trimmed());
}

// An unreadable reply gives an empty list, the same as an array without operations, so the caller
// sees "nothing to do" in both cases and only the log tells them apart. The fence is removed
// before parsing because models often wrap JSON in a Markdown code block.
QList<AITodoOperation> AITodoAIService::operationsFromText(const QString& reply)
{
    const QString trimmed = reply.trimmed();
    note(u"📝", QStringLiteral("AI 原始响应: ") + logExcerpt(trimmed));
    const auto ops = AITodoOperation::listFromJson(withoutFence(trimmed).toUtf8());
    if (!ops) {
        note(u"⚠️", QStringLiteral("JSON 解析失败，尝试从文本中提取"));
        return {};
    }
    note(u"✅", QStringLiteral("解析成功，获得 ") + QString::number(ops->size()) + QStringLiteral(" 个操作"));
    return *ops;
}

// Makes a profile out of a bare endpoint and key, then goes the same way as the overload below.
void AITodoAIService::parseUserInput(const QString& input, const QString& todoSummary,
                                     const QString& endpoint, const QString& model,
                                     const std::optional<QString>& apiKey, double timeout, QObject* context,
                                     Callback done)
{
    parseUserInput(input, todoSummary, ai::AIServiceAdapter::endpointProfile(endpoint, apiKey), model,
                   timeout, context, std::move(done));
}

void AITodoAIService::parseUserInput(const QString& input, const QString& todoSummary,
                                     const ai::AIServiceProfile& profile, const QString& model,
                                     double timeout, QObject* context, Callback done)
{
    // Wrapped before anything can fail, so that errors and results alike go through the guard on
    // context. done has been moved from and must not be used after this line.
    auto report = platform::guarded(context, std::move(done));
    // Logs the length of the input, not its words.
    note(u"🤖", QStringLiteral("开始解析用户输入，长度: ") + QString::number(characterCount(input)));
    // Taken once and passed on, so the prompt describes a single moment. UTC will do here, as the
    // offset and the local text are worked out for the system zone later.
    const QDateTime instant = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();

    ai::AIRequest request;
    request.addressing = ai::AIAddressing::endpointText;
    request.messages = {
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                    {QStringLiteral("content"), systemPrompt(todoSummary, instant)}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), userMessage(input)}},
    };
    request.model = model;
    // A low temperature makes the answers vary less, which suits output that has to parse as JSON.
    request.temperature = 0.2;
    request.topP = 0.9;
    auto prepared = ai::AIServiceAdapter().prepare(profile, request);
    // A request that cannot be prepared is reported here and nothing is sent.
    if (!prepared) {
        report(prepared.error());
        return;
    }

    note(u"🤖",
         QStringLiteral("发送请求到 AI（超时: ") + ai::decimalText(timeout) + QStringLiteral("秒）..."));
    // The handler runs after this function has returned, so it holds its own copies of prepared,
    // whose form and paths replyText() needs, and of report.
    m_http->send(prepared.value(), ai::requestTimeout(timeout), this,
                 [prepared = prepared.value(), report](ai::HttpOutcome outcome) {
                     // Without an HTTP reply there is no status or body to read, so this case must
                     // come before the status check.
                     if (!outcome.httpReply) {
                         report(outcome.transportError());
                         return;
                     }
                     note(u"🤖", QStringLiteral("收到响应，状态码: ") + QString::number(outcome.status));
                     // Only 200 counts as success; another 2xx status, such as 204, is reported as
                     // a failed request.
                     if (outcome.status != 200) {
                         // The text form is just for the log and has a substitute when there is
                         // none; the error is built from the raw bytes.
                         const QString body = outcome.bodyText().value_or(QStringLiteral("未知错误"));
                         note(u"❌", QStringLiteral("请求失败（状态码: ") + QString::number(outcome.status) +
                                        QStringLiteral("）：") + logExcerpt(body));
                         report(ai::requestFailedError(outcome.status, outcome.body));
                         return;
                     }
                     const Result<QString> text = replyText(outcome.body, prepared);
                     if (!text) {
                         report(text.error());
                         return;
                     }
                     // Reported as a success even when the list is empty, so callers must be ready
                     // for no operations.
                     report(operationsFromText(text.value()));
                 });
}

} // namespace tarno::todo
