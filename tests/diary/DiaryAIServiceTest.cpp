#include "diary/DiaryAIService.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "ai/AIError.h"
#include "ai/AIProtocolType.h"
#include "ai/AIServiceAdapter.h"
#include "ai/AIServiceProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace tarno;
using namespace tarno::diary;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;

namespace {

// The prompt as the model is to receive it, written out independently.
const char kSystemPrompt[] =
    "你是一个智能日记助手。用户会输入日记内容，你需要：\n"
    "\n"
    "1. 提取或生成一个简洁的标题（10字以内）\n"
    "2. 生成一个50字以内的摘要\n"
    "3. 分析用户的心情，从以下选项中选择一个：happy（开心）、calm（平静）、sad（难过）、anxious（焦虑）、excited（兴奋）、tired（疲惫）\n"
    "4. 提供一段简短的情绪分析（30字以内）\n"
    "\n"
    "【输出格式】\n"
    "只返回 JSON 对象，格式如下：\n"
    "{\n"
    "  \"title\": \"日记标题\",\n"
    "  \"summary\": \"摘要内容（50字以内）\",\n"
    "  \"mood\": \"happy\",\n"
    "  \"moodAnalysis\": \"情绪分析文本（30字以内）\"\n"
    "}\n"
    "\n"
    "【重要规则】\n"
    "1. 只返回 JSON 对象，不要其他任何内容\n"
    "2. 如果内容为空或无法分析，返回空字符串或 null\n"
    "3. 心情标签必须严格从以下选项中选择：happy, calm, sad, anxious, excited, tired";

const QByteArray kContent = QByteArrayLiteral("今天跑了五公里 👍🏽\n很开心");

QByteArray expectedUserMessage()
{
    return QByteArrayLiteral("日记内容：\n") + kContent +
           QByteArrayLiteral("\n\n请分析这段日记内容，提取标题、生成摘要、分析情绪。");
}

QByteArray openAIReply(const QString& content)
{
    return QJsonDocument(QJsonObject{
                             {QStringLiteral("choices"),
                              QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                      QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                  {QStringLiteral("content"), content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

class DiaryAIServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override { ai::setVashIMBaseURL(QString()); }

    Result<DiaryAnalysisResult> run(const ai::AIServiceProfile& profile)
    {
        std::optional<Result<DiaryAnalysisResult>> out;
        QObject context;
        service.analyzeDiary(QString::fromUtf8(kContent), profile, QStringLiteral("m1"), 10, &context,
                             [&](Result<DiaryAnalysisResult> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
        return out.value_or(Result<DiaryAnalysisResult>(Error{-1, QStringLiteral("no answer")}));
    }
    Result<DiaryAnalysisResult> runEndpoint(const QString& endpoint, std::optional<QString> key = std::nullopt)
    {
        return run(ai::AIServiceAdapter::endpointProfile(endpoint, key));
    }
    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().last().body).object(); }

    FakeHttpServer server;
    DiaryAIService service;
    test::LogCapture log;
};

TEST_F(DiaryAIServiceTest, PromptIsTheFixedText)
{
    EXPECT_EQ(DiaryAIService::systemPrompt().toUtf8(), QByteArray(kSystemPrompt));
    EXPECT_EQ(QByteArray(kSystemPrompt).size(), 848);
    EXPECT_EQ(DiaryAIService::systemPrompt().count(u'\n'), 19);
}

TEST_F(DiaryAIServiceTest, BareEndpointGetsTheOllamaBody)
{
    server.on("POST", QStringLiteral("/api/generate"),
              HttpReply::json(200, R"({"response":"```json\n{\"title\":\"跑步\",\"summary\":\"s\",\"moodAnalysis\":\"好\"}\n```"})"));
    const auto result = runEndpoint(server.baseUrl().toString() + QStringLiteral("/"));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value().title, QStringLiteral("跑步"));
    EXPECT_FALSE(result.value().mood.has_value());
    const test::HttpRequest request = server.requests().last();
    EXPECT_EQ(request.path(), QStringLiteral("/api/generate"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QJsonObject body = lastBody();
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("model"), QStringLiteral("options"), QStringLiteral("prompt"),
                                        QStringLiteral("stream"), QStringLiteral("system")}));
    EXPECT_EQ(body.value(u"system").toString().toUtf8(), QByteArray(kSystemPrompt));
    EXPECT_EQ(body.value(u"prompt").toString().toUtf8(), expectedUserMessage());
    EXPECT_EQ(body.value(u"stream"), QJsonValue(false));
    EXPECT_EQ(body.value(u"options").toObject(),
              (QJsonObject{{QStringLiteral("temperature"), 0.3}, {QStringLiteral("top_p"), 0.9}}));
    EXPECT_TRUE(log.contains(QStringLiteral("🤖 [DiaryAIService] 开始分析日记内容，长度: 13")))
        << "characters, not bytes or UTF-16 units";
    EXPECT_TRUE(log.contains(QStringLiteral("🤖 [DiaryAIService] 发送请求到 AI...")));
    EXPECT_TRUE(log.contains(QStringLiteral("🤖 [DiaryAIService] 收到响应，状态码: 200")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [DiaryAIService] 分析成功")));
}

TEST_F(DiaryAIServiceTest, ChatCompletionsEndpointGetsTheOpenAIBodyUnchanged)
{
    server.on("POST", QStringLiteral("/custom/chat/completions"),
              HttpReply::json(200, openAIReply(QStringLiteral("{\"title\":\"t\",\"mood\":\"Calm\",\"summary\":null}"))));
    const auto result = runEndpoint(server.url(QStringLiteral("/custom/chat/completions")).toString(),
                                    QStringLiteral("sk-test"));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value().mood, QStringLiteral("Calm")) << "the service does not test the mood";
    EXPECT_FALSE(result.value().summary.has_value());
    const test::HttpRequest request = server.requests().last();
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    const QJsonObject body = lastBody();
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("messages"), QStringLiteral("model"),
                                        QStringLiteral("temperature"), QStringLiteral("top_p")}));
    const QJsonArray messages = body.value(u"messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value(u"role").toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[0].toObject().value(u"content").toString().toUtf8(), QByteArray(kSystemPrompt));
    EXPECT_EQ(messages[1].toObject().value(u"role").toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[1].toObject().value(u"content").toString().toUtf8(), expectedUserMessage());
    EXPECT_EQ(body.value(u"temperature").toDouble(), 0.3);
    EXPECT_EQ(body.value(u"top_p").toDouble(), 0.9);
}

// The OpenAI profile's endpoint ends in "/v1", and so does a local
// OpenAI-compatible server's: the version segment stands once.
TEST_F(DiaryAIServiceTest, EndpointsEndingInV1ReachTheirChatPath)
{
    server.route(HttpMatch::any(), HttpReply::json(200, openAIReply(QStringLiteral("{\"title\":\"t\"}"))));
    ai::AIServiceProfile openAI = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
    openAI.endpoint = server.url(QStringLiteral("/v1")).toString();
    openAI.apiKey = QStringLiteral("sk-1");
    const struct
    {
        const char* name;
        ai::AIServiceProfile profile;
        QString path;
    } cases[] = {
        {"OpenAI profile", openAI, QStringLiteral("/v1/chat/completions")},
        {"endpoint alone", ai::AIServiceAdapter::endpointProfile(server.url(QStringLiteral("/openai/v1/")).toString(),
                                                                 QStringLiteral("sk-1")),
         QStringLiteral("/openai/v1/chat/completions")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(c.profile);
        ASSERT_TRUE(r) << r.error().message.toStdString();
        EXPECT_EQ(r.value().title, QStringLiteral("t"));
        EXPECT_EQ(server.requests().last().path(), c.path);
        EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer sk-1");
        EXPECT_EQ(lastBody().keys(), (QStringList{QStringLiteral("messages"), QStringLiteral("model"),
                                                  QStringLiteral("temperature"), QStringLiteral("top_p")}));
    }
}

TEST_F(DiaryAIServiceTest, ProvidersThatKeepTheirOwnForm)
{
    const QByteArray answer = R"({\"title\":\"t\"})";
    server.on("POST", QStringLiteral("/v1/messages"),
              HttpReply::json(200, R"({"content":[{"type":"text","text":")" + answer + R"("}]})"));
    server.on("POST", QStringLiteral("/v1beta/models/m1:generateContent"),
              HttpReply::json(200, R"({"candidates":[{"content":{"parts":[{"text":")" + answer + R"("}]}}]})"));
    server.on("POST", QStringLiteral("/openai/deployments/d/chat/completions"),
              HttpReply::json(200, openAIReply(QStringLiteral("{\"title\":\"t\"}"))));

    ai::AIServiceProfile claude = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::claude);
    claude.endpoint = server.baseUrl().toString();
    claude.apiKey = QStringLiteral("ck");
    auto r = run(claude);
    ASSERT_TRUE(r) << r.error().message.toStdString();
    test::HttpRequest request = server.requests().last();
    EXPECT_EQ(request.path(), QStringLiteral("/v1/messages"));
    EXPECT_EQ(request.header("x-api-key"), "ck");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    QJsonObject body = lastBody();
    EXPECT_EQ(body.value(u"system").toString().toUtf8(), QByteArray(kSystemPrompt));
    ASSERT_EQ(body.value(u"messages").toArray().size(), 1);
    EXPECT_EQ(body.value(u"temperature").toDouble(), 0.3);

    ai::AIServiceProfile gemini = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::gemini);
    gemini.endpoint = server.url(QStringLiteral("/v1beta")).toString();
    gemini.apiKey = QStringLiteral("gk");
    r = run(gemini);
    ASSERT_TRUE(r) << r.error().message.toStdString();
    request = server.requests().last();
    EXPECT_EQ(request.path(), QStringLiteral("/v1beta/models/m1:generateContent"));
    EXPECT_EQ(request.header("x-goog-api-key"), "gk");
    body = lastBody();
    EXPECT_TRUE(body.contains(u"systemInstruction"));
    EXPECT_TRUE(body.contains(u"contents"));

    ai::AIServiceProfile azure = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::azureOpenAI);
    azure.endpoint = server.url(QStringLiteral("/openai/deployments/d/chat/completions")).toString();
    azure.apiKey = QStringLiteral("ak");
    r = run(azure);
    ASSERT_TRUE(r) << r.error().message.toStdString();
    request = server.requests().last();
    EXPECT_EQ(request.header("api-key"), "ak");
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST_F(DiaryAIServiceTest, VashIMProfileGoesToTheConfiguredHost)
{
    ai::setVashIMBaseURL(server.baseUrl().toString());
    // The chat form at the fixed endpoint, as its chat requests.
    server.on("POST", QStringLiteral("/api/v2/text-generation/v1/chat/completions"),
              HttpReply::json(200, openAIReply(QStringLiteral(R"({"title":"v"})"))));
    ai::AIServiceProfile vash = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::vashIM);
    vash.endpoint = QStringLiteral("https://ignored.example");
    vash.apiKey = QStringLiteral("vk");
    const auto r = run(vash);
    ASSERT_TRUE(r) << r.error().message.toStdString();
    EXPECT_EQ(r.value().title, QStringLiteral("v"));
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer vk");
}

struct FailureCase
{
    const char* name;
    HttpReply reply;
    QString message;
    QString logLine;
};

class DiaryAIServiceFailure : public DiaryAIServiceTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(DiaryAIServiceFailure, GivesItsErrorAndLogLine)
{
    server.on("POST", QStringLiteral("/v1/chat/completions"), GetParam().reply);
    const auto r = runEndpoint(server.url(QStringLiteral("/v1/chat/completions")).toString());
    ASSERT_FALSE(r);
    if (!GetParam().message.isEmpty()) {
        EXPECT_EQ(r.error().message, GetParam().message);
    }
    if (GetParam().logLine.isEmpty()) {
        EXPECT_EQ(r.error().code, ai::JsonReadFailed);
        EXPECT_TRUE(log.matching({QStringLiteral("❌"), QStringLiteral("⚠️")}).isEmpty()) << "no log line";
    } else {
        EXPECT_EQ(log.matching({GetParam().logLine}).size(), 1) << log.lines().join(u'\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DiaryAIServiceFailure,
    ::testing::Values(
        FailureCase{"status500", HttpReply::text(500, "boom"), QStringLiteral("请求失败 (状态码: 500): 服务器错误。服务商说明: boom"),
                    QStringLiteral("❌ [DiaryAIService] 请求失败（状态码: 500）：boom")},
        FailureCase{"status201", HttpReply::json(201, openAIReply(QStringLiteral("{}"))),
                    QStringLiteral("请求失败 (状态码: 201): ") + QString::fromUtf8(openAIReply(QStringLiteral("{}"))),
                    QStringLiteral("❌ [DiaryAIService] 请求失败（状态码: 201）：")},
        FailureCase{"notUtf8", HttpReply::text(502, QByteArray("\xff\xfe\x80", 3)),
                    QStringLiteral("请求失败 (状态码: 502): 服务器错误"),
                    QStringLiteral("❌ [DiaryAIService] 请求失败（状态码: 502）：未知错误")},
        FailureCase{"bodyNotJson", HttpReply::text(200, "not json"), QString(), QString()},
        FailureCase{"topLevelArray", HttpReply::json(200, "[1]"), QStringLiteral("无效的响应格式"),
                    QStringLiteral("❌ [DiaryAIService] 无法解析响应 JSON")},
        FailureCase{"emptyChoices", HttpReply::json(200, R"({"choices":[]})"), QStringLiteral("无效的响应格式"),
                    QStringLiteral("❌ [DiaryAIService] OpenAI 格式响应解析失败")},
        FailureCase{"fenceWithCapitalJSON",
                    HttpReply::json(200, openAIReply(QStringLiteral("```JSON\n{\"title\":\"t\"}\n```"))),
                    QStringLiteral("无效的响应格式"), QStringLiteral("⚠️ [DiaryAIService] JSON 解析失败")},
        FailureCase{"sentenceBefore",
                    HttpReply::json(200, openAIReply(QStringLiteral("Here it is: {\"title\":\"t\"}"))),
                    QStringLiteral("无效的响应格式"), QStringLiteral("⚠️ [DiaryAIService] JSON 解析失败")},
        FailureCase{"numericTitle", HttpReply::json(200, openAIReply(QStringLiteral("{\"title\":5}"))),
                    QStringLiteral("无效的响应格式"), QStringLiteral("⚠️ [DiaryAIService] JSON 解析失败")}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(DiaryAIServiceTest, OllamaReplyWithoutResponseText)
{
    server.on("POST", QStringLiteral("/api/generate"), HttpReply::json(200, R"({"response":5})"));
    const auto r = runEndpoint(server.baseUrl().toString());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, QStringLiteral("无效的响应格式"));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [DiaryAIService] Ollama 格式响应解析失败")));
}

TEST_F(DiaryAIServiceTest, EndpointThatFormsNoUrlSendsNothing)
{
    const auto r = runEndpoint(QStringLiteral("http://[::1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, QStringLiteral("无效的 API 端点地址"));
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
