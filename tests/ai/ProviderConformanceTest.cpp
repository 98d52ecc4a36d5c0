// Every kind of provider profile against a server as strict as that
// provider: a chat turn, a feature request, voice polish, an image
// description and comparison, and the connection test, each with the kind's
// default model and another model it serves today. The server refuses, in
// the provider's own error shape, whatever its API reference does not allow.
#include "StrictProviderServer.h"
#include "TestPrinters.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/AIProtocolType.h"
#include "ai/FeatureRequest.h"
#include "ai/OllamaService.h"
#include "ai/ProfileConnectionTester.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::ai;
using test::StrictProviderServer;
using Dialect = StrictProviderServer::Dialect;

namespace {

struct Kind
{
    AIProtocolType type;
    Dialect dialect;
    // The profile's endpoint after the server's address; the server's path
    // prefix.
    QString endpointPath;
    QString pathPrefix;
    QByteArray keyHeader;
    QStringList extraBodyKeys = {};
};

const Kind kKinds[] = {
    {AIProtocolType::openAI, Dialect::openAIChat, QStringLiteral("/v1"), QStringLiteral("/v1"), "Authorization"},
    {AIProtocolType::azureOpenAI, Dialect::openAIChat, QStringLiteral("/openai/v1"), QStringLiteral("/openai/v1"),
     "api-key"},
    {AIProtocolType::dashScope, Dialect::openAIChat, QStringLiteral("/compatible-mode/v1"),
     QStringLiteral("/compatible-mode/v1"), "Authorization", {QStringLiteral("enable_search")}},
    {AIProtocolType::ollama, Dialect::ollama, QString(), QString(), ""},
    {AIProtocolType::claude, Dialect::claudeMessages, QStringLiteral("/v1"), QStringLiteral("/v1"), "x-api-key"},
    {AIProtocolType::gemini, Dialect::geminiGenerateContent, QStringLiteral("/v1beta"), QStringLiteral("/v1beta"),
     "x-goog-api-key"},
    {AIProtocolType::vashIM, Dialect::openAIChat, QString(), QStringLiteral("/api/v2/text-generation/v1"),
     "Authorization"},
    {AIProtocolType::custom, Dialect::openAIChat, QStringLiteral("/v1"), QStringLiteral("/v1"), "Authorization"},
};

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return rawValue(info.param.type).toString().toStdString();
}

QImage pictureOf(QColor color)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class ProviderConformance : public ::testing::TestWithParam<Kind>
{
protected:
    void SetUp() override
    {
        const Kind& kind = GetParam();
        const QStringList recommended = recommendedModels(kind.type);
        m_models = recommended.isEmpty() ? QStringList{QStringLiteral("local-model"), QStringLiteral("other-model")}
                                         : recommended.mid(0, 2);
        StrictProviderServer::Rules rules;
        rules.dialect = kind.dialect;
        rules.pathPrefix = kind.pathPrefix;
        rules.keyHeader = kind.keyHeader;
        rules.key = kind.keyHeader.isEmpty() ? QByteArray() : QByteArrayLiteral("key-123");
        rules.models = m_models;
        rules.extraBodyKeys = kind.extraBodyKeys;
        rules.answer = QStringLiteral("答复");
        m_server = std::make_unique<StrictProviderServer>(rules);
        ASSERT_TRUE(m_server->listen());
        if (kind.type == AIProtocolType::vashIM)
            setVashIMBaseURL(m_server->baseUrl().toString());
    }
    void TearDown() override { setVashIMBaseURL(QString()); }

    AIServiceProfile profile(const QString& model) const
    {
        AIServiceProfile p = AIServiceProfile::withProtocol(GetParam().type);
        p.name = QStringLiteral("Strict");
        p.endpoint = m_server->baseUrl().toString() + GetParam().endpointPath;
        p.apiKey = GetParam().keyHeader.isEmpty() ? QString() : QStringLiteral("key-123");
        p.defaultModel = model;
        return p;
    }

    template <class T> static T await(std::optional<T>& slot)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return slot.has_value(); }, 10000));
        return slot.value_or(T(Error{-1, QStringLiteral("no answer")}));
    }

    // A chat turn as the chat service sends it: the user's sampling settings
    // and token limit.
    Result<QString> chat(const AIServiceProfile& p)
    {
        AIRequest request;
        request.messages = {
            QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), QStringLiteral("你是助手")}},
            QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("你好")}}};
        request.temperature = 0.7;
        request.topP = 0.9;
        request.maxTokens = 2048;
        const auto prepared = AIServiceAdapter().prepare(p, request);
        if (!prepared)
            return prepared.error();
        std::optional<Result<QString>> out;
        QObject context;
        m_http.post(prepared.value().url, prepared.value().headers,
                    QJsonDocument(prepared.value().body).toJson(QJsonDocument::Compact), std::chrono::seconds(10),
                    &context, [&](HttpOutcome outcome) {
                        if (outcome.status != 200) {
                            out = Result<QString>(requestFailedError(outcome.status, outcome.body));
                            return;
                        }
                        const auto reply = AIServiceAdapter().parseResponse(outcome.body, prepared.value());
                        out = reply ? Result<QString>(reply.value().content) : Result<QString>(reply.error());
                    });
        return await(out);
    }

    // A diary, expense or intel request.
    Result<QString> feature(const AIServiceProfile& p)
    {
        const auto prepared =
            prepareFeatureRequest(p, p.defaultModel, FeaturePrompt{QStringLiteral("分析日记"), QStringLiteral("今天很好")});
        if (!prepared)
            return prepared.error();
        std::optional<Result<QString>> out;
        QObject context;
        sendFeatureRequest(m_http, prepared.value(), 10, QStringLiteral("DiaryAIService"), QStringLiteral("发送"),
                           &context, [&](Result<QString> r) { out = std::move(r); });
        return await(out);
    }

    Result<QString> polish(const AIServiceProfile& p)
    {
        std::optional<Result<QString>> out;
        QObject context;
        m_ollama.optimizeText(QStringLiteral("嗯今天"), ScenarioConfig{p, p.defaultModel, 10}, QStringLiteral("润色"),
                              true, true, &context, [&](Result<QString> r) { out = std::move(r); });
        return await(out);
    }

    Result<QString> describe(const AIServiceProfile& p)
    {
        std::optional<Result<QString>> out;
        QObject context;
        m_ollama.analyzeImage(pictureOf(Qt::red), QStringLiteral("描述"), ScenarioConfig{p, p.defaultModel, 10},
                              &context, [&](Result<QString> r) { out = std::move(r); });
        return await(out);
    }

    Result<QString> compare(const AIServiceProfile& p)
    {
        std::optional<Result<QString>> out;
        QObject context;
        m_ollama.compareImages(pictureOf(Qt::red), pictureOf(Qt::blue), ScenarioConfig{p, p.defaultModel, 10},
                               &context, [&](Result<QString> r) { out = std::move(r); });
        return await(out);
    }

    QString connectionTest(const AIServiceProfile& p)
    {
        std::optional<QString> out;
        QObject context;
        m_tester.test(p, &context, [&](const QString& r) { out = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 15000));
        return out.value_or(QString());
    }

    QJsonObject lastBody() const { return QJsonDocument::fromJson(m_server->requests().last().body).object(); }

    QTemporaryDir m_dir;
    platform::DefaultsStore m_store{m_dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences m_preferences{m_store, m_dir.filePath(QStringLiteral("share"))};
    OllamaService m_ollama{m_preferences};
    AIHttpClient m_http;
    ProfileConnectionTester m_tester;
    std::unique_ptr<StrictProviderServer> m_server;
    QStringList m_models;
};

TEST_P(ProviderConformance, EveryRequestIsOneTheProviderTakes)
{
    for (const QString& model : m_models) {
        SCOPED_TRACE(model.toStdString());
        const AIServiceProfile p = profile(model);
        const struct
        {
            const char* name;
            Result<QString> result;
        } replies[] = {
            {"chat", chat(p)},         {"feature", feature(p)}, {"polish", polish(p)},
            {"describe", describe(p)}, {"compare", compare(p)},
        };
        for (const auto& reply : replies) {
            EXPECT_TRUE(reply.result) << reply.name << ": " << reply.result.error().message.toStdString();
            if (reply.result) {
                EXPECT_EQ(reply.result.value(), u"答复") << reply.name;
            }
        }
        EXPECT_EQ(connectionTest(p), u"✅ 连接成功");
    }
    EXPECT_EQ(m_server->violations(), QStringList());
    EXPECT_EQ(m_server->acceptedCount(), 6 * m_models.size());
}

TEST_P(ProviderConformance, AModelTheProviderDoesNotServeIsNamedAsSuch)
{
    const AIServiceProfile p = profile(QStringLiteral("retired-model-2024"));
    const QString test = connectionTest(p);
    EXPECT_TRUE(test.startsWith(u"❌ 模型不存在（404）: 服务商没有模型「retired-model-2024」")) << test.toStdString();
    const Result<QString> chatted = chat(p);
    ASSERT_FALSE(chatted);
    EXPECT_TRUE(chatted.error().message.startsWith(u"请求失败 (状态码: 404): 模型不存在，请检查模型名称。服务商说明: "))
        << chatted.error().message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ProviderConformance, ::testing::ValuesIn(kKinds), kindName);

// Anthropic's current models refuse a body with both sampling values: the
// temperature alone goes, wherever a caller gave both.
TEST(ClaudeBody, TheTemperatureGoesAloneWhereBothWereGiven)
{
    AIServiceProfile claude = AIServiceProfile::withProtocol(AIProtocolType::claude);
    AIRequest request;
    request.messages = {
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("hi")}}};
    request.temperature = 0.3;
    request.topP = 0.9;
    for (const AIAddressing addressing : {AIAddressing::providerKind, AIAddressing::endpointText}) {
        request.addressing = addressing;
        const QJsonObject body = AIServiceAdapter().prepare(claude, request).value().body;
        EXPECT_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.3);
        EXPECT_FALSE(body.contains(QStringLiteral("top_p")));
    }
    request.temperature.reset();
    EXPECT_EQ(AIServiceAdapter().prepare(claude, request).value().body.value(QStringLiteral("top_p")).toDouble(), 0.9)
        << "top_p alone is kept";

    // Other kinds keep both.
    const QJsonObject openAI =
        AIServiceAdapter().prepare(AIServiceProfile::withProtocol(AIProtocolType::openAI), [] {
            AIRequest r;
            r.messages = {QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                      {QStringLiteral("content"), QStringLiteral("hi")}}};
            r.temperature = 0.3;
            r.topP = 0.9;
            return r;
        }()).value().body;
    EXPECT_TRUE(openAI.contains(QStringLiteral("top_p")));
}

// A model that thinks answers with its thinking before the text.
TEST(ClaudeReply, TheAnswerIsTheTextAfterTheThinking)
{
    const AIServiceProfile claude = AIServiceProfile::withProtocol(AIProtocolType::claude);
    const auto reply = AIServiceAdapter().parseResponse(
        R"({"type":"message","role":"assistant","content":[{"type":"thinking","thinking":"Let me see.","signature":"s"},{"type":"text","text":" Hi "}]})",
        claude);
    ASSERT_TRUE(reply) << reply.error().message.toStdString();
    EXPECT_EQ(reply.value().content, u"Hi");
    EXPECT_EQ(reply.value().thinking, std::optional<QString>(QStringLiteral("Let me see.")));
    EXPECT_FALSE(AIServiceAdapter().parseResponse(R"({"content":[{"type":"tool_use","id":"t"}]})", claude))
        << "a first block without text is still no answer";
}

// What each provider's error body tells the user, with the status's meaning.
TEST(ProviderErrors, TheProvidersOwnMessageWithTheStatusMeaning)
{
    const struct
    {
        int status;
        QByteArray body;
        const char16_t* text;
    } cases[] = {
        {401, R"({"error":{"message":"Incorrect API key provided: sk-***","type":"invalid_request_error","code":"invalid_api_key"}})",
         u"请求失败 (状态码: 401): 认证失败，API Key 可能无效。服务商说明: Incorrect API key provided: sk-***"},
        {400, R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: Field required"}})",
         u"请求失败 (状态码: 400): 请求参数错误。服务商说明: max_tokens: Field required"},
        {404, R"({"type":"error","error":{"type":"not_found_error","message":"model: claude-3-opus-20240229"}})",
         u"请求失败 (状态码: 404): 模型不存在，请检查模型名称。服务商说明: model: claude-3-opus-20240229"},
        {404, R"({"error":{"code":404,"message":"models/gemini-pro is not found for API version v1beta","status":"NOT_FOUND"}})",
         u"请求失败 (状态码: 404): 模型不存在，请检查模型名称。服务商说明: models/gemini-pro is not found for API version v1beta"},
        {404, R"({"error":"model 'llama9' not found, try pulling it first"})",
         u"请求失败 (状态码: 404): 模型不存在，请检查模型名称。服务商说明: model 'llama9' not found, try pulling it first"},
        {400, R"({"code":"InvalidParameter","message":"Model not exist.","request_id":"r1"})",
         u"请求失败 (状态码: 400): 模型不存在，请检查模型名称。服务商说明: Model not exist."},
        {404, R"({"error":{"code":"DeploymentNotFound","message":"The API deployment for this resource does not exist."}})",
         u"请求失败 (状态码: 404): 模型不存在，请检查模型名称。服务商说明: The API deployment for this resource does not exist."},
        {429, R"({"error":{"message":"Rate limit reached"}})",
         u"请求失败 (状态码: 429): 请求过于频繁或额度已用完，请稍后再试。服务商说明: Rate limit reached"},
        {502, "<html><body><h1>502 Bad Gateway</h1></body></html>", u"请求失败 (状态码: 502): 服务器错误。服务商说明: 服务器返回了网页"},
        {500, "\xff\xfe", u"请求失败 (状态码: 500): 服务器错误"},
        {418, "teapot", u"请求失败 (状态码: 418): teapot"},
        {418, "", u"请求失败 (状态码: 418): 未知错误"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(requestFailedError(c.status, c.body).message, QString::fromUtf16(c.text)) << c.body.constData();
}

} // namespace
