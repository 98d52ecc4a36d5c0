#include "ai/OllamaService.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/Guarded.h"
#include "preferences/UserPreferences.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <memory>

namespace tarno::ai {
namespace {

const QString kLogType = QStringLiteral("OllamaService");

void note(QStringView emoji, const QString& message)
{
    logLine(emoji, kLogType, message);
}

// The endpoint as passed, unless it carries credentials or a query.
QString loggableEndpoint(const QString& endpoint)
{
    const QUrl url(endpoint.trimmed());
    if (url.isValid() && (!url.userInfo().isEmpty() || url.hasQuery()))
        return redactedUrl(endpoint.trimmed());
    return endpoint;
}

QString printed(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString requestKind(const QString& endpoint, bool openAI)
{
    if (endpoint.toLower().contains(u"dashscope"))
        return QStringLiteral("DashScope");
    return openAI ? QStringLiteral("OpenAI") : QStringLiteral("Ollama");
}

std::optional<QString> pngBase64(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(png.toBase64());
}

QString markdownSummary(const QString& summary, const QStringList& items)
{
    QString out = QStringLiteral("## 会议摘要\n\n") + summary;
    if (!items.isEmpty()) {
        out += QStringLiteral("\n\n## 待办事项\n\n");
        for (const QString& item : items)
            out += QStringLiteral("- ") + item + u'\n';
    }
    return out;
}

QJsonObject chatMessage(const QString& role, const QString& content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// A system prompt and one text in the chat form, or in Ollama's generate
// form, where `prompt` stands for the chat's user text.
QJsonObject textRequestBody(const QString& model, bool openAI, const QString& systemPrompt,
                            const QString& userText, const QString& prompt)
{
    QJsonObject body{{QStringLiteral("model"), model}};
    if (openAI) {
        body.insert(QStringLiteral("messages"),
                    QJsonArray{chatMessage(QStringLiteral("system"), systemPrompt),
                               chatMessage(QStringLiteral("user"), userText)});
        body.insert(QStringLiteral("temperature"), 0.3);
        body.insert(QStringLiteral("top_p"), 0.9);
    } else {
        body.insert(QStringLiteral("prompt"), prompt);
        body.insert(QStringLiteral("system"), systemPrompt);
        body.insert(QStringLiteral("stream"), false);
        body.insert(QStringLiteral("options"),
                    QJsonObject{{QStringLiteral("temperature"), 0.3}, {QStringLiteral("top_p"), 0.9}});
    }
    return body;
}

} // namespace

OllamaService::OllamaService(preferences::UserPreferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_http(new AIHttpClient(this))
{
}

OllamaService::~OllamaService() = default;

OllamaService& OllamaService::shared()
{
    static OllamaService* service = new OllamaService(preferences::UserPreferences::shared());
    return *service;
}

void OllamaService::setContextSources(ContextSources sources)
{
    m_sources = std::move(sources);
}

void OllamaService::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

QString OllamaService::sampleText()
{
    return QStringLiteral("嗯那个我今天想去超市买点东西然后呢顺便看看有没有什么优惠活动");
}

QString OllamaService::summaryPrompt()
{
    return QStringLiteral(
        "你是一个专业的会议记录助手。请分析以下会议转录文本，生成：\n1. 简洁的会议摘要（200字以内）\n2. "
        "明确的待办事项列表（每项一行，使用\"- \"开头）\n\n请以 JSON 格式返回：\n{\n  \"summary\": "
        "\"会议摘要内容\",\n  \"actionItems\": [\"待办事项1\", \"待办事项2\"]\n}\n\n只返回 "
        "JSON，不要其他内容。如果没有待办事项，actionItems 为空数组。");
}

QString OllamaService::comparisonPrompt()
{
    return QStringLiteral(
        "请仔细比较这两张图片，描述它们之间的主要差异。\n重点关注：\n1. 场景或背景的变化\n2. "
        "人物或物体的出现/消失\n3. 动作或姿态的变化\n4. "
        "整体氛围或情绪的变化\n\n请用简洁的中文描述主要变化。");
}

Result<QUrl> OllamaService::resolveEndpointURL(const QString& endpoint, std::optional<bool> forceOpenAI)
{
    const QString trimmed = trimmedEndpoint(endpoint);
    const QString lower = trimmed.toLower();
    if (namesCompletionPath(lower))
        return parseRequestURL(trimmed);
    const bool openAI = forceOpenAI.value_or(isOpenAICompatibleEndpoint(trimmed));
    QString path;
    if (lower.contains(u"/compatible-mode/v1"))
        path = QStringLiteral("/chat/completions");
    else if (lower.contains(u"dashscope"))
        path =
            openAI ? QStringLiteral("/compatible-mode/v1/chat/completions") : QStringLiteral("/api/generate");
    else if (openAI)
        path = lower.endsWith(u"/v1") ? QStringLiteral("/chat/completions")
                                      : QStringLiteral("/v1/chat/completions");
    else
        path = QStringLiteral("/api/generate");
    return parseRequestURL(trimmed + path);
}

Result<QString> OllamaService::extractReplyText(const QJsonValue& reply)
{
    if (!reply.isObject()) {
        note(u"❌", QStringLiteral("无法解析响应 JSON"));
        return invalidResponseError();
    }
    const QJsonObject json = reply.toObject();

    if (const auto message = firstChoiceMessage(json)) {
        const QJsonValue content = message->value(QStringLiteral("content"));
        if (content.isString()) {
            note(u"✅", QStringLiteral("使用 OpenAI 兼容格式解析成功"));
            return content.toString().trimmed();
        }
        if (const auto joined = joinedTextParts(content)) {
            note(u"✅", QStringLiteral("使用 OpenAI 兼容格式（多模态）解析成功"));
            return joined->trimmed();
        }
        note(u"⚠️", QStringLiteral("OpenAI 兼容格式：无法找到 content，尝试其他格式"));
        note(u"📄", QStringLiteral("message 对象: ") + printed(*message));
    }

    const QJsonValue output = json.value(QStringLiteral("output"));
    if (output.isObject()) {
        const QJsonObject out = output.toObject();
        const QJsonValue text = out.value(QStringLiteral("text"));
        if (text.isString()) {
            note(u"✅", QStringLiteral("使用 DashScope 原生格式（text）解析成功"));
            return text.toString().trimmed();
        }
        if (const auto message = firstChoiceMessage(out)) {
            const QJsonValue content = message->value(QStringLiteral("content"));
            if (content.isString()) {
                note(u"✅", QStringLiteral("使用 DashScope 原生格式（choices）解析成功"));
                return content.toString().trimmed();
            }
            if (const auto joined = joinedTextParts(content)) {
                note(u"✅", QStringLiteral("使用 DashScope 原生格式（多模态）解析成功"));
                return joined->trimmed();
            }
            note(u"⚠️", QStringLiteral("DashScope 原生格式：无法找到 content，尝试其他格式"));
        } else {
            note(u"⚠️",
                 QStringLiteral("DashScope 原生格式：output 中没有 text 或 choices，尝试其他格式"));
        }
    }

    const QJsonValue response = json.value(QStringLiteral("response"));
    if (response.isString()) {
        note(u"✅", QStringLiteral("使用 Ollama 格式解析成功"));
        return response.toString().trimmed();
    }

    note(u"❌", QStringLiteral("无法识别响应格式，尝试了 OpenAI、DashScope、Ollama 格式均失败"));
    note(u"📄", QStringLiteral("json 对象内容: ") + printed(json));
    return invalidResponseError();
}

void OllamaService::exchange(const QUrl& url, const QJsonObject& body, const std::optional<QString>& apiKey,
                             double timeout, QObject* context, JsonCallback done)
{
    const QByteArray data = QJsonDocument(body).toJson(QJsonDocument::Compact);
    m_http->post(url, bearerJsonHeaders(apiKey), data, requestTimeout(timeout), context,
                 [done](HttpOutcome outcome) {
                     if (!outcome.httpReply) {
                         done(outcome.transportError());
                         return;
                     }
                     note(u"🤖", QStringLiteral("收到响应，状态码: %1").arg(outcome.status));
                     if (outcome.status != 200) {
                         const QString text = outcome.bodyText().value_or(QStringLiteral("未知错误"));
                         note(u"❌", QStringLiteral("请求失败: ") + text);
                         done(requestFailedError(outcome.status, text));
                         return;
                     }
                     QJsonParseError error;
                     const QJsonDocument doc = QJsonDocument::fromJson(outcome.body, &error);
                     if (error.error != QJsonParseError::NoError) {
                         done(jsonReadError(error));
                         return;
                     }
                     done(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
                 });
}

void OllamaService::optimizeText(const QString& text, const QString& endpoint, const QString& model,
                                 const std::optional<QString>& apiKey, double timeout,
                                 const QString& systemPrompt, bool useMistakes, bool useFrequentWords,
                                 QObject* context, TextCallback done)
{
    auto report = guarded(context, std::move(done));
    note(u"🤖", QStringLiteral("开始优化文本，长度: %1").arg(characterCount(text)));
    note(u"🤖", QStringLiteral("API 端点: ") + loggableEndpoint(endpoint));
    note(u"🤖", QStringLiteral("模型: ") + model);

    QString prompt = systemPrompt;
    if (useMistakes && m_sources.mistakes) {
        const QList<MistakePair> mistakes = m_sources.mistakes();
        if (!mistakes.isEmpty()) {
            QStringList pairs;
            for (const MistakePair& m : mistakes.mid(0, 20))
                pairs.append(m.wrong + QStringLiteral(" -> ") + m.correct);
            prompt += QStringLiteral("\n\n用户常错词映射（语音识别错误 -> 正确词）：") +
                      pairs.join(QStringLiteral(", "));
            note(u"📝", QStringLiteral("已加载 %1 个常错词").arg(pairs.size()));
        }
    }
    if (useFrequentWords && m_sources.frequentWordPrompt) {
        if (const auto words = m_sources.frequentWordPrompt()) {
            prompt += QStringLiteral("\n\n") + *words;
            note(u"📝", QStringLiteral("已加载高频词信息"));
        }
    }

    const bool openAI = isOpenAICompatibleEndpoint(endpoint);
    const auto url = resolveEndpointURL(endpoint);
    if (!url) {
        report(url.error());
        return;
    }
    const QJsonObject body = textRequestBody(model, openAI, prompt, text, text);
    const QString kind = requestKind(endpoint, openAI);
    note(u"🤖", QStringLiteral("发送请求到 AI（超时: %1秒，类型: %2）...").arg(decimalText(timeout), kind));
    exchange(url.value(), body, apiKey, timeout, this, [report, kind](Result<QJsonValue> reply) {
        if (!reply) {
            report(reply.error());
            return;
        }
        auto result = extractReplyText(reply.value());
        if (result)
            note(u"✅", QStringLiteral("文本优化完成（%1），优化后长度: %2")
                           .arg(kind)
                           .arg(characterCount(result.value())));
        report(std::move(result));
    });
}

void OllamaService::testOptimization(const AIServiceProfile& profile, const QString& systemPrompt,
                                     QObject* context, TestCallback done)
{
    auto report = guarded(context, std::move(done));
    note(u"🤖", QStringLiteral("测试文本优化功能"));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    optimizeText(sampleText(), profile.effectiveEndpoint(), profile.defaultModel, profile.requestApiKey(), profile.timeout,
                 systemPrompt, true, true, this, [report, clock](Result<QString> result) {
                     if (!result) {
                         report(result.error());
                         return;
                     }
                     const double seconds = double(clock->nsecsElapsed()) / 1e9;
                     note(u"✅", QStringLiteral("测试完成，耗时: %1秒").arg(seconds, 0, 'f', 2));
                     note(u"📝", QStringLiteral("原文: ") + sampleText());
                     note(u"📝", QStringLiteral("优化后: ") + result.value());
                     report(TestOutcome{result.value(), seconds});
                 });
}

void OllamaService::analyzeImage(const QImage& image, const QString& prompt, const QString& endpoint,
                                 const QString& model, const std::optional<QString>& apiKey, double timeout,
                                 QObject* context, TextCallback done)
{
    note(u"🤖", QStringLiteral("开始分析图片，模型: ") + model);
    describeImages({image}, prompt, endpoint, model, apiKey, timeout, false, context, std::move(done));
}

void OllamaService::compareImages(const QImage& first, const QImage& second, const QString& endpoint,
                                  const QString& model, const std::optional<QString>& apiKey, double timeout,
                                  QObject* context, TextCallback done)
{
    note(u"🤖", QStringLiteral("开始比较两张图片，模型: ") + model);
    describeImages({first, second}, comparisonPrompt(), endpoint, model, apiKey, timeout, true, context,
                   std::move(done));
}

void OllamaService::describeImages(const QList<QImage>& images, const QString& prompt,
                                   const QString& endpoint, const QString& model,
                                   const std::optional<QString>& apiKey, double timeout, bool comparing,
                                   QObject* context, TextCallback done)
{
    auto report = guarded(context, std::move(done));
    QStringList encoded;
    for (const QImage& image : images) {
        const auto png = pngBase64(image);
        if (!png) {
            report(invalidImageError());
            return;
        }
        encoded.append(*png);
    }

    // An OpenAI-compatible endpoint takes the images as parts of a chat
    // message; Ollama's generate path takes them beside the prompt.
    const bool openAI = isOpenAICompatibleEndpoint(endpoint);
    QJsonObject body{{QStringLiteral("model"), model}};
    if (openAI) {
        QJsonArray parts{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}}};
        for (const QString& png : std::as_const(encoded))
            parts.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("image_url")},
                {QStringLiteral("image_url"),
                 QJsonObject{{QStringLiteral("url"), QStringLiteral("data:image/png;base64,") + png}}}});
        body.insert(QStringLiteral("messages"),
                    QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                           {QStringLiteral("content"), parts}}});
        body.insert(QStringLiteral("temperature"), 0.2);
        body.insert(QStringLiteral("top_p"), 0.9);
    } else {
        body.insert(QStringLiteral("prompt"), prompt);
        body.insert(QStringLiteral("images"), QJsonArray::fromStringList(encoded));
        body.insert(QStringLiteral("stream"), false);
        body.insert(QStringLiteral("options"),
                    QJsonObject{{QStringLiteral("temperature"), 0.2}, {QStringLiteral("top_p"), 0.9}});
    }

    const auto url = resolveEndpointURL(endpoint);
    if (!url) {
        report(url.error());
        return;
    }
    note(u"🤖", (comparing ? QStringLiteral("发送图片比较请求（超时: ")
                             : QStringLiteral("发送图片分析请求（超时: ")) +
                      decimalText(timeout) + QStringLiteral("秒）..."));
    exchange(url.value(), body, apiKey, timeout, this, [report, openAI, comparing](Result<QJsonValue> reply) {
        if (!reply) {
            report(reply.error());
            return;
        }
        std::optional<QString> text;
        const QJsonObject json = reply.value().toObject();
        if (openAI) {
            if (const auto message = firstChoiceMessage(json)) {
                const QJsonValue content = message->value(QStringLiteral("content"));
                text = content.isString() ? std::optional(content.toString()) : joinedTextParts(content);
            }
        } else if (json.value(QStringLiteral("response")).isString()) {
            text = json.value(QStringLiteral("response")).toString();
        }
        if (!reply.value().isObject() || !text) {
            note(u"❌", QStringLiteral("无法解析响应"));
            report(invalidResponseError());
            return;
        }
        const QString result = text->trimmed();
        if (comparing)
            note(u"✅", QStringLiteral("图片比较完成"));
        else
            note(u"✅", QStringLiteral("图片分析完成，描述长度: %1").arg(characterCount(result)));
        report(result);
    });
}

void OllamaService::generateMeetingSummary(const QString& transcript, AIScenario scenario,
                                           std::optional<double> timeout, QObject* context, TextCallback done)
{
    const ScenarioConfig config = m_preferences.getScenarioConfig(scenario);
    requestMeetingSummary(transcript, config.profile.effectiveEndpoint(), config.model,
                          config.profile.requestApiKey(), timeout.value_or(config.timeout),
                          context, std::move(done));
}

void OllamaService::requestMeetingSummary(const QString& transcript, const QString& endpoint,
                                          const QString& model, const std::optional<QString>& apiKey,
                                          double timeout, QObject* context, TextCallback done)
{
    auto report = guarded(context, std::move(done));
    note(u"🤖", QStringLiteral("开始生成会议摘要，文本长度: %1").arg(characterCount(transcript)));
    // DashScope endpoints count as OpenAI compatible, so they get the
    // compatible-mode chat path and the chat body that path takes.
    const bool openAI = isOpenAICompatibleEndpoint(endpoint);
    const auto url = resolveEndpointURL(endpoint, openAI);
    if (!url) {
        report(url.error());
        return;
    }
    const QJsonObject body = textRequestBody(
        model, openAI, summaryPrompt(),
        QStringLiteral("请分析以下会议转录文本，生成摘要和待办事项：\n\n") + transcript, transcript);
    note(u"🤖", QStringLiteral("发送会议摘要生成请求（超时: %1秒）...").arg(decimalText(timeout)));
    exchange(url.value(), body, apiKey, timeout, this, [report](Result<QJsonValue> reply) {
        if (!reply) {
            report(reply.error());
            return;
        }
        const auto text = extractReplyText(reply.value());
        if (!text) {
            report(text.error());
            return;
        }
        report(meetingSummaryFromReply(text.value()));
    });
}

QString OllamaService::meetingSummaryFromReply(const QString& reply)
{
    const QString fence = QStringLiteral("```");
    QString cleaned = reply;
    if (cleaned.startsWith(fence + QStringLiteral("json")))
        cleaned = dropFirstCharacters(cleaned, 7);
    else if (cleaned.startsWith(fence))
        cleaned = dropFirstCharacters(cleaned, 3);
    if (cleaned.endsWith(fence))
        cleaned = dropLastCharacters(cleaned, 3);
    cleaned = cleaned.trimmed();

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(cleaned.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        const QJsonValue summary = o.value(QStringLiteral("summary"));
        const QJsonValue items = o.value(QStringLiteral("actionItems"));
        bool itemsAreTexts = items.isArray();
        QStringList list;
        for (const QJsonValue& item : items.toArray()) {
            if (!item.isString()) {
                itemsAreTexts = false;
                break;
            }
            list.append(item.toString());
        }
        if (summary.isString() && itemsAreTexts) {
            note(u"✅", QStringLiteral("会议摘要生成完成"));
            return markdownSummary(summary.toString(), list);
        }
    }

    note(u"⚠️", QStringLiteral("JSON 解析失败，尝试从文本中提取信息"));
    const QStringList lines = reply.split(u'\n');
    QStringList items;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(u"- ") || line.startsWith(u"• ")) {
            const QString item = line.mid(2);
            if (!item.isEmpty())
                items.append(item);
        }
    }
    if (items.isEmpty()) {
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            const qsizetype length = characterCount(line);
            if ((line.contains(u"待办") || line.contains(u"任务")) && length >= 6 && length < 100)
                items.append(line);
        }
    }
    QString summary = reply;
    if (items.isEmpty() && characterCount(reply) >= 201)
        summary = firstCharacters(reply, 200) + QStringLiteral("...");
    note(u"✅", QStringLiteral("会议摘要生成完成（降级模式）"));
    return markdownSummary(summary, items);
}

} // namespace tarno::ai
