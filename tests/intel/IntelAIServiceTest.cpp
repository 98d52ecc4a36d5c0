/*
 * Sends the requests of IntelAIService to a fake HTTP server and checks what was sent and how the
 * replies become entries, chat answers or errors. A test sets up a route, calls one of the
 * fixture's helpers, then looks at the returned Result, the last request the server recorded and
 * the captured log lines. The helpers turn the callback interface into plain return values by
 * running the event loop until the callback has fired. Prompt texts and the classification of chat
 * answers are static functions and are tested without a request. Routes and logs belong to the
 * fixture, so tests clear them where an earlier case could answer for a later one.
 */
#include "intel/IntelAIService.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "ai/AIEndpoint.h"
#include "ai/AIError.h"
#include "intel/IntelPrompts.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using namespace tarno;
using namespace tarno::intel;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::HttpRequest;

namespace {

// Wraps the text as choices[0].message.content. A JSON payload becomes an escaped string inside
// this JSON, so the service has to parse twice: first the envelope, then the content.
QByteArray openAIReply(const QString& text)
{
    return QJsonDocument(
               QJsonObject{{QStringLiteral("choices"),
                            QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                    QJsonObject{{QStringLiteral("content"), text}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// The Ollama envelope has the text directly under "response", again as a string.
QByteArray ollamaReply(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), text}}).toJson(QJsonDocument::Compact);
}

// Four elements, of which two become entries. A is complete, B has a plain string where a list of
// sources belongs, and C and the last one have no body. Tests that expect 2 entries count on this.
const QString kPayload = QStringLiteral(
    R"({"intel_entries":[{"summary":"A","body":"甲","sources":["新闻"]},{"summary":"B","body":"乙","sources":"财经"},{"summary":"C"},{}]})");

class IntelAIServiceTest : public ::testing::Test
{
protected:
    FakeHttpServer server;
    IntelAIService service;
    test::LogCapture logs;
    // The time of day is set on purpose: entries must carry the whole argument and not just its
    // date.
    const QDateTime day{QDate(2026, 12, 15), QTime(10, 30)};

    // The port must be open before a test asks for baseUrl.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    // Calls the overload that is given an address and a key. With no protocol named, the service
    // has to tell the request form from the address text.
    std::optional<Result<QList<IntelEntry>>> generate(const QString& endpoint, const std::optional<QString>& key,
                                                      double timeout = 10)
    {
        // Stays empty until the callback has run. The callback writes here by reference, so this
        // must live as long as the request.
        std::optional<Result<QList<IntelEntry>>> out;
        QObject context;
        service.generateDailyIntel(day, endpoint, QStringLiteral("m"), key, timeout, &context,
                                   [&out](Result<QList<IntelEntry>> r) { out = std::move(r); });
        // Longer than the 10 s given to the request by default, so a request that times out still
        // reports its error before this wait gives up.
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 15000));
        return out;
    }
    // Takes the address, the key and the request form from the profile, so no key is passed here.
    std::optional<Result<QList<IntelEntry>>> generate(const ai::AIServiceProfile& profile)
    {
        std::optional<Result<QList<IntelEntry>>> out;
        QObject context;
        service.generateDailyIntel(day, profile, QStringLiteral("m"), 10, &context,
                                   [&out](Result<QList<IntelEntry>> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 15000));
        return out;
    }
    // The message, the model and the missing key are fixed; the tests vary the address and the
    // summaries.
    std::optional<Result<IntelChatReply>> chat(const QString& endpoint, const QStringList& summaries = {})
    {
        std::optional<Result<IntelChatReply>> out;
        QObject context;
        service.chat(day, QStringLiteral("改一下"), summaries, endpoint, QStringLiteral("m"), std::nullopt, 10,
                     &context, [&out](Result<IntelChatReply> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 15000));
        return out;
    }
    // Needs at least one recorded request. A body that is not a JSON object comes back as an empty
    // object, so checks on its fields then fail.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().last().body).object(); }
};

// The sizes are counted in UTF-8 bytes, where a Chinese character takes three, so even a lost
// space or line break shows up. Whoever changes a prompt on purpose has to change its number here.
TEST_F(IntelAIServiceTest, PromptsAreTheFixedBytes)
{
    EXPECT_EQ(prompts::generationSystem().toUtf8().size(), 2651);
    EXPECT_EQ(prompts::generationUserTail().toUtf8().size(), 329);
    EXPECT_EQ(prompts::chatPieceA().toUtf8().size(), 138);
    EXPECT_EQ(prompts::chatPieceB().toUtf8().size(), 45);
    EXPECT_EQ(prompts::chatPieceC().toUtf8().size(), 1862);
    EXPECT_EQ(prompts::chatPieceD().toUtf8().size(), 301);
    EXPECT_EQ(IntelAIService::dayText(day), QStringLiteral("2026年12月15日星期二"));
    // Without summaries a sentence takes the place of the list, so the model is not shown a
    // heading with nothing beneath it.
    const QString empty = IntelAIService::chatSystemPrompt(day, {});
    EXPECT_TRUE(empty.contains(QStringLiteral("【今天的情报列表（仅概要）】\n今天还没有任何情报。\n\n【你的任务】")));
    // Summaries are numbered from 1, one to a line, with a blank line before the next heading.
    const QString three = IntelAIService::chatSystemPrompt(day, {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")});
    EXPECT_TRUE(three.contains(QStringLiteral("仅概要）】\n1. x\n2. y\n3. z\n\n【你的任务】")));
}

TEST_F(IntelAIServiceTest, EndpointFormsBodiesAndHeaders)
{
    // Both routes match one exact path each, so at first the choice of path decides which envelope
    // comes back.
    server.route(HttpMatch::exact("POST", QStringLiteral("/api/generate")), HttpReply::json(200, ollamaReply(kPayload)));
    server.route(HttpMatch::exact("POST", QStringLiteral("/v1/chat/completions")),
                 HttpReply::json(200, openAIReply(kPayload)));

    // A bare Ollama address: the generate path and body, no key header.
    auto bare = generate(server.baseUrl().toString() + QStringLiteral("/"), QString());
    ASSERT_TRUE(bare && bare->ok()) << (bare && !bare->ok() ? bare->error().message.toStdString() : "");
    // Kept as a copy, because later requests in this test become the new last one.
    const HttpRequest generateRequest = server.requests().last();
    EXPECT_EQ(generateRequest.path(), QStringLiteral("/api/generate"));
    EXPECT_FALSE(generateRequest.hasHeader("Authorization"));
    const QJsonObject body = lastBody();
    // QJsonObject returns its keys sorted, so this pins the exact set of fields: one added or
    // missing fails the test.
    EXPECT_EQ(body.keys(), (QStringList{QStringLiteral("model"), QStringLiteral("options"), QStringLiteral("prompt"),
                                        QStringLiteral("stream"), QStringLiteral("system")}));
    EXPECT_EQ(body.value(QStringLiteral("system")).toString().toUtf8(), prompts::generationSystem().toUtf8());
    // The date line comes first and the fixed tail follows directly.
    EXPECT_EQ(body.value(QStringLiteral("prompt")).toString(),
              QStringLiteral("当前日期：2026年12月15日星期二") + prompts::generationUserTail());
    EXPECT_EQ(body.value(QStringLiteral("options")).toObject(),
              (QJsonObject{{QStringLiteral("temperature"), 0.7}, {QStringLiteral("top_p"), 0.9}}));

    // Entries: dated exactly the argument, string sources give none, elements
    // without a body are skipped.
    ASSERT_EQ(bare->value().size(), 2);
    EXPECT_EQ(bare->value().at(0).sources, QStringList{QStringLiteral("新闻")});
    // The "财经" given as a plain string is not turned into a list of one.
    EXPECT_TRUE(bare->value().at(1).sources.isEmpty());
    for (const IntelEntry& e : bare->value()) {
        EXPECT_EQ(e.date, day);
        EXPECT_TRUE(e.keywords.isEmpty());
        // A new entry starts with one time for both fields.
        EXPECT_EQ(e.createdAt, e.updatedAt);
    }

    // "openai" in the text chooses the chat form and gets the chat path;
    // "/v1/chat" names a path already and stands as it is.
    server.route(HttpMatch::any(), HttpReply::json(200, openAIReply(kPayload)));
    // Neither of these paths is one of the two exact routes, so the route for any request answers
    // them.
    const struct
    {
        QString endpoint;
        QString path;
    } chatCases[] = {{server.baseUrl().toString() + QStringLiteral("/openai"), QStringLiteral("/openai/v1/chat/completions")},
                     {server.baseUrl().toString() + QStringLiteral("/v1/chat"), QStringLiteral("/v1/chat")}};
    for (const auto& c : chatCases) {
        auto chatForm = generate(c.endpoint, QStringLiteral("sk-1"));
        ASSERT_TRUE(chatForm && chatForm->ok()) << c.endpoint.toStdString();
        EXPECT_EQ(server.requests().last().path(), c.path);
        EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer sk-1"));
        const QJsonObject chatBody = lastBody();
        // Again the exact set: the two sampling values stand at the top level here and not under
        // "options".
        EXPECT_EQ(chatBody.keys(), (QStringList{QStringLiteral("messages"), QStringLiteral("model"),
                                                QStringLiteral("temperature"), QStringLiteral("top_p")}));
        // The system prompt and the user prompt.
        EXPECT_EQ(chatBody.value(QStringLiteral("messages")).toArray().size(), 2);
    }
    // The same rule without a request, straight from the resolving function.
    EXPECT_EQ(ai::resolveAIEndpointURL(QStringLiteral("http://h/openai")).value().toString(),
              QStringLiteral("http://h/openai/v1/chat/completions"));
    // The logs are not cleared in this test, so these lines may come from any of its requests.
    EXPECT_FALSE(logs.matching({QStringLiteral("📋 [IntelAIService] ========== 自动生成情报 - 完整提示词")}).isEmpty());
    EXPECT_FALSE(logs.matching({QStringLiteral("📝 [IntelAIService] AI 原始响应: ")}).isEmpty());
}

TEST_F(IntelAIServiceTest, RepliesFencesAndFailures)
{
    struct Case
    {
        const char* name;
        HttpReply reply;
        std::optional<int> entries; // none: fails
        // Compared only when the row expects a failure.
        int errorCode = 0;
        QString logLine;
    };
    const QString fenced = QStringLiteral("```json\n") + kPayload + QStringLiteral("\n```");
    // Text before the fence makes the generation reply unreadable, although the block inside is
    // valid. Chat answers are treated differently: there a block amid prose is found.
    const QString prose = QStringLiteral("说明\n") + fenced;
    // No entries is still a success with a count of 0, which is why the expected count is optional
    // and a failure is not written as zero.
    const QString empty = QStringLiteral(R"({"intel_entries":[]})");
    // Status 201 fails although its body is a valid payload, so success here is not the whole 2xx
    // range. The replies use the Ollama envelope because the bare address below selects that form.
    const Case cases[] = {
        {"fenced", HttpReply::json(200, ollamaReply(fenced)), 2},
        {"prose before fence", HttpReply::json(200, ollamaReply(prose)), std::nullopt, ai::InvalidResponse,
         QStringLiteral("⚠️ [IntelAIService] JSON 解析失败")},
        {"empty list", HttpReply::json(200, ollamaReply(empty)), 0, 0,
         QStringLiteral("✅ [IntelAIService] 生成成功，共 0 条情报")},
        {"status 201", HttpReply::json(201, ollamaReply(kPayload)), std::nullopt, ai::RequestFailed,
         QStringLiteral("❌ [IntelAIService] 请求失败（状态码: 201）")},
        {"no response", HttpReply::json(200, "{}"), std::nullopt, ai::InvalidResponse,
         QStringLiteral("❌ [IntelAIService] Ollama 格式响应解析失败")},
    };
    for (const Case& c : cases) {
        // Each row starts with its own route alone and an empty log, so a reply or a line cannot
        // stem from the row before.
        server.clearRoutes();
        server.route(HttpMatch::any(), c.reply);
        logs.clear();
        auto result = generate(server.baseUrl().toString(), std::nullopt);
        ASSERT_TRUE(result.has_value()) << c.name;
        if (c.entries) {
            ASSERT_TRUE(result->ok()) << c.name << result->error().message.toStdString();
            EXPECT_EQ(result->value().size(), *c.entries) << c.name;
        } else {
            ASSERT_FALSE(result->ok()) << c.name;
            EXPECT_EQ(result->error().code, c.errorCode) << c.name;
        }
        // The "fenced" row names no line, as its count says enough.
        if (!c.logLine.isEmpty()) {
            EXPECT_FALSE(logs.matching({c.logLine}).isEmpty()) << c.name;
        }
    }
    // Status 201 has no explanation of its own, so the body follows the colon directly, unlike the
    // 500 in the chat test.
    EXPECT_EQ(ai::requestFailedError(201, QByteArrayLiteral("x")).message, QStringLiteral("请求失败 (状态码: 201): x"));
}

TEST_F(IntelAIServiceTest, TheTimeOutArgumentEndsASlowReply)
{
    HttpReply slow = HttpReply::json(200, ollamaReply(kPayload));
    slow.delay = 2s; // beyond the 0.5 s given, well before the standard 60 s
    server.route(HttpMatch::any(), slow);
    // Started before the request, so the measured time covers the whole wait.
    QElapsedTimer clock;
    clock.start();
    auto result = generate(server.baseUrl().toString(), std::nullopt, 0.5);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok());
    EXPECT_EQ(result->error().code, ai::TimedOut);
    // The reply comes after 2 s at the earliest. Ending below 1.9 s shows that the 0.5 s limit
    // ended the request, with room for a slow machine.
    EXPECT_LT(clock.elapsed(), 1900);
}

TEST_F(IntelAIServiceTest, ChatClassification)
{
    struct Case
    {
        const char* name;
        QString answer;
        // Set when the answer is an edit, and then it holds the bare JSON without fences or prose.
        std::optional<QString> edit;
        QString logLine;
    };
    const QString object = QStringLiteral(R"({"intel_entries":[{"summary":"a","body":"b"}]})");
    // An edit needs the key "intel_entries": a JSON block with only "a" is ordinary talk, and so
    // is an empty object. The type of the value is not checked, so the string "x" still passes as
    // an edit. An object amid prose is not recognized when one of its strings holds a lone closing
    // brace, as in "x}".
    const Case cases[] = {
        {"bare object", object, object, QStringLiteral("✅ [IntelAIService] 找到 1 条情报条目")},
        {"prose around a json block", QStringLiteral("好的：\n```json\n") + object + QStringLiteral("\n```\n完毕"), object,
         QStringLiteral("✅ [IntelAIService] 检测到修改指令，JSON 解析成功")},
        {"json block without the key", QStringLiteral("看：```json\n{\"a\":1}\n```"), std::nullopt,
         QStringLiteral("⚠️ [IntelAIService] JSON 解析失败，但数据格式可能是 JSON")},
        {"unmatched brace in a string",
         QStringLiteral(R"(结果 {"intel_entries":[{"summary":"x}","body":"y"}]} 完)"), std::nullopt,
         QStringLiteral("ℹ️ [IntelAIService] 响应不是 JSON 格式，按普通对话处理")},
        {"prose", QStringLiteral("这是普通回答"), std::nullopt,
         QStringLiteral("ℹ️ [IntelAIService] 响应不是 JSON 格式，按普通对话处理")},
        {"not an array", QStringLiteral(R"({"intel_entries":"x"})"), QStringLiteral(R"({"intel_entries":"x"})"),
         QStringLiteral("✅ [IntelAIService] 检测到修改指令")},
        {"empty object", QStringLiteral("```{}```"), std::nullopt,
         QStringLiteral("ℹ️ [IntelAIService] 响应不是 JSON 格式")},
    };
    for (const Case& c : cases) {
        // Several rows end in the same log line, so it has to come from this row's call.
        logs.clear();
        const IntelChatReply reply = IntelAIService::classifyChatAnswer(c.answer);
        EXPECT_EQ(reply.editJSON, c.edit) << c.name;
        // For an edit the user sees a fixed notice in place of the JSON. Otherwise the answer is
        // passed on unchanged, with its fences.
        EXPECT_EQ(reply.reply, c.edit ? QStringLiteral("已收到修改指令，正在更新情报列表...") : c.answer) << c.name;
        // The line also tells apart rows with the same outcome, such as JSON without the key and
        // plain prose, which both give no edit.
        EXPECT_FALSE(logs.matching({c.logLine}).isEmpty()) << c.name;
    }
}

TEST_F(IntelAIServiceTest, ChatRequestSendsTheDaysSummariesAndFailsOn500)
{
    server.route(HttpMatch::any(), HttpReply::json(200, openAIReply(QStringLiteral("回答"))));
    // The address already names the full chat path, so nothing is appended, and it selects the
    // OpenAI form.
    auto ok = chat(server.baseUrl().toString() + QStringLiteral("/v1/chat/completions"), {QStringLiteral("甲")});
    ASSERT_TRUE(ok && ok->ok());
    EXPECT_EQ(ok->value().reply, QStringLiteral("回答"));
    const QJsonArray messages = lastBody().value(QStringLiteral("messages")).toArray();
    // The first message must equal the prompt built from the same day and summaries, so the one
    // summary has reached the request.
    EXPECT_EQ(messages.at(0).toObject().value(QStringLiteral("content")).toString(),
              IntelAIService::chatSystemPrompt(day, {QStringLiteral("甲")}));
    // The second message is the user's text between a fixed label and the last prompt piece.
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("用户消息：改一下") + prompts::chatPieceD());

    // Without this the earlier route, which also matches any request, could still answer with 200.
    server.clearRoutes();
    server.route(HttpMatch::any(), HttpReply::text(500, "boom"));
    auto failed = chat(server.baseUrl().toString() + QStringLiteral("/v1/chat/completions"));
    ASSERT_TRUE(failed && !failed->ok());
    // A 500 carries a general explanation first, and the server's own body is added as the
    // provider's remark.
    EXPECT_EQ(failed->error().message, QStringLiteral("请求失败 (状态码: 500): 服务器错误。服务商说明: boom"));
}

// The OpenAI profile's endpoint ends in "/v1"; so does a local server's,
// whose text names no OpenAI: the profile's kind gives both the chat form.
TEST_F(IntelAIServiceTest, OpenAIProfilesEndingInV1ReachTheirChatPath)
{
    // The one route is the full chat path. The service has to extend "/v1" without repeating it,
    // or the request finds no answer.
    server.route(HttpMatch::exact("POST", QStringLiteral("/v1/chat/completions")),
                 HttpReply::json(200, openAIReply(kPayload)));
    // Begins with the protocol's own defaults, then points the address and the key at the fake
    // server.
    ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
    profile.endpoint = server.url(QStringLiteral("/v1")).toString();
    profile.apiKey = QStringLiteral("sk-1");
    const auto out = generate(profile);
    ASSERT_TRUE(out && out->ok()) << (out ? out->error().message.toStdString() : "");
    EXPECT_EQ(out->value().size(), 2);
    EXPECT_EQ(server.requests().last().header("Authorization"), QByteArray("Bearer sk-1"));
    EXPECT_EQ(lastBody().value(QStringLiteral("messages")).toArray().size(), 2);
    // The profile way uses the same temperature as the plain address way above.
    EXPECT_EQ(lastBody().value(QStringLiteral("temperature")).toDouble(), 0.7);
}

TEST_F(IntelAIServiceTest, ClaudeGeminiAndAzureGetTheirOwnRequests)
{
    // One route serves the three providers and picks the envelope by path. A request sent to the
    // wrong path gets an envelope its parser cannot read, so the path is tested along with the
    // reply. Azure falls to the last branch, since its replies have the OpenAI form.
    server.route(HttpMatch::any(), [](const HttpRequest& r) {
        const QString path = r.path();
        QJsonObject reply;
        if (path.endsWith(u"/v1/messages"))
            reply = {{QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("text"), kPayload}}}}};
        else if (path.contains(u":generateContent"))
            reply = {{QStringLiteral("candidates"),
                      QJsonArray{QJsonObject{{QStringLiteral("content"),
                                              QJsonObject{{QStringLiteral("parts"),
                                                           QJsonArray{QJsonObject{{QStringLiteral("text"), kPayload}}}}}}}}}};
        else
            return HttpReply::json(200, openAIReply(kPayload));
        return HttpReply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    });
    struct Case
    {
        ai::AIProtocolType type;
        QString endpoint;
        // The header in which this provider expects the key.
        QByteArray keyHeader;
    };
    const QString base = server.baseUrl().toString();
    // The Claude and Gemini addresses stop at the version and the service appends the rest. The
    // Azure address is complete, query included.
    const Case cases[] = {
        {ai::AIProtocolType::claude, base + QStringLiteral("/v1"), "x-api-key"},
        {ai::AIProtocolType::gemini, base + QStringLiteral("/v1beta"), "x-goog-api-key"},
        {ai::AIProtocolType::azureOpenAI,
         base + QStringLiteral("/openai/deployments/d/chat/completions?api-version=2024-02-01"), "api-key"},
    };
    for (const Case& c : cases) {
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(c.type);
        profile.endpoint = c.endpoint;
        profile.apiKey = QStringLiteral("k");
        const auto out = generate(profile);
        ASSERT_TRUE(out && out->ok()) << (out ? out->error().message.toStdString() : "");
        EXPECT_EQ(out->value().size(), 2);
        const HttpRequest r = server.requests().last();
        EXPECT_EQ(r.header(c.keyHeader), QByteArray("k"));
        // The key belongs in the provider's own header and must not be sent a second time as a
        // bearer token.
        EXPECT_FALSE(r.hasHeader("Authorization"));
        const QJsonObject body = lastBody();
        // Claude takes the system prompt as a field of its own beside the messages. Gemini has
        // "systemInstruction" and spells "topP" inside "generationConfig". Azure keeps the OpenAI
        // body with two messages and "top_p" at the top level.
        if (c.type == ai::AIProtocolType::claude) {
            EXPECT_EQ(body.value(QStringLiteral("system")).toString(), prompts::generationSystem());
            EXPECT_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.7);
        } else if (c.type == ai::AIProtocolType::gemini) {
            EXPECT_TRUE(body.contains(QStringLiteral("systemInstruction")));
            EXPECT_EQ(body.value(QStringLiteral("generationConfig")).toObject().value(QStringLiteral("topP")).toDouble(),
                      0.9);
        } else {
            EXPECT_EQ(body.value(QStringLiteral("messages")).toArray().size(), 2);
            EXPECT_EQ(body.value(QStringLiteral("top_p")).toDouble(), 0.9);
        }
    }
}

} // namespace
