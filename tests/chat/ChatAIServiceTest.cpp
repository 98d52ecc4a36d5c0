/*
 * Tests how ChatAIService turns conversations into provider requests and reads the answers. The
 * content tests call its static helpers and compare JSON directly. The fixture tests send requests
 * to a FakeHttpServer through local endpoints, wait for the callback, then check the result
 * together with the recorded request and the captured log. Routes, recorded requests and logs
 * build up within a test, so a route must be registered before the send that needs it, and checks
 * on the last request must come before the next send.
 */
#include "chat/ChatAIService.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "ai/AIError.h"
#include "ai/AIProtocolType.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

using namespace std::chrono_literals;
using namespace tarno;
using namespace tarno::chat;
using ai::AIProtocolType;
using ai::AIServiceProfile;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;

// GoogleTest finds this overload by argument-dependent lookup, which searches the namespace of the
// argument's type. It therefore sits beside Qt's global types and not in the unnamed namespace
// below. With it a failed comparison prints compact JSON.
inline void PrintTo(const QJsonObject& o, std::ostream* os)
{
    *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

// A QJsonDocument can hold only an object or an array at its root, so the value is wrapped in an
// array first. The string hi is printed as ["hi"].
inline void PrintTo(const QJsonValue& v, std::ostream* os)
{
    *os << QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

// Parses any JSON value, including a bare string or number, by putting brackets around it and
// taking the first element: the text 3 is read as [3] and gives 3. Malformed text gives an
// undefined value, which toObject() turns into an empty object, so a typo in an expected body
// shows up as a mismatch and not as a parse error.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().first();
}

// The optionals keep two cases apart that the tests rely on: std::nullopt means the field is
// absent, while QString() means it is present but empty. An empty URL and a missing URL lead to
// different content.
ChatAttachment attachment(ChatMessageContentType type, std::optional<QString> url,
                          std::optional<QString> data, std::optional<QString> mime = std::nullopt)
{
    ChatAttachment a = ChatAttachment::make(type);
    a.url = std::move(url);
    a.base64Data = std::move(data);
    a.mimeType = std::move(mime);
    return a;
}

// The content type follows from the attachments: text when there are none, mixed otherwise. The id
// is a new UUID on each call, so two messages with equal text still differ.
ChatMessage message(ChatMessageRole role, const QString& text, const QList<ChatAttachment>& attachments = {})
{
    return ChatMessage::make(
        QUuid::createUuid(), role, text,
        attachments.isEmpty() ? ChatMessageContentType::text : ChatMessageContentType::mixed, attachments);
}

// The expected content is a plain string when no attachment yields a part, and a list as soon as
// one does, even without text. If neither text nor parts remain, the content is a single space.
// Inline data becomes a data URL, with image/png and audio/mpeg filled in where the attachment
// names no MIME type.
TEST(ChatAIServiceContentTest, ContentIsTextOrParts)
{
    const struct
    {
        const char* name;
        QString text;
        QList<ChatAttachment> attachments;
        // JSON text for json(), so a string result needs its own quotes inside the raw literal.
        const char* expected;
    } cases[] = {
        {"empty text alone", QString(), {}, R"(" ")"},
        {"text alone", QStringLiteral("hi"), {}, R"("hi")"},
        {"text and an inline image without MIME type",
         QStringLiteral("看"),
         {attachment(ChatMessageContentType::image, std::nullopt, QStringLiteral("QUJD"))},
         R"([{"type":"text","text":"看"},{"type":"image_url","image_url":{"url":"data:image/png;base64,QUJD"}}])"},
        {"audio alone stays a list",
         QString(),
         {attachment(ChatMessageContentType::audio, std::nullopt, QStringLiteral("QUJD"))},
         R"([{"type":"audio_url","audio_url":{"url":"data:audio/mpeg;base64,QUJD"}}])"},
        {"video with its own MIME type",
         QString(),
         {attachment(ChatMessageContentType::video, std::nullopt, QStringLiteral("QUJD"),
                     QStringLiteral("video/webm"))},
         R"([{"type":"video_url","video_url":{"url":"data:video/webm;base64,QUJD"}}])"},
        {"attachments without data or of text type",
         QStringLiteral("only text"),
         {attachment(ChatMessageContentType::image, std::nullopt, QString()),
          attachment(ChatMessageContentType::text, QStringLiteral("http://x/a.txt"), std::nullopt)},
         R"("only text")"},
        {"nothing collected",
         QString(),
         {attachment(ChatMessageContentType::mixed, std::nullopt, std::nullopt)},
         R"(" ")"},
        {"an empty URL wins over data",
         QStringLiteral("t"),
         {attachment(ChatMessageContentType::image, QString(), QStringLiteral("QUJD"))},
         R"([{"type":"text","text":"t"},{"type":"image_url","image_url":{"url":""}}])"},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, as all cases share the same assertion line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatAIService::contentParts(c.text, c.attachments), json(c.expected));
    }
}

// Covers the two things that set DashScope apart: the native message form, and the extra switches
// that depend on protocol, model and preferences.
TEST(ChatAIServiceContentTest, DashScopeNativePartsAndSwitches)
{
    const struct
    {
        const char* message;
        const char* expected;
    } cases[] = {
        {R"({"role":"user","content":"hi"})", R"({"role":"user","content":[{"text":"hi"}]})"},
        {R"({"role":"user","content":[{"type":"text","text":"a"},{"type":"image_url","image_url":{"url":"u1"}},)"
         R"({"type":"audio_url","audio_url":{"url":"u2"}},{"type":"video_url","video_url":{"url":"u3"}},)"
         R"({"type":"image_url","image_url":"not an object"}]})",
         R"({"role":"user","content":[{"text":"a"},{"image":"u1"},{"audio":"u2"},{"video":["u3"]},)"
         R"({"type":"image_url","image_url":"not an object"}]})"},
        {R"({"role":"user","content":3})", R"({"role":"user","content":3})"},
    };
    // String content becomes a list with one text part, and typed parts become single-key objects,
    // with the video URL wrapped in a list of its own. What does not fit passes through unchanged:
    // the image_url part whose value is a string, and the content that is the number 3.
    for (const auto& c : cases)
        EXPECT_EQ(ChatAIService::convertMessageForDashScope(json(c.message).toObject()),
                  json(c.expected).toObject());

    // The directory is declared before the objects that use paths inside it, so it is destroyed
    // after them.
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("d.json"))};
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};
    preferences.setChatEnableThinking(true);
    AIServiceProfile dash = AIServiceProfile::withProtocol(AIProtocolType::dashScope);
    // Mixed case on purpose: the thinking switch is expected below, so the model name has to be
    // recognised whatever its capitals.
    dash.defaultModel = QStringLiteral("Qwen3-Max");
    AIServiceProfile openAI = AIServiceProfile::withProtocol(AIProtocolType::openAI);
    openAI.defaultModel = dash.defaultModel;
    // Only the thinking preference was set above, so enable_search in the result comes from the
    // preference's initial state.
    EXPECT_EQ(ChatAIService::extraParameters(dash, &preferences),
              json(R"({"enable_search":true,"thinking":true})").toObject());
    // The model and preferences equal those of the DashScope profile, so the protocol alone makes
    // the result empty.
    EXPECT_FALSE(ChatAIService::extraParameters(openAI, &preferences));
    EXPECT_FALSE(ChatAIService::extraParameters(dash, nullptr));
    // The thinking preference is still on here. An empty result therefore needs both conditions:
    // search is switched off, and qwen-max is not a model that gets the thinking switch.
    dash.defaultModel = QStringLiteral("qwen-max");
    preferences.setChatEnableSearch(false);
    EXPECT_FALSE(ChatAIService::extraParameters(dash, &preferences)) << "false switches are not sent";
}

// Gives each test its own preferences, service, server and log capture. Member order matters: the
// store is built from a path in dir, and preferences from the store, so they must be declared in
// this sequence.
class ChatAIServiceTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};
    ChatAIService service;
    FakeHttpServer server;
    test::LogCapture logs;

    // A fatal failure in SetUp keeps the test body from running, so no test sends requests to a
    // server that is not listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // The base URL is set through a free function and outlives the fixture. Clearing it keeps a
    // later test from inheriting the address of this test's server.
    void TearDown() override { ai::setVashIMBaseURL(QString()); }

    QString base() const { return server.baseUrl().toString(); }

    // Starts from the protocol's own profile and overrides the fields the tests vary. The time-out
    // of 30 is also visible in the log line that OneTurnPerProviderKind expects, as 30.0, so the
    // two must change together.
    AIServiceProfile profile(AIProtocolType type, const QString& endpoint, const QString& key = QString(),
                             const QString& model = QStringLiteral("m"))
    {
        AIServiceProfile p = AIServiceProfile::withProtocol(type);
        p.endpoint = endpoint;
        p.apiKey = key;
        p.defaultModel = model;
        p.timeout = 30;
        return p;
    }

    // Turns the callback interface into a blocking call: qWaitFor processes events until the
    // callback has filled the slot or ten seconds have passed. On expiry it records a failure
    // without leaving the test and returns an error with code -1, so callers have a Result to
    // inspect either way.
    template <class T> static Result<T> await(std::optional<Result<T>>& slot)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return slot.has_value(); }, 10000));
        return slot.value_or(Result<T>(Error{-1, QStringLiteral("no answer")}));
    }

    // Sends one request and waits for its answer. The callback writes to out by reference, so out
    // must live until the wait is over; context is declared after it and is therefore destroyed
    // first. Without a model or time-out the optionals stay empty and the profile's values are
    // left to apply.
    Result<ai::AIReply> send(const QJsonArray& messages, const AIServiceProfile& p,
                             std::optional<QString> model = std::nullopt,
                             std::optional<double> timeout = std::nullopt, bool withPreferences = true)
    {
        std::optional<Result<ai::AIReply>> out;
        QObject context;
        service.sendChatRequest(messages, p, model, timeout, withPreferences ? &preferences : nullptr,
                                &context, [&](Result<ai::AIReply> r) { out = std::move(r); });
        return await(out);
    }

    // Drives both generateTitle and generateSummary with the same callback, as they share one
    // signature. The model is fixed to tm, which the expected bodies repeat.
    Result<QString> title(const QList<ChatMessage>& messages, const QString& endpoint,
                          std::optional<QString> key = std::nullopt, bool summary = false)
    {
        std::optional<Result<QString>> out;
        QObject context;
        auto done = [&](Result<QString> r) { out = std::move(r); };
        if (summary)
            service.generateSummary(messages, endpoint, QStringLiteral("tm"), key, 10, &context, done);
        else
            service.generateTitle(messages, endpoint, QStringLiteral("tm"), key, 10, &context, done);
        return await(out);
    }

    // Needs at least one recorded request, because last() on an empty list is invalid. A body that
    // is not a JSON object comes back as an empty object.
    QJsonObject lastBody() const { return QJsonDocument::fromJson(server.requests().last().body).object(); }

    // A conversation with a system prompt, history and an image.
    static QJsonArray history()
    {
        // The messages go through apiMessages, so the tests that use them cover that conversion as
        // well. The image carries no MIME type and is expected as image/png in the request bodies.
        return ChatAIService::apiMessages({message(ChatMessageRole::system, QStringLiteral("你是助手")),
                                           message(ChatMessageRole::user, QStringLiteral("你好")),
                                           message(ChatMessageRole::assistant, QStringLiteral("您好")),
                                           message(ChatMessageRole::user, QStringLiteral("看图"),
                                                   {attachment(ChatMessageContentType::image, std::nullopt,
                                                               QStringLiteral("iVBORw0KGgo="))})});
    }
};

// The expected OpenAI form of history(): text messages keep string content, and only the message
// with the image becomes a list of parts. Any change to history() has to be made here and in the
// native, Claude and Gemini bodies below.
const char* const kOpenAIMessages =
    R"([{"role":"system","content":"你是助手"},{"role":"user","content":"你好"},{"role":"assistant","content":"您好"},)"
    R"({"role":"user","content":[{"type":"text","text":"看图"},{"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}}]}])";

// Sends the same conversation through each listed protocol and checks path, query, headers, body
// and parsed reply. The model passed to send() replaces the profile's default in the body, but the
// thinking switch follows the default: the compatible DashScope case has qwen3-max there and sends
// it, while the native case has qwen-vl-max and does not.
TEST_F(ChatAIServiceTest, OneTurnPerProviderKind)
{
    preferences.setChatEnableThinking(true);
    // The vash.im case takes its address from here and not from its profile, whose endpoint is a
    // host that must not be contacted. The /vash prefix in its expected path shows which of the
    // two was used.
    ai::setVashIMBaseURL(base() + QStringLiteral("/vash"));
    // The spaces around the content are deliberate: the expected reply has none, so the text must
    // be trimmed.
    const QByteArray openAIReply = R"({"choices":[{"message":{"role":"assistant","content":" 答 "}}]})";
    const QString messages = QString::fromUtf8(kOpenAIMessages);
    // The test sets no sampling preferences, so these are the values a fresh UserPreferences
    // supplies. Claude and Gemini spell them out separately because their field names or selection
    // differ.
    const QString sampling = QStringLiteral(R"("temperature":0.7,"top_p":0.9,"max_tokens":8192)");

    const struct
    {
        const char* name;
        AIProtocolType type;
        QString endpoint;
        QString key;
        QString defaultModel;
        // Used twice: as the exact route to register and as the path to check. A request to
        // another path finds no route, so the case fails at the reply.
        QString path;
        QString query;
        test::HttpHeaders headers;
        // Headers that must not be sent. They matter where the key travels in a provider's own
        // header, or where there is no key at all as with ollama, since a stray Authorization
        // header would go unnoticed otherwise.
        QList<QByteArray> absent;
        // Compared as a parsed object, so the order of keys and the spacing in the literal do not
        // matter.
        QString body;
        QByteArray reply;
        // Stays empty for replies without a thinking field; the native DashScope case is the one
        // that supplies it.
        std::optional<QString> thinking;
    } cases[] = {
        {"openai",
         AIProtocolType::openAI,
         base() + QStringLiteral("/v1"),
         QStringLiteral("sk-o"),
         QStringLiteral("m"),
         QStringLiteral("/v1/chat/completions"),
         QString(),
         {{"Authorization", "Bearer sk-o"}},
         {},
         QStringLiteral(R"({"model":"qwen-vl-max","messages":%1,%2})").arg(messages, sampling),
         openAIReply,
         {}},
        {"azure openai",
         AIProtocolType::azureOpenAI,
         base() + QStringLiteral("/openai/deployments/gpt/chat/completions?api-version=2024-06-01"),
         QStringLiteral("az-key"),
         QStringLiteral("m"),
         QStringLiteral("/openai/deployments/gpt/chat/completions"),
         QStringLiteral("api-version=2024-06-01"),
         {{"api-key", "az-key"}},
         {"Authorization"},
         QStringLiteral(R"({"model":"qwen-vl-max","messages":%1,%2})").arg(messages, sampling),
         openAIReply,
         {}},
        {"dashscope compatible",
         AIProtocolType::dashScope,
         base() + QStringLiteral("/compatible-mode/v1"),
         QStringLiteral("sk-d"),
         QStringLiteral("qwen3-max"),
         QStringLiteral("/compatible-mode/v1/chat/completions"),
         QString(),
         {{"Authorization", "Bearer sk-d"}},
         {},
         QStringLiteral(R"({"model":"qwen-vl-max","messages":%1,%2,"enable_search":true,"thinking":true})")
             .arg(messages, sampling),
         openAIReply,
         {}},
        {"dashscope native",
         AIProtocolType::dashScope,
         base() + QStringLiteral("/api/v1/services/aigc/multimodal-generation/completions"),
         QStringLiteral("sk-d"),
         QStringLiteral("qwen-vl-max"),
         QStringLiteral("/api/v1/services/aigc/multimodal-generation/completions"),
         QString(),
         {{"Authorization", "Bearer sk-d"}},
         {},
         QStringLiteral(
             R"({"model":"qwen-vl-max","input":{"messages":[{"role":"system","content":[{"text":"你是助手"}]},)"
             R"({"role":"user","content":[{"text":"你好"}]},{"role":"assistant","content":[{"text":"您好"}]},)"
             R"({"role":"user","content":[{"text":"看图"},{"image":"data:image/png;base64,iVBORw0KGgo="}]}]},)"
             R"("parameters":{%1,"enable_search":true}})")
             .arg(sampling),
         R"({"output":{"choices":[{"message":{"role":"assistant","content":[{"text":"答"}],"thinking":"先想一想"}}]}})",
         QStringLiteral("先想一想")},
        {"ollama",
         AIProtocolType::ollama,
         base(),
         QString(),
         QStringLiteral("m"),
         QStringLiteral("/v1/chat/completions"),
         QString(),
         {},
         {"Authorization"},
         QStringLiteral(R"({"model":"qwen-vl-max","messages":%1,%2})").arg(messages, sampling),
         openAIReply,
         {}},
        {"claude",
         AIProtocolType::claude,
         base() + QStringLiteral("/v1"),
         QStringLiteral("sk-ant"),
         QStringLiteral("m"),
         QStringLiteral("/v1/messages"),
         QString(),
         {{"x-api-key", "sk-ant"}, {"anthropic-version", "2023-06-01"}},
         {"Authorization"},
         QStringLiteral(
             R"({"model":"qwen-vl-max","system":"你是助手","messages":[{"role":"user","content":"你好"},)"
             R"({"role":"assistant","content":"您好"},{"role":"user","content":[{"type":"text","text":"看图"},)"
             R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}}]}],)"
             // The provider's current models take the temperature alone.
             R"("temperature":0.7,"max_tokens":8192})"),
         R"({"content":[{"type":"text","text":"答"}]})",
         {}},
        {"gemini",
         AIProtocolType::gemini,
         base() + QStringLiteral("/v1beta"),
         QStringLiteral("g-key"),
         QStringLiteral("m"),
         QStringLiteral("/v1beta/models/qwen-vl-max:generateContent"),
         QString(),
         {{"x-goog-api-key", "g-key"}},
         {"Authorization"},
         QStringLiteral(
             R"({"systemInstruction":{"parts":[{"text":"你是助手"}]},"contents":[{"role":"user","parts":[{"text":"你好"}]},)"
             R"({"role":"model","parts":[{"text":"您好"}]},{"role":"user","parts":[{"text":"看图"},)"
             R"({"inline_data":{"mime_type":"image/png","data":"iVBORw0KGgo="}}]}],)"
             R"("generationConfig":{"temperature":0.7,"topP":0.9,"maxOutputTokens":8192}})"),
         R"({"candidates":[{"content":{"parts":[{"text":"答"}]}}]})",
         {}},
        {"vash.im",
         AIProtocolType::vashIM,
         QStringLiteral("http://unused.example"),
         QStringLiteral("v-key"),
         QStringLiteral("m"),
         QStringLiteral("/vash/api/v2/text-generation/v1/chat/completions"),
         QString(),
         {{"Authorization", "Bearer v-key"}},
         {},
         QStringLiteral(R"({"model":"qwen-vl-max","messages":%1,%2})").arg(messages, sampling),
         openAIReply,
         {}},
        {"custom",
         AIProtocolType::custom,
         base() + QStringLiteral("/custom"),
         QStringLiteral("c"),
         QStringLiteral("m"),
         QStringLiteral("/custom/v1/chat/completions"),
         QString(),
         {{"Authorization", "Bearer c"}},
         {},
         QStringLiteral(R"({"model":"qwen-vl-max","messages":%1,%2})").arg(messages, sampling),
         openAIReply,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share the path /v1/chat/completions. Dropping the old routes makes sure
        // the reply comes from the current case.
        server.clearRoutes();
        server.route(HttpMatch::exact("POST", c.path), HttpReply::json(200, c.reply));
        // Without this, the status line logged by an earlier case would satisfy the check for the
        // current one.
        logs.clear();
        const auto reply = send(history(), profile(c.type, c.endpoint, c.key, c.defaultModel),
                                QStringLiteral("qwen-vl-max"));
        // Stops the test at once, because the following lines read value(), which needs a
        // successful result.
        ASSERT_TRUE(reply) << reply.error().message.toStdString();
        EXPECT_EQ(reply.value().content, u"答");
        EXPECT_EQ(reply.value().thinking, c.thinking);

        const test::HttpRequest request = server.requests().last();
        EXPECT_EQ(request.path(), c.path);
        EXPECT_EQ(request.query(), c.query);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ(request.header(name), value) << name.toStdString();
        for (const QByteArray& name : c.absent)
            EXPECT_FALSE(request.hasHeader(name)) << name.toStdString();
        EXPECT_EQ(lastBody(), json(c.body.toUtf8().constData()).toObject());
        EXPECT_TRUE(logs.contains(QStringLiteral("💬 [ChatAIService] 发送请求到 AI（超时: 30.0秒），协议: ") +
                                  ai::displayName(c.type)));
        EXPECT_TRUE(logs.contains(QStringLiteral("💬 [ChatAIService] 收到响应，状态码: 200")));
    }
}

// With null preferences the OpenAI body holds only the model and the messages, and temperature and
// top_p are left out for both protocols.
TEST_F(ChatAIServiceTest, WithoutPreferencesNoSamplingIsSent)
{
    server.route(HttpMatch::any(), HttpReply::json(200, R"({"choices":[{"message":{"content":"ok"}}]})"));
    const QJsonArray one{json(R"({"role":"user","content":"hi"})")};
    ASSERT_TRUE(send(one, profile(AIProtocolType::openAI, base()), QStringLiteral("gpt"), 5, false));
    EXPECT_EQ(lastBody(), json(R"({"model":"gpt","messages":[{"role":"user","content":"hi"}]})").toObject());
    // No model is passed, so the profile's qwen3-max is used. DashScope still gets max_tokens of
    // 8192, but neither enable_search nor thinking, although this model would take the latter with
    // preferences present.
    ASSERT_TRUE(send(one,
                     profile(AIProtocolType::dashScope, base() + QStringLiteral("/compatible-mode/v1"),
                             QString(), QStringLiteral("qwen3-max")),
                     std::nullopt, 5, false));
    EXPECT_EQ(lastBody(),
              json(R"({"model":"qwen3-max","messages":[{"role":"user","content":"hi"}],"max_tokens":8192})")
                  .toObject());
}

// The same failed reply is reported in two ways: the error message for the user quotes up to 200
// characters of the body, while the log lines quote up to 50.
TEST_F(ChatAIServiceTest, AFailedReplyCarriesItsStatusAndBody)
{
    // Longer than both limits, so it is cut to 200 characters plus an ellipsis in the message, and
    // to 50 characters plus the full length of 2001 in the log.
    const QString big(2001, u'x');
    const struct
    {
        const char* name;
        QByteArray body;
        QString error;
        QString preview;
        // The text after the failure prefix in the log. It holds the provider's words without the
        // status explanation, or a fixed phrase when the body cannot be decoded.
        QString logged;
    } cases[] = {
        // The user reads the status's meaning and the start of a long body.
        {"text body", "boom", QStringLiteral("请求失败 (状态码: 500): 服务器错误。服务商说明: boom"),
         QStringLiteral("💬 [ChatAIService] 响应内容预览: boom"), QStringLiteral("boom")},
        {"not UTF-8", QByteArray("\xff\xfe\x00", 3), QStringLiteral("请求失败 (状态码: 500): 服务器错误"),
         QStringLiteral("💬 [ChatAIService] 响应内容无法解析为字符串"), QStringLiteral("未知错误")},
        // The log keeps an excerpt and the length of what the provider said.
        {"long body", big.toUtf8(),
         QStringLiteral("请求失败 (状态码: 500): 服务器错误。服务商说明: ") + big.left(200) + QStringLiteral("…"),
         QStringLiteral("💬 [ChatAIService] 响应内容预览: ") + QString(50, u'x') + QStringLiteral("...（长度: 2001）"),
         QString(50, u'x') + QStringLiteral("...（长度: 2001）")},
        {"exactly 50", QByteArray(50, 'y'),
         QStringLiteral("请求失败 (状态码: 500): 服务器错误。服务商说明: ") + QString(50, u'y'),
         QStringLiteral("💬 [ChatAIService] 响应内容预览: ") + QString(50, u'y'), QString(50, u'y')},
    };
    // The undecodable body is built with an explicit length because it contains a zero byte, and
    // its error message has no provider part. The body of exactly 50 characters shows that the log
    // limit is inclusive: it appears whole, with no dots or length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.route(HttpMatch::any(), HttpReply::text(500, c.body));
        logs.clear();
        const auto reply = send(history(), profile(AIProtocolType::openAI, base()));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().code, ai::RequestFailed);
        EXPECT_EQ(reply.error().message, c.error);
        EXPECT_TRUE(logs.contains(c.preview));
        EXPECT_TRUE(logs.contains(QStringLiteral("❌ [ChatAIService] 请求失败: ") + c.logged));
    }
}

// Separates four ways to get no usable answer: valid JSON of the wrong shape, a body that is not
// JSON, an endpoint that is not a valid URL, and a server that does not reply. The routes can
// coexist because each has its own path.
TEST_F(ChatAIServiceTest, ReplyShapesAndTransportFailures)
{
    const QJsonArray one{json(R"({"role":"user","content":"hi"})")};
    // Status 200 and readable JSON, but the text sits under output, where an OpenAI reply does not
    // have it. This must fail as an invalid format and not as a JSON read error.
    server.route(HttpMatch::exact("POST", QStringLiteral("/shape/v1/chat/completions")),
                 HttpReply::json(200, R"({"output":{"text":"wrong place"}})"));
    auto reply = send(one, profile(AIProtocolType::openAI, base() + QStringLiteral("/shape")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, u"无效的响应格式");

    server.route(HttpMatch::exact("POST", QStringLiteral("/bad/v1/chat/completions")),
                 HttpReply::text(200, "<html>"));
    reply = send(one, profile(AIProtocolType::openAI, base() + QStringLiteral("/bad")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ai::JsonReadFailed);

    // The space in the host name makes the URL invalid, so no route is needed for this case.
    reply = send(one, profile(AIProtocolType::openAI, QStringLiteral("http://exa mple.com")));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message, u"无效的 API 端点地址");

    // The caller's time-out ends the request, not the default 60 s.
    server.route(HttpMatch::exact("POST", QStringLiteral("/slow/v1/chat/completions")), HttpReply::hanging());
    QElapsedTimer clock;
    clock.start();
    reply = send(one, profile(AIProtocolType::openAI, base() + QStringLiteral("/slow")), std::nullopt, 0.3);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, ai::TimedOut);
    // The bound is far above the 0.3 seconds requested, to tolerate a slow machine, yet below the
    // profile's 30 seconds and the ten seconds that await() allows.
    EXPECT_LT(clock.elapsed(), 5000);
}

// Covers the two request forms for titles: chat completions for an endpoint that names that path,
// and the generate form for a bare local address. Both carry the same prompt.
TEST_F(ChatAIServiceTest, TitleRequestsTakeTheEndpointsForm)
{
    // Four messages of which two reach the prompt: the system message and the blank assistant
    // message are dropped, and the spaces around the user's text are trimmed. The log line checked
    // below still counts all four.
    const QList<ChatMessage> conversation{message(ChatMessageRole::system, QStringLiteral("sys")),
                                          message(ChatMessageRole::user, QStringLiteral(" 今天天气如何？ ")),
                                          message(ChatMessageRole::assistant, QStringLiteral("   ")),
                                          message(ChatMessageRole::assistant, QStringLiteral("晴天"))};
    const QString prompt =
        QStringLiteral("请为以下对话生成一个简洁的标题（10-30个字符），准确概括对话的核心主题：\n\n用户: "
                       "今天天气如何？\n\n助手: "
                       "晴天\n\n\n\n标题（只返回标题，不要添加任何说明或引号）：");

    // The reply has outer whitespace, enclosing double quotes and an apostrophe in the middle. All
    // of them must be gone from the title, which leaves 天气问答.
    server.route(HttpMatch::exact("POST", QStringLiteral("/x/v1/chat/completions")),
                 HttpReply::json(200, R"({"choices":[{"message":{"content":" \"天气'问答\"\n"}}]})"));
    auto result = title(conversation, base() + QStringLiteral("/x/v1/chat/completions"), QStringLiteral("k"));
    ASSERT_TRUE(result) << result.error().message.toStdString();
    EXPECT_EQ(result.value(), u"天气问答");
    EXPECT_EQ(server.requests().last().header("Authorization"), "Bearer k");
    // Titles use their own sampling values, a temperature of 0.3 and 50 tokens, instead of the 0.7
    // and 8192 used for chat.
    QJsonObject expected{
        {QStringLiteral("model"), QStringLiteral("tm")},
        {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                            {QStringLiteral("content"), prompt}}}},
        {QStringLiteral("temperature"), 0.3},
        {QStringLiteral("top_p"), 0.9},
        {QStringLiteral("max_tokens"), 50}};
    EXPECT_EQ(lastBody(), expected);
    EXPECT_TRUE(logs.contains(QStringLiteral("📝 [ChatAIService] 开始生成聊天标题，消息数量: 4")));
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [ChatAIService] 标题生成成功: 天气问答")));

    // A plain local address gets the generate path and body, and no key.
    server.route(
        HttpMatch::exact("POST", QStringLiteral("/api/generate")),
        HttpReply::json(
            200,
            (QStringLiteral(R"({"response":")") + QString(40, u'长') + QStringLiteral(R"("})")).toUtf8()));
    // The trailing slash must not end up doubled, since the route matches /api/generate exactly.
    result = title(conversation, base() + u'/', QString());
    ASSERT_TRUE(result);
    // The model answered with 40 characters. The title is cut to 30, the upper limit named in the
    // prompt, without an ellipsis.
    EXPECT_EQ(result.value(), QString(30, u'长'));
    EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
    // In this form the sampling values move into options, and the token limit is called
    // num_predict instead of max_tokens.
    expected = QJsonObject{{QStringLiteral("model"), QStringLiteral("tm")},
                           {QStringLiteral("prompt"), prompt},
                           {QStringLiteral("stream"), false},
                           {QStringLiteral("options"), QJsonObject{{QStringLiteral("temperature"), 0.3},
                                                                   {QStringLiteral("top_p"), 0.9},
                                                                   {QStringLiteral("num_predict"), 50}}}};
    EXPECT_EQ(lastBody(), expected);
}

TEST_F(ChatAIServiceTest, SummariesQuoteTheLastTenMessages)
{
    QList<ChatMessage> conversation;
    // Odd numbers are user messages and even ones assistant messages, so the number in a quoted
    // line also tells which role label to expect.
    for (int i = 1; i <= 12; ++i)
        conversation.append(message(i % 2 ? ChatMessageRole::user : ChatMessageRole::assistant,
                                    QStringLiteral("第%1条").arg(i)));
    // Placed between the fifth and sixth message, inside the quoted range. System messages must be
    // removed before the last ten are taken: that gives 3 to 12, whereas cutting first would make
    // the prompt start at message 4.
    conversation.insert(5, message(ChatMessageRole::system, QStringLiteral("不计入")));
    server.route(HttpMatch::any(),
                 HttpReply::json(200, R"({"choices":[{"message":{"content":"  总结 \n"}}]})"));
    const auto result = title(conversation, base() + QStringLiteral("/openai"), std::nullopt, true);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), u"总结");
    const QString prompt = lastBody()
                               .value(QStringLiteral("messages"))
                               .toArray()
                               .first()
                               .toObject()
                               .value(QStringLiteral("content"))
                               .toString();
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("请为以下对话生成一个简洁的总结（不超过50字），概括对话的主"
                                                 "要内容和主题：\n\n用户: 第3条\n\n助手: 第4条")))
        << prompt.toStdString();
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("助手: 第12条\n\n\n\n总结：")));
    EXPECT_FALSE(prompt.contains(u"不计入"));
    // Twice the allowance of a title request.
    EXPECT_EQ(lastBody().value(QStringLiteral("max_tokens")).toInt(), 100);
    EXPECT_EQ(server.requests().last().path(), u"/openai/v1/chat/completions");
}

// Failures before sending, from the server's status, and from an empty list of choices.
TEST_F(ChatAIServiceTest, TitleFailures)
{
    // A lone system message leaves nothing to quote, so the call fails without contacting the
    // server. This case has to come first, because the check for an empty request list would fail
    // after any send.
    auto result = title({message(ChatMessageRole::system, QStringLiteral("s"))}, base());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, u"无效的响应格式");
    EXPECT_TRUE(server.requests().isEmpty());

    server.route(HttpMatch::any(), HttpReply::text(401, "no key"));
    result = title({message(ChatMessageRole::user, QStringLiteral("u"))}, base() + QStringLiteral("/openai"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, u"请求失败 (状态码: 401): 认证失败，API Key 可能无效。服务商说明: no key");
    // The log repeats the provider's text alone, while the error message above adds the status and
    // its meaning.
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [ChatAIService] 标题生成失败: no key")));

    // The earlier catch-all route is not cleared, so this step depends on the newer route
    // answering in its place.
    server.route(HttpMatch::any(), HttpReply::json(200, R"({"choices":[]})"));
    result = title({message(ChatMessageRole::user, QStringLiteral("u"))}, base() + QStringLiteral("/openai"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, u"无效的响应格式");
}

// Here generateTitle receives a whole profile in place of an endpoint and key, so a Claude title
// goes to /v1/messages with that provider's headers and reply format.
TEST_F(ChatAIServiceTest, ProfilesWhoseAPIsTakeNoPlainFormUseTheirOwnRequest)
{
    server.route(HttpMatch::exact("POST", QStringLiteral("/v1/messages")),
                 HttpReply::json(200, R"({"content":[{"type":"text","text":"\"Claude 标题\""}]})"));
    std::optional<Result<QString>> out;
    QObject context;
    // The model argument claude-x takes precedence over the profile's default m, as the last check
    // confirms. Both out and context are locals of the test and stay alive through the await()
    // below.
    service.generateTitle(
        {message(ChatMessageRole::user, QStringLiteral("u"))},
        profile(AIProtocolType::claude, base() + QStringLiteral("/v1"), QStringLiteral("sk-ant")),
        QStringLiteral("claude-x"), 10, &context, [&](Result<QString> r) { out = std::move(r); });
    const auto result = await(out);
    ASSERT_TRUE(result) << result.error().message.toStdString();
    // The enclosing quotes are stripped as for other providers, but the space inside the title is
    // kept.
    EXPECT_EQ(result.value(), u"Claude 标题");
    const test::HttpRequest request = server.requests().last();
    EXPECT_EQ(request.header("x-api-key"), "sk-ant");
    EXPECT_FALSE(request.hasHeader("Authorization"));
    // The title limits of 50 tokens and temperature 0.3 hold in this form too; they do not come
    // from the chat preferences.
    EXPECT_EQ(lastBody().value(QStringLiteral("max_tokens")).toInt(), 50);
    EXPECT_EQ(lastBody().value(QStringLiteral("temperature")).toDouble(), 0.3);
    EXPECT_EQ(lastBody().value(QStringLiteral("model")).toString(), u"claude-x");
}

} // namespace
