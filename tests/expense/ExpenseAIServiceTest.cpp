#include "expense/ExpenseAIResults.h"
#include "expense/ExpenseAIService.h"
#include "expense/ExpenseSettings.h"
#include "expense/ExpenseStore.h"
#include "expense/ReceiptVisionService.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "ai/AIError.h"
#include "ai/AIServiceAdapter.h"
#include "platform/DefaultsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

using namespace tarno;
using namespace tarno::expense;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;

namespace {

// The prompts as the models are to receive them, written out independently;
// <CATEGORIES>, <LOCAL> and <ISO> stand for the parts that vary.
const char kTextPrompt[] =
    "你是一个智能记账助手。用户会通过语音或文字告诉你他们的收支情况，你需要从中提取关键信息。\n"
    "\n"
    "【可用分类列表】\n"
    "<CATEGORIES>\n"
    "\n"
    "【当前时间上下文】\n"
    "- 当前日期时间: <LOCAL>\n"
    "- 当前时间（ISO8601）: <ISO>\n"
    "\n"
    "【你的任务】\n"
    "从用户输入中提取以下信息：\n"
    "1. 金额（必需）\n"
    "2. 类型：income（收入）、expense（支出）、transfer（转账）\n"
    "3. 分类名称（从可用分类列表中选择最匹配的）\n"
    "4. 备注（可选，如商家名称、用途等）\n"
    "5. 日期（可选，如果用户提到具体日期，否则使用当前时间）\n"
    "\n"
    "【类型判断规则】\n"
    "- 如果用户说\"收到\"、\"工资\"、\"奖金\"、\"赚了\"等，类型为 income\n"
    "- 如果用户说\"花了\"、\"买了\"、\"支付\"、\"消费\"等，类型为 expense\n"
    "- 如果用户说\"转账\"、\"转给\"、\"借出\"、\"还款\"等，类型为 transfer\n"
    "\n"
    "【分类匹配规则】\n"
    "- 根据用户描述的关键词匹配最合适的分类\n"
    "- 例如：\"午饭\"、\"吃饭\"、\"餐厅\" → 餐饮\n"
    "- 例如：\"打车\"、\"地铁\"、\"火车\"、\"机票\" → 交通\n"
    "- 例如：\"工资\"、\"薪水\" → 工资（收入）\n"
    "- 如果无法匹配，使用\"其他\"分类\n"
    "\n"
    "【输出格式】\n"
    "只返回 JSON 对象，格式如下：\n"
    "{\n"
    "  \"amount\": 35.00,\n"
    "  \"type\": \"expense\",\n"
    "  \"categoryName\": \"餐饮\",\n"
    "  \"note\": \"午饭\",\n"
    "  \"date\": \"2025-01-15T12:00:00+08:00\"\n"
    "}\n"
    "\n"
    "【重要规则】\n"
    "1. 只返回 JSON 对象，不要其他任何内容\n"
    "2. amount 必须是数字，不要包含货币符号\n"
    "3. type 必须是 \"income\"、\"expense\" 或 \"transfer\" 之一\n"
    "4. categoryName 必须从可用分类列表中选择\n"
    "5. 如果用户没有提到日期，date 字段可以为空或使用当前时间";

const char kReceiptPrompt[] =
    "你是一个智能票据识别助手。用户会上传各种票据图片（餐饮小票、出租车票、火车票、机票、购物发票等），你需要从中提取关键信息。\n"
    "\n"
    "【可用分类列表】\n"
    "<CATEGORIES>\n"
    "\n"
    "【当前时间上下文】\n"
    "- 当前日期时间: <LOCAL>\n"
    "- 当前时间（ISO8601）: <ISO>\n"
    "\n"
    "【你的任务】\n"
    "从票据图片中提取以下信息：\n"
    "1. 金额（必需，如果图片中有多张票据，请将所有金额累加）\n"
    "   - 例如：如果图片中有两张火车票，金额分别是 100 和 150，则返回 250\n"
    "   - 只返回总金额，不要分别列出\n"
    "2. 类型：expense（支出，大多数票据都是支出）\n"
    "3. 分类名称（根据票据类型自动分类）：\n"
    "   - 餐饮小票/发票 → 餐饮\n"
    "   - 出租车票 → 交通\n"
    "   - 火车票 → 交通\n"
    "   - 机票/登机牌 → 交通\n"
    "   - 购物发票 → 购物\n"
    "   - 其他消费凭证 → 根据内容判断\n"
    "4. 备注（提取商家名称、航班号、车次、目的地等关键信息，如果有多张票据，合并所有信息）\n"
    "5. 日期（从票据上识别日期，如果有多张票据，使用最早的日期，如果无法识别则使用当前时间）\n"
    "6. 票据类型（餐饮、出租车、火车、飞机、购物等，如果有多张不同类型，使用主要类型）\n"
    "\n"
    "【分类匹配规则】\n"
    "- 餐饮小票/发票 → 餐饮（支出）\n"
    "- 出租车票 → 交通（支出）\n"
    "- 火车票 → 交通（支出）\n"
    "- 机票/登机牌 → 交通（支出）\n"
    "- 购物发票 → 购物（支出）\n"
    "- 如果无法确定，使用\"其他\"分类\n"
    "\n"
    "【输出格式】\n"
    "只返回 JSON 对象，格式如下：\n"
    "{\n"
    "  \"amount\": 35.00,\n"
    "  \"type\": \"expense\",\n"
    "  \"categoryName\": \"交通\",\n"
    "  \"note\": \"北京-上海 G123\",\n"
    "  \"date\": \"2025-01-15T10:00:00+08:00\",\n"
    "  \"receiptType\": \"火车\"\n"
    "}\n"
    "\n"
    "【重要规则】\n"
    "1. 只返回 JSON 对象，不要其他任何内容\n"
    "2. amount 必须是数字，不要包含货币符号\n"
    "3. type 通常是 \"expense\"（支出），除非是收入类票据\n"
    "4. categoryName 必须从可用分类列表中选择\n"
    "5. 如果无法识别日期，date 字段可以为空或使用当前时间\n"
    "6. 仔细识别票据上的所有文字信息，特别是金额和日期";

// The prompt with its two time texts replaced by markers, once they have
// their forms.
QString withTimesMarked(const QString& prompt)
{
    static const QRegularExpression local(QStringLiteral("- 当前日期时间: (.+)\n"));
    static const QRegularExpression iso(
        QStringLiteral("- 当前时间（ISO8601）: (\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(Z|[+-]\\d{2}:\\d{2}))\n"));
    QString out = prompt;
    const auto l = local.match(out);
    EXPECT_TRUE(l.hasMatch());
    EXPECT_TRUE(l.captured(1).contains(u"年") && l.captured(1).contains(u"星期")) << l.captured(1).toStdString();
    out.replace(l.capturedStart(1), l.capturedLength(1), QStringLiteral("<LOCAL>"));
    const auto i = iso.match(out);
    EXPECT_TRUE(i.hasMatch()) << out.toStdString();
    if (i.hasMatch())
        out.replace(i.capturedStart(1), i.capturedLength(1), QStringLiteral("<ISO>"));
    return out;
}

QString expected(const char* prompt, const QString& categories)
{
    return QString::fromUtf8(prompt).replace(QStringLiteral("<CATEGORIES>"), categories);
}

QByteArray openAIReply(const QString& content)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                              QJsonObject{{QStringLiteral("content"), content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

QList<ExpenseCategory> someCategories()
{
    const QList<ExpenseCategory> all = ExpenseStore::builtInCategories();
    return {all.at(0), all.at(8), all.at(13)};
}

const QString kSomeCategoryLines = QStringLiteral("- 餐饮 (支出)\n- 工资 (收入)\n- 银行转账 (转账)");

class ExpenseAIServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        ASSERT_TRUE(server.listen());
        vision.setEndpoint(server.url(QStringLiteral("/compatible-mode/v1/chat/completions")));
    }

    Result<ExpenseParsingResult> parse(const QString& endpoint, const std::optional<QString>& key,
                                       const QList<ExpenseCategory>& categories = someCategories())
    {
        std::optional<Result<ExpenseParsingResult>> out;
        QObject context;
        text.parseExpenseText(QStringLiteral("午饭 35"), categories, endpoint, QStringLiteral("m1"), key, 10,
                              &context, [&](Result<ExpenseParsingResult> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
        return out.value_or(Result<ExpenseParsingResult>(Error{-1, QStringLiteral("no answer")}));
    }
    Result<ExpenseParsingResult> recognize(const QByteArray& image, const QString& key,
                                           const std::optional<QString>& note)
    {
        std::optional<Result<ExpenseParsingResult>> out;
        QObject context;
        vision.recognizeReceipt(image, key, someCategories(), note, &context,
                                [&](Result<ExpenseParsingResult> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
        return out.value_or(Result<ExpenseParsingResult>(Error{-1, QStringLiteral("no answer")}));
    }
    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().last().body).object(); }
    QString receiptsPath() const { return QStringLiteral("/compatible-mode/v1/chat/completions"); }

    FakeHttpServer server;
    ExpenseAIService text;
    ReceiptVisionService vision;
    test::LogCapture log;
};

TEST_F(ExpenseAIServiceTest, OllamaBodyCarriesThePrompt)
{
    server.on("POST", QStringLiteral("/api/generate"),
              HttpReply::json(200, R"({"response":"```json\n{\"amount\": 35.00, \"type\": \"expense\"}\n```"})"));
    const auto result = parse(server.baseUrl().toString(), std::nullopt);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value().amount->toFixedText(2), QByteArray("35.00"));
    EXPECT_FALSE(result.value().categoryName);
    const auto request = server.requests().last();
    EXPECT_FALSE(request.hasHeader("Authorization"));
    const QJsonObject body = lastBody();
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("model"), QStringLiteral("options"), QStringLiteral("prompt"),
                                        QStringLiteral("stream"), QStringLiteral("system")}));
    EXPECT_EQ(withTimesMarked(body.value(u"system").toString()), expected(kTextPrompt, kSomeCategoryLines));
    EXPECT_EQ(body.value(u"prompt").toString(), QStringLiteral("用户输入：午饭 35\n\n请解析这段输入，提取记账信息。"));
    EXPECT_EQ(body.value(u"options").toObject(),
              (QJsonObject{{QStringLiteral("temperature"), 0.2}, {QStringLiteral("top_p"), 0.9}}));
    EXPECT_TRUE(log.contains(QStringLiteral("🤖 [ExpenseAIService] 开始解析用户输入，长度: 5")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [ExpenseAIService] 解析成功")));
}

TEST_F(ExpenseAIServiceTest, OpenAIBodyAndExactAmounts)
{
    server.on("POST", QStringLiteral("/v1/chat/completions"),
              HttpReply::json(200, openAIReply(QStringLiteral(
                                       R"({"amount": 12345678901234567890.125, "categoryName": "餐饮", "note": null})"))));
    const auto result = parse(server.url(QStringLiteral("/v1/chat/completions")).toString(), QStringLiteral("sk-1"), {});
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value().amount->toText(), QByteArray("12345678901234567890.125"));
    EXPECT_FALSE(result.value().note);
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer sk-1");
    const QJsonObject body = lastBody();
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("messages"), QStringLiteral("model"), QStringLiteral("temperature"),
                                        QStringLiteral("top_p")}));
    const QJsonArray messages = body.value(u"messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    const QString system = messages.at(0).toObject().value(u"content").toString();
    // No categories: three line feeds between the two headings.
    EXPECT_TRUE(system.contains(QStringLiteral("【可用分类列表】\n\n\n【当前时间上下文】")));
    EXPECT_EQ(withTimesMarked(system), expected(kTextPrompt, QString()));
    EXPECT_EQ(messages.at(1).toObject().value(u"role").toString(), QStringLiteral("user"));
}

// A local OpenAI-compatible server at ".../v1" bound as an OpenAI profile.
TEST_F(ExpenseAIServiceTest, AnOpenAIProfileEndingInV1ReachesItsChatPath)
{
    server.route(HttpMatch::any(), HttpReply::json(200, openAIReply(QStringLiteral(R"({"amount": 35})"))));
    ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
    profile.endpoint = server.url(QStringLiteral("/v1")).toString();
    std::optional<Result<ExpenseParsingResult>> out;
    QObject context;
    text.parseExpenseText(QStringLiteral("午饭 35"), someCategories(), profile, QStringLiteral("m1"), 10, &context,
                          [&](Result<ExpenseParsingResult> r) { out = std::move(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
    ASSERT_TRUE(*out) << out->error().message.toStdString();
    EXPECT_EQ(out->value().amount->toFixedText(2), QByteArray("35.00"));
    EXPECT_EQ(server.requests().last().path(), QStringLiteral("/v1/chat/completions"));
    EXPECT_EQ(lastBody().keys(), (QStringList{QStringLiteral("messages"), QStringLiteral("model"),
                                              QStringLiteral("temperature"), QStringLiteral("top_p")}));
    EXPECT_EQ(lastBody().value(u"temperature").toDouble(), 0.2);
}

TEST_F(ExpenseAIServiceTest, UnreadableAnswersAndStatuses)
{
    const struct
    {
        int status;
        QByteArray body;
        const char16_t* message;
    } cases[] = {
        {200, openAIReply(QStringLiteral(R"({"amount": "35"})")), u"无效的响应格式"},
        {200, openAIReply(QStringLiteral("```JSON\n{\"amount\": 1}\n```")), u"无效的响应格式"},
        {200, openAIReply(QStringLiteral("好的：{\"amount\": 1}")), u"无效的响应格式"},
        {200, R"({"choices":[]})", u"无效的响应格式"},
        {201, "created", u"请求失败 (状态码: 201): created"},
        {500, "\xff\xfe", u"请求失败 (状态码: 500): 服务器错误"},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        server.on("POST", QStringLiteral("/v1/chat/completions"), HttpReply::json(c.status, c.body));
        const auto result = parse(server.url(QStringLiteral("/v1/chat/completions")).toString(), std::nullopt);
        ASSERT_FALSE(result) << c.body.constData();
        EXPECT_EQ(result.error().message, QString::fromUtf16(c.message)) << c.body.constData();
    }
    EXPECT_EQ(parse(QStringLiteral("http://exa mple/"), std::nullopt).error().message, QStringLiteral("无效的 API 端点地址"));
}

TEST_F(ExpenseAIServiceTest, ReceiptRequestCarriesTheImageAndKey)
{
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\x01\xfe\xff", 12);
    server.on("POST", receiptsPath(),
              HttpReply::json(200, openAIReply(QStringLiteral(R"({"amount": 250, "note": "G123", "receiptType": "火车"})"))));
    const auto result = recognize(png, QStringLiteral("ds-key"), QStringLiteral("出差"));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value().amount->toText(), QByteArray("250"));
    EXPECT_EQ(result.value().receiptType, QStringLiteral("火车"));
    EXPECT_FALSE(result.value().type);
    const auto request = server.requests().last();
    EXPECT_EQ(request.header("Authorization"), "Bearer ds-key");
    const QJsonObject body = lastBody();
    EXPECT_EQ(body.value(u"model").toString(), QStringLiteral("qwen3-vl-plus"));
    const QJsonArray messages = body.value(u"messages").toArray();
    EXPECT_EQ(withTimesMarked(messages.at(0).toObject().value(u"content").toString()),
              expected(kReceiptPrompt, kSomeCategoryLines));
    const QJsonArray parts = messages.at(1).toObject().value(u"content").toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0).toObject().value(u"image_url").toObject().value(u"url").toString(),
              QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64()))
        << "labelled with the type its bytes show";
    EXPECT_EQ(parts.at(1).toObject().value(u"text").toString(),
              QStringLiteral("请识别这张票据图片，提取金额、日期、类型、分类和备注信息。\n\n用户补充说明：出差\n"
                             "请结合用户说明和图片内容进行识别。如果图片中有多张票据（如两张火车票），请将所有金额累加。"));
    EXPECT_TRUE(log.contains(QStringLiteral("🤖 [ReceiptVisionService] 发送图片识别请求到 qwen-vl-plus...")));
    EXPECT_EQ(ReceiptVisionService::userText(std::nullopt),
              QStringLiteral("请识别这张票据图片，提取金额、日期、类型、分类和备注信息。\n\n"
                             "如果图片中有多张票据（如两张火车票），请将所有金额累加。"));
}

TEST_F(ExpenseAIServiceTest, ReceiptFailures)
{
    const auto missing = recognize(QByteArray(), QString(), std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, QStringLiteral("缺少阿里云 API Key，请在设置中配置"));
    EXPECT_TRUE(server.requests().isEmpty());
    const struct
    {
        int status;
        QByteArray body;
        const char16_t* message;
    } cases[] = {
        {401, R"({"error":"bad key"})", u"请求失败 (状态码: 401): 认证失败，API Key 可能无效。服务商说明: bad key"},
        {500, "\xc3\x28", u"请求失败 (状态码: 500): 服务器错误"},
        {200, R"({"choices":[]})", u"无效的响应格式"},
        {200, "[1]", u"无效的响应格式"},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        server.on("POST", receiptsPath(), HttpReply::json(c.status, c.body));
        const auto result = recognize(QByteArray("\xff\xd8\xff\xe0 jpeg", 9), QStringLiteral("k"), std::nullopt);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, QString::fromUtf16(c.message));
    }
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [ReceiptVisionService] 响应格式解析失败")));

    // Bytes that are no image are not sent under a made-up type.
    const qsizetype sent = server.requests().size();
    const auto notAnImage = recognize(QByteArray("img"), QStringLiteral("k"), std::nullopt);
    ASSERT_FALSE(notAnImage);
    EXPECT_EQ(notAnImage.error().message, QStringLiteral("无效的图片格式"));
    EXPECT_EQ(server.requests().size(), sent);
}

// Answers Qt's reader reads decode with the amount as the model wrote it.
TEST(ExpenseAnswerTest, ReadsWhatTheJsonReaderReads)
{
    const struct
    {
        const char* answer;
        const char* amount; // none: no amount
        const char16_t* note;
    } cases[] = {
        {"{\"amount\": .5, \"note\": \"两行\n备注\"}", "0.5", u"两行\n备注"},
        {"{\"amount\": 12., \"note\": \"制表\t符\"}", "12", u"制表\t符"},
        {"{\"amount\": -.25}", "-0.25", nullptr},
        {"{\"amount\": 1e308}", "1e308", nullptr},
    };
    for (const auto& c : cases) {
        const auto result = ExpenseParsingResult::decode(QByteArray(c.answer), false);
        ASSERT_TRUE(result) << c.answer;
        ASSERT_TRUE(result->amount) << c.answer;
        EXPECT_EQ(*result->amount, *Decimal::fromText(QByteArrayView(c.amount))) << c.answer;
        EXPECT_EQ(result->note, c.note ? std::optional<QString>(QString::fromUtf16(c.note)) : std::nullopt) << c.answer;
    }
    // What the reader refuses stays an unreadable answer.
    for (const char* answer : {"{\"amount\": 1e309}", "{\"amount\": .}", "{\"amount\": \"35\"}"})
        EXPECT_FALSE(ExpenseParsingResult::decode(QByteArray(answer), false)) << answer;
}

TEST(ReceiptVisionURLTest, ComesFromTheSettingWithItsPath)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    EXPECT_EQ(receiptVisionURL(defaults).toString(),
              QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions"));
    defaults.setString(QStringLiteral("receiptVisionBaseURL"), QStringLiteral("http://127.0.0.1:8080/"));
    EXPECT_EQ(receiptVisionURL(defaults).toString(),
              QStringLiteral("http://127.0.0.1:8080/compatible-mode/v1/chat/completions"));
}

} // namespace
