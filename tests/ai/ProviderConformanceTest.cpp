// Every kind of provider profile against a server as strict as that
// provider: a chat turn, a feature request, voice polish, an image
// description and comparison, and the connection test, each with the kind's
// default model and a current model of each family it serves. The server
// refuses, in the provider's own error shape, whatever its API reference and
// its model guides do not allow.
#include "LogCapture.h"
#include "StrictProviderServer.h"
#include "TestPrinters.h"
#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/AIProtocolType.h"
#include "ai/FeatureRequest.h"
#include "ai/ModelParameterRules.h"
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

// One row ties the two ends of an exchange together: type and endpointPath shape the profile that
// profile() builds, while dialect, pathPrefix, keyHeader and extraBodyKeys become the server's
// rules in serve(). Both ends have to agree, or a well-formed request is refused for its path or
// its key.
struct Kind
{
    AIProtocolType type;
    Dialect dialect;
    // The profile's endpoint after the server's address; the server's path
    // prefix.
    QString endpointPath;
    // Equal to endpointPath in each row but vashIM's, where the profile adds nothing to the
    // server's address and serve() sets the program's base URL instead.
    QString pathPrefix;
    // An empty name means the kind sends no key: serve() then gives the server an empty key and
    // profile() leaves apiKey empty. Ollama's row is the one that uses this.
    QByteArray keyHeader;
    // Handed to the server's rules as they are. DashScope's row alone fills it, with
    // enable_search, which the other kinds that share the openAIChat dialect do not list.
    QStringList extraBodyKeys = {};
};

// The custom row has to stay last, because RefusedParameterRetry::SetUp takes the last element and
// asserts its type. A type may appear only once, since kindName() turns it into the test's name
// and GoogleTest wants those names unique.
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

// The kind's default model, then a current model of each family it serves.
QStringList modelsServedBy(AIProtocolType type)
{
    // The OpenAI, Azure and Claude branches call first() on this list, so it must not be empty for
    // them.
    const QStringList recommended = recommendedModels(type);
    switch (type) {
    case AIProtocolType::openAI:
    case AIProtocolType::azureOpenAI:
        // GPT-5 reasoning, GPT-5 "-chat", GPT-4.1, the o-series.
        return {recommended.first(), QStringLiteral("gpt-5.5"), QStringLiteral("gpt-5.2-chat-latest"),
                QStringLiteral("gpt-4.1"), QStringLiteral("o4-mini")};
    case AIProtocolType::claude:
        // Claude 5, Opus 4.7, Claude 4.5.
        return {recommended.first(), QStringLiteral("claude-opus-5"), QStringLiteral("claude-opus-4-7"),
                QStringLiteral("claude-haiku-4-5")};
    // Two invented names, so this kind does not depend on the recommended list. Neither is a model
    // with parameter rules to apply, which keeps these tests apart from the gpt-5.5 case in
    // RefusedParameterRetry.
    case AIProtocolType::custom:
        return {QStringLiteral("local-model"), QStringLiteral("other-model")};
    default:
        // mid() stops at the end of the list, so a kind with a single recommended model is tested
        // with that one alone.
        return recommended.mid(0, 2);
    }
}

// GoogleTest appends this to the test's name, so the raw value of the type must be made of
// letters, digits and underscores and differ from row to row.
std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    return rawValue(info.param.type).toString().toStdString();
}

// A plain fill is enough, as the server answers with a fixed text. compare() passes two colours so
// that its two images are not the same picture.
QImage pictureOf(QColor color)
{
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The program's requests, each as its feature sends it, to a strict server.
class ProviderRequests : public ::testing::Test
{
protected:
    // Has to run before profile() or a request helper, since m_server is null until then. The
    // ASSERT leaves only this function, but both fixtures call it from SetUp(), and GoogleTest
    // skips the test body after a fatal failure there.
    void serve(const Kind& kind, const QStringList& models)
    {
        m_kind = kind;
        m_models = models;
        StrictProviderServer::Rules rules;
        rules.dialect = kind.dialect;
        rules.pathPrefix = kind.pathPrefix;
        rules.keyHeader = kind.keyHeader;
        // The same literal as in profile(); the two must change together, or the server sees a
        // wrong key.
        rules.key = kind.keyHeader.isEmpty() ? QByteArray() : QByteArrayLiteral("key-123");
        rules.models = m_models;
        rules.extraBodyKeys = kind.extraBodyKeys;
        // The text the tests look for in each successful reply. It shows that the answer came
        // through parsing, which a status of 200 alone would not.
        rules.answer = QStringLiteral("答复");
        m_server = std::make_unique<StrictProviderServer>(rules);
        ASSERT_TRUE(m_server->listen());
        // The vashIM row has an empty endpointPath, so the path comes in through this setting
        // instead. It is read from the server only after listen() has succeeded.
        if (kind.type == AIProtocolType::vashIM)
            setVashIMBaseURL(m_server->baseUrl().toString());
    }
    // The base URL is set through a free function and so outlives the fixture. It is cleared after
    // each test, whatever the kind, so that a later test does not inherit the address of a server
    // that is gone.
    void TearDown() override { setVashIMBaseURL(QString()); }

    // The endpoint is the running server's address plus the row's path, for example "/v1beta" for
    // Gemini and nothing more for Ollama. Each call starts from a new withProtocol() profile,
    // which RefusedParameterRetry relies on when it asks for a second profile with the same model.
    AIServiceProfile profile(const QString& model) const
    {
        AIServiceProfile p = AIServiceProfile::withProtocol(m_kind.type);
        p.name = QStringLiteral("Strict");
        p.endpoint = m_server->baseUrl().toString() + m_kind.endpointPath;
        p.apiKey = m_kind.keyHeader.isEmpty() ? QString() : QStringLiteral("key-123");
        p.defaultModel = model;
        return p;
    }

    // Runs the event loop until a callback fills the slot, for at most 10 seconds. On a timeout
    // the test is marked as failed and the caller still gets a value, an Error with code -1, so it
    // can go on without reading an empty optional. T must therefore be constructible from an
    // Error.
    template <class T> static T await(std::optional<T>& slot)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return slot.has_value(); }, 10000));
        return slot.value_or(T(Error{-1, QStringLiteral("no answer")}));
    }

    // A chat turn as the chat service sends it: the user's sampling settings
    // and token limit.
    Result<QString> chat(const AIServiceProfile& p)
    {
        // No model is set here, so the profile's defaultModel is the one that counts.
        AIRequest request;
        request.messages = {
            QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), QStringLiteral("你是助手")}},
            QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("你好")}}};
        request.temperature = 0.7;
        request.topP = 0.9;
        // RefusedParameterRetry looks for this number again, first under max_tokens and then under
        // max_completion_tokens.
        request.maxTokens = 2048;
        // A request that cannot be prepared is returned as its error before anything is sent. The
        // prepared form is kept for later, because parseResponse() needs it as well as the body.
        const auto prepared = AIServiceAdapter().prepare(p, request);
        if (!prepared)
            return prepared.error();
        // The callback writes here through a reference, so the slot has to live until await() is
        // done. The context is declared after it and is therefore destroyed first. The other
        // helpers keep the same order.
        std::optional<Result<QString>> out;
        QObject context;
        m_http.send(prepared.value(), std::chrono::seconds(10), &context, [&](HttpOutcome outcome) {
            // An answer with another status is worded by requestFailedError(), the function the
            // ProviderErrors test pins down, and the return keeps its body away from the reply
            // parser.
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
        // The sampling values are chosen by prepareFeatureRequest(), not here. The temperature of
        // 0.3 that RefusedParameterRetry finds in its first body comes from this path.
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

    // OllamaService carries this request for whatever kind the profile has, so the polish,
    // describe and compare helpers test it against the other dialects as well as Ollama's.
    Result<QString> polish(const AIServiceProfile& p)
    {
        std::optional<Result<QString>> out;
        QObject context;
        m_ollama.optimizeText(QStringLiteral("嗯今天"), ScenarioConfig{p, p.defaultModel, 10}, QStringLiteral("润色"),
                              true, true, &context, [&](Result<QString> r) { out = std::move(r); });
        return await(out);
    }

    // Sends one image, where compare() sends two, so the two helpers cover a single picture and a
    // pair of them in each dialect.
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

    // The tester reports a finished sentence, not a Result, so await() does not fit and the wait
    // is written out. After 15 seconds without a report the test is marked as failed and an empty
    // string is returned, which matches none of the expected texts.
    QString connectionTest(const AIServiceProfile& p)
    {
        std::optional<QString> out;
        QObject context;
        m_tester.test(p, &context, [&](const QString& r) { out = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 15000));
        return out.value_or(QString());
    }

    QJsonObject lastBody() const { return QJsonDocument::fromJson(m_server->requests().last().body).object(); }

    // The order of these members matters. The store needs the directory's path, the preferences
    // need the store, and the service needs the preferences; members are built from top to bottom
    // and destroyed in reverse, so the directory is removed only after its users are gone.
    QTemporaryDir m_dir;
    platform::DefaultsStore m_store{m_dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences m_preferences{m_store, m_dir.filePath(QStringLiteral("share"))};
    OllamaService m_ollama{m_preferences};
    // Used by chat() and feature() only. The polish and image helpers go through m_ollama, and the
    // connection test through m_tester.
    AIHttpClient m_http;
    ProfileConnectionTester m_tester;
    // Null until serve() creates it, because its rules depend on the kind under test.
    std::unique_ptr<StrictProviderServer> m_server;
    Kind m_kind{};
    QStringList m_models;
};

// Runs each test once per row of kKinds, with a new server that serves just the models listed for
// that kind.
class ProviderConformance : public ProviderRequests, public ::testing::WithParamInterface<Kind>
{
protected:
    void SetUp() override { serve(GetParam(), modelsServedBy(GetParam().type)); }
};

// Sends six requests per model, five through the helpers and one from the connection test. The
// server's own records are then checked as well, since a request that was refused, eased and sent
// again would still end in a good reply.
TEST_P(ProviderConformance, EveryRequestIsOneTheProviderTakes)
{
    for (const QString& model : m_models) {
        SCOPED_TRACE(model.toStdString());
        const AIServiceProfile p = profile(model);
        const struct
        {
            // The elements of a braced list are evaluated from left to right, so the requests go
            // out one after another in the order written.
            const char* name;
            Result<QString> result;
        } replies[] = {
            {"chat", chat(p)},         {"feature", feature(p)}, {"polish", polish(p)},
            {"describe", describe(p)}, {"compare", compare(p)},
        };
        for (const auto& reply : replies) {
            EXPECT_TRUE(reply.result) << reply.name << ": " << reply.result.error().message.toStdString();
            // EXPECT_TRUE does not end the test, so the value is read only where there is one. The
            // error above is safe to stream because GoogleTest evaluates the message only on
            // failure.
            if (reply.result) {
                EXPECT_EQ(reply.result.value(), u"答复") << reply.name;
            }
        }
        EXPECT_EQ(connectionTest(p), u"✅ 连接成功");
    }
    EXPECT_EQ(m_server->violations(), QStringList());
    // With the five OpenAI models this makes 30 accepted requests, with the four Claude models 24.
    EXPECT_EQ(m_server->acceptedCount(), 6 * m_models.size());
    // Accepted requests alone would not show a retry, as the refused first attempt is not among
    // them. Equal totals mean that nothing was sent twice.
    EXPECT_EQ(m_server->requests().size(), m_server->acceptedCount()) << "each on its first try";
}

// The server is given the kind's usual models, and the profile asks for one that is not among
// them. Both ways of reporting the 404 are checked: the connection test names the model itself,
// while a chat error gives the meaning of the status and then the provider's words.
TEST_P(ProviderConformance, AModelTheProviderDoesNotServeIsNamedAsSuch)
{
    const AIServiceProfile p = profile(QStringLiteral("retired-model-2024"));
    const QString test = connectionTest(p);
    EXPECT_TRUE(test.startsWith(u"❌ 模型不存在（404）: 服务商没有模型「retired-model-2024」")) << test.toStdString();
    const Result<QString> chatted = chat(p);
    ASSERT_FALSE(chatted);
    // Only the beginning is compared, because what follows is the provider's own message and
    // differs from one dialect to another.
    EXPECT_TRUE(chatted.error().message.startsWith(u"请求失败 (状态码: 404): 模型不存在，请检查模型名称。服务商说明: "))
        << chatted.error().message.toStdString();
}

// Eight rows and two tests make sixteen cases, each with its kind at the end of its name.
INSTANTIATE_TEST_SUITE_P(Kinds, ProviderConformance, ::testing::ValuesIn(kKinds), kindName);

// A custom endpoint that serves a model the program knows no rules for, and
// that refuses parameters as OpenAI does for its reasoning models.
class RefusedParameterRetry : public ProviderRequests
{
protected:
    // The kind is custom on purpose: for it the program sends gpt-5.5 its parameters unchanged, as
    // the ModelParameters table shows, so the first request is refused and there is something to
    // learn.
    void SetUp() override
    {
        const Kind& custom = kKinds[std::size(kKinds) - 1];
        ASSERT_EQ(custom.type, AIProtocolType::custom);
        serve(custom, {QStringLiteral("gpt-5.5")});
    }

    // Counts from zero in order of arrival, refused requests included. The index must exist, which
    // is why the test asserts the number of requests before it reads a body.
    QJsonObject bodyOf(qsizetype request) const
    {
        return QJsonDocument::fromJson(m_server->requests().at(request).body).object();
    }
};

// One running story whose steps depend on the ones before. Requests 0 and 1 are a feature request
// and its retry, 2 is the second feature request, 3 and 4 are the chat and its retry, 5 is the
// polish and 6 the connection test. A step added or moved shifts the later indexes and totals.
TEST_F(RefusedParameterRetry, TheRefusedParameterIsLeftOutOnceAndForTheRestOfTheRun)
{
    // Has to exist before the first request, as the first warning is logged during that exchange.
    test::LogCapture logs;
    const AIServiceProfile p = profile(QStringLiteral("gpt-5.5"));

    const Result<QString> first = feature(p);
    ASSERT_TRUE(first) << first.error().message.toStdString();
    EXPECT_EQ(first.value(), u"答复");
    // The refused request and its retry. Being an ASSERT, it also protects the two bodyOf() calls
    // below from an index that does not exist.
    ASSERT_EQ(m_server->requests().size(), 2);
    EXPECT_EQ(m_server->violations().size(), 1);
    EXPECT_TRUE(m_server->violations().value(0).contains(u"'temperature' does not support 0.3"));
    EXPECT_EQ(bodyOf(0).value(QStringLiteral("temperature")).toDouble(), 0.3);
    // The server complained about temperature alone, yet the sampling values are dropped as a
    // group, which saves a second refusal over top_p.
    EXPECT_FALSE(bodyOf(1).contains(QStringLiteral("temperature")));
    EXPECT_FALSE(bodyOf(1).contains(QStringLiteral("top_p"))) << "OpenAI refuses top_p with it";
    // The retry must ask the same question; only the parameters may differ.
    EXPECT_EQ(bodyOf(1).value(QStringLiteral("messages")), bodyOf(0).value(QStringLiteral("messages")));

    // The same profile again. One request instead of two shows that the lesson outlives the
    // exchange and is applied before sending.
    const Result<QString> second = feature(p);
    ASSERT_TRUE(second) << second.error().message.toStdString();
    ASSERT_EQ(m_server->requests().size(), 3);
    EXPECT_FALSE(bodyOf(2).contains(QStringLiteral("temperature")));
    EXPECT_EQ(m_server->violations().size(), 1);

    // The length limit is a refusal of its own, eased in the same exchange.
    const Result<QString> chatted = chat(p);
    ASSERT_TRUE(chatted) << chatted.error().message.toStdString();
    // Two more requests, not three: the chat sets temperature and top_p too, but these were
    // already learnt, so only max_tokens is still refused.
    ASSERT_EQ(m_server->requests().size(), 5);
    EXPECT_EQ(bodyOf(3).value(QStringLiteral("max_tokens")).toInt(), 2048);
    EXPECT_EQ(bodyOf(4).value(QStringLiteral("max_completion_tokens")).toInt(), 2048);
    EXPECT_FALSE(bodyOf(4).contains(QStringLiteral("max_tokens")));
    const Result<QString> polished = polish(p);
    ASSERT_TRUE(polished) << polished.error().message.toStdString();
    EXPECT_EQ(polished.value(), u"答复");
    EXPECT_EQ(connectionTest(p), u"✅ 连接成功");
    // Five requests so far, plus one for the polish and one for the connection test.
    EXPECT_EQ(m_server->requests().size(), 7) << "nothing refused once learnt";
    EXPECT_EQ(m_server->violations().size(), 2);

    // Each group is reported once, although several requests followed each lesson. The check
    // stands before the second profile is used, whose own refusal would come later.
    EXPECT_EQ(
        logs.matching({QStringLiteral("不接受参数")}),
        QStringList({QStringLiteral("⚠️ [AIServiceAdapter] 模型 gpt-5.5 不接受参数 temperature，"
                                    "本次运行不再发送采样参数（temperature、top_p、top_k）"),
                     QStringLiteral("⚠️ [AIServiceAdapter] 模型 gpt-5.5 不接受参数 max_tokens，"
                                    "本次运行改用 max_completion_tokens")}));

    // Another profile with the same model learns for itself.
    feature(profile(QStringLiteral("gpt-5.5")));
    // Seven plus a refused request and its retry. The name, endpoint, key and model are the same
    // as before, so what was learnt cannot be keyed by these alone.
    EXPECT_EQ(m_server->requests().size(), 9);
}

TEST_F(RefusedParameterRetry, AnotherRefusalIsNotRetried)
{
    // A 400 for a parameter that is not one of the sampling and length ones,
    // or that names nothing, passes through as it came.
    for (const QByteArray& answer :
         {QByteArray(
              R"({"error":{"message":"Unsupported parameter: 'stop' is not supported with this model.",)"
              R"("type":"invalid_request_error","param":"stop","code":"unsupported_parameter"}})"),
          QByteArray(R"({"error":{"message":"Invalid 'messages[0].content'","type":"invalid_request_error",)"
                     R"("param":"messages","code":"invalid_value"}})")}) {
        // Answers any request with the same 400, where the strict server would choose its own
        // refusal. It is new for each answer, so its request count starts from zero.
        test::FakeHttpServer plain;
        plain.route(test::HttpMatch::any(), test::HttpReply::json(400, answer));
        ASSERT_TRUE(plain.listen());
        AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::custom);
        p.endpoint = plain.baseUrl().toString() + QStringLiteral("/v1");
        p.defaultModel = QStringLiteral("gpt-5.5");
        const Result<QString> result = feature(p);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().message.startsWith(u"请求失败 (状态码: 400)"))
            << result.error().message.toStdString();
        // A single request shows that the body was not sent again. The first answer has the code
        // unsupported_parameter, so the code alone must not trigger a retry; the parameter has to
        // be one that can be eased.
        EXPECT_EQ(plain.requests().size(), 1);
    }
}

// The sampling and length keys each model gets, by what its provider
// documents, on every path a request takes.
TEST(ModelParameters, EachModelCarriesWhatItsProviderDocuments)
{
    enum Expect
    {
        keepsAll,   // temperature and max_tokens as the caller gave them
        reasoning,  // max_completion_tokens, no sampling
        noSampling, // max_tokens, no sampling
    };
    // The names probe the edges of the matching: capitals in GPT-5.4-Nano, an "o" that starts
    // omni-moderation and not an o-series name, a vendor prefix with the version before the
    // family, the step from opus-4-6 to opus-4-7, and a date after 4-1 that must not be read as
    // part of the version.
    const struct
    {
        AIProtocolType kind;
        const char* model;
        Expect expect;
    } cases[] = {
        {AIProtocolType::openAI, "gpt-5.4-mini", reasoning},
        {AIProtocolType::openAI, "gpt-5.5", reasoning},
        {AIProtocolType::openAI, "gpt-5", reasoning},
        {AIProtocolType::openAI, "GPT-5.4-Nano", reasoning},
        {AIProtocolType::openAI, "o3", reasoning},
        {AIProtocolType::openAI, "o4-mini", reasoning},
        {AIProtocolType::openAI, "o1-2024-12-17", reasoning},
        {AIProtocolType::azureOpenAI, "gpt-5.4-mini", reasoning},
        {AIProtocolType::azureOpenAI, "o3-mini", reasoning},
        {AIProtocolType::openAI, "gpt-5.2-chat-latest", keepsAll},
        {AIProtocolType::openAI, "gpt-5-chat-latest", keepsAll},
        {AIProtocolType::openAI, "gpt-4.1", keepsAll},
        {AIProtocolType::openAI, "gpt-4o-mini", keepsAll},
        {AIProtocolType::openAI, "omni-moderation-latest", keepsAll},
        // Other kinds learn from the provider's answer instead.
        {AIProtocolType::custom, "gpt-5.5", keepsAll},
        {AIProtocolType::vashIM, "gpt-5.5", keepsAll},
        {AIProtocolType::claude, "claude-sonnet-5", noSampling},
        {AIProtocolType::claude, "claude-opus-5", noSampling},
        {AIProtocolType::claude, "claude-haiku-5-20270101", noSampling},
        {AIProtocolType::claude, "claude-opus-4-7", noSampling},
        {AIProtocolType::claude, "claude-opus-4-7-20260416", noSampling},
        {AIProtocolType::claude, "claude-opus-4-8", noSampling},
        {AIProtocolType::claude, "anthropic/claude-4.7-opus", noSampling},
        {AIProtocolType::claude, "claude-opus-4-6", keepsAll},
        {AIProtocolType::claude, "claude-opus-4-1-20250805", keepsAll},
        {AIProtocolType::claude, "claude-sonnet-4-5", keepsAll},
        {AIProtocolType::claude, "claude-haiku-4-5", keepsAll},
        {AIProtocolType::claude, "claude-3-5-sonnet-20241022", keepsAll},
    };
    for (const auto& c : cases) {
        AIServiceProfile p = AIServiceProfile::withProtocol(c.kind);
        // Nothing connects to this address, as the test only prepares bodies and never sends them.
        p.endpoint = QStringLiteral("http://127.0.0.1:9/v1");
        p.defaultModel = QString::fromLatin1(c.model);
        AIRequest request;
        request.messages = {QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                        {QStringLiteral("content"), QStringLiteral("hi")}}};
        request.temperature = 0.3;
        request.maxTokens = 100;
        // The rules must give the same keys whichever way the request is addressed, so each case
        // runs through both.
        for (const AIAddressing addressing : {AIAddressing::providerKind, AIAddressing::endpointText}) {
            SCOPED_TRACE(std::string(rawValue(c.kind).toString().toStdString()) + " " + c.model +
                         (addressing == AIAddressing::providerKind ? " by kind" : " by endpoint text"));
            request.addressing = addressing;
            const QJsonObject body = AIServiceAdapter().prepare(p, request).value().body;
            EXPECT_EQ(body.contains(QStringLiteral("temperature")), c.expect == keepsAll);
            // toInt() gives 0 for a key that is absent, so 0 stands for "not sent". A reasoning
            // model has 0 here and 100 under max_completion_tokens; the other two groups have it
            // the other way round.
            EXPECT_EQ(body.value(QStringLiteral("max_tokens")).toInt(), c.expect == reasoning ? 0 : 100);
            EXPECT_EQ(body.value(QStringLiteral("max_completion_tokens")).toInt(),
                      c.expect == reasoning ? 100 : 0);
        }
    }
}

// What a retry sends in place of the refused body, where each form keeps its
// sampling and length settings.
TEST(ModelParameters, TheRetryLeavesOutWhatWasRefused)
{
    const struct
    {
        const char* name;
        AIRequestForm form;
        QByteArray body;
        const char* refused;
        // Empty where no retry is to be made and the refusal stands.
        std::optional<QByteArray> retry;
    } cases[] = {
        {"sampling goes whole", AIRequestForm::openAIChat,
         R"({"model":"m","temperature":0.3,"top_p":0.9,"max_tokens":10})", "top_p",
         R"({"model":"m","max_tokens":10})"},
        {"the length limit under its new name", AIRequestForm::openAIChat,
         R"({"model":"m","temperature":0.3,"max_tokens":10})", "max_tokens",
         R"({"model":"m","temperature":0.3,"max_completion_tokens":10})"},
        {"no limit where the new name is refused too", AIRequestForm::openAIChat,
         R"({"model":"m","max_completion_tokens":10})", "max_completion_tokens", R"({"model":"m"})"},
        {"Anthropic's required limit stays", AIRequestForm::claudeMessages,
         R"({"model":"m","max_tokens":10,"temperature":0.3})", "max_tokens", std::nullopt},
        {"Anthropic's sampling", AIRequestForm::claudeMessages,
         R"({"model":"m","max_tokens":10,"temperature":0.3})", "temperature",
         R"({"model":"m","max_tokens":10})"},
        {"Ollama's options", AIRequestForm::ollamaGenerate,
         R"({"model":"m","options":{"temperature":0.3,"num_predict":10}})", "num_predict",
         R"({"model":"m","options":{"temperature":0.3}})"},
        {"an emptied object goes", AIRequestForm::geminiNative,
         R"({"contents":[],"generationConfig":{"temperature":0.3,"topP":0.9}})", "temperature",
         R"({"contents":[]})"},
        {"DashScope's parameters", AIRequestForm::dashScopeNative,
         R"({"model":"m","parameters":{"top_p":0.9,"enable_search":true}})", "top_p",
         R"({"model":"m","parameters":{"enable_search":true}})"},
        {"a parameter the body does not carry", AIRequestForm::openAIChat, R"({"model":"m","top_p":0.9})",
         "temperature", std::nullopt},
        {"a parameter of another kind", AIRequestForm::openAIChat, R"({"model":"m","stop":["x"]})", "stop",
         std::nullopt},
    };
    // Numbers the scopes, "retry case 1" and onwards, so that what one case teaches cannot reach
    // the next.
    int scope = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AIPreparedRequest request;
        request.form = c.form;
        request.body = QJsonDocument::fromJson(c.body).object();
        request.parameterScope = QStringLiteral("retry case %1").arg(++scope);
        request.model = QStringLiteral("m");
        // Records what has been eased within one exchange. A new one per case means that each
        // starts with nothing used up.
        ModelParameterRules::Eased eased;
        const auto retry = ModelParameterRules::easedBody(request, QString::fromLatin1(c.refused), eased);
        // Fatal, because the comparison below reads c.retry as soon as there is a retry, and that
        // needs both to be present.
        ASSERT_EQ(retry.has_value(), c.retry.has_value());
        if (retry) {
            // Compared as parsed objects, so the order of the keys in the literals does not
            // matter.
            EXPECT_EQ(*retry, QJsonDocument::fromJson(*c.retry).object());
        }
    }

    // Each group is eased once in one exchange: a provider that refuses what
    // it was sent again is answered with its refusal.
    AIPreparedRequest request;
    request.body = QJsonDocument::fromJson(R"({"model":"m","temperature":0.3,"max_tokens":10})").object();
    request.parameterScope = QStringLiteral("retry case once");
    ModelParameterRules::Eased eased;
    // The limit moves to its new name and temperature stays. The result becomes the next request's
    // body, and the same eased record is passed on, as in a real exchange with two refusals.
    request.body = ModelParameterRules::easedBody(request, QStringLiteral("max_tokens"), eased).value();
    request.body = ModelParameterRules::easedBody(request, QStringLiteral("temperature"), eased).value();
    EXPECT_EQ(request.body, QJsonDocument::fromJson(R"({"model":"m","max_completion_tokens":10})").object());
    // Puts a sampling value back, so that the refusal to ease below is due to the used-up group
    // and not to a parameter missing from the body.
    request.body.insert(QStringLiteral("top_p"), 0.5);
    EXPECT_FALSE(ModelParameterRules::easedBody(request, QStringLiteral("top_p"), eased));
    // The key is in the body, and with a new record it would be dropped, as the table's third case
    // shows. Here the length group was already spent on the renaming.
    EXPECT_FALSE(ModelParameterRules::easedBody(request, QStringLiteral("max_completion_tokens"), eased));
}

// The name comes from the param field or, where that is null or absent, from the quoted word in
// the message, in single quotes or backticks. The first message quotes two names, and the refused
// one has to win over the suggested replacement.
TEST(ModelParameters, TheRefusedParameterIsReadFromEachProvidersWords)
{
    const struct
    {
        QByteArray body;
        // Empty where the error is no refusal of a parameter: a value out of range, a required
        // field that is absent, or a body that is not JSON. The first of these does fill the param
        // field, so that field alone proves nothing.
        std::optional<QString> parameter;
    } cases[] = {
        {R"({"error":{"message":"Unsupported parameter: 'max_tokens' is not supported with this model. Use 'max_completion_tokens' instead.","type":"invalid_request_error","param":"max_tokens","code":"unsupported_parameter"}})",
         QStringLiteral("max_tokens")},
        {R"({"error":{"message":"Unsupported value: 'temperature' does not support 0.3 with this model. Only the default (1) value is supported.","type":"invalid_request_error","param":"temperature","code":"unsupported_value"}})",
         QStringLiteral("temperature")},
        // Relays that keep OpenAI's words but not its fields.
        {R"({"error":{"message":"litellm.BadRequestError: Unsupported value: 'top_p' does not support 0.9 with this model.","type":null,"param":null,"code":"400"}})",
         QStringLiteral("top_p")},
        {R"({"type":"error","error":{"type":"invalid_request_error","message":"`temperature` is deprecated for this model."}})",
         QStringLiteral("temperature")},
        {R"({"type":"error","error":{"type":"invalid_request_error","message":"`top_k` is deprecated for this model."}})",
         QStringLiteral("top_k")},
        {R"({"error":{"message":"Invalid value for 'temperature': must be at most 2","param":"temperature","code":"invalid_value"}})",
         std::nullopt},
        {R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: Field required"}})",
         std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelParameterRules::refusedParameter(c.body), c.parameter) << c.body.constData();
}

// Anthropic's current models refuse a body with both sampling values: the
// temperature alone goes, wherever a caller gave both.
TEST(ClaudeBody, TheTemperatureGoesAloneWhereBothWereGiven)
{
    AIServiceProfile claude = AIServiceProfile::withProtocol(AIProtocolType::claude);
    // A model that takes sampling values, as the table in ModelParameters has it. With one of the
    // newer models both would be dropped and the test would not show which rule did it.
    claude.defaultModel = QStringLiteral("claude-haiku-4-5");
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
    // Takes the temperature away and leaves topP, so the same request now holds one sampling value
    // only.
    request.temperature.reset();
    EXPECT_EQ(AIServiceAdapter().prepare(claude, request).value().body.value(QStringLiteral("top_p")).toDouble(), 0.9)
        << "top_p alone is kept";

    // Other kinds keep both.
    const QJsonObject openAI =
        AIServiceAdapter().prepare(AIServiceProfile::withProtocol(AIProtocolType::openAI), [] {
            AIRequest r;
            r.messages = {QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                      {QStringLiteral("content"), QStringLiteral("hi")}}};
            // The model is given in the request this time, not in the profile. It has to be one
            // that keeps its sampling values, since a reasoning model would lose top_p for another
            // reason.
            r.model = QStringLiteral("gpt-4.1");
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
    // The text arrives as " Hi " and is trimmed; the thinking before it goes into its own field
    // and does not leak into the answer.
    EXPECT_EQ(reply.value().content, u"Hi");
    EXPECT_EQ(reply.value().thinking, std::optional<QString>(QStringLiteral("Let me see.")));
    // Must be an error and not an empty answer, which a caller could take for a real one.
    EXPECT_FALSE(AIServiceAdapter().parseResponse(R"({"content":[{"type":"tool_use","id":"t"}]})", claude))
        << "a first block without text is still no answer";
}

// What each provider's error body tells the user, with the status's meaning.
TEST(ProviderErrors, TheProvidersOwnMessageWithTheStatusMeaning)
{
    // The message is built from the status, its meaning and the provider's words. The body can
    // change the meaning: a 400 saying "Model not exist." is reported as a missing model, not as
    // bad parameters. A web page is replaced by a short notice, bytes that are not valid UTF-8 are
    // left out, and a status without a meaning, such as 418, shows the body itself or "未知错误" when
    // it is empty.
    const struct
    {
        int status;
        // The error may be an object, a plain string as from Ollama, or fields at the top level,
        // and the message has to be found in each of them.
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
