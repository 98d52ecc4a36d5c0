#include "ai/AIServiceAdapter.h"

#include "FakeHttpServer.h"
#include "TestPrinters.h"
#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::ai;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;

namespace {

QJsonObject obj(const char* json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(doc.isObject()) << json;
    return doc.object();
}

QJsonArray arr(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

AIServiceProfile profileOf(AIProtocolType type, const QString& endpoint, const QString& key = QString(),
                           const QString& model = QStringLiteral("m-1"))
{
    AIServiceProfile p = AIServiceProfile::withProtocol(type);
    p.endpoint = endpoint;
    p.apiKey = key;
    p.defaultModel = model;
    return p;
}

TEST(AIServiceAdapterTest, EndpointURLs)
{
    struct Case
    {
        AIProtocolType type;
        QString endpoint;
        std::optional<bool> chat;
        std::optional<QString> model;
        QString url;
    };
    const QString local = QStringLiteral("http://127.0.0.1:11434");
    const Case cases[] = {
        {AIProtocolType::custom,
         QStringLiteral("  http://127.0.0.1:11434/ \n"),
         true,
         {},
         local + QStringLiteral("/v1/chat/completions")},
        {AIProtocolType::custom,
         QStringLiteral("http://127.0.0.1:11434/"),
         std::nullopt,
         {},
         local + QStringLiteral("/api/generate")},
        {AIProtocolType::custom, local, false, {}, local + QStringLiteral("/api/generate")},
        {AIProtocolType::ollama, local, true, {}, local + QStringLiteral("/v1/chat/completions")},
        {AIProtocolType::openAI,
         QStringLiteral("https://api.openai.com/v1"),
         true,
         {},
         QStringLiteral("https://api.openai.com/v1/chat/completions")},
        {AIProtocolType::openAI,
         QStringLiteral("https://api.openai.com"),
         true,
         {},
         QStringLiteral("https://api.openai.com/v1/chat/completions")},
        {AIProtocolType::openAI,
         QStringLiteral("https://proxy.example//"),
         true,
         {},
         QStringLiteral("https://proxy.example//v1/chat/completions")},
        {AIProtocolType::azureOpenAI,
         QStringLiteral("https://res.openai.azure.com/openai/V1"),
         true,
         {},
         QStringLiteral("https://res.openai.azure.com/openai/V1/chat/completions")},
        {AIProtocolType::claude,
         QStringLiteral("https://api.anthropic.com/v1"),
         true,
         {},
         QStringLiteral("https://api.anthropic.com/v1/messages")},
        {AIProtocolType::claude,
         QStringLiteral("https://api.anthropic.com"),
         true,
         {},
         QStringLiteral("https://api.anthropic.com/v1/messages")},
        {AIProtocolType::claude,
         QStringLiteral("http://h.example/api/generate/"),
         true,
         {},
         QStringLiteral("http://h.example/api/generate")},
        {AIProtocolType::gemini,
         QStringLiteral("https://generativelanguage.googleapis.com/v1beta"),
         true,
         {},
         QStringLiteral("https://generativelanguage.googleapis.com/v1beta/models/m-1:generateContent")},
        {AIProtocolType::gemini, QStringLiteral("https://generativelanguage.googleapis.com/v1beta"), true,
         QStringLiteral("gemini-2.5-flash"),
         QStringLiteral(
             "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent")},
        {AIProtocolType::gemini,
         QStringLiteral("https://g.example/v1beta/models/x:generateContent"),
         true,
         {},
         QStringLiteral("https://g.example/v1beta/models/x:generateContent")},
        {AIProtocolType::gemini,
         QStringLiteral("https://g.example"),
         true,
         {},
         QStringLiteral("https://g.example/v1/chat/completions")},
        {AIProtocolType::dashScope,
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"),
         true,
         {},
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions")},
        {AIProtocolType::dashScope,
         QStringLiteral("https://dashscope.aliyuncs.com"),
         true,
         {},
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions")},
        {AIProtocolType::vashIM,
         QStringLiteral("http://stored.example"),
         true,
         {},
         vashIMEndpoint() + QStringLiteral("/v1/chat/completions")},
        {AIProtocolType::openAI, QString(), true, {}, QStringLiteral("/v1/chat/completions")},
    };
    const AIServiceAdapter adapter;
    for (const Case& c : cases) {
        SCOPED_TRACE((rawValue(c.type).toString() + u' ' + c.endpoint).toStdString());
        const auto url = adapter.buildEndpointURL(profileOf(c.type, c.endpoint), c.chat, c.model);
        ASSERT_TRUE(url) << url.error().message.toStdString();
        EXPECT_EQ(url.value().toString(), c.url);
    }
    const auto bad =
        adapter.buildEndpointURL(profileOf(AIProtocolType::openAI, QStringLiteral("http://exa mple")), true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, InvalidEndpoint);
    EXPECT_EQ(bad.error().message, u"无效的 API 端点地址");
}

TEST(AIServiceAdapterTest, HeadersByKind)
{
    using H = HttpHeaderList;
    const QByteArray json = "application/json";
    struct Case
    {
        AIProtocolType type;
        QString key;
        H headers;
    };
    const Case cases[] = {
        {AIProtocolType::openAI, QStringLiteral("k"),
         H{{"Content-Type", json}, {"Authorization", "Bearer k"}}},
        {AIProtocolType::openAI, QString(), H{{"Content-Type", json}}},
        {AIProtocolType::ollama, QStringLiteral("k"),
         H{{"Content-Type", json}, {"Authorization", "Bearer k"}}},
        {AIProtocolType::vashIM, QStringLiteral("k"),
         H{{"Content-Type", json}, {"Authorization", "Bearer k"}}},
        {AIProtocolType::custom, QStringLiteral("k"),
         H{{"Content-Type", json}, {"Authorization", "Bearer k"}}},
        {AIProtocolType::dashScope, QStringLiteral("k"),
         H{{"Content-Type", json}, {"Authorization", "Bearer k"}}},
        {AIProtocolType::azureOpenAI, QStringLiteral("k"), H{{"Content-Type", json}, {"api-key", "k"}}},
        {AIProtocolType::claude, QStringLiteral("k"),
         H{{"Content-Type", json}, {"anthropic-version", "2023-06-01"}, {"x-api-key", "k"}}},
        {AIProtocolType::claude, QString(), H{{"Content-Type", json}, {"anthropic-version", "2023-06-01"}}},
        {AIProtocolType::gemini, QStringLiteral("k"), H{{"Content-Type", json}, {"x-goog-api-key", "k"}}},
        {AIProtocolType::gemini, QString(), H{{"Content-Type", json}}},
    };
    const AIServiceAdapter adapter;
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.type).toString().toStdString());
        EXPECT_EQ(adapter.buildHeaders(profileOf(c.type, QString(), c.key)), c.headers);
    }
}

TEST(AIServiceAdapterTest, BodiesByKind)
{
    const QJsonArray messages = arr(R"([{"role":"system","content":"S"},{"role":"user","content":"Q"}])");
    struct Case
    {
        AIProtocolType type;
        QString endpoint;
        const char* body;
    };
    const char* openAIBody =
        R"({"model":"m-1","messages":[{"role":"system","content":"S"},{"role":"user","content":"Q"}],"temperature":0.5,"top_p":0.8,"max_tokens":8192})";
    const Case cases[] = {
        {AIProtocolType::openAI, QStringLiteral("https://api.openai.com/v1"), openAIBody},
        {AIProtocolType::azureOpenAI, QStringLiteral("https://r.openai.azure.com/openai/v1"), openAIBody},
        {AIProtocolType::vashIM, QString(), openAIBody},
        {AIProtocolType::custom, QStringLiteral("http://h"), openAIBody},
        {AIProtocolType::dashScope, QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"),
         openAIBody},
        {AIProtocolType::dashScope, QStringLiteral("https://dashscope.aliyuncs.com"), openAIBody},
        {AIProtocolType::gemini, QStringLiteral("https://g.example"), openAIBody},
        {AIProtocolType::ollama, QStringLiteral("http://127.0.0.1:11434"),
         R"({"model":"m-1","messages":[{"role":"system","content":"P"},{"role":"system","content":"S"},{"role":"user","content":"Q"}],"temperature":0.5,"top_p":0.8,"max_tokens":8192})"},
        {AIProtocolType::ollama, QStringLiteral("http://127.0.0.1:11434/api/generate"),
         R"({"model":"m-1","prompt":"Q","stream":false,"system":"P","options":{"temperature":0.5,"top_p":0.8,"num_predict":8192}})"},
        {AIProtocolType::dashScope,
         QStringLiteral("https://dashscope.aliyuncs.com/api/v1/services/aigc/text-generation/completions"),
         R"({"model":"m-1","input":{"messages":[{"role":"system","content":"S"},{"role":"user","content":"Q"}]},"parameters":{"temperature":0.5,"top_p":0.8,"max_tokens":8192}})"},
        {AIProtocolType::claude, QStringLiteral("https://api.anthropic.com/v1"),
         // The provider's current models take the temperature alone.
         R"({"model":"m-1","messages":[{"role":"system","content":"S"},{"role":"user","content":"Q"}],"max_tokens":8192,"temperature":0.5})"},
        {AIProtocolType::gemini, QStringLiteral("https://generativelanguage.googleapis.com/v1beta"),
         R"({"contents":[{"role":"model","parts":[{"text":"S"}]},{"role":"user","parts":[{"text":"Q"}]}],"generationConfig":{"temperature":0.5,"topP":0.8,"maxOutputTokens":8192}})"},
    };
    const AIServiceAdapter adapter;
    for (const Case& c : cases) {
        SCOPED_TRACE((rawValue(c.type).toString() + u' ' + c.endpoint).toStdString());
        const QJsonObject body =
            adapter.buildRequestBody(profileOf(c.type, c.endpoint), messages, std::nullopt,
                                     QStringLiteral("P"), 0.5, 0.8, 10240, false);
        EXPECT_EQ(QJsonDocument(body).toJson(QJsonDocument::Compact),
                  QJsonDocument(obj(c.body)).toJson(QJsonDocument::Compact));
    }
}

TEST(AIServiceAdapterTest, TokenLimits)
{
    const QJsonArray messages = arr(R"([{"role":"user","content":"Q"}])");
    const AIServiceAdapter adapter;
    struct Case
    {
        AIProtocolType type;
        QString model;
        int maxTokens;
        bool providerDefaults;
        std::optional<int> sent;
    };
    const Case cases[] = {
        {AIProtocolType::openAI, QStringLiteral("gpt-4o"), 0, false, 1},
        {AIProtocolType::openAI, QStringLiteral("gpt-4o"), -5, false, 1},
        {AIProtocolType::openAI, QStringLiteral("gpt-4o"), 10240, false, 8192},
        {AIProtocolType::openAI, QStringLiteral("gpt-4o"), 500, false, 500},
        {AIProtocolType::openAI, QStringLiteral("gpt-4o"), 500, true, std::nullopt},
        {AIProtocolType::dashScope, QStringLiteral("Qwen-Max"), 500, true, 8192},
        {AIProtocolType::claude, QStringLiteral("claude-3"), 500, true, 1024},
        {AIProtocolType::claude, QStringLiteral("claude-3"), 9000, false, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.toStdString() + " " + std::to_string(c.maxTokens));
        const QJsonObject body = adapter.buildRequestBody(
            profileOf(c.type, QStringLiteral("https://x/v1"), {}, c.model), messages, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, c.maxTokens, c.providerDefaults);
        if (c.sent) {
            EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), *c.sent);
        } else {
            EXPECT_FALSE(body.contains(QStringLiteral("max_tokens")));
        }
        EXPECT_FALSE(body.contains(QStringLiteral("temperature"))) << "only when given";
    }
}

TEST(AIServiceAdapterTest, ConvertedBodies)
{
    const AIServiceAdapter adapter;
    const AIServiceProfile generate =
        profileOf(AIProtocolType::ollama, QStringLiteral("http://h/api/generate"));
    const QJsonObject afterAssistant = adapter.buildRequestBody(
        generate, arr(R"([{"role":"user","content":"first"},{"role":"assistant","content":"a"}])"), {}, {},
        {}, {}, 1, true);
    EXPECT_EQ(afterAssistant.value(QStringLiteral("prompt")).toString(), u"first");
    EXPECT_FALSE(afterAssistant.contains(QStringLiteral("options"))) << "nothing to put in it";
    EXPECT_FALSE(afterAssistant.contains(QStringLiteral("system")));
    const QJsonObject noUser = adapter.buildRequestBody(generate, arr(R"([{"role":"system","content":"s"}])"),
                                                        {}, {}, {}, {}, 1, true);
    EXPECT_EQ(noUser.value(QStringLiteral("prompt")).toString(), QString());

    const AIServiceProfile gemini =
        profileOf(AIProtocolType::gemini, QStringLiteral("https://generativelanguage.googleapis.com/v1beta"));
    const QJsonObject body = adapter.buildRequestBody(
        gemini, arr(R"([{"role":"assistant","content":"A"},{"role":7,"content":"skipped"},
                {"role":"user","content":[{"type":"text","text":"look"},{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QUJD"}},{"type":"other"}]},
                {"role":"user","content":3}])"),
        {}, {}, {}, {}, 100, true, obj(R"({"safetySettings":[],"contents":"replaced?"})"));
    EXPECT_EQ(QJsonDocument(body).toJson(QJsonDocument::Compact),
              QByteArray(R"({"contents":"replaced?","safetySettings":[]})"))
        << "extra parameters are merged last and win";
    const QJsonObject plain = adapter.buildRequestBody(
        gemini, arr(R"([{"role":"assistant","content":"A"},{"role":7,"content":"skipped"},
                {"role":"user","content":[{"type":"text","text":"look"},{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QUJD"}},{"type":"other"}]},
                {"role":"user","content":3}])"),
        {}, {}, {}, {}, 100, true);
    EXPECT_EQ(plain.value(QStringLiteral("contents")).toArray(),
              arr(R"([{"role":"model","parts":[{"text":"A"}]},
                      {"role":"user","parts":[{"text":"look"},{"inline_data":{"mime_type":"image/jpeg","data":"QUJD"}}]},
                      {"role":"user","parts":[]}])"));
    EXPECT_FALSE(plain.contains(QStringLiteral("generationConfig")));
    // An image that is no data URL keeps the PNG label.
    EXPECT_EQ(adapter
                  .buildRequestBody(
                      gemini,
                      arr(R"([{"role":"user","content":[{"type":"image_url","image_url":{"url":"QUJD"}}]}])"),
                      {}, {}, {}, {}, 100, true)
                  .value(QStringLiteral("contents"))
                  .toArray(),
              arr(R"([{"role":"user","parts":[{"inline_data":{"mime_type":"image/png","data":"QUJD"}}]}])"));

    const QJsonObject native = adapter.buildRequestBody(
        profileOf(AIProtocolType::dashScope, QStringLiteral("https://d.example/api/v1/x/completions")),
        arr(R"([{"role":"user","content":"q"}])"), {}, {}, {}, {}, 1, true, obj(R"({"enable_search":true})"));
    EXPECT_EQ(native.value(QStringLiteral("parameters")).toObject(), obj(R"({"enable_search":true})"));
}

TEST(AIServiceAdapterTest, RepliesByShape)
{
    const AIServiceAdapter adapter;
    const QString dashCompat = QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1");
    const QString dashNative = QStringLiteral("https://d.example/api/v1/x/completions");
    const QString openAIReply = QStringLiteral(
        R"({"id":"chatcmpl-1","object":"chat.completion","created":1,"model":"gpt-4o-mini","choices":[{"index":0,"message":{"role":"assistant","content":"  Hello!\n"},"finish_reason":"stop"}],"usage":{"prompt_tokens":3,"completion_tokens":2,"total_tokens":5}})");
    const QString partsReply = QStringLiteral(
        R"({"choices":[{"message":{"role":"assistant","content":[{"type":"text","text":"a"},{"type":"x"},{"type":"text","text":"b"}]}}]})");
    struct Case
    {
        const char* name;
        AIProtocolType type;
        QString endpoint;
        QString reply;
        std::optional<QString> content;
        std::optional<QString> thinking = std::nullopt;
        int error = 0;
    };
    const Case cases[] = {
        {"openai", AIProtocolType::openAI, {}, openAIReply, QStringLiteral("Hello!")},
        {"azure", AIProtocolType::azureOpenAI, {}, openAIReply, QStringLiteral("Hello!")},
        {"vash", AIProtocolType::vashIM, {}, openAIReply, QStringLiteral("Hello!")},
        {"openai parts fail",
         AIProtocolType::openAI,
         {},
         partsReply,
         std::nullopt,
         std::nullopt,
         InvalidResponse},
        {"dashscope parts", AIProtocolType::dashScope, dashCompat, partsReply, QStringLiteral("a\nb")},
        {"dashscope native text", AIProtocolType::dashScope, dashNative,
         QStringLiteral(R"({"output":{"text":" t ","finish_reason":"stop"},"usage":{},"request_id":"r"})"),
         QStringLiteral("t")},
        {"dashscope native choices", AIProtocolType::dashScope, dashNative,
         QStringLiteral(
             R"({"output":{"choices":[{"finish_reason":"stop","message":{"role":"assistant","content":"c","thinking":" why "}}]}})"),
         QStringLiteral("c"), QStringLiteral("why")},
        {"ollama chat", AIProtocolType::ollama, QStringLiteral("http://127.0.0.1:11434"),
         QStringLiteral(
             R"({"id":"chatcmpl-9","object":"chat.completion","model":"gemma2:2b","system_fingerprint":"fp_ollama","choices":[{"index":0,"message":{"role":"assistant","content":"o"},"finish_reason":"stop"}]})"),
         QStringLiteral("o")},
        {"ollama generate", AIProtocolType::ollama, QStringLiteral("http://127.0.0.1:11434/api/generate"),
         QStringLiteral(
             R"({"model":"gemma2:2b","created_at":"2024-01-01T00:00:00Z","response":"g","done":true,"context":[1]})"),
         QStringLiteral("g")},
        {"custom falls back to response",
         AIProtocolType::custom,
         {},
         QStringLiteral(R"({"response":"r"})"),
         QStringLiteral("r")},
        {"claude",
         AIProtocolType::claude,
         {},
         QStringLiteral(
             R"({"id":"msg_01","type":"message","role":"assistant","model":"claude-3-5-sonnet-20241022","content":[{"type":"text","text":"Hi"}],"stop_reason":"end_turn","stop_sequence":null,"usage":{"input_tokens":10,"output_tokens":5}})"),
         QStringLiteral("Hi")},
        {"claude without text",
         AIProtocolType::claude,
         {},
         QStringLiteral(R"({"content":[{"type":"tool_use","id":"t"}]})"),
         std::nullopt,
         std::nullopt,
         InvalidResponse},
        {"gemini", AIProtocolType::gemini, QStringLiteral("https://generativelanguage.googleapis.com/v1beta"),
         QStringLiteral(
             R"({"candidates":[{"content":{"parts":[{"text":"G"}],"role":"model"},"finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":1},"modelVersion":"gemini-2.5-flash"})"),
         QStringLiteral("G")},
        {"error object",
         AIProtocolType::openAI,
         {},
         QStringLiteral(R"({"error":{"message":"bad"}})"),
         std::nullopt,
         std::nullopt,
         InvalidResponse},
        {"not an object",
         AIProtocolType::openAI,
         {},
         QStringLiteral("[1]"),
         std::nullopt,
         std::nullopt,
         InvalidResponse},
        {"not json",
         AIProtocolType::openAI,
         {},
         QStringLiteral("<html>"),
         std::nullopt,
         std::nullopt,
         JsonReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = adapter.parseResponse(c.reply.toUtf8(), profileOf(c.type, c.endpoint));
        if (c.content) {
            ASSERT_TRUE(reply) << reply.error().message.toStdString();
            EXPECT_EQ(reply.value().content, *c.content);
            EXPECT_EQ(reply.value().thinking, c.thinking);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().code, c.error);
        }
    }
    EXPECT_EQ(invalidResponseError().message, u"无效的响应格式");
}

TEST(AIEndpointTest, SharedEndpointFunctions)
{
    // A request addressed by an endpoint alone takes its form and path from
    // the endpoint text.
    const std::pair<QString, QString> resolved[] = {
        {QStringLiteral("http://127.0.0.1:11434"), QStringLiteral("http://127.0.0.1:11434/api/generate")},
        {QStringLiteral(" http://127.0.0.1:11434/ "), QStringLiteral("http://127.0.0.1:11434/api/generate")},
        {QStringLiteral("https://api.openai.com/v1"),
         QStringLiteral("https://api.openai.com/v1/chat/completions")},
        {QStringLiteral("https://api.openai.com"),
         QStringLiteral("https://api.openai.com/v1/chat/completions")},
        {QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"),
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions")},
        {QStringLiteral("https://dashscope.aliyuncs.com"),
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions")},
        {QStringLiteral("https://other.dashscope.example"),
         QStringLiteral("https://other.dashscope.example/compatible-mode/v1/chat/completions")},
        {QStringLiteral("http://h/v1/chat/completions/"), QStringLiteral("http://h/v1/chat/completions")},
        {QStringLiteral("http://h/x/completions"), QStringLiteral("http://h/x/completions")},
    };
    const AIServiceAdapter adapter;
    AIRequest request;
    request.addressing = AIAddressing::endpointText;
    for (const auto& [endpoint, url] : resolved) {
        const auto r = adapter.prepare(AIServiceAdapter::endpointProfile(endpoint, std::nullopt), request);
        ASSERT_TRUE(r) << endpoint.toStdString();
        EXPECT_EQ(r.value().url.toString(), url);
    }
    const auto bad = adapter.prepare(
        AIServiceAdapter::endpointProfile(QStringLiteral("http://a b"), std::nullopt), request);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, u"无效的 API 端点地址");

    EXPECT_FALSE(isOpenAICompatibleEndpoint(QStringLiteral("http://127.0.0.1:11434")));
    EXPECT_TRUE(isOpenAICompatibleEndpoint(QStringLiteral("http://my-OpenAI-proxy")));
    EXPECT_TRUE(isOpenAICompatibleEndpoint(QStringLiteral("http://h/V1/Chat")));
    EXPECT_TRUE(isOpenAICompatibleEndpoint(QStringLiteral("https://api.anthropic.com")));

    const QString thumbs = QStringLiteral("ok👍🏽");
    EXPECT_EQ(dropLastCharacters(thumbs, 1), u"ok") << "one user-perceived character";
    EXPECT_EQ(dropLastCharacters(QStringLiteral("abc```"), 3), u"abc");
    EXPECT_EQ(dropLastCharacters(QStringLiteral("ab"), 3), QString());
    EXPECT_EQ(dropLastCharacters(QStringLiteral("ab"), 0), u"ab");
    EXPECT_EQ(characterCount(thumbs), 3);
    EXPECT_EQ(decimalText(5), u"5.0");
    EXPECT_EQ(decimalText(2.5), u"2.5");
    EXPECT_EQ(decimalText(0.1), u"0.1");
}

// The feature services' rule for an endpoint alone.
TEST(AIEndpointTest, FeatureRequestURLs)
{
    const std::pair<QString, QString> resolved[] = {
        {QStringLiteral("http://127.0.0.1:11434"), QStringLiteral("http://127.0.0.1:11434/api/generate")},
        {QStringLiteral(" https://api.openai.com/v1\n"), QStringLiteral("https://api.openai.com/v1/chat/completions")},
        {QStringLiteral("https://api.openai.com/v1/"), QStringLiteral("https://api.openai.com/v1/chat/completions")},
        {QStringLiteral("https://api.OpenAI.com/V1"), QStringLiteral("https://api.openai.com/V1/chat/completions")},
        {QStringLiteral("https://api.openai.com"), QStringLiteral("https://api.openai.com/v1/chat/completions")},
        {QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"),
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions")},
        {QStringLiteral("https://dashscope.aliyuncs.com"),
         QStringLiteral("https://dashscope.aliyuncs.com/v1/chat/completions")},
        {QStringLiteral("http://h/openai/v1/chat/completions/"), QStringLiteral("http://h/openai/v1/chat/completions")},
        {QStringLiteral("http://127.0.0.1:11434/api/generate/"), QStringLiteral("http://127.0.0.1:11434/api/generate")},
        // The text alone does not say that this is an OpenAI-compatible
        // server: a profile of that kind does (see the adapter's cases).
        {QStringLiteral("http://127.0.0.1:8080/v1"), QStringLiteral("http://127.0.0.1:8080/v1/api/generate")},
        {QStringLiteral("http://h//"), QStringLiteral("http://h//api/generate")},
    };
    for (const auto& [endpoint, url] : resolved) {
        const auto r = resolveAIEndpointURL(endpoint);
        ASSERT_TRUE(r) << endpoint.toStdString();
        EXPECT_EQ(r.value().toString(), url) << endpoint.toStdString();
    }
    const auto bad = resolveAIEndpointURL(QStringLiteral("http://a b"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message, u"无效的 API 端点地址");
}

// The plain requests of the general client and the feature services: a
// configured profile's kind decides, an endpoint alone its text.
TEST(AIServiceAdapterTest, PlainRequestsFollowTheProfilesKind)
{
    setVashIMBaseURL(QStringLiteral("http://127.0.0.1:9/vash"));
    const auto profile = [](AIProtocolType type, const QString& endpoint) {
        AIServiceProfile p = AIServiceProfile::withProtocol(type);
        p.endpoint = endpoint;
        return p;
    };
    const struct
    {
        const char* name;
        AIServiceProfile profile;
        QString url;
        bool chat;
    } cases[] = {
        {"local OpenAI-compatible server", profile(AIProtocolType::openAI, QStringLiteral("http://127.0.0.1:8080/v1")),
         QStringLiteral("http://127.0.0.1:8080/v1/chat/completions"), true},
        {"OpenAI default", profile(AIProtocolType::openAI, *defaultEndpoint(AIProtocolType::openAI)),
         QStringLiteral("https://api.openai.com/v1/chat/completions"), true},
        {"custom server", profile(AIProtocolType::custom, QStringLiteral("http://127.0.0.1:8080")),
         QStringLiteral("http://127.0.0.1:8080/v1/chat/completions"), true},
        {"DashScope proxy", profile(AIProtocolType::dashScope, QStringLiteral("https://proxy.example/compatible-mode/v1")),
         QStringLiteral("https://proxy.example/compatible-mode/v1/chat/completions"), true},
        {"Ollama", profile(AIProtocolType::ollama, QStringLiteral("http://127.0.0.1:11434")),
         QStringLiteral("http://127.0.0.1:11434/api/generate"), false},
        {"Ollama's chat path", profile(AIProtocolType::ollama, QStringLiteral("http://127.0.0.1:11434/v1/chat/completions")),
         QStringLiteral("http://127.0.0.1:11434/v1/chat/completions"), true},
        // One form for chat and features: the chat form at the fixed endpoint.
        {"Vash.IM", profile(AIProtocolType::vashIM, QStringLiteral("http://ignored.example")),
         QStringLiteral("http://127.0.0.1:9/vash/api/v2/text-generation/v1/chat/completions"), true},
        {"endpoint alone", AIServiceAdapter::endpointProfile(QStringLiteral("http://127.0.0.1:8080/v1"), std::nullopt),
         QStringLiteral("http://127.0.0.1:8080/v1/api/generate"), false},
        {"endpoint alone naming OpenAI",
         AIServiceAdapter::endpointProfile(QStringLiteral("https://api.openai.com/v1"), std::nullopt),
         QStringLiteral("https://api.openai.com/v1/chat/completions"), true},
    };
    AIRequest request;
    request.addressing = AIAddressing::endpointText;
    request.messages = {QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), QStringLiteral("s")}},
                        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("u")}}};
    request.model = QStringLiteral("m");
    request.temperature = 0.3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = AIServiceAdapter().prepare(c.profile, request);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.value().url.toString(), c.url);
        EXPECT_EQ(r.value().form, c.chat ? AIRequestForm::openAIChat : AIRequestForm::ollamaGenerate);
        const QStringList keys = c.chat ? QStringList{QStringLiteral("messages"), QStringLiteral("model"),
                                                      QStringLiteral("temperature")}
                                        : QStringList{QStringLiteral("model"), QStringLiteral("options"),
                                                      QStringLiteral("prompt"), QStringLiteral("stream"),
                                                      QStringLiteral("system")};
        EXPECT_EQ(r.value().body.keys(), keys);
    }
    setVashIMBaseURL(QString());
}

// Every kind, over a real connection: what the provider receives, and its
// own reply shape read back.
TEST(AIServiceAdapterTest, RequestsReachEachProvider)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    const QString base = server.baseUrl().toString();
    setVashIMBaseURL(base);

    struct Case
    {
        AIProtocolType type;
        QString endpoint;
        QString path;
        QByteArray authName;
        QByteArray authValue;
        QByteArray reply;
        QString text;
        QStringList bodyKeys;
    };
    const QByteArray openAIReply =
        R"({"id":"chatcmpl-1","object":"chat.completion","created":1,"model":"x","choices":[{"index":0,"message":{"role":"assistant","content":"pong"},"finish_reason":"stop"}],"usage":{"prompt_tokens":1,"completion_tokens":1,"total_tokens":2}})";
    const QStringList chatKeys{QStringLiteral("max_tokens"), QStringLiteral("messages"),
                               QStringLiteral("model"), QStringLiteral("temperature")};
    const Case cases[] = {
        {AIProtocolType::openAI, base + QStringLiteral("/v1"), QStringLiteral("/v1/chat/completions"),
         "Authorization", "Bearer sk-1", openAIReply, QStringLiteral("pong"), chatKeys},
        {AIProtocolType::azureOpenAI, base + QStringLiteral("/openai/v1"),
         QStringLiteral("/openai/v1/chat/completions"), "api-key", "sk-1", openAIReply,
         QStringLiteral("pong"), chatKeys},
        {AIProtocolType::dashScope, base + QStringLiteral("/compatible-mode/v1"),
         QStringLiteral("/compatible-mode/v1/chat/completions"), "Authorization", "Bearer sk-1", openAIReply,
         QStringLiteral("pong"), chatKeys},
        {AIProtocolType::ollama, base, QStringLiteral("/v1/chat/completions"), "Authorization", "Bearer sk-1",
         R"({"id":"chatcmpl-7","object":"chat.completion","model":"gemma2:2b","system_fingerprint":"fp_ollama","choices":[{"index":0,"message":{"role":"assistant","content":"pong"},"finish_reason":"stop"}]})",
         QStringLiteral("pong"), chatKeys},
        {AIProtocolType::claude, base + QStringLiteral("/v1"), QStringLiteral("/v1/messages"), "x-api-key",
         "sk-1",
         R"({"id":"msg_1","type":"message","role":"assistant","model":"m","content":[{"type":"text","text":"pong"}],"stop_reason":"end_turn","usage":{"input_tokens":1,"output_tokens":1}})",
         QStringLiteral("pong"), chatKeys},
        {AIProtocolType::vashIM, QStringLiteral("http://ignored.example"),
         QStringLiteral("/api/v2/text-generation/v1/chat/completions"), "Authorization", "Bearer sk-1",
         openAIReply, QStringLiteral("pong"), chatKeys},
        {AIProtocolType::gemini,
         base + QStringLiteral("/v1beta"),
         QStringLiteral("/v1beta/models/m-1:generateContent"),
         "x-goog-api-key",
         "sk-1",
         R"({"candidates":[{"content":{"parts":[{"text":"pong"}],"role":"model"},"finishReason":"STOP","index":0}],"usageMetadata":{"promptTokenCount":1,"candidatesTokenCount":1,"totalTokenCount":2},"modelVersion":"m-1"})",
         QStringLiteral("pong"),
         {QStringLiteral("contents"), QStringLiteral("generationConfig")}},
        {AIProtocolType::custom, base, QStringLiteral("/v1/chat/completions"), "Authorization", "Bearer sk-1",
         openAIReply, QStringLiteral("pong"), chatKeys},
    };
    const AIServiceAdapter adapter;
    AIHttpClient http;
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.type).toString().toStdString());
        server.clearRoutes();
        server.route(HttpMatch::exact("POST", c.path), HttpReply::json(200, c.reply));
        const AIServiceProfile p = profileOf(c.type, c.endpoint, QStringLiteral("sk-1"));
        const auto url = adapter.buildEndpointURL(p, true);
        ASSERT_TRUE(url);
        const QJsonObject body =
            adapter.buildRequestBody(p, arr(R"([{"role":"user","content":"ping"}])"), std::nullopt,
                                     std::nullopt, 0.1, std::nullopt, 10, false);
        const qsizetype before = server.requests().size();
        std::optional<HttpOutcome> outcome;
        QObject context;
        http.post(url.value(), adapter.buildHeaders(p), QJsonDocument(body).toJson(QJsonDocument::Compact),
                  std::chrono::seconds(5), &context, [&](HttpOutcome o) { outcome = std::move(o); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
        ASSERT_TRUE(outcome->httpReply);
        ASSERT_EQ(outcome->status, 200) << outcome->body.toStdString();

        const test::HttpRequest request = server.requests().at(before);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path(), c.path);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header(c.authName), c.authValue);
        if (c.authName != "Authorization") {
            EXPECT_FALSE(request.hasHeader("Authorization"));
        }
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        QStringList keys = sent.keys();
        keys.sort();
        EXPECT_EQ(keys, c.bodyKeys);

        const auto parsed = adapter.parseResponse(outcome->body, p);
        ASSERT_TRUE(parsed) << parsed.error().message.toStdString();
        EXPECT_EQ(parsed.value().content, c.text);
    }
    setVashIMBaseURL(QString());
}

} // namespace
