#include "expense/ExpenseAIService.h"

#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/AIServiceAdapter.h"
#include "ai/FeatureRequest.h"
#include "platform/Characters.h"
#include "platform/GuardedCallback.h"
#include "platform/IcuDates.h"
#include "platform/Log.h"

#include <QStringList>
#include <QTimeZone>

#include <cstdlib>
#include <iterator>

namespace tarno::expense {
namespace {

const QString kExpenseAIServiceLogType = QStringLiteral("ExpenseAIService");

} // namespace

QString ExpensePrompt::categoryLines(const QList<ExpenseCategory>& categories)
{
    QStringList lines;
    for (const ExpenseCategory& c : categories)
        lines.append(QStringLiteral("- ") + c.name + QStringLiteral(" (") + typeLabel(c.type) + u')');
    return lines.join(u'\n');
}

QString ExpensePrompt::localTimeText(const QDateTime& instant)
{
    return icuDateText(instant, QStringLiteral("zh_CN"), IcuStyle::full, IcuStyle::medium,
                       QTimeZone::systemTimeZoneId());
}

QString ExpensePrompt::isoTimeText(const QDateTime& instant)
{
    return isoTimeWithOffset(instant);
}

QString ExpensePrompt::systemPrompt(const QString& intro, const QList<ExpenseCategory>& categories,
                                    const QDateTime& instant, const QString& rules)
{
    return intro + QStringLiteral("\n\n【可用分类列表】\n") + categoryLines(categories) +
           QStringLiteral("\n\n【当前时间上下文】\n- 当前日期时间: ") + localTimeText(instant) +
           QStringLiteral("\n- 当前时间（ISO8601）: ") + isoTimeText(instant) + QStringLiteral("\n\n") +
           rules;
}

ExpenseAIService::ExpenseAIService(QObject* parent) : QObject(parent), m_http(new ai::AIHttpClient(this)) {}

ExpenseAIService::~ExpenseAIService() = default;

void ExpenseAIService::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

QString ExpenseAIService::systemPrompt(const QList<ExpenseCategory>& categories, const QDateTime& instant)
{
    static const QString rules =
        QStringList{
            QStringLiteral("【你的任务】"),
            QStringLiteral("从用户输入中提取以下信息："),
            QStringLiteral("1. 金额（必需）"),
            QStringLiteral("2. 类型：income（收入）、expense（支出）、transfer（转账）"),
            QStringLiteral("3. 分类名称（从可用分类列表中选择最匹配的）"),
            QStringLiteral("4. 备注（可选，如商家名称、用途等）"),
            QStringLiteral("5. 日期（可选，如果用户提到具体日期，否则使用当前时间）"),
            QString(),
            QStringLiteral("【类型判断规则】"),
            QStringLiteral("- 如果用户说\"收到\"、\"工资\"、\"奖金\"、\"赚了\"等，类型为 income"),
            QStringLiteral("- 如果用户说\"花了\"、\"买了\"、\"支付\"、\"消费\"等，类型为 expense"),
            QStringLiteral("- 如果用户说\"转账\"、\"转给\"、\"借出\"、\"还款\"等，类型为 transfer"),
            QString(),
            QStringLiteral("【分类匹配规则】"),
            QStringLiteral("- 根据用户描述的关键词匹配最合适的分类"),
            QStringLiteral("- 例如：\"午饭\"、\"吃饭\"、\"餐厅\" → 餐饮"),
            QStringLiteral("- 例如：\"打车\"、\"地铁\"、\"火车\"、\"机票\" → 交通"),
            QStringLiteral("- 例如：\"工资\"、\"薪水\" → 工资（收入）"),
            QStringLiteral("- 如果无法匹配，使用\"其他\"分类"),
            QString(),
            QStringLiteral("【输出格式】"),
            QStringLiteral("只返回 JSON 对象，格式如下："),
            QStringLiteral("{"),
            QStringLiteral("  \"amount\": 35.00,"),
            QStringLiteral("  \"type\": \"expense\","),
            QStringLiteral("  \"categoryName\": \"餐饮\","),
            QStringLiteral("  \"note\": \"午饭\","),
            QStringLiteral("  \"date\": \"2025-01-15T12:00:00+08:00\""),
            QStringLiteral("}"),
            QString(),
            QStringLiteral("【重要规则】"),
            QStringLiteral("1. 只返回 JSON 对象，不要其他任何内容"),
            QStringLiteral("2. amount 必须是数字，不要包含货币符号"),
            QStringLiteral("3. type 必须是 \"income\"、\"expense\" 或 \"transfer\" 之一"),
            QStringLiteral("4. categoryName 必须从可用分类列表中选择"),
            QStringLiteral("5. 如果用户没有提到日期，date 字段可以为空或使用当前时间"),
        }
            .join(u'\n');
    return ExpensePrompt::systemPrompt(
        QStringLiteral(
            "你是一个智能记账助手。用户会通过语音或文字告诉你他们的收支情况，你需要从中提取关键信息。"),
        categories, instant, rules);
}

QString ExpenseAIService::userMessage(const QString& text)
{
    return QStringLiteral("用户输入：") + text + QStringLiteral("\n\n请解析这段输入，提取记账信息。");
}

void ExpenseAIService::parseExpenseText(const QString& text, const QList<ExpenseCategory>& categories,
                                        const QString& endpoint, const QString& model,
                                        const std::optional<QString>& apiKey, double timeout,
                                        QObject* context, Callback done)
{
    parseExpenseText(text, categories, ai::AIServiceAdapter::endpointProfile(endpoint, apiKey), model,
                     timeout, context, std::move(done));
}

void ExpenseAIService::parseExpenseText(const QString& text, const QList<ExpenseCategory>& categories,
                                        const ai::AIServiceProfile& profile, const QString& model,
                                        double timeout, QObject* context, Callback done)
{
    auto report = platform::guarded<Result<ExpenseParsingResult>>(context, std::move(done));
    logLine(u"🤖", kExpenseAIServiceLogType,
            QStringLiteral("开始解析用户输入，长度: ") + QString::number(characterCount(text)));
    ai::FeaturePrompt prompt{systemPrompt(categories, QDateTime::currentDateTime()), userMessage(text)};
    prompt.temperature = 0.2;
    prompt.topP = 0.9;
    const auto request = ai::prepareFeatureRequest(profile, model, prompt);
    if (!request) {
        report(request.error());
        return;
    }
    ai::sendFeatureRequest(*m_http, request.value(), timeout, kExpenseAIServiceLogType, QStringLiteral("发送请求到 AI..."),
                           this, [report](Result<QString> answer) {
                               if (!answer) {
                                   report(answer.error());
                                   return;
                               }
                               const QString json = ai::stripCodeFence(answer.value());
                               auto result = ExpenseParsingResult::decode(json.toUtf8(), false);
                               if (!result) {
                                   logLine(u"⚠️", kExpenseAIServiceLogType, QStringLiteral("JSON 解析失败"));
                                   report(ai::invalidResponseError());
                                   return;
                               }
                               logLine(u"✅", kExpenseAIServiceLogType, QStringLiteral("解析成功"));
                               report(std::move(*result));
                           });
}

} // namespace tarno::expense
