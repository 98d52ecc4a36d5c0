#include "TestPrinters.h"
#include "ai/AIProtocolType.h"
#include "ai/AIRecordCoding.h"
#include "ai/AIScenario.h"
#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>

using namespace tarno::ai;

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(AIProtocolTypeTest, TableOfTheEightKinds)
{
    struct Row
    {
        AIProtocolType type;
        const char16_t* raw;
        const char16_t* name;
        std::optional<QString> endpoint;
        QString firstModel;
        qsizetype models;
    };
    const Row rows[] = {
        {AIProtocolType::openAI, u"openai", u"OpenAI", QStringLiteral("https://api.openai.com/v1"),
         QStringLiteral("gpt-5.4-mini"), 5},
        {AIProtocolType::azureOpenAI, u"azure_openai", u"Azure OpenAI", std::nullopt,
         QStringLiteral("gpt-5.4-mini"), 3},
        {AIProtocolType::dashScope, u"dashscope", u"阿里云 DashScope",
         QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1"), QStringLiteral("qwen-plus"),
         4},
        {AIProtocolType::ollama, u"ollama", u"Ollama (本地)", QStringLiteral("http://127.0.0.1:11434"),
         QStringLiteral("gemma2:2b"), 4},
        {AIProtocolType::claude, u"claude", u"Claude (Anthropic)",
         QStringLiteral("https://api.anthropic.com/v1"), QStringLiteral("claude-sonnet-5"), 3},
        {AIProtocolType::vashIM, u"vash_im", u"Vash.IM",
         QStringLiteral("https://api.vash.im/api/v2/text-generation"), QStringLiteral("gpt-4o-mini"), 3},
        {AIProtocolType::gemini, u"gemini", u"Google Gemini",
         QStringLiteral("https://generativelanguage.googleapis.com/v1beta"),
         QStringLiteral("gemini-3.5-flash"), 4},
        {AIProtocolType::custom, u"custom", u"自定义", std::nullopt, QString(), 0},
    };
    ASSERT_EQ(std::size(rows), allProtocolTypes.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(QString::fromUtf16(r.raw).toStdString());
        EXPECT_EQ(allProtocolTypes[i], r.type) << "picker order";
        EXPECT_EQ(rawValue(r.type), QStringView(r.raw));
        EXPECT_EQ(protocolTypeFromRaw(QStringView(r.raw)), r.type);
        EXPECT_EQ(displayName(r.type), QString::fromUtf16(r.name));
        EXPECT_EQ(defaultEndpoint(r.type), r.endpoint);
        EXPECT_EQ(firstRecommendedModel(r.type), r.firstModel);
        EXPECT_EQ(recommendedModels(r.type).size(), r.models);
    }
    EXPECT_EQ(protocolTypeFromRaw(u"OpenAI"), std::nullopt) << "case-sensitive";
    EXPECT_EQ(protocolTypeFromRaw(u""), std::nullopt);
}

TEST(AIScenarioTest, TenScenariosInOrderWithTheirNames)
{
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"voice_input_optimization", u"语音输入优化"},
        {u"meeting_summary", u"会议摘要"},
        {u"todo_parsing", u"Todo 解析"},
        {u"ai_chat", u"AI 聊天"},
        {u"text_correction", u"文本纠错"},
        {u"error_detection", u"错误检测"},
        {u"video_analysis", u"视频分析"},
        {u"diary_analysis", u"日记分析"},
        {u"expense_parsing", u"记账解析"},
        {u"intel_generation", u"情报生成"},
    };
    ASSERT_EQ(std::size(rows), allScenarios.size());
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rawValue(allScenarios[i]), QStringView(rows[i].first));
        EXPECT_EQ(displayName(allScenarios[i]), QString::fromUtf16(rows[i].second));
        EXPECT_EQ(scenarioFromRaw(QStringView(rows[i].first)), allScenarios[i]);
    }
    EXPECT_EQ(scenarioFromRaw(u"AI_CHAT"), std::nullopt);
}

TEST(AIServiceProfileTest, NewProfilesOfAKind)
{
    const AIServiceProfile custom = AIServiceProfile::withProtocol(AIProtocolType::custom);
    EXPECT_EQ(custom.name, u"自定义");
    EXPECT_TRUE(custom.endpoint.isEmpty());
    EXPECT_TRUE(custom.defaultModel.isEmpty());
    EXPECT_EQ(custom.timeout, 30.0);
    EXPECT_FALSE(custom.isDefault);
    EXPECT_TRUE(custom.apiKey.isEmpty());

    const AIServiceProfile ollama = AIServiceProfile::withProtocol(AIProtocolType::ollama);
    EXPECT_EQ(ollama.endpoint, u"http://127.0.0.1:11434");
    EXPECT_EQ(ollama.defaultModel, u"gemma2:2b");
    EXPECT_EQ(ollama.timeout, 5.0);
    EXPECT_NE(ollama.id, custom.id);
    EXPECT_LE(ollama.createdAt.seconds, ollama.updatedAt.seconds);
}

TEST(AIServiceProfileTest, DecodingFillsDefaultsByProtocol)
{
    const auto empty = AIServiceProfile::fromJson(QJsonObject{});
    ASSERT_TRUE(empty);
    const AIServiceProfile& p = empty.value();
    EXPECT_FALSE(p.id.isNull());
    EXPECT_EQ(p.name, u"未命名服务");
    EXPECT_EQ(p.protocolType, AIProtocolType::ollama);
    EXPECT_EQ(p.endpoint, u"http://127.0.0.1:11434");
    EXPECT_EQ(p.defaultModel, u"gemma2:2b");
    EXPECT_EQ(p.timeout, 5.0);
    EXPECT_TRUE(p.apiKey.isEmpty());
    EXPECT_FALSE(p.isDefault);
    EXPECT_EQ(p.createdAt, p.updatedAt);

    const auto custom = AIServiceProfile::fromJson(parse(R"({"protocolType":"custom"})"));
    ASSERT_TRUE(custom);
    EXPECT_TRUE(custom.value().endpoint.isEmpty());
    EXPECT_TRUE(custom.value().defaultModel.isEmpty());
    EXPECT_EQ(custom.value().timeout, 30.0);

    const auto vash = AIServiceProfile::fromJson(parse(R"({"protocolType":"vash_im"})"));
    ASSERT_TRUE(vash);
    EXPECT_EQ(vash.value().endpoint, vashIMEndpoint());
    const auto vashOwn =
        AIServiceProfile::fromJson(parse(R"({"protocolType":"vash_im","endpoint":"http://x"})"));
    ASSERT_TRUE(vashOwn);
    EXPECT_EQ(vashOwn.value().endpoint, u"http://x");
    EXPECT_EQ(vashOwn.value().effectiveEndpoint(), vashIMEndpoint());

    const auto nulls = AIServiceProfile::fromJson(parse(R"({"name":null,"timeout":null,"createdAt":12.5})"));
    ASSERT_TRUE(nulls);
    EXPECT_EQ(nulls.value().name, u"未命名服务");
    EXPECT_EQ(nulls.value().updatedAt.seconds, 12.5) << "updatedAt defaults to createdAt";

    const auto zero =
        AIServiceProfile::fromJson(parse(R"({"timeout":0,"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})"));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero.value().timeout, 0.0);
    EXPECT_EQ(uuidText(zero.value().id), u"0F8FAD5B-D9CB-469F-A165-70867728950E")
        << "ids read in either case";
}

TEST(AIServiceProfileTest, RecordsThatFail)
{
    const char* bad[] = {
        R"({"protocolType":"OpenAI"})",
        R"({"protocolType":"gpt"})",
        R"({"timeout":"30"})",
        R"({"id":"not-a-uuid"})",
        R"({"id":"{0f8fad5b-d9cb-469f-a165-70867728950e}"})",
        R"({"createdAt":"2024-01-01"})",
        R"({"isDefault":1})",
        R"({"name":7})",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(AIServiceProfile::fromJson(parse(json)));
    }
    EXPECT_FALSE(AIServiceProfile::fromJson(QJsonValue(3)));
}

TEST(AIServiceProfileTest, EncodesEveryKeyAndRoundTrips)
{
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::claude);
    p.apiKey = QStringLiteral("sk-secret");
    p.createdAt.seconds = 755123456.789012;
    p.isDefault = true;
    const QJsonObject o = p.toJson();
    EXPECT_EQ(o.size(), 10);
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), uuidText(p.id));
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("id")).toString().toUpper());
    EXPECT_EQ(o.value(QStringLiteral("protocolType")).toString(), u"claude");
    EXPECT_EQ(o.value(QStringLiteral("createdAt")).toDouble(), 755123456.789012);

    const auto back = AIServiceProfile::fromJson(o);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), p);

    // The stored array never carries a key, and keeps the fraction of dates.
    const QByteArray stored = encodeProfiles({p});
    EXPECT_FALSE(stored.contains("sk-secret"));
    EXPECT_FALSE(stored.contains('\n'));
    const auto decoded = decodeProfiles(stored);
    ASSERT_TRUE(decoded.complete);
    ASSERT_EQ(decoded.records.size(), 1);
    AIServiceProfile expected = p;
    expected.apiKey.clear();
    EXPECT_EQ(decoded.records.first(), expected);
}

// The encoder that keeps unchanged records writes, save after save, what a
// fresh encoding of the whole list writes.
TEST(AIServiceProfileTest, ListEncoderMatchesAFreshEncoding)
{
    QList<AIServiceProfile> list;
    for (AIProtocolType type : {AIProtocolType::ollama, AIProtocolType::dashScope, AIProtocolType::custom}) {
        AIServiceProfile p = AIServiceProfile::withProtocol(type);
        p.name = QStringLiteral("服务 \"%1\"\t\\ é😀").arg(rawValue(type));
        list << p;
    }
    list[1].apiKey = QStringLiteral("sk-secret");
    list[1].updatedAt.seconds += 0.125;

    using Step = std::function<void(QList<AIServiceProfile>&)>;
    const std::pair<const char*, Step> steps[] = {
        {"first list", [](QList<AIServiceProfile>&) {}},
        {"the same list again", [](QList<AIServiceProfile>&) {}},
        {"a key typed", [](QList<AIServiceProfile>& l) { l[1].apiKey += u'x'; }},
        {"a name", [](QList<AIServiceProfile>& l) { l[0].name = QStringLiteral("本地"); }},
        {"the default flags",
         [](QList<AIServiceProfile>& l) {
             l[0].isDefault = false;
             l[2].isDefault = true;
         }},
        {"a time-out and a date",
         [](QList<AIServiceProfile>& l) {
             l[2].timeout = 12.5;
             l[2].updatedAt.seconds += 1.0 / 3.0;
         }},
        {"an endpoint, a model, a kind",
         [](QList<AIServiceProfile>& l) {
             l[1].endpoint = QStringLiteral("http://127.0.0.1:1/v1");
             l[1].defaultModel = QString();
             l[1].protocolType = AIProtocolType::openAI;
         }},
        {"a time-out that is no number",
         [](QList<AIServiceProfile>& l) { l[0].timeout = std::numeric_limits<double>::quiet_NaN(); }},
        {"reordered", [](QList<AIServiceProfile>& l) { std::swap(l[0], l[2]); }},
        {"one added",
         [](QList<AIServiceProfile>& l) {
             l.append(AIServiceProfile::withProtocol(AIProtocolType::gemini));
         }},
        {"one id twice",
         [](QList<AIServiceProfile>& l) {
             AIServiceProfile twin = l[1];
             twin.name = QStringLiteral("twin");
             l.append(twin);
         }},
        {"one removed", [](QList<AIServiceProfile>& l) { l.removeAt(1); }},
        {"emptied", [](QList<AIServiceProfile>& l) { l.clear(); }},
        {"one again",
         [](QList<AIServiceProfile>& l) {
             l.append(AIServiceProfile::withProtocol(AIProtocolType::claude));
         }},
    };
    ProfileListEncoder encoder;
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change(list);
        const QByteArray kept = encoder.encode(list);
        EXPECT_EQ(kept, encodeProfiles(list));
        EXPECT_FALSE(kept.contains("sk-secret"));
    }
}

TEST(AIScenarioBindingTest, DecodingAndEncoding)
{
    const auto minimal = AIScenarioBinding::fromJson(parse(R"({"scenario":"ai_chat"})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal.value().scenario, AIScenario::aiChat);
    EXPECT_FALSE(minimal.value().profileId);
    EXPECT_FALSE(minimal.value().modelOverride);
    EXPECT_FALSE(minimal.value().timeoutOverride);
    EXPECT_EQ(minimal.value().toJson(), parse(R"({"scenario":"ai_chat"})"));

    const auto full = AIScenarioBinding::fromJson(parse(
        R"({"scenario":"meeting_summary","profileId":"0f8fad5b-d9cb-469f-a165-70867728950e","modelOverride":"","timeoutOverride":12.5})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full.value().modelOverride, QString()) << "an empty model is a value";
    EXPECT_EQ(full.value().timeoutOverride, 12.5);
    EXPECT_EQ(full.value().toJson().value(QStringLiteral("profileId")).toString(),
              u"0F8FAD5B-D9CB-469F-A165-70867728950E");

    const auto nulls = AIScenarioBinding::fromJson(parse(R"({"scenario":"ai_chat","profileId":null})"));
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls.value().profileId);

    for (const char* json :
         {R"({})", R"({"scenario":"chat"})", R"({"scenario":"ai_chat","timeoutOverride":"5"})",
          R"({"scenario":"ai_chat","profileId":"x"})", R"({"scenario":"ai_chat","modelOverride":1})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(AIScenarioBinding::fromJson(parse(json)));
    }
}

TEST(AIRecordCodingTest, OneBadRecordKeepsTheOthers)
{
    const QByteArray data = R"([{"name":"A","protocolType":"openai"},{"protocolType":"nope"},{"name":"C"}])";
    const auto decoded = decodeProfiles(data);
    EXPECT_FALSE(decoded.complete);
    ASSERT_EQ(decoded.records.size(), 2);
    EXPECT_EQ(decoded.records[0].name, u"A");
    EXPECT_EQ(decoded.records[1].name, u"C");

    for (const QByteArray& notArray : {QByteArray("{}"), QByteArray("garbage"), QByteArray()}) {
        const auto d = decodeProfiles(notArray);
        EXPECT_FALSE(d.complete);
        EXPECT_TRUE(d.records.isEmpty());
    }
    const auto bindings = decodeBindings(R"([{"scenario":"ai_chat"},{"scenario":"x"}])");
    EXPECT_FALSE(bindings.complete);
    EXPECT_EQ(bindings.records.size(), 1);
}

} // namespace
