#include "expense/ReceiptVisionService.h"

#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/FeatureRequest.h"
#include "ai/ImageParts.h"
#include "ai/ModelParameterRules.h"
#include "expense/ExpenseAIService.h"
#include "expense/ExpenseSettings.h"
#include "platform/DefaultsStore.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace tarno::expense {
namespace {

const QString kReceiptVisionServiceLogType = QStringLiteral("ReceiptVisionService");

} // namespace

Error missingAPIKeyError()
{
    return Error{kMissingAPIKey, QStringLiteral("缺少阿里云 API Key，请在设置中配置")};
}

ReceiptVisionService::ReceiptVisionService(QObject* parent) : QObject(parent), m_http(new ai::AIHttpClient(this)) {}

ReceiptVisionService::~ReceiptVisionService() = default;

void ReceiptVisionService::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

void ReceiptVisionService::setEndpoint(const QUrl& url)
{
    m_endpoint = url;
}

QString ReceiptVisionService::model()
{
    return QStringLiteral("qwen3-vl-plus");
}

QString ReceiptVisionService::systemPrompt(const QList<ExpenseCategory>& categories, const QDateTime& instant)
{
    static const QString rules = QStringList{
        QStringLiteral("【你的任务】"),
        QStringLiteral("从票据图片中提取以下信息："),
        QStringLiteral("1. 金额（必需，如果图片中有多张票据，请将所有金额累加）"),
        QStringLiteral("   - 例如：如果图片中有两张火车票，金额分别是 100 和 150，则返回 250"),
        QStringLiteral("   - 只返回总金额，不要分别列出"),
        QStringLiteral("2. 类型：expense（支出，大多数票据都是支出）"),
        QStringLiteral("3. 分类名称（根据票据类型自动分类）："),
        QStringLiteral("   - 餐饮小票/发票 → 餐饮"),
        QStringLiteral("   - 出租车票 → 交通"),
        QStringLiteral("   - 火车票 → 交通"),
        QStringLiteral("   - 机票/登机牌 → 交通"),
        QStringLiteral("   - 购物发票 → 购物"),
        QStringLiteral("   - 其他消费凭证 → 根据内容判断"),
        QStringLiteral("4. 备注（提取商家名称、航班号、车次、目的地等关键信息，如果有多张票据，合并所有信息）"),
        QStringLiteral("5. 日期（从票据上识别日期，如果有多张票据，使用最早的日期，如果无法识别则使用当前时间）"),
        QStringLiteral("6. 票据类型（餐饮、出租车、火车、飞机、购物等，如果有多张不同类型，使用主要类型）"),
        QString(),
        QStringLiteral("【分类匹配规则】"),
        QStringLiteral("- 餐饮小票/发票 → 餐饮（支出）"),
        QStringLiteral("- 出租车票 → 交通（支出）"),
        QStringLiteral("- 火车票 → 交通（支出）"),
        QStringLiteral("- 机票/登机牌 → 交通（支出）"),
        QStringLiteral("- 购物发票 → 购物（支出）"),
        QStringLiteral("- 如果无法确定，使用\"其他\"分类"),
        QString(),
        QStringLiteral("【输出格式】"),
        QStringLiteral("只返回 JSON 对象，格式如下："),
        QStringLiteral("{"),
        QStringLiteral("  \"amount\": 35.00,"),
        QStringLiteral("  \"type\": \"expense\","),
        QStringLiteral("  \"categoryName\": \"交通\","),
        QStringLiteral("  \"note\": \"北京-上海 G123\","),
        QStringLiteral("  \"date\": \"2025-01-15T10:00:00+08:00\","),
        QStringLiteral("  \"receiptType\": \"火车\""),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("【重要规则】"),
        QStringLiteral("1. 只返回 JSON 对象，不要其他任何内容"),
        QStringLiteral("2. amount 必须是数字，不要包含货币符号"),
        QStringLiteral("3. type 通常是 \"expense\"（支出），除非是收入类票据"),
        QStringLiteral("4. categoryName 必须从可用分类列表中选择"),
        QStringLiteral("5. 如果无法识别日期，date 字段可以为空或使用当前时间"),
        QStringLiteral("6. 仔细识别票据上的所有文字信息，特别是金额和日期"),
    }.join(u'\n');
    return ExpensePrompt::systemPrompt(
        QStringLiteral("你是一个智能票据识别助手。用户会上传各种票据图片（餐饮小票、出租车票、火车票、机票、购物发票等），"
                       "你需要从中提取关键信息。"),
        categories, instant, rules);
}

QString ReceiptVisionService::userText(const std::optional<QString>& userNote)
{
    QString text = QStringLiteral("请识别这张票据图片，提取金额、日期、类型、分类和备注信息。");
    if (userNote && !userNote->isEmpty()) {
        text += QStringLiteral("\n\n用户补充说明：") + *userNote +
                QStringLiteral("\n请结合用户说明和图片内容进行识别。如果图片中有多张票据（如两张火车票），请将所有金额累加。");
    } else {
        text += QStringLiteral("\n\n如果图片中有多张票据（如两张火车票），请将所有金额累加。");
    }
    return text;
}

void ReceiptVisionService::recognizeReceipt(const QByteArray& imageData, const QString& apiKey,
                                            const QList<ExpenseCategory>& categories,
                                            const std::optional<QString>& userNote, QObject* context, Callback done)
{
    auto report = platform::guarded<Result<ExpenseParsingResult>>(context, std::move(done));
    if (apiKey.isEmpty()) {
        report(missingAPIKeyError());
        return;
    }
    const std::optional<QString> imageURL = ai::imageDataURL(imageData);
    if (!imageURL) {
        report(ai::invalidImageError());
        return;
    }
    const QString system = systemPrompt(categories, QDateTime::currentDateTime());
    const QUrl url = m_endpoint ? *m_endpoint : receiptVisionURL(platform::DefaultsStore::standard());
    if (!url.isValid() || url.isEmpty()) {
        report(ai::invalidEndpointError());
        return;
    }
    ai::AIPreparedRequest request;
    request.url = url;
    request.body = QJsonObject{
        {QStringLiteral("model"), model()},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
             QJsonObject{
                 {QStringLiteral("role"), QStringLiteral("user")},
                 {QStringLiteral("content"),
                  QJsonArray{ai::imageURLPart(*imageURL), ai::textPart(userText(userNote))}}}}},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("top_p"), 0.9},
    };
    request.headers = ai::bearerJsonHeaders(apiKey);
    ai::ModelParameterRules::conform(request, ai::AIServiceAdapter::endpointProfile(url.toString(), apiKey), model());
    logLine(u"🤖", kReceiptVisionServiceLogType, QStringLiteral("发送图片识别请求到 qwen-vl-plus..."));
    m_http->send(request, ai::requestTimeout(kTimeoutSeconds), this,
                 [report](ai::HttpOutcome outcome) {
                     if (!outcome.httpReply) {
                         report(outcome.transportError());
                         return;
                     }
                     logLine(u"🤖", kReceiptVisionServiceLogType, QStringLiteral("收到响应，状态码: ") + QString::number(outcome.status));
                     if (outcome.status != 200) {
                         const QString text = outcome.bodyText().value_or(QStringLiteral("未知错误"));
                         logLine(u"❌", kReceiptVisionServiceLogType,
                                 QStringLiteral("请求失败（状态码: ") + QString::number(outcome.status) +
                                     QStringLiteral("）：") + logExcerpt(text));
                         report(ai::requestFailedError(outcome.status, outcome.body));
                         return;
                     }
                     QJsonParseError parseError{};
                     const QJsonDocument doc = QJsonDocument::fromJson(outcome.body, &parseError);
                     if (parseError.error != QJsonParseError::NoError) {
                         report(ai::jsonReadError(parseError, outcome.body));
                         return;
                     }
                     if (!doc.isObject()) {
                         logLine(u"❌", kReceiptVisionServiceLogType, QStringLiteral("无法解析响应 JSON"));
                         report(ai::invalidResponseError());
                         return;
                     }
                     const auto message = ai::firstChoiceMessage(doc.object());
                     const QJsonValue content =
                         message ? message->value(QStringLiteral("content")) : QJsonValue(QJsonValue::Undefined);
                     if (!content.isString()) {
                         logLine(u"❌", kReceiptVisionServiceLogType, QStringLiteral("响应格式解析失败"));
                         report(ai::invalidResponseError());
                         return;
                     }
                     const QString trimmed = content.toString().trimmed();
                     logLine(u"📝", kReceiptVisionServiceLogType, QStringLiteral("AI 原始响应: ") + logExcerpt(trimmed));
                     auto result = ExpenseParsingResult::decode(ai::stripCodeFence(trimmed).toUtf8(), true);
                     if (!result) {
                         logLine(u"⚠️", kReceiptVisionServiceLogType, QStringLiteral("JSON 解析失败"));
                         report(ai::invalidResponseError());
                         return;
                     }
                     logLine(u"✅", kReceiptVisionServiceLogType, QStringLiteral("识别成功"));
                     report(std::move(*result));
                 });
}

} // namespace tarno::expense
