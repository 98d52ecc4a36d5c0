#include "ai/OllamaService.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "ai/AIError.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using namespace tarno;
using namespace tarno::ai;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::LogCapture;

namespace {

class OllamaServiceTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};
    OllamaService service{preferences};
    FakeHttpServer server;
    LogCapture logs;

    void SetUp() override { ASSERT_TRUE(server.listen()); }

    QString base() const { return server.baseUrl().toString(); }

    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().last().body).object(); }

    template <class T> static Result<T> await(std::optional<Result<T>>& slot, int ms = 5000)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return slot.has_value(); }, ms));
        return slot.value_or(Result<T>(Error{-1, QStringLiteral("no answer")}));
    }

    Result<QString> optimize(const QString& endpoint, std::optional<QString> key = std::nullopt,
                             double timeout = 5, bool mistakes = true, bool words = true)
    {
        std::optional<Result<QString>> out;
        QObject context;
        service.optimizeText(QStringLiteral("嗯今天天气不错"), endpoint, QStringLiteral("m"), key, timeout,
                             QStringLiteral("PROMPT"), mistakes, words, &context,
                             [&](Result<QString> r) { out = std::move(r); });
        return await(out);
    }

    static QImage image(int w, int h, QColor color)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(color);
        return img;
    }
};

TEST_F(OllamaServiceTest, OllamaEndpointGetsTheGenerateBody)
{
    server.route(
        HttpMatch::exact("POST", QStringLiteral("/api/generate")),
        HttpReply::json(
            200,
            R"({"model":"m","created_at":"2024-01-01T00:00:00Z","response":" 今天天气不错。 ","done":true})"));
    const auto result = optimize(base() + u'/', QString());
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value(), u"今天天气不错。");

    const test::HttpRequest& request = server.requests().last();
    EXPECT_EQ(request.path(), u"/api/generate");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_FALSE(request.hasHeader("Authorization")) << "an empty key sends none";
    EXPECT_EQ(
        lastBody(),
        QJsonDocument::fromJson(
            R"({"model":"m","prompt":"嗯今天天气不错","system":"PROMPT","stream":false,"options":{"temperature":0.3,"top_p":0.9}})")
            .object());
    EXPECT_EQ(
        logs.matching({QStringLiteral("[OllamaService]")}),
        (QStringList{
            QStringLiteral("🤖 [OllamaService] 开始优化文本，长度: 7"),
            QStringLiteral("🤖 [OllamaService] API 端点: ") + base() + u'/',
            QStringLiteral("🤖 [OllamaService] 模型: m"),
            QStringLiteral("🤖 [OllamaService] 发送请求到 AI（超时: 5.0秒，类型: Ollama）..."),
            QStringLiteral("🤖 [OllamaService] 收到响应，状态码: 200"),
            QStringLiteral("✅ [OllamaService] 使用 Ollama 格式解析成功"),
            QStringLiteral("✅ [OllamaService] 文本优化完成（Ollama），优化后长度: 7")}));
}

TEST_F(OllamaServiceTest, OpenAIStyleEndpointsGetTheChatBody)
{
    server.route(
        HttpMatch::prefix("POST", QStringLiteral("/")),
        HttpReply::json(200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"ok"}}]})"));
    ASSERT_TRUE(optimize(base() + QStringLiteral("/openai/v1"), QStringLiteral("sk-9"), 2.5));
    EXPECT_EQ(server.requests().last().path(), u"/openai/v1/chat/completions");
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer sk-9");
    EXPECT_EQ(
        lastBody(),
        QJsonDocument::fromJson(
            R"({"model":"m","messages":[{"role":"system","content":"PROMPT"},{"role":"user","content":"嗯今天天气不错"}],"temperature":0.3,"top_p":0.9})")
            .object());
    EXPECT_TRUE(logs.contains(
        QStringLiteral("🤖 [OllamaService] 发送请求到 AI（超时: 2.5秒，类型: OpenAI）...")));

    ASSERT_TRUE(optimize(base() + QStringLiteral("/dashscope")));
    EXPECT_EQ(server.requests().last().path(), u"/dashscope/compatible-mode/v1/chat/completions");
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [OllamaService] 文本优化完成（DashScope），优化后长度: 2")));
}

// A local OpenAI-compatible server, the usual way to run a model on Linux:
// its endpoint names neither "openai" nor a chat path, and its profile's
// kind says what it speaks.
TEST_F(OllamaServiceTest, AnOpenAICompatibleProfileGetsTheChatBodyWhateverItsEndpoint)
{
    server.route(HttpMatch::exact("POST", QStringLiteral("/v1/chat/completions")),
                 HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"{\"summary\":\"S\",\"actionItems\":[]}"}}]})"));
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::openAI);
    p.endpoint = base() + QStringLiteral("/v1");
    p.apiKey = QStringLiteral("sk-local");
    const ScenarioConfig target{p, QStringLiteral("local-model"), 5};
    QObject context;

    std::optional<Result<QString>> polished;
    service.optimizeText(QStringLiteral("嗯今天"), target, QStringLiteral("PROMPT"), false, false, &context,
                         [&](Result<QString> r) { polished = std::move(r); });
    ASSERT_TRUE(await(polished)) << polished->error().message.toStdString();
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer sk-local");
    EXPECT_EQ(
        lastBody(),
        QJsonDocument::fromJson(
            R"({"model":"local-model","messages":[{"role":"system","content":"PROMPT"},{"role":"user","content":"嗯今天"}],"temperature":0.3,"top_p":0.9})")
            .object());
    EXPECT_TRUE(logs.contains(QStringLiteral("🤖 [OllamaService] 发送请求到 AI（超时: 5.0秒，类型: OpenAI）...")));

    std::optional<Result<QString>> summary;
    service.requestMeetingSummary(QStringLiteral("会议内容"), target, &context,
                                  [&](Result<QString> r) { summary = std::move(r); });
    const auto result = await(summary);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value(), u"## 会议摘要\n\nS");
    EXPECT_EQ(server.requests().size(), 2) << "both went to the chat path";
    EXPECT_TRUE(lastBody().value(QStringLiteral("messages")).isArray());
}

TEST_F(OllamaServiceTest, DictionaryAndFrequentWordsJoinThePrompt)
{
    server.route(HttpMatch::any(), HttpReply::json(200, R"({"response":"x"})"));
    QList<MistakePair> mistakes;
    for (int i = 0; i < 25; ++i)
        mistakes.append({QStringLiteral("w%1").arg(i), QStringLiteral("c%1").arg(i)});
    std::optional<QString> words = QStringLiteral("用户常用词汇（按频率排序）：会议(3次)");
    service.setContextSources({[&] { return mistakes; }, [&] { return words; }});

    ASSERT_TRUE(optimize(base()));
    QStringList pairs;
    for (int i = 0; i < 20; ++i)
        pairs.append(QStringLiteral("w%1 -> c%1").arg(i));
    EXPECT_EQ(lastBody().value(QStringLiteral("system")).toString(),
              QStringLiteral("PROMPT\n\n用户常错词映射（语音识别错误 -> 正确词）：") +
                  pairs.join(QStringLiteral(", ")) +
                  QStringLiteral("\n\n用户常用词汇（按频率排序）：会议(3次)"));
    EXPECT_TRUE(logs.contains(QStringLiteral("📝 [OllamaService] 已加载 20 个常错词")));
    EXPECT_TRUE(logs.contains(QStringLiteral("📝 [OllamaService] 已加载高频词信息")));

    ASSERT_TRUE(optimize(base(), std::nullopt, 5, false, false));
    EXPECT_EQ(lastBody().value(QStringLiteral("system")).toString(), u"PROMPT") << "flags off";

    mistakes.clear();
    words.reset();
    logs.clear();
    ASSERT_TRUE(optimize(base()));
    EXPECT_EQ(lastBody().value(QStringLiteral("system")).toString(), u"PROMPT")
        << "empty sources add nothing";
    EXPECT_TRUE(logs.matching({QStringLiteral("📝")}).isEmpty());
}

TEST_F(OllamaServiceTest, ReplyTextExtraction)
{
    struct Case
    {
        const char* name;
        QByteArray reply;
        std::optional<QString> text;
        QStringList lines;
    };
    const Case cases[] = {
        {"choices win over response",
         R"({"choices":[{"message":{"content":"A"}}],"response":"B"})",
         QStringLiteral("A"),
         {QStringLiteral("✅ [OllamaService] 使用 OpenAI 兼容格式解析成功")}},
        {"multimodal parts",
         R"({"choices":[{"message":{"content":[{"text":"a"},{"image":1},{"text":"b"}]}}]})",
         QStringLiteral("a\nb"),
         {QStringLiteral("✅ [OllamaService] 使用 OpenAI 兼容格式（多模态）解析成功")}},
        {"null content falls through",
         R"({"choices":[{"message":{"content":null}}],"response":"R"})",
         QStringLiteral("R"),
         {QStringLiteral(
              "⚠️ [OllamaService] OpenAI 兼容格式：无法找到 content，尝试其他格式"),
          QStringLiteral("📄 [OllamaService] message 对象: {\"content\":null}"),
          QStringLiteral("✅ [OllamaService] 使用 Ollama 格式解析成功")}},
        {"dashscope text",
         R"({"output":{"text":"T"}})",
         QStringLiteral("T"),
         {QStringLiteral("✅ [OllamaService] 使用 DashScope 原生格式（text）解析成功")}},
        {"dashscope choices",
         R"({"output":{"choices":[{"message":{"content":"C"}}]}})",
         QStringLiteral("C"),
         {QStringLiteral("✅ [OllamaService] 使用 DashScope 原生格式（choices）解析成功")}},
        {"dashscope without content",
         R"({"output":{"finish_reason":"stop"},"response":"R"})",
         QStringLiteral("R"),
         {QStringLiteral("⚠️ [OllamaService] DashScope 原生格式：output 中没有 text 或 "
                         "choices，尝试其他格式"),
          QStringLiteral("✅ [OllamaService] 使用 Ollama 格式解析成功")}},
        {"spaces are an empty text",
         R"({"response":"   \n"})",
         QString(),
         {QStringLiteral("✅ [OllamaService] 使用 Ollama 格式解析成功")}},
        {"nothing usable",
         R"({"error":"x"})",
         std::nullopt,
         {QStringLiteral("❌ [OllamaService] 无法识别响应格式，尝试了 OpenAI、DashScope、Ollama 格式均失败"),
          QStringLiteral("📄 [OllamaService] json 对象内容: {\"error\":\"x\"}")}},
        {"not an object", R"([1,2])", std::nullopt, {QStringLiteral("❌ [OllamaService] 无法解析响应 JSON")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        const QJsonDocument doc = QJsonDocument::fromJson(c.reply);
        const auto text = OllamaService::extractReplyText(doc.isObject() ? QJsonValue(doc.object())
                                                                         : QJsonValue(doc.array()));
        if (c.text) {
            ASSERT_TRUE(text);
            EXPECT_EQ(text.value(), *c.text);
        } else {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().message, u"无效的响应格式");
        }
        EXPECT_EQ(logs.lines(), c.lines);
    }
}

TEST_F(OllamaServiceTest, FailuresReachTheCaller)
{
    server.on("POST", QStringLiteral("/api/generate"), HttpReply::json(201, R"({"response":"x"})"));
    auto created = optimize(base());
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().code, RequestFailed);
    EXPECT_EQ(created.error().message, u"请求失败 (状态码: 201): {\"response\":\"x\"}")
        << "only 200 succeeds";
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [OllamaService] 请求失败: {\"response\":\"x\"}")));

    server.on("POST", QStringLiteral("/api/generate"), HttpReply::text(500, QByteArray("\xff\xfe bad", 6)));
    EXPECT_EQ(optimize(base()).error().message, u"请求失败 (状态码: 500): 服务器错误");

    server.on("POST", QStringLiteral("/api/generate"), HttpReply::text(200, "not json"));
    EXPECT_EQ(optimize(base()).error().code, JsonReadFailed);

    const qsizetype sent = server.requests().size();
    const auto bad = optimize(QStringLiteral("http://a b"));
    EXPECT_EQ(bad.error().message, u"无效的 API 端点地址");
    EXPECT_EQ(server.requests().size(), sent) << "nothing is sent to an invalid endpoint";

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const auto refused = optimize(QStringLiteral("http://127.0.0.1:%1").arg(port));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, TransportFailed);
    EXPECT_FALSE(refused.error().message.isEmpty());

    server.on("POST", QStringLiteral("/api/generate"), HttpReply::hanging());
    const auto slow = optimize(base(), std::nullopt, 0.3);
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().code, TimedOut);
    EXPECT_EQ(server.requests().size(), sent + 1) << "nothing is retried";
}

TEST_F(OllamaServiceTest, EndpointsAreLoggedWithoutCredentials)
{
    server.route(HttpMatch::any(), HttpReply::json(200, R"({"response":"x"})"));
    QUrl endpoint = server.url(QStringLiteral("/api/generate?token=q-secret"));
    endpoint.setUserInfo(QStringLiteral("me:pw-secret"));
    ASSERT_TRUE(optimize(endpoint.toString()));
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(u"secret")) << line.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("🤖 [OllamaService] API 端点: ") + base() +
                              QStringLiteral("/api/generate")));
}

TEST_F(OllamaServiceTest, OptimizationTestUsesTheProfileAsItIs)
{
    setVashIMBaseURL(base());
    server.route(HttpMatch::any(),
                 HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"我今天想去超市买点东西。"}}]})"));
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::vashIM);
    p.endpoint = QStringLiteral("http://stored-but-unused.example");
    p.defaultModel = QStringLiteral("vm");
    p.timeout = 9;
    std::optional<Result<OllamaService::TestOutcome>> out;
    QObject context;
    service.testOptimization(p, QStringLiteral("S"), &context, [&](auto r) { out = std::move(r); });
    const auto result = await(out);
    setVashIMBaseURL(QString());
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value().text, u"我今天想去超市买点东西。");
    EXPECT_GE(result.value().seconds, 0.0);
    const test::HttpRequest& request = server.requests().last();
    EXPECT_EQ(request.path(), u"/api/v2/text-generation/v1/chat/completions") << "Vash.IM's chat form";
    EXPECT_FALSE(request.hasHeader("Authorization"));
    EXPECT_EQ(lastBody().value(QStringLiteral("messages")).toArray().last().toObject().value(QStringLiteral("content")).toString(),
              OllamaService::sampleText());
    EXPECT_EQ(lastBody().value(QStringLiteral("model")).toString(), u"vm");
    EXPECT_TRUE(logs.contains(QStringLiteral("🤖 [OllamaService] 测试文本优化功能")));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("🤖 [OllamaService] 发送请求到 AI（超时: 9.0秒，类型: OpenAI）...")));
    EXPECT_EQ(logs.matching({QStringLiteral("✅ [OllamaService] 测试完成，耗时: ")}).size(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "📝 [OllamaService] 原文: 嗯那个我今天想去超市买点东西然后呢顺便看看有没有什么优惠活动")));
    EXPECT_TRUE(logs.contains(QStringLiteral("📝 [OllamaService] 优化后: 我今天想去超市买点东西。")));
}

TEST_F(OllamaServiceTest, ImagesAreSentAsPNG)
{
    server.route(HttpMatch::exact("POST", QStringLiteral("/api/generate")),
                 HttpReply::json(200, R"({"response":" 一只猫 ","done":true})"));
    std::optional<Result<QString>> out;
    QObject context;
    service.analyzeImage(image(4, 3, Qt::red), QStringLiteral("描述"), base(), QStringLiteral("llava"),
                         std::nullopt, 5, &context, [&](Result<QString> r) { out = std::move(r); });
    const auto described = await(out);
    ASSERT_TRUE(described) << described.error().message.toStdString();
    EXPECT_EQ(described.value(), u"一只猫");
    QJsonObject body = lastBody();
    EXPECT_EQ(body.value(QStringLiteral("prompt")).toString(), u"描述");
    EXPECT_EQ(body.value(QStringLiteral("stream")), QJsonValue(false));
    EXPECT_EQ(body.value(QStringLiteral("options")).toObject(),
              QJsonDocument::fromJson(R"({"temperature":0.2,"top_p":0.9})").object());
    const QImage sent = QImage::fromData(
        QByteArray::fromBase64(body.value(QStringLiteral("images")).toArray().at(0).toString().toLatin1()),
        "PNG");
    EXPECT_EQ(sent.size(), QSize(4, 3));
    EXPECT_EQ(sent.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_TRUE(logs.contains(QStringLiteral("🤖 [OllamaService] 开始分析图片，模型: llava")));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("🤖 [OllamaService] 发送图片分析请求（超时: 5.0秒）...")));
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [OllamaService] 图片分析完成，描述长度: 3")));

    out.reset();
    service.compareImages(image(2, 2, Qt::red), image(3, 3, Qt::blue), base(), QStringLiteral("llava"),
                          std::nullopt, 5, &context, [&](Result<QString> r) { out = std::move(r); });
    ASSERT_TRUE(await(out));
    body = lastBody();
    EXPECT_EQ(body.value(QStringLiteral("prompt")).toString(), OllamaService::comparisonPrompt());
    const QJsonArray images = body.value(QStringLiteral("images")).toArray();
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(images.at(1).toString().toLatin1()), "PNG").size(),
              QSize(3, 3))
        << "the second image second";
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [OllamaService] 图片比较完成")));
}

TEST_F(OllamaServiceTest, ImagesToAnOpenAICompatibleEndpointGoAsChatParts)
{
    server.route(HttpMatch::exact("POST", QStringLiteral("/openai/v1/chat/completions")),
                 HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"cat"}}]})"));
    std::optional<Result<QString>> out;
    QObject context;
    service.analyzeImage(image(2, 2, Qt::green), QStringLiteral("describe"),
                         base() + QStringLiteral("/openai/v1"), QStringLiteral("gpt-4o"),
                         QStringLiteral("sk"), 5, &context, [&](Result<QString> r) { out = std::move(r); });
    const auto result = await(out);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value(), u"cat");
    const QJsonArray parts = lastBody()
                                 .value(QStringLiteral("messages"))
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value(QStringLiteral("content"))
                                 .toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.at(0).toObject().value(QStringLiteral("text")).toString(), u"describe");
    EXPECT_TRUE(parts.at(1)
                    .toObject()
                    .value(QStringLiteral("image_url"))
                    .toObject()
                    .value(QStringLiteral("url"))
                    .toString()
                    .startsWith(u"data:image/png;base64,"));
}

TEST_F(OllamaServiceTest, ImageFailures)
{
    std::optional<Result<QString>> out;
    QObject context;
    service.analyzeImage(QImage(), QStringLiteral("p"), QStringLiteral("http://a b"), QStringLiteral("m"),
                         std::nullopt, 5, &context, [&](Result<QString> r) { out = std::move(r); });
    EXPECT_EQ(await(out).error().message, u"无效的图片格式") << "the image is checked before the endpoint";

    server.route(HttpMatch::any(), HttpReply::json(200, R"({"choices":[{"message":{"content":"x"}}]})"));
    out.reset();
    service.analyzeImage(image(1, 1, Qt::black), QStringLiteral("p"), base(), QStringLiteral("m"),
                         std::nullopt, 5, &context, [&](Result<QString> r) { out = std::move(r); });
    EXPECT_EQ(await(out).error().message, u"无效的响应格式");
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [OllamaService] 无法解析响应")));
}

TEST_F(OllamaServiceTest, MeetingSummaryFromTheReply)
{
    struct Case
    {
        const char* name;
        QString reply;
        QString markdown;
        bool fallback;
    };
    const QString longText = QString(300, u'字');
    const Case cases[] = {
        {"fenced json",
         QStringLiteral(
             "```json\n{\"summary\":\"讨论了预算\",\"actionItems\":[\"提交报告\",\"约下次会\"]}\n```"),
         QStringLiteral("## 会议摘要\n\n讨论了预算\n\n## 待办事项\n\n- 提交报告\n- 约下次会\n"), false},
        {"bare fence", QStringLiteral("```{\"summary\":\"S\",\"actionItems\":[]}```"),
         QStringLiteral("## 会议摘要\n\nS"), false},
        {"no items", QStringLiteral("{\"summary\":\"S\",\"actionItems\":[]}"),
         QStringLiteral("## 会议摘要\n\nS"), false},
        {"missing items", QStringLiteral("{\"summary\":\"S\"}"),
         QStringLiteral("## 会议摘要\n\n{\"summary\":\"S\"}"), true},
        {"numbers as items", QStringLiteral("{\"summary\":\"S\",\"actionItems\":[1]}"),
         QStringLiteral("## 会议摘要\n\n{\"summary\":\"S\",\"actionItems\":[1]}"), true},
        {"marker lines", QStringLiteral("总结如下\n- 写文档\n  • 发邮件\n-"),
         QStringLiteral(
             "## 会议摘要\n\n总结如下\n- 写文档\n  • 发邮件\n-\n\n## 待办事项\n\n- 写文档\n- 发邮件\n"),
         true},
        {"long text", longText,
         QStringLiteral("## 会议摘要\n\n") + QString(200, u'字') + QStringLiteral("..."), true},
        {"keyword lines", QStringLiteral("待办\n明天的待办是开会\n") + QString(100, u'任'),
         QStringLiteral("## 会议摘要\n\n待办\n明天的待办是开会\n") + QString(100, u'任') +
             QStringLiteral("\n\n## 待办事项\n\n- 明天的待办是开会\n"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        EXPECT_EQ(OllamaService::meetingSummaryFromReply(c.reply), c.markdown);
        EXPECT_EQ(logs.contains(QStringLiteral(
                      "⚠️ [OllamaService] JSON 解析失败，尝试从文本中提取信息")),
                  c.fallback);
        EXPECT_TRUE(logs.contains(c.fallback
                                      ? QStringLiteral("✅ [OllamaService] 会议摘要生成完成（降级模式）")
                                      : QStringLiteral("✅ [OllamaService] 会议摘要生成完成")));
    }
    EXPECT_EQ(OllamaService::meetingSummaryFromReply(QString(200, u'a')),
              QStringLiteral("## 会议摘要\n\n") + QString(200, u'a'))
        << "200 characters are not cut";
}

TEST_F(OllamaServiceTest, MeetingSummaryResolvesItsScenario)
{
    server.route(HttpMatch::any(),
                 HttpReply::json(200, R"({"response":"{\"summary\":\"S\",\"actionItems\":[\"A\"]}"})"));
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::ollama);
    p.endpoint = base();
    p.name = QStringLiteral("Local");
    preferences.saveProfile(p);
    preferences.saveScenarioBinding({AIScenario::meetingSummary, p.id, QStringLiteral("sum-model"), 8.0});

    std::optional<Result<QString>> out;
    QObject context;
    service.generateMeetingSummary(QStringLiteral("会议内容"), AIScenario::meetingSummary, std::nullopt,
                                   &context, [&](Result<QString> r) { out = std::move(r); });
    const auto summary = await(out);
    ASSERT_TRUE(summary) << summary.error().message.toStdString();
    EXPECT_EQ(summary.value(), u"## 会议摘要\n\nS\n\n## 待办事项\n\n- A\n");
    EXPECT_TRUE(logs.contains(
        QStringLiteral("🤖 [OllamaService] 发送会议摘要生成请求（超时: 8.0秒）...")));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("🤖 [OllamaService] 开始生成会议摘要，文本长度: 4")));
    const QJsonObject body = lastBody();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), u"sum-model");
    EXPECT_EQ(body.value(QStringLiteral("prompt")).toString(), u"会议内容");
    EXPECT_EQ(body.value(QStringLiteral("system")).toString(), OllamaService::summaryPrompt());

    out.reset();
    service.generateMeetingSummary(QStringLiteral("x"), AIScenario::meetingSummary, 16.0, &context,
                                   [&](Result<QString> r) { out = std::move(r); });
    ASSERT_TRUE(await(out));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("🤖 [OllamaService] 发送会议摘要生成请求（超时: 16.0秒）...")));

    server.route(HttpMatch::any(), HttpReply::json(200, R"({"choices":[{"message":{"content":"plain"}}]})"));
    out.reset();
    service.requestMeetingSummary(QStringLiteral("T"), base() + QStringLiteral("/dashscope"),
                                  QStringLiteral("qwen"), QStringLiteral("k"), 5, &context,
                                  [&](Result<QString> r) { out = std::move(r); });
    ASSERT_TRUE(await(out));
    EXPECT_EQ(server.requests().last().path(), u"/dashscope/compatible-mode/v1/chat/completions");
    EXPECT_EQ(lastBody()
                  .value(QStringLiteral("messages"))
                  .toArray()
                  .at(1)
                  .toObject()
                  .value(QStringLiteral("content"))
                  .toString(),
              u"请分析以下会议转录文本，生成摘要和待办事项：\n\nT");
}

TEST_F(OllamaServiceTest, CertificatesAreVerified)
{
    FakeHttpServer tls;
    QString error;
    const auto certs = test::TestCertificates::generate(dir.filePath(QStringLiteral("certs")), &error);
    ASSERT_TRUE(certs) << error.toStdString();
    ASSERT_TRUE(tls.listenTls(certs->certificate, certs->privateKey));
    tls.route(HttpMatch::any(), HttpReply::json(200, R"({"response":"secure"})"));
    const QString endpoint = QStringLiteral("https://localhost:%1").arg(tls.port());

    service.setSslConfiguration(certs->trustingConfiguration());
    const auto trusted = optimize(endpoint);
    ASSERT_TRUE(trusted) << trusted.error().message.toStdString();
    EXPECT_EQ(trusted.value(), u"secure");

    // A client that does not know the test CA refuses the server.
    OllamaService stranger(preferences);
    std::optional<Result<QString>> out;
    QObject context;
    stranger.optimizeText(QStringLiteral("x"), endpoint, QStringLiteral("m"), std::nullopt, 5, QString(),
                          false, false, &context, [&](Result<QString> r) { out = std::move(r); });
    const auto untrusted = await(out);
    ASSERT_FALSE(untrusted) << "an unknown CA is refused";
    EXPECT_EQ(untrusted.error().code, TransportFailed);
    EXPECT_EQ(tls.requests().size(), 1);
}

TEST_F(OllamaServiceTest, ImagesTakeEachProvidersImageParts)
{
    const QImage picture = image(2, 2, Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    const QString data = QString::fromLatin1(png.toBase64());
    const QString dataURL = QStringLiteral("data:image/png;base64,") + data;
    const QJsonObject prompt{{QStringLiteral("type"), QStringLiteral("text")},
                             {QStringLiteral("text"), QStringLiteral("describe")}};
    const struct
    {
        AIProtocolType type;
        QString endpoint;
        QString path;
        QByteArray reply;
        QJsonObject body;
    } cases[] = {
        {AIProtocolType::claude, base() + QStringLiteral("/v1"), QStringLiteral("/v1/messages"),
         R"({"content":[{"type":"text","text":"cat"}]})",
         QJsonObject{
             {QStringLiteral("model"), QStringLiteral("vision")},
             {QStringLiteral("messages"),
              QJsonArray{QJsonObject{
                  {QStringLiteral("role"), QStringLiteral("user")},
                  {QStringLiteral("content"),
                   QJsonArray{
                       prompt,
                       QJsonObject{{QStringLiteral("type"), QStringLiteral("image")},
                                   {QStringLiteral("source"),
                                    QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                                                {QStringLiteral("media_type"), QStringLiteral("image/png")},
                                                {QStringLiteral("data"), data}}}}}}}}},
             {QStringLiteral("max_tokens"), 1024},
             {QStringLiteral("temperature"), 0.2}}},
        {AIProtocolType::gemini, base() + QStringLiteral("/v1beta"),
         QStringLiteral("/v1beta/models/vision:generateContent"),
         R"({"candidates":[{"content":{"parts":[{"text":"cat"}]}}]})",
         QJsonObject{{QStringLiteral("contents"),
                      QJsonArray{QJsonObject{
                          {QStringLiteral("role"), QStringLiteral("user")},
                          {QStringLiteral("parts"),
                           QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("describe")}},
                                      QJsonObject{{QStringLiteral("inline_data"),
                                                   QJsonObject{{QStringLiteral("mime_type"),
                                                                QStringLiteral("image/png")},
                                                               {QStringLiteral("data"), data}}}}}}}}},
                     {QStringLiteral("generationConfig"),
                      QJsonObject{{QStringLiteral("temperature"), 0.2}, {QStringLiteral("topP"), 0.9}}}}},
        {AIProtocolType::azureOpenAI,
         base() + QStringLiteral("/openai/deployments/v/chat/completions?api-version=1"),
         QStringLiteral("/openai/deployments/v/chat/completions"),
         R"({"choices":[{"message":{"content":"cat"}}]})",
         QJsonObject{
             {QStringLiteral("model"), QStringLiteral("vision")},
             {QStringLiteral("messages"),
              QJsonArray{QJsonObject{
                  {QStringLiteral("role"), QStringLiteral("user")},
                  {QStringLiteral("content"),
                   QJsonArray{prompt, QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                                                  {QStringLiteral("image_url"),
                                                   QJsonObject{{QStringLiteral("url"), dataURL}}}}}}}}},
             {QStringLiteral("temperature"), 0.2},
             {QStringLiteral("top_p"), 0.9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.type).toString().toStdString());
        server.clearRoutes();
        server.route(HttpMatch::exact("POST", c.path), HttpReply::json(200, c.reply));
        AIServiceProfile p = AIServiceProfile::withProtocol(c.type);
        p.endpoint = c.endpoint;
        p.apiKey = QStringLiteral("k");
        std::optional<Result<QString>> out;
        QObject context;
        service.analyzeImage(picture, QStringLiteral("describe"),
                             ScenarioConfig{p, QStringLiteral("vision"), 5}, &context,
                             [&](Result<QString> r) { out = std::move(r); });
        const auto result = await(out);
        ASSERT_TRUE(result) << result.error().message.toStdString();
        EXPECT_EQ(result.value(), u"cat");
        EXPECT_EQ(lastBody(), c.body);
        EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
    }
}

TEST_F(OllamaServiceTest, AnUnreadableReplyIsLoggedAsAnExcerpt)
{
    const QString secret = QString(3000, u'密');
    server.route(HttpMatch::any(),
                 HttpReply::json(200, QJsonDocument(QJsonObject{{QStringLiteral("unknown"), secret}})
                                          .toJson(QJsonDocument::Compact)));
    EXPECT_EQ(optimize(base()).error().code, InvalidResponse);
    const QStringList lines = logs.matching({QStringLiteral("📄 [OllamaService] json 对象内容: ")});
    ASSERT_EQ(lines.size(), 1);
    EXPECT_LT(lines.first().size(), 200) << "not the whole reply";
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("...（长度: 3014）"))) << lines.first().toStdString();
}

} // namespace
