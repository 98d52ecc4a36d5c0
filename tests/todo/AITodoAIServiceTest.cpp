// The JSON fixtures are written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "todo/AITodoAIService.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "TodoTestSupport.h"
#include "ai/AIError.h"
#include "ai/AIProtocolType.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::todo;
using ai::AIProtocolType;
using ai::AIServiceProfile;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::ZoneGuard;

namespace {

// 2025-01-15 02:00:00.123 UTC.
const QDateTime kInstant = QDateTime(QDate(2025, 1, 15), QTime(2, 0, 0, 123), QTimeZone::utc());
const QString kSummary = QStringLiteral("当前没有待办事项。");

QString promptTemplate()
{
    QFile file(test::TestEnv::sourceDir() + QStringLiteral("/tests/todo/data/system-prompt-template.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

QByteArray openAIReply(const QString& content)
{
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{
                                                     {"message", QJsonObject{{"role", "assistant"},
                                                                             {"content", content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

class AITodoAIServiceTest : public ::testing::Test
{
protected:
    AITodoAIService service{[] { return kInstant; }};
    FakeHttpServer server;
    test::LogCapture logs;

    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override { ai::setVashIMBaseURL(QString()); }

    QString base() const { return server.baseUrl().toString(); }

    Result<QList<AITodoOperation>> parse(const QString& endpoint, std::optional<QString> key = std::nullopt)
    {
        std::optional<Result<QList<AITodoOperation>>> out;
        QObject context;
        service.parseUserInput(QStringLiteral("明天买牛奶"), kSummary, endpoint, QStringLiteral("m1"), key, 30,
                               &context, [&](Result<QList<AITodoOperation>> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
        return out.value_or(Result<QList<AITodoOperation>>(Error{-1, QStringLiteral("no answer")}));
    }

    Result<QList<AITodoOperation>> parse(const AIServiceProfile& profile)
    {
        std::optional<Result<QList<AITodoOperation>>> out;
        QObject context;
        service.parseUserInput(QStringLiteral("明天买牛奶"), kSummary, profile, QStringLiteral("m1"), 30, &context,
                               [&](Result<QList<AITodoOperation>> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
        return out.value_or(Result<QList<AITodoOperation>>(Error{-1, QStringLiteral("no answer")}));
    }

    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().last().body).object(); }
};

TEST_F(AITodoAIServiceTest, SystemPromptByteExactInFourZones)
{
    const struct
    {
        const char* zone;
        const char* offset;
        const char16_t* local;
        const char* iso;
    } cases[] = {
        {"Asia/Shanghai", "UTC+8:00", u"2025年1月15日星期三 10:00:00", "2025-01-15T10:00:00.123+08:00"},
        {"Asia/Kathmandu", "UTC+5:45", u"2025年1月15日星期三 07:45:00", "2025-01-15T07:45:00.123+05:45"},
        {"America/St_Johns", "UTC-3:30", u"2025年1月14日星期二 22:30:00", "2025-01-14T22:30:00.123-03:30"},
        {"UTC", "UTC+0:00", u"2025年1月15日星期三 02:00:00", "2025-01-15T02:00:00.123Z"},
    };
    const QString pattern = promptTemplate();
    ASSERT_TRUE(pattern.endsWith(u']'));
    for (const auto& c : cases) {
        ZoneGuard zone(c.zone);
        QString expected = pattern;
        expected.replace(QStringLiteral("{summary}"), kSummary)
            .replace(QStringLiteral("{zone}"), QString::fromLatin1(c.zone))
            .replace(QStringLiteral("{offset}"), QString::fromLatin1(c.offset))
            .replace(QStringLiteral("{local}"), QString::fromUtf16(c.local))
            .replace(QStringLiteral("{iso}"), QString::fromLatin1(c.iso));
        EXPECT_EQ(AITodoAIService::systemPrompt(kSummary, kInstant), expected) << c.zone;
    }
}

TEST_F(AITodoAIServiceTest, ZoneOffsetTexts)
{
    EXPECT_EQ(AITodoAIService::zoneOffsetText(8 * 3600), QStringLiteral("UTC+8:00"));
    EXPECT_EQ(AITodoAIService::zoneOffsetText(10 * 3600), QStringLiteral("UTC+10:00"));
    EXPECT_EQ(AITodoAIService::zoneOffsetText(-(3 * 3600 + 1800)), QStringLiteral("UTC-3:30"));
    EXPECT_EQ(AITodoAIService::zoneOffsetText(0), QStringLiteral("UTC+0:00"));
    // A summary that holds a placeholder's name stays as written.
    ZoneGuard zone("UTC");
    EXPECT_TRUE(AITodoAIService::systemPrompt(QStringLiteral("{local}{iso}"), kInstant)
                    .contains(QStringLiteral("【当前待办事项列表】\n{local}{iso}\n")));
}

TEST_F(AITodoAIServiceTest, OpenAIFormExactRequest)
{
    ZoneGuard zone("Asia/Shanghai");
    server.on("POST", QStringLiteral("/v1/chat/completions"), HttpReply::json(200, openAIReply(QStringLiteral("[]"))));
    const auto result = parse(base() + QStringLiteral("/v1/chat/completions"), QStringLiteral("sk-1"));
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_TRUE(result.value().isEmpty());
    const auto& request = server.requests().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-1");
    const QJsonObject expected{
        {"model", "m1"},
        {"messages",
         QJsonArray{QJsonObject{{"role", "system"},
                                {"content", AITodoAIService::systemPrompt(kSummary, kInstant)}},
                    QJsonObject{{"role", "user"},
                                {"content", QStringLiteral("用户输入：明天买牛奶\n\n请根据用户输入，返回需要执行的操作 JSON 数组。")}}}},
        {"temperature", 0.2},
        {"top_p", 0.9},
    };
    EXPECT_EQ(lastBody(), expected);
    EXPECT_TRUE(logs.contains(QStringLiteral("🤖 [AITodoAIService] 开始解析用户输入，长度: 5")));
    EXPECT_TRUE(logs.contains(QStringLiteral("🤖 [AITodoAIService] 发送请求到 AI（超时: 30.0秒）...")));
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [AITodoAIService] 解析成功，获得 0 个操作")));
}

TEST_F(AITodoAIServiceTest, OllamaFormWithoutKeyAndUrlResolution)
{
    ZoneGuard zone("UTC");
    server.route(HttpMatch::prefix("POST", QStringLiteral("/")),
                 HttpReply::json(200, R"({"response":"[{\"type\":\"delete\",\"todoId\":\"x\"}]"})"));
    // The generate form: no Authorization for an absent or empty key.
    for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const auto result = parse(QStringLiteral("  ") + base() + QStringLiteral("/ \n"), key);
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result.value().size(), 1);
        EXPECT_EQ(result.value().first().type, AITodoOperation::OperationType::remove);
        const auto& request = server.requests().last();
        EXPECT_EQ(request.path(), QStringLiteral("/api/generate"));
        EXPECT_FALSE(request.hasHeader("Authorization"));
        const QJsonObject expected{
            {"model", "m1"},
            {"prompt", AITodoAIService::userMessage(QStringLiteral("明天买牛奶"))},
            {"system", AITodoAIService::systemPrompt(kSummary, kInstant)},
            {"stream", false},
            {"options", QJsonObject{{"temperature", 0.2}, {"top_p", 0.9}}},
        };
        EXPECT_EQ(lastBody(), expected);
    }
    // The endpoint's text picks the form and the path.
    const struct
    {
        QString endpoint;
        QString path;
        bool messages;
    } cases[] = {
        {base() + QStringLiteral("/openai/"), QStringLiteral("/openai/v1/chat/completions"), true},
        {base() + QStringLiteral("/v1/chat"), QStringLiteral("/v1/chat"), true},
        {base() + QStringLiteral("/api/generate"), QStringLiteral("/api/generate"), false},
        {base() + QStringLiteral("/x/completions"), QStringLiteral("/x/completions"), false},
    };
    server.route(HttpMatch::prefix("POST", QStringLiteral("/")), [](const test::HttpRequest& r) {
        const bool chat = QJsonDocument::fromJson(r.body).object().contains(QStringLiteral("messages"));
        return HttpReply::json(200, chat ? openAIReply(QStringLiteral("[]")) : QByteArray(R"({"response":"[]"})"));
    });
    for (const auto& c : cases) {
        EXPECT_TRUE(parse(c.endpoint).ok()) << c.endpoint.toStdString();
        EXPECT_EQ(server.requests().last().path(), c.path);
        EXPECT_EQ(lastBody().contains(QStringLiteral("messages")), c.messages) << c.endpoint.toStdString();
    }
    const auto bad = parse(QStringLiteral("http://[::1"));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code, ai::InvalidEndpoint);
    EXPECT_EQ(bad.error().message, QStringLiteral("无效的 API 端点地址"));
}

TEST_F(AITodoAIServiceTest, ProvidersWithTheirOwnForms)
{
    ZoneGuard zone("UTC");
    const QString ops = QStringLiteral(R"([{"type":"add","title":"t"}])");
    const QString system = AITodoAIService::systemPrompt(kSummary, kInstant);

    AIServiceProfile claude = AIServiceProfile::withProtocol(AIProtocolType::claude);
    claude.endpoint = base() + QStringLiteral("/v1/messages");
    claude.apiKey = QStringLiteral("ck");
    server.on("POST", QStringLiteral("/v1/messages"),
              HttpReply::json(200, QJsonDocument(QJsonObject{{"content", QJsonArray{QJsonObject{
                                                                            {"type", "text"}, {"text", ops}}}}})
                                       .toJson()));
    auto result = parse(claude);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(result.value().size(), 1);
    auto request = server.requests().last();
    EXPECT_EQ(request.header("x-api-key"), "ck");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(lastBody().value("system").toString(), system);
    EXPECT_EQ(lastBody().value("messages").toArray().size(), 1);

    AIServiceProfile gemini = AIServiceProfile::withProtocol(AIProtocolType::gemini);
    gemini.endpoint = base() + QStringLiteral("/v1beta");
    gemini.apiKey = QStringLiteral("gk");
    server.route(HttpMatch::prefix("POST", QStringLiteral("/v1beta/")),
                 HttpReply::json(200, QJsonDocument(QJsonObject{
                                          {"candidates", QJsonArray{QJsonObject{
                                                             {"content", QJsonObject{{"parts", QJsonArray{QJsonObject{
                                                                                                   {"text", ops}}}}}}}}}})
                                          .toJson()));
    result = parse(gemini);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(result.value().size(), 1);
    request = server.requests().last();
    EXPECT_TRUE(request.path().startsWith(QStringLiteral("/v1beta/models/m1")));
    EXPECT_EQ(request.header("x-goog-api-key"), "gk");
    EXPECT_EQ(lastBody().value("systemInstruction").toObject().value("parts").toArray().at(0).toObject().value("text").toString(),
              system);

    AIServiceProfile azure = AIServiceProfile::withProtocol(AIProtocolType::azureOpenAI);
    azure.endpoint = base() + QStringLiteral("/openai/deployments/d/chat/completions?api-version=2024-06-01");
    azure.apiKey = QStringLiteral("ak");
    server.on("POST", QStringLiteral("/openai/deployments/d/chat/completions"), HttpReply::json(200, openAIReply(ops)));
    result = parse(azure);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    request = server.requests().last();
    EXPECT_EQ(request.query(), QStringLiteral("api-version=2024-06-01"));
    EXPECT_EQ(request.header("api-key"), "ak");
    EXPECT_FALSE(request.hasHeader("Authorization"));

    ai::setVashIMBaseURL(base() + QStringLiteral("/vash"));
    AIServiceProfile vash = AIServiceProfile::withProtocol(AIProtocolType::vashIM);
    vash.endpoint = QStringLiteral("https://ignored.example");
    vash.apiKey = QStringLiteral("vk");
    server.route(HttpMatch::prefix("POST", QStringLiteral("/vash/")), HttpReply::json(200, openAIReply(QStringLiteral("[]"))));
    result = parse(vash);
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    request = server.requests().last();
    // One form for Vash.IM: the chat form at the fixed endpoint.
    EXPECT_EQ(request.path(), QStringLiteral("/vash/api/v2/text-generation/v1/chat/completions"));
    EXPECT_EQ(request.header("Authorization"), "Bearer vk");
    EXPECT_TRUE(lastBody().contains(QStringLiteral("messages")));
}

TEST_F(AITodoAIServiceTest, ReplyTable)
{
    const struct
    {
        const char* name;
        int status;
        QByteArray body;
        int errorCode; // 0: success
        int operations;
        QString errorText;
    } cases[] = {
        {"fenced json", 200, openAIReply(QStringLiteral("```json\n[{\"type\":\"add\",\"title\":\"a\"}]\n```")), 0, 1, {}},
        {"bare fence", 200, openAIReply(QStringLiteral("```\n[{\"type\":\"add\",\"title\":\"a\"}]\n```")), 0, 1, {}},
        {"JSON capitals", 200, openAIReply(QStringLiteral("```JSON\n[{\"type\":\"add\",\"title\":\"a\"}]\n```")), 0, 0, {}},
        {"prose before fence", 200, openAIReply(QStringLiteral("好的：\n```json\n[{\"type\":\"add\",\"title\":\"a\"}]\n```")), 0, 0, {}},
        {"empty array", 200, openAIReply(QStringLiteral("[]")), 0, 0, {}},
        {"bad type empties all", 200, openAIReply(QStringLiteral(R"([{"type":"add","title":"a"},{"type":"move"}])")), 0, 0, {}},
        {"numeric priority", 200, openAIReply(QStringLiteral(R"([{"type":"add","title":"a","priority":1}])")), 0, 0, {}},
        {"null priority", 200, openAIReply(QStringLiteral(R"([{"type":"add","title":"a","priority":null,"extra":3}])")), 0, 1, {}},
        {"top-level object", 200, openAIReply(QStringLiteral(R"({"type":"add"})")), 0, 0, {}},
        {"401", 401, "invalid key", ai::RequestFailed, 0, QStringLiteral("请求失败 (状态码: 401): 认证失败，API Key 可能无效。服务商说明: invalid key")},
        {"no choices", 200, R"({"choices":[]})", ai::InvalidResponse, 0, QStringLiteral("无效的响应格式")},
        {"content not text", 200, R"({"choices":[{"message":{"content":5}}]})", ai::InvalidResponse, 0, QStringLiteral("无效的响应格式")},
        {"array body", 200, "[1]", ai::InvalidResponse, 0, QStringLiteral("无效的响应格式")},
        {"not json", 200, "<html>", ai::JsonReadFailed, 0, {}},
    };
    for (const auto& c : cases) {
        server.clearRoutes();
        server.on("POST", QStringLiteral("/v1/chat/completions"), HttpReply::text(c.status, c.body));
        const auto result = parse(base() + QStringLiteral("/v1/chat/completions"));
        if (c.errorCode == 0) {
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message.toStdString();
            EXPECT_EQ(result.value().size(), c.operations) << c.name;
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error().code, c.errorCode) << c.name;
            if (!c.errorText.isEmpty()) {
                EXPECT_EQ(result.error().message, c.errorText) << c.name;
            }
        }
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [AITodoAIService] JSON 解析失败，尝试从文本中提取")));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [AITodoAIService] OpenAI 格式响应解析失败")));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [AITodoAIService] 无法解析响应 JSON")));
}

TEST_F(AITodoAIServiceTest, TimeOutIsTheTransportError)
{
    server.on("POST", QStringLiteral("/v1/chat/completions"), HttpReply::hanging());
    std::optional<Result<QList<AITodoOperation>>> out;
    QObject context;
    service.parseUserInput(QStringLiteral("x"), kSummary, base() + QStringLiteral("/v1/chat/completions"),
                           QStringLiteral("m"), std::nullopt, 0.2, &context,
                           [&](Result<QList<AITodoOperation>> r) { out = std::move(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
    ASSERT_FALSE(out->ok());
    EXPECT_EQ(out->error().code, ai::TimedOut);
}

} // namespace
