/*
 * Builds Chinese prompts, sends them to a language model over HTTP and turns the reply into a
 * day's entries or a chat answer. The public calls differ only in how the request is addressed:
 * each passes a small request maker to generate or converse, which write the prompts, call the
 * maker and hand its result to send. From there one path covers failed preparation, transport
 * errors, bad statuses and unreadable replies. Generated text must parse as JSON or the call
 * fails, while chat text that holds no edit is simply a plain answer.
 */
#include "intel/IntelAIService.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/FeatureRequest.h"
#include "intel/IntelPrompts.h"
#include "platform/Characters.h"
#include "platform/GuardedCallback.h"
#include "platform/IcuDates.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimeZone>

#include <algorithm>
#include <memory>

namespace tarno::intel {
namespace {

constexpr QStringView kIntelAIServiceLogType = u"IntelAIService";
const QString kRule = QString(80, u'=');
const QString kFence = QStringLiteral("```");
const QString kJsonFence = QStringLiteral("```json");

void noteService(QStringView emoji, const QString& message)
{
    logLine(emoji, kIntelAIServiceLogType, message);
}

// A prompt in the log: an excerpt with its length, never the whole text.
void dumpPrompts(const QString& title, const QString& system, const QString& user)
{
    logText(kRule);
    noteService(u"📋", title);
    noteService(u"📋", QStringLiteral("System Prompt:"));
    logText(logExcerpt(system));
    noteService(u"📋", QStringLiteral("User Prompt:"));
    logText(logExcerpt(user));
    logText(kRule);
}

// An empty array passes, since all_of holds for no elements, so a reply with no entries is still
// well formed. A single element of another kind fails the whole array: [{}, 3] gives false.
bool isArrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
}

// An array of strings; anything else is no list.
QStringList sourcesOf(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        // One item that is not a string discards the whole list, so ["a", 1] gives no sources. The
        // entry itself is still kept by parseGeneratedEntries.
        if (!item.isString())
            return {};
        out.append(item.toString());
    }
    return out;
}

} // namespace

// One request as it goes out, and where its reply text is.
struct IntelAIService::Outgoing
{
    ai::AIPreparedRequest request;
    std::chrono::milliseconds timeout{0};
};

// The client is a child of the service, so Qt's parent ownership frees it and no delete is needed
// here.
IntelAIService::IntelAIService(QObject* parent) : QObject(parent), m_http(new ai::AIHttpClient(this)) {}

IntelAIService::~IntelAIService() = default;

void IntelAIService::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

// The locale is fixed to zh_CN so the date matches the Chinese prompt around it, whatever the
// system language is.
QString IntelAIService::dayText(const QDateTime& date)
{
    const QString text =
        icuDateText(date, QStringLiteral("zh_CN"), IcuStyle::full, IcuStyle::none, QTimeZone::systemTimeZoneId());
    // When ICU gives no text, Qt formats the local date instead, and the weekday is then absent:
    // "2026年12月15日" with nothing after it.
    return text.isEmpty() ? date.toLocalTime().toString(QStringLiteral("yyyy年M月d日")) : text;
}

QString IntelAIService::generationUserMessage(const QDateTime& date)
{
    return QStringLiteral("当前日期：") + dayText(date) + prompts::generationUserTail();
}

// The day and the list are set between fixed prompt pieces, so the order of the concatenation
// matters. Summaries are numbered from 1: "A" and "B" become "1. A" and "2. B" on separate lines.
// With no summaries, a sentence saying so takes the place of the list.
QString IntelAIService::chatSystemPrompt(const QDateTime& date, const QStringList& summaries)
{
    QString list;
    if (summaries.isEmpty()) {
        list = QStringLiteral("今天还没有任何情报。");
    } else {
        QStringList lines;
        for (qsizetype i = 0; i < summaries.size(); ++i)
            lines.append(QString::number(i + 1) + QStringLiteral(". ") + summaries.at(i));
        list = lines.join(u'\n');
    }
    return prompts::chatPieceA() + dayText(date) + prompts::chatPieceB() + list + prompts::chatPieceC();
}

QString IntelAIService::chatUserMessage(const QString& message)
{
    return QStringLiteral("用户消息：") + message + prompts::chatPieceD();
}

// Both overloads end here, so generation and chat share the same 0.7 and 0.9 settings. If the
// request cannot be built, its error is returned as the result and travels on to send.
Result<IntelAIService::Outgoing> IntelAIService::prepare(const ai::AIServiceProfile& profile, const QString& model,
                                                         double timeout, const QString& system,
                                                         const QString& user) const
{
    auto prepared = ai::prepareFeatureRequest(profile, model, {system, user, 0.7, 0.9});
    if (!prepared)
        return prepared.error();
    return Outgoing{prepared.value(), ai::requestTimeout(timeout)};
}

// Wraps the endpoint and optional key in a profile, so this way of addressing has no request
// building of its own.
Result<IntelAIService::Outgoing> IntelAIService::prepare(const QString& endpoint, const QString& model,
                                                         const std::optional<QString>& apiKey, double timeout,
                                                         const QString& system, const QString& user) const
{
    return prepare(ai::AIServiceAdapter::endpointProfile(endpoint, apiKey), model, timeout, system, user);
}

// Takes a Result rather than a ready request, so that a failed preparation reaches the caller
// through the same callback as a network failure, without anything being sent. Each failing branch
// reports and returns at once; without the return, done would be called a second time.
void IntelAIService::send(Result<Outgoing> outgoing, const QString& sendLog, QObject* context,
                          std::function<void(Result<QString>)> done)
{
    auto report = platform::guarded(context, std::move(done));
    if (!outgoing) {
        report(outgoing.error());
        return;
    }
    const Outgoing out = outgoing.value();
    noteService(u"🤖", sendLog);
    const ai::AIPreparedRequest& request = out.request;
    // The reply handler runs after this function has returned, so it holds its own copy of the
    // request. It needs the reply paths and the request form to read the answer.
    m_http->send(request, out.timeout, this,
                 [request, report](ai::HttpOutcome outcome) {
                     // Checked first, because a status and a body only mean something once an HTTP
                     // reply exists.
                     if (!outcome.httpReply) {
                         report(outcome.transportError());
                         return;
                     }
                     noteService(u"🤖", QStringLiteral("收到响应，状态码: ") + QString::number(outcome.status));
                     // Only 200 counts as success; another 2xx status, such as 204, is reported as
                     // a failure too. The log gets an excerpt of the body, while the error is
                     // built from all of it.
                     if (outcome.status != 200) {
                         const QString body = outcome.bodyText().value_or(QStringLiteral("未知错误"));
                         noteService(u"❌", QStringLiteral("请求失败（状态码: ") + QString::number(outcome.status) +
                                         QStringLiteral("）：") + logExcerpt(body));
                         report(ai::requestFailedError(outcome.status, outcome.body));
                         return;
                     }
                     // Bytes that are not JSON and JSON of the wrong shape are told apart: the
                     // first gives a read error carrying the parse details, while a valid
                     // top-level array gives the invalid response error below.
                     QJsonParseError parseError;
                     const QJsonDocument document = QJsonDocument::fromJson(outcome.body, &parseError);
                     if (parseError.error != QJsonParseError::NoError) {
                         report(ai::jsonReadError(parseError, outcome.body));
                         return;
                     }
                     if (!document.isObject()) {
                         noteService(u"❌", QStringLiteral("无法解析响应 JSON"));
                         report(ai::invalidResponseError());
                         return;
                     }
                     // The paths come from the request that was sent, so the same code can read
                     // replies of differently shaped services.
                     const ai::ReplyReading reading =
                         ai::AIServiceAdapter::readReply(document.object(), request.replyPaths);
                     if (!reading.reply) {
                         noteService(u"❌", request.form == ai::AIRequestForm::ollamaGenerate
                                                ? QStringLiteral("Ollama 格式响应解析失败")
                                                : QStringLiteral("OpenAI 格式响应解析失败"));
                         report(ai::invalidResponseError());
                         return;
                     }
                     // The later steps count on this trim: the last test in extractJSONCandidate
                     // looks at the very first and last characters. A reply of nothing but
                     // whitespace becomes an empty string and is still passed on as a success.
                     report(reading.reply->content.trimmed());
                 });
}

void IntelAIService::generateDailyIntel(const QDateTime& date, const ai::AIServiceProfile& profile,
                                        const QString& model, double timeout, QObject* context,
                                        EntriesCallback done)
{
    // The maker is called before generate returns, so it may use this and is not stored. The
    // profile and model it captures are copies.
    generate(
        date,
        [this, profile, model, timeout](const QString& system, const QString& user) {
            return prepare(profile, model, timeout, system, user);
        },
        context, std::move(done));
}

void IntelAIService::generateDailyIntel(const QDateTime& date, const QString& endpoint, const QString& model,
                                        const std::optional<QString>& apiKey, double timeout, QObject* context,
                                        EntriesCallback done)
{
    generate(
        date,
        [this, endpoint, model, apiKey, timeout](const QString& system, const QString& user) {
            return prepare(endpoint, model, apiKey, timeout, system, user);
        },
        context, std::move(done));
}

void IntelAIService::generate(const QDateTime& date,
                              const std::function<Result<Outgoing>(const QString&, const QString&)>& make,
                              QObject* context, EntriesCallback done)
{
    // The log shows UTC while the prompt uses local time, so the two can name different days: at
    // UTC+8, 07:00 on the 15th is logged as 23:00 on the 14th.
    noteService(u"🤖", QStringLiteral("开始生成当天情报，日期: ") +
                    date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"));
    const QString system = prompts::generationSystem();
    const QString user = generationUserMessage(date);
    dumpPrompts(QStringLiteral("========== 自动生成情报 - 完整提示词 =========="), system, user);
    // The caller's callback is tied to the caller's context, while the text step passed to send is
    // tied to this service. The parsed result therefore goes through both guards.
    auto report = platform::guarded(context, std::move(done));
    send(make(system, user), QStringLiteral("发送请求到 AI..."), this, [date, report](Result<QString> text) {
        if (!text) {
            report(text.error());
            return;
        }
        // The creation time is taken when the reply arrives, but the entries keep the requested
        // date, even if midnight passed in between.
        report(parseGeneratedEntries(text.value(), date, QDateTime::currentDateTime()));
    });
}

// Strict about the envelope and lenient about its items: a wrong outer shape fails the call, while
// an object lacking a usable summary or body is only left out.
Result<QList<IntelEntry>> IntelAIService::parseGeneratedEntries(const QString& replyText, const QDateTime& date,
                                                                const QDateTime& now)
{
    noteService(u"📝", QStringLiteral("AI 原始响应: ") + logExcerpt(replyText));
    const QString text = ai::stripCodeFence(replyText);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // This can come before the checks, because a document that is no object yields an empty object
    // and so an undefined value, which isArrayOfObjects rejects.
    const QJsonValue items = document.object().value(QStringLiteral("intel_entries"));
    if (parseError.error != QJsonParseError::NoError || !document.isObject() || !isArrayOfObjects(items)) {
        noteService(u"⚠️", QStringLiteral("JSON 解析失败"));
        return ai::invalidResponseError();
    }
    QList<IntelEntry> entries;
    for (const QJsonValue& value : items.toArray()) {
        const QJsonObject item = value.toObject();
        const QJsonValue summary = item.value(QStringLiteral("summary"));
        const QJsonValue body = item.value(QStringLiteral("body"));
        // Three items of which one has no body give two entries. If every item is dropped, the
        // result is still a success, with an empty list. Empty strings are accepted.
        if (!summary.isString() || !body.isString())
            continue;
        entries.append(IntelEntry::make(summary.toString(), body.toString(),
                                        sourcesOf(item.value(QStringLiteral("sources"))), date, now));
    }
    noteService(u"✅", QStringLiteral("生成成功，共 ") + QString::number(entries.size()) + QStringLiteral(" 条情报"));
    return entries;
}

void IntelAIService::chat(const QDateTime& date, const QString& message, const QStringList& summaries,
                          const ai::AIServiceProfile& profile, const QString& model, double timeout,
                          QObject* context, ChatCallback done)
{
    converse(
        date, message, summaries,
        [this, profile, model, timeout](const QString& system, const QString& user) {
            return prepare(profile, model, timeout, system, user);
        },
        context, std::move(done));
}

void IntelAIService::chat(const QDateTime& date, const QString& message, const QStringList& summaries,
                          const QString& endpoint, const QString& model, const std::optional<QString>& apiKey,
                          double timeout, QObject* context, ChatCallback done)
{
    // The maker is the only difference from the profile overload; prompts, sending and
    // classification are shared in converse.
    converse(
        date, message, summaries,
        [this, endpoint, model, apiKey, timeout](const QString& system, const QString& user) {
            return prepare(endpoint, model, apiKey, timeout, system, user);
        },
        context, std::move(done));
}

// The model gets just the day's summaries and this one message. Earlier chat turns are not sent,
// so each call stands alone.
void IntelAIService::converse(const QDateTime& date, const QString& message, const QStringList& summaries,
                              const std::function<Result<Outgoing>(const QString&, const QString&)>& make,
                              QObject* context, ChatCallback done)
{
    noteService(u"🤖", QStringLiteral("开始聊天，消息长度: ") + QString::number(characterCount(message)));
    const QString system = chatSystemPrompt(date, summaries);
    const QString user = chatUserMessage(message);
    dumpPrompts(QStringLiteral("========== 完整提示词 =========="), system, user);
    auto report = platform::guarded(context, std::move(done));
    send(make(system, user), QStringLiteral("发送聊天请求到 AI..."), this, [report](Result<QString> text) {
        if (!text) {
            report(text.error());
            return;
        }
        // Classification cannot fail: text that is no readable edit comes back as an ordinary
        // reply, so errors here come only from send.
        report(classifyChatAnswer(text.value()));
    });
}

// Tries four readings in turn and returns the first that fits. The result is only a candidate, as
// nothing is parsed here; classifyChatAnswer does that. An empty string means no reading fitted.
QString IntelAIService::extractJSONCandidate(const QString& answer)
{
    // A block opened with ```json.
    if (answer.contains(kJsonFence)) {
        const QStringList pieces = answer.split(kJsonFence);
        if (pieces.size() >= 2) {
            // Only the first such block is looked at, up to the next fence, and its text is
            // returned whatever it holds. If the fence is never closed, the readings below get
            // their turn.
            const qsizetype close = pieces.at(1).indexOf(kFence);
            if (close >= 0)
                return pieces.at(1).left(close).trimmed();
        }
    }
    // The inside of any fence pair.
    if (answer.contains(kFence)) {
        const QStringList pieces = answer.split(kFence);
        // Splitting at the fences puts the enclosed text at odd indexes: "a```b```c" gives a, b
        // and c, with b at index 1. A block that begins with a language tag fails the brace test
        // and is skipped.
        for (qsizetype i = 1; i < pieces.size(); i += 2) {
            const QString inside = pieces.at(i).trimmed();
            if (inside.startsWith(u'{') && inside.contains(QStringLiteral("intel_entries")))
                return inside;
        }
    }
    // From the first brace to the one that balances it.
    const qsizetype open = answer.indexOf(u'{');
    // The quoted key has to follow the first brace; otherwise braces in ordinary prose would be
    // taken for an edit.
    if (open >= 0 && answer.indexOf(QStringLiteral("\"intel_entries\""), open) >= 0) {
        int depth = 0;
        // The scan starts on the opening brace, so depth is 1 after the first step. For `ok
        // {"intel_entries":[{}]} bye` it goes 1, 2, 1, 0, and the object is returned without the
        // words on either side.
        for (qsizetype i = open; i < answer.size(); ++i) {
            if (answer.at(i) == u'{')
                ++depth;
            else if (answer.at(i) == u'}' && --depth == 0)
                return answer.mid(open, i - open + 1).trimmed();
        }
    }
    // Reached, for example, when the key has no double quotes: {intel_entries: []} is returned
    // here, then fails to parse in classifyChatAnswer and is shown as a plain reply.
    if (answer.startsWith(u'{') && answer.endsWith(u'}') && answer.contains(QStringLiteral("intel_entries")))
        return answer;
    return QString();
}

IntelChatReply IntelAIService::classifyChatAnswer(const QString& answer)
{
    logText(kRule);
    noteService(u"📝", QStringLiteral("========== AI 原始响应 =========="));
    noteService(u"📝", QStringLiteral("响应长度: ") + QString::number(characterCount(answer)) + QStringLiteral(" 字符"));
    noteService(u"📝", QStringLiteral("响应内容:"));
    logText(logExcerpt(answer));
    logText(kRule);

    const QString candidate = extractJSONCandidate(answer);
    noteService(u"🔍", QStringLiteral("提取的 JSON 字符串:"));
    logText(logExcerpt(candidate));
    noteService(u"🔍", QStringLiteral("JSON 字符串长度: ") + QString::number(characterCount(candidate)));

    bool parses = false;
    if (!candidate.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(candidate.toUtf8(), &error);
        parses = error.error == QJsonParseError::NoError && (document.isObject() || document.isArray());
        // Valid JSON alone is not enough: a top-level array, or an object without the key, stays a
        // plain reply.
        if (parses && document.isObject() && !document.object().isEmpty() &&
            document.object().contains(QStringLiteral("intel_entries"))) {
            noteService(u"✅", QStringLiteral("检测到修改指令，JSON 解析成功"));
            const QJsonValue items = document.object().value(QStringLiteral("intel_entries"));
            // This check affects only the log. The edit is returned even when the value is not an
            // array of objects, so whoever takes editJSON must check its items.
            if (isArrayOfObjects(items))
                noteService(u"✅", QStringLiteral("找到 ") + QString::number(items.toArray().size()) +
                                QStringLiteral(" 条情报条目"));
            // The fixed notice replaces the model's whole answer, including any words around the
            // JSON. The candidate is passed on as text, not rebuilt from the parsed document.
            return {QStringLiteral("已收到修改指令，正在更新情报列表..."), candidate};
        }
    }
    noteService(u"✅", QStringLiteral("普通对话回复（未检测到 JSON 格式）"));
    if (parses)
        noteService(u"⚠️", QStringLiteral("JSON 解析失败，但数据格式可能是 JSON"));
    else
        noteService(u"ℹ️", QStringLiteral("响应不是 JSON 格式，按普通对话处理"));
    // The answer is returned unchanged, and the missing editJSON is what marks it as conversation.
    return {answer, std::nullopt};
}

} // namespace tarno::intel
