/*
 * Turns a diary text into an analysis by way of one model request. The text is wrapped in a fixed
 * pair of prompts, the profile and model make it a request, and the answer is stripped of its code
 * fence and decoded. A failure at any of these stages ends in the same callback as a success,
 * carrying an error instead of a result. The overload that takes an endpoint first builds a
 * profile and then joins the same path.
 */
#include "diary/DiaryAIService.h"

#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/AIServiceAdapter.h"
#include "ai/FeatureRequest.h"
#include "platform/Characters.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"

#include <QStringList>

namespace tarno::diary {
namespace {

const QString kDiaryAIServiceLogType = QStringLiteral("DiaryAIService");

} // namespace

// The client is a child of this object, so Qt deletes it together with the service.
DiaryAIService::DiaryAIService(QObject* parent) : QObject(parent), m_http(new ai::AIHttpClient(this)) {}

DiaryAIService::~DiaryAIService() = default;

void DiaryAIService::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

// The four keys named here are the ones DiaryAnalysisResult::decode() reads, and the six mood
// words are the raw values of DiaryMood; change them together. The lengths are only requests to
// the model, since no code here checks them. The text is joined once and then reused.
QString DiaryAIService::systemPrompt()
{
    static const QString prompt = QStringList{
        QStringLiteral("你是一个智能日记助手。用户会输入日记内容，你需要："),
        QString(),
        QStringLiteral("1. 提取或生成一个简洁的标题（10字以内）"),
        QStringLiteral("2. 生成一个50字以内的摘要"),
        QStringLiteral("3. 分析用户的心情，从以下选项中选择一个：happy（开心）、calm（平静）、sad（难过）、"
                       "anxious（焦虑）、excited（兴奋）、tired（疲惫）"),
        QStringLiteral("4. 提供一段简短的情绪分析（30字以内）"),
        QString(),
        QStringLiteral("【输出格式】"),
        QStringLiteral("只返回 JSON 对象，格式如下："),
        QStringLiteral("{"),
        QStringLiteral("  \"title\": \"日记标题\","),
        QStringLiteral("  \"summary\": \"摘要内容（50字以内）\","),
        QStringLiteral("  \"mood\": \"happy\","),
        QStringLiteral("  \"moodAnalysis\": \"情绪分析文本（30字以内）\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("【重要规则】"),
        QStringLiteral("1. 只返回 JSON 对象，不要其他任何内容"),
        QStringLiteral("2. 如果内容为空或无法分析，返回空字符串或 null"),
        QStringLiteral("3. 心情标签必须严格从以下选项中选择：happy, calm, sad, anxious, excited, tired"),
    }.join(u'\n');
    return prompt;
}

QString DiaryAIService::userMessage(const QString& content)
{
    return QStringLiteral("日记内容：\n") + content +
           QStringLiteral("\n\n请分析这段日记内容，提取标题、生成摘要、分析情绪。");
}

void DiaryAIService::analyzeDiary(const QString& content, const QString& endpoint, const QString& model,
                                  const std::optional<QString>& apiKey, double timeout, QObject* context,
                                  Callback done)
{
    analyzeDiary(content, ai::AIServiceAdapter::endpointProfile(endpoint, apiKey), model, timeout, context,
                 std::move(done));
}

void DiaryAIService::analyzeDiary(const QString& content, const ai::AIServiceProfile& profile,
                                  const QString& model, double timeout, QObject* context, Callback done)
{
    // Every path below answers through this guarded wrapper, never through done, which has been
    // moved from. The wrapper ties the callback to the caller's context.
    auto report = platform::guarded<Result<DiaryAnalysisResult>>(context, std::move(done));
    logLine(u"🤖", kDiaryAIServiceLogType, QStringLiteral("开始分析日记内容，长度: ") + QString::number(characterCount(content)));
    const auto request = ai::prepareFeatureRequest(profile, model, {systemPrompt(), userMessage(content)});
    // A request that can't be prepared is reported at once and nothing is sent.
    if (!request) {
        report(request.error());
        return;
    }
    // The service is the context of the request, while report is captured by value because this
    // function returns before the answer arrives.
    ai::sendFeatureRequest(*m_http, request.value(), timeout, kDiaryAIServiceLogType, QStringLiteral("发送请求到 AI..."), this,
                           [report](Result<QString> answer) {
                               if (!answer) {
                                   report(answer.error());
                                   return;
                               }
                               // Models often wrap JSON in a Markdown fence even when told not to,
                               // and the strict decoder would refuse it.
                               const QString text = ai::stripCodeFence(answer.value());
                               auto result = DiaryAnalysisResult::decode(text.toUtf8());
                               if (!result) {
                                   logLine(u"⚠️", kDiaryAIServiceLogType, QStringLiteral("JSON 解析失败"));
                                   // The caller gets the general invalid-response error for
                                   // malformed JSON and for a field of the wrong kind alike. An
                                   // answer of {} is no error: it decodes to a result with no
                                   // fields set.
                                   report(ai::invalidResponseError());
                                   return;
                               }
                               logLine(u"✅", kDiaryAIServiceLogType, QStringLiteral("分析成功"));
                               report(std::move(*result));
                           });
}

} // namespace tarno::diary
