#include "ai/OllamaService.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/FeatureRequest.h"
#include "ai/ImageParts.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <memory>

namespace tarno::ai {
namespace {

const QString kOllamaServiceLogType = QStringLiteral("OllamaService");

void note(QStringView emoji, const QString& message)
{
    logLine(emoji, kOllamaServiceLogType, message);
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
    return logExcerpt(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// The kind a request log line names.
QString requestKind(const AIServiceProfile& profile, AIRequestForm form)
{
    if (AIServiceAdapter::keepsOwnForm(profile.protocolType))
        return displayName(profile.protocolType);
    if (profile.effectiveEndpoint().toLower().contains(u"dashscope"))
        return QStringLiteral("DashScope");
    return form == AIRequestForm::openAIChat ? QStringLiteral("OpenAI") : QStringLiteral("Ollama");
}

QJsonObject chatMessage(const QString& role, const QJsonValue& content)
{
    return {{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

// A system prompt and one text; `generatePrompt` stands for the user text in
// Ollama's generate form.
AIRequest textRequest(const ScenarioConfig& target, const QString& systemPrompt, const QString& userText,
                      const QString& generatePrompt)
{
    AIRequest request;
    request.addressing = AIAddressing::endpointText;
    request.messages = {chatMessage(QStringLiteral("system"), systemPrompt),
                        chatMessage(QStringLiteral("user"), userText)};
    request.model = target.model;
    request.temperature = 0.3;
    request.topP = 0.9;
    request.generatePrompt = generatePrompt;
    request.anyReplyShape = true;
    return request;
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

ScenarioConfig OllamaService::endpointTarget(const QString& endpoint, const QString& model,
                                             const std::optional<QString>& apiKey, double timeout)
{
    ScenarioConfig target{AIServiceAdapter::endpointProfile(endpoint, apiKey), model, timeout};
    target.profile.defaultModel = model;
    target.profile.timeout = timeout;
    return target;
}

Result<QString> OllamaService::extractReplyText(const QJsonValue& reply, ReplyPaths paths)
{
    if (!reply.isObject()) {
        note(u"❌", QStringLiteral("无法解析响应 JSON"));
        return invalidResponseError();
    }
    const QJsonObject json = reply.toObject();
    const ReplyReading reading = AIServiceAdapter::readReply(json, paths);

    // What the reader passed over, in the order it tried.
    if (reading.messageWithoutContent) {
        note(u"⚠️", QStringLiteral("OpenAI 兼容格式：无法找到 content，尝试其他格式"));
        note(u"📄", QStringLiteral("message 对象: ") + printed(*reading.messageWithoutContent));
    }
    switch (reading.outputMiss) {
    case ReplyReading::OutputMiss::none:
        break;
    case ReplyReading::OutputMiss::noContent:
        note(u"⚠️", QStringLiteral("DashScope 原生格式：无法找到 content，尝试其他格式"));
        break;
    case ReplyReading::OutputMiss::noTextOrChoices:
        note(u"⚠️", QStringLiteral("DashScope 原生格式：output 中没有 text 或 choices，尝试其他格式"));
        break;
    }

    if (!reading.reply) {
        note(u"❌", QStringLiteral("无法识别响应格式，尝试了 OpenAI、DashScope、Ollama 格式均失败"));
        note(u"📄", QStringLiteral("json 对象内容: ") + printed(json));
        return invalidResponseError();
    }
    QString format;
    switch (reading.path) {
    case ReplyPath::choicesText:
        format = QStringLiteral("OpenAI 兼容格式");
        break;
    case ReplyPath::choicesParts:
        format = QStringLiteral("OpenAI 兼容格式（多模态）");
        break;
    case ReplyPath::outputText:
        format = QStringLiteral("DashScope 原生格式（text）");
        break;
    case ReplyPath::outputChoices:
        format = reading.fromParts ? QStringLiteral("DashScope 原生格式（多模态）")
                                   : QStringLiteral("DashScope 原生格式（choices）");
        break;
    case ReplyPath::response:
        format = QStringLiteral("Ollama 格式");
        break;
    case ReplyPath::claudeContent:
        format = QStringLiteral("Claude 格式");
        break;
    case ReplyPath::geminiCandidates:
        format = QStringLiteral("Gemini 格式");
        break;
    }
    note(u"✅", QStringLiteral("使用 ") + format + QStringLiteral("解析成功"));
    return reading.reply->content;
}

void OllamaService::exchange(const AIPreparedRequest& request, double timeout, QObject* context,
                             JsonCallback done)
{
    m_http->send(request, requestTimeout(timeout), context,
                 [done](HttpOutcome outcome) {
                     if (!outcome.httpReply) {
                         done(outcome.transportError());
                         return;
                     }
                     note(u"🤖", QStringLiteral("收到响应，状态码: %1").arg(outcome.status));
                     if (outcome.status != 200) {
                         const QString text = outcome.bodyText().value_or(QStringLiteral("未知错误"));
                         note(u"❌", QStringLiteral("请求失败: ") + text);
                         done(requestFailedError(outcome.status, outcome.body));
                         return;
                     }
                     QJsonParseError error;
                     const QJsonDocument doc = QJsonDocument::fromJson(outcome.body, &error);
                     if (error.error != QJsonParseError::NoError) {
                         done(jsonReadError(error, outcome.body));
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
    optimizeText(text, endpointTarget(endpoint, model, apiKey, timeout), systemPrompt, useMistakes,
                 useFrequentWords, context, std::move(done));
}

void OllamaService::optimizeText(const QString& text, const ScenarioConfig& target,
                                 const QString& systemPrompt, bool useMistakes, bool useFrequentWords,
                                 QObject* context, TextCallback done)
{
    auto report = platform::guarded(context, std::move(done));
    note(u"🤖", QStringLiteral("开始优化文本，长度: %1").arg(characterCount(text)));
    note(u"🤖", QStringLiteral("API 端点: ") + loggableEndpoint(target.profile.effectiveEndpoint()));
    note(u"🤖", QStringLiteral("模型: ") + target.model);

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

    const auto request = AIServiceAdapter().prepare(target.profile, textRequest(target, prompt, text, text));
    if (!request) {
        report(request.error());
        return;
    }
    const QString kind = requestKind(target.profile, request.value().form);
    note(u"🤖",
         QStringLiteral("发送请求到 AI（超时: %1秒，类型: %2）...").arg(decimalText(target.timeout), kind));
    const ReplyPaths paths = request.value().replyPaths;
    exchange(request.value(), target.timeout, this, [report, kind, paths](Result<QJsonValue> reply) {
        if (!reply) {
            report(reply.error());
            return;
        }
        auto result = extractReplyText(reply.value(), paths);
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
    auto report = platform::guarded(context, std::move(done));
    note(u"🤖", QStringLiteral("测试文本优化功能"));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const ScenarioConfig target{profile, profile.defaultModel, profile.timeout};
    optimizeText(sampleText(), target, systemPrompt, true, true, this,
                 [report, clock](Result<QString> result) {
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
    analyzeImage(image, prompt, endpointTarget(endpoint, model, apiKey, timeout), context, std::move(done));
}

void OllamaService::analyzeImage(const QImage& image, const QString& prompt, const ScenarioConfig& target,
                                 QObject* context, TextCallback done)
{
    note(u"🤖", QStringLiteral("开始分析图片，模型: ") + target.model);
    describeImages({image}, prompt, target, false, context, std::move(done));
}

void OllamaService::compareImages(const QImage& first, const QImage& second, const QString& endpoint,
                                  const QString& model, const std::optional<QString>& apiKey, double timeout,
                                  QObject* context, TextCallback done)
{
    compareImages(first, second, endpointTarget(endpoint, model, apiKey, timeout), context, std::move(done));
}

void OllamaService::compareImages(const QImage& first, const QImage& second, const ScenarioConfig& target,
                                  QObject* context, TextCallback done)
{
    note(u"🤖", QStringLiteral("开始比较两张图片，模型: ") + target.model);
    describeImages({first, second}, comparisonPrompt(), target, true, context, std::move(done));
}

void OllamaService::describeImages(const QList<QImage>& images, const QString& prompt,
                                   const ScenarioConfig& target, bool comparing, QObject* context,
                                   TextCallback done)
{
    auto report = platform::guarded(context, std::move(done));
    // The images as chat parts after the prompt; the adapter gives each
    // provider its own image form (beside the prompt for Ollama's generate
    // path).
    QJsonArray parts{textPart(prompt)};
    for (const QImage& image : images) {
        const auto url = imageDataURL(image);
        if (!url) {
            report(invalidImageError());
            return;
        }
        parts.append(imageURLPart(*url));
    }
    AIRequest description;
    description.addressing = AIAddressing::endpointText;
    description.messages = {chatMessage(QStringLiteral("user"), parts)};
    description.model = target.model;
    description.temperature = 0.2;
    description.topP = 0.9;
    description.generatePrompt = prompt;

    const AIServiceAdapter adapter;
    const auto request = adapter.prepare(target.profile, description);
    if (!request) {
        report(request.error());
        return;
    }
    note(u"🤖", (comparing ? QStringLiteral("发送图片比较请求（超时: ")
                             : QStringLiteral("发送图片分析请求（超时: ")) +
                      decimalText(target.timeout) + QStringLiteral("秒）..."));
    const ReplyPaths paths = request.value().replyPaths;
    exchange(request.value(), target.timeout, this, [report, paths, comparing](Result<QJsonValue> reply) {
        if (!reply) {
            report(reply.error());
            return;
        }
        const ReplyReading reading = reply.value().isObject()
                                         ? AIServiceAdapter::readReply(reply.value().toObject(), paths)
                                         : ReplyReading{};
        if (!reading.reply) {
            note(u"❌", QStringLiteral("无法解析响应"));
            report(invalidResponseError());
            return;
        }
        const QString result = reading.reply->content;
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
    ScenarioConfig target = m_preferences.getScenarioConfig(scenario);
    if (timeout)
        target.timeout = *timeout;
    requestMeetingSummary(transcript, target, context, std::move(done));
}

void OllamaService::requestMeetingSummary(const QString& transcript, const QString& endpoint,
                                          const QString& model, const std::optional<QString>& apiKey,
                                          double timeout, QObject* context, TextCallback done)
{
    requestMeetingSummary(transcript, endpointTarget(endpoint, model, apiKey, timeout), context,
                          std::move(done));
}

void OllamaService::requestMeetingSummary(const QString& transcript, const ScenarioConfig& target,
                                          QObject* context, TextCallback done)
{
    auto report = platform::guarded(context, std::move(done));
    note(u"🤖", QStringLiteral("开始生成会议摘要，文本长度: %1").arg(characterCount(transcript)));
    // A DashScope endpoint gets the compatible-mode chat path and the chat
    // body that path takes.
    const auto request = AIServiceAdapter().prepare(
        target.profile,
        textRequest(target, summaryPrompt(),
                    QStringLiteral("请分析以下会议转录文本，生成摘要和待办事项：\n\n") + transcript,
                    transcript));
    if (!request) {
        report(request.error());
        return;
    }
    note(u"🤖", QStringLiteral("发送会议摘要生成请求（超时: %1秒）...").arg(decimalText(target.timeout)));
    const ReplyPaths paths = request.value().replyPaths;
    exchange(request.value(), target.timeout, this, [report, paths](Result<QJsonValue> reply) {
        if (!reply) {
            report(reply.error());
            return;
        }
        const auto text = extractReplyText(reply.value(), paths);
        if (!text) {
            report(text.error());
            return;
        }
        report(meetingSummaryFromReply(text.value()));
    });
}

QString OllamaService::meetingSummaryFromReply(const QString& reply)
{
    const QString cleaned = stripCodeFence(reply);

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
