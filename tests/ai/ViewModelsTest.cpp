/*
 * Drives the AI settings view models, the connection tester and the request adapter against
 * preferences kept in a temporary directory, with a local HTTP server in the provider's place.
 * Fixture tests begin with an empty profile list and a shrunken time scale; profiles go in through
 * the preferences, a view model is driven, and the outcome is read back from the preferences, the
 * captured log or the requests the server recorded. Asynchronous results are waited for by running
 * the Qt event loop. The keyring tests build their preferences by hand, because opening a second
 * set on the same store and key store is how they act out a restart.
 */
#include "FakeHttpServer.h"
#include "FakeKeyStore.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "ai/AIError.h"
#include "ai/AIModelSettingsViewModel.h"
#include "ai/AIProfileEditViewModel.h"
#include "ai/AIServiceAdapter.h"
#include "ai/AIServiceManagementViewModel.h"
#include "ai/OllamaService.h"
#include "ai/ProfileConnectionTester.h"
#include "ai/ScenarioMappingRowModel.h"
#include "ai/SecretServiceKeyStore.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "platform/SecretStore.h"
#include "platform/TimeScale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::ai;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::LogCapture;

namespace {

// Member order matters: dir must exist before store takes a path inside it, and store before
// preferences is built on it. Destruction runs the other way, so the directory is removed last.
class ViewModelTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    // No key store is passed here, unlike in the tests about launching and the keyring, which
    // build preferences of their own.
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};
    // Collects log lines for the tests to search. It is cleared by hand where a loop must see the
    // lines of its current round alone.
    LogCapture logs;

    void SetUp() override
    {
        // Scaled waits shrink a hundredfold: a 10 s limit becomes 0.1 s. The factor belongs to the
        // process, not to the fixture, hence the reset in TearDown. A test that needs real time
        // sets 1.0 itself.
        platform::TimeScale::setFactor(0.01);
        // Tests that expect no default, or nothing to select, rely on this explicitly empty list.
        preferences.setAiServiceProfiles({});
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // Appends by reading the list, changing it and writing it back, so earlier profiles stay and
    // the newest is last. The returned copy carries the id that tests compare with; later changes
    // to the stored profile do not reach it. isDefault is set as given, and the flags of the other
    // profiles are not touched here.
    AIServiceProfile add(const QString& name, AIProtocolType type = AIProtocolType::openAI,
                         bool isDefault = false)
    {
        AIServiceProfile p = AIServiceProfile::withProtocol(type);
        p.name = name;
        p.isDefault = isDefault;
        QList<AIServiceProfile> list = preferences.aiServiceProfiles();
        list.append(p);
        preferences.setAiServiceProfiles(list);
        return p;
    }

    // Looks at the stored bindings, not at a row's state, so a test can tell what was written from
    // what is merely shown. Gives nullopt if the scenario has no binding, so a caller that
    // dereferences the result at once must be sure there is one.
    std::optional<AIScenarioBinding> bindingOf(AIScenario s) const
    {
        for (const AIScenarioBinding& b : preferences.aiScenarioBindings()) {
            if (b.scenario == s)
                return b;
        }
        return std::nullopt;
    }
};

// ---- Scenario binding rows

TEST_F(ViewModelTest, RowWithoutBindingFollowsTheDefault)
{
    // The default comes second in the list, so a row that simply took the first profile would
    // fail.
    add(QStringLiteral("A"));
    const AIServiceProfile d = add(QStringLiteral("D"), AIProtocolType::dashScope, true);
    ScenarioMappingRowModel row(preferences, AIScenario::aiChat);
    row.loadCurrentBinding();
    EXPECT_TRUE(row.useDefault());
    EXPECT_EQ(row.selectedProfileId(), d.id);
    EXPECT_FALSE(row.showsPicker());
    // Expected texts are looked up through the localisation as well, so the checks do not hang on
    // the language in use. The model in brackets is the one withProtocol gave the dashScope
    // profile.
    EXPECT_EQ(row.footerText(), preferences::localizedFormat(u"当前使用默认配置：%@ (%@)",
                                                     {QStringLiteral("D"), QStringLiteral("qwen-plus")}));
    EXPECT_TRUE(preferences.aiScenarioBindings().isEmpty()) << "loading stores nothing";
}

// Leaving the default pins the row to the profile that is default at that moment. Both overrides
// stay unset, so model and time-out still come from the profile.
TEST_F(ViewModelTest, TurningTheSwitchOffBindsTheDefaultProfile)
{
    AIServiceProfile d = add(QStringLiteral("D"), AIProtocolType::dashScope, true);
    ScenarioMappingRowModel row(preferences, AIScenario::todoParsing);
    row.loadCurrentBinding();
    row.setUseDefault(false);
    const auto stored = bindingOf(AIScenario::todoParsing);
    // Fatal on failure, because the next lines dereference the result.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->profileId, d.id);
    EXPECT_FALSE(stored->modelOverride);
    EXPECT_FALSE(stored->timeoutOverride);
    EXPECT_TRUE(row.showsProfileBlocks());
    ASSERT_FALSE(row.chips().isEmpty());
    EXPECT_TRUE(row.chips().first().selected) << "使用默认 is highlighted";
    // With no override stored, both values are the profile's own: its model qwen-plus and its 30
    // s, written with one decimal.
    EXPECT_EQ(row.footerText(), preferences::localizedFormat(u"使用配置：%@，模型：%@，超时：%@秒",
                                                     {QStringLiteral("D"), QStringLiteral("qwen-plus"),
                                                      QStringLiteral("30.0")}));
    EXPECT_EQ(row.timeoutValueText(), preferences::localizedFormat(u"%@ 秒（默认）", {QStringLiteral("30.0")}));

    // Back on: the binding goes and the row resets; off again starts afresh.
    row.setModelOverride(QStringLiteral("qwen-plus"));
    row.setUseDefault(true);
    EXPECT_FALSE(bindingOf(AIScenario::todoParsing));
    EXPECT_EQ(row.modelOverride(), QString());
    EXPECT_FALSE(row.selectedProfileId());
    // The override qwen-plus was set before the switch went back on. A row that remembered it
    // would store it again here.
    row.setUseDefault(false);
    EXPECT_FALSE(bindingOf(AIScenario::todoParsing)->modelOverride);
}

// Takes one row through a series of edits. After a change the stored binding is read back straight
// away, with no save call in between.
TEST_F(ViewModelTest, StoredBindingIsShownAndEditsAreStoredAtOnce)
{
    const AIServiceProfile p = add(QStringLiteral("P"), AIProtocolType::dashScope, true);
    const AIServiceProfile q = add(QStringLiteral("Q"), AIProtocolType::openAI);
    // The fields in order: scenario, profile id, model override, time-out override in seconds.
    preferences.saveScenarioBinding({AIScenario::diaryAnalysis, p.id, QStringLiteral("qwen-flash"), 12.0});
    ScenarioMappingRowModel row(preferences, AIScenario::diaryAnalysis);
    row.loadCurrentBinding();
    EXPECT_FALSE(row.useDefault());
    EXPECT_EQ(row.selectedProfileId(), p.id);
    EXPECT_EQ(row.modelOverride(), u"qwen-flash");
    EXPECT_EQ(row.timeoutValueText(), preferences::localizedFormat(u"%@ 秒", {QStringLiteral("12.0")}));
    const auto chips = row.chips();
    // The first chip stands for the profile's own model, so five chips mean four recommended
    // models. qwen-flash is at index 2 and takes the highlight from the first chip.
    ASSERT_EQ(chips.size(), 5);
    EXPECT_FALSE(chips[0].selected);
    EXPECT_TRUE(chips[2].selected) << chips[2].label.toStdString();
    EXPECT_EQ(bindingOf(AIScenario::diaryAnalysis)->modelOverride, u"qwen-flash") << "loading changed nothing";

    row.setModelOverride(QString());
    EXPECT_FALSE(bindingOf(AIScenario::diaryAnalysis)->modelOverride) << "an empty field is no override";
    // Clearing the model leaves the 12 s alone: the two overrides are independent, so the footer
    // mixes the profile's model with the row's time-out.
    EXPECT_EQ(row.footerText(), preferences::localizedFormat(u"使用配置：%@，模型：%@，超时：%@秒",
                                                     {QStringLiteral("P"), QStringLiteral("qwen-plus"),
                                                      QStringLiteral("12.0")}));

    row.setModelOverride(QStringLiteral("my-model"));
    // Q speaks another protocol than P, yet the typed model name and the 12 s are carried over as
    // they are.
    row.chooseProfile(q.id);
    const auto moved = bindingOf(AIScenario::diaryAnalysis);
    EXPECT_EQ(moved->profileId, q.id);
    EXPECT_EQ(moved->modelOverride, u"my-model") << "overrides travel with a new profile";
    EXPECT_EQ(moved->timeoutOverride, 12.0);

    // Q's own time-out is 30 s, so 30.05 is 0.05 s away and counts as a return to it: the 12 s
    // override is dropped and 30.05 is not stored. The 45.5 below is 15.5 s away and is kept.
    row.moveSlider(30.05);
    EXPECT_FALSE(bindingOf(AIScenario::diaryAnalysis)->timeoutOverride)
        << "within 0.1 s of the profile's own";
    EXPECT_FALSE(row.timeoutIsOverridden());
    row.moveSlider(45.5);
    EXPECT_EQ(bindingOf(AIScenario::diaryAnalysis)->timeoutOverride, 45.5);
    // Clears the override and does not store 30 in its place, so the row follows the profile
    // again.
    row.resetTimeout();
    EXPECT_FALSE(bindingOf(AIScenario::diaryAnalysis)->timeoutOverride);

    // The chips are asked for anew, since the list taken earlier belongs to P. Index 1 is the
    // first model recommended for Q.
    row.pressChip(row.chips().at(1));
    EXPECT_EQ(bindingOf(AIScenario::diaryAnalysis)->modelOverride, u"gpt-5.4-mini");
}

// Three ways for a row to lack its profile: none exist, the binding names an id that no profile
// has, or the binding names no id at all.
TEST_F(ViewModelTest, RowsWithMissingProfiles)
{
    ScenarioMappingRowModel empty(preferences, AIScenario::aiChat);
    empty.loadCurrentBinding();
    EXPECT_EQ(empty.footerText(), preferences::localized(u"当前使用默认配置"));
    // There is no default profile to bind, so the switch changes the row and leaves the
    // preferences alone.
    empty.setUseDefault(false);
    EXPECT_TRUE(preferences.aiScenarioBindings().isEmpty()) << "no profile, nothing stored";
    // The one entry is 未选择, which is offered even when there are no profiles.
    EXPECT_EQ(empty.pickerEntries().size(), 1);
    EXPECT_FALSE(empty.showsProfileBlocks());
    EXPECT_FALSE(empty.footerText());

    const AIServiceProfile c = add(QStringLiteral("C"), AIProtocolType::custom, true);
    // A freshly made random id, so the binding matches no stored profile although it carries
    // overrides.
    preferences.saveScenarioBinding(
        {AIScenario::intelGeneration, QUuid::createUuid(), QStringLiteral("x"), 3.0});
    ScenarioMappingRowModel stale(preferences, AIScenario::intelGeneration);
    stale.loadCurrentBinding();
    // A binding to a lost profile still counts as a binding. The row does not slip back to the
    // default without being told to.
    EXPECT_FALSE(stale.useDefault());
    EXPECT_FALSE(stale.showsProfileBlocks());
    EXPECT_FALSE(stale.footerText());
    const auto entries = stale.pickerEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_NE(stale.pickerSelection(), entries[0].id);
    EXPECT_NE(stale.pickerSelection(), entries[1].id) << "no entry shows as chosen";
    EXPECT_TRUE(entries[1].isDefault);

    // Picking 未选择 keeps the binding and stores that entry's own id. It is the default switch that
    // removes a binding.
    stale.chooseProfile(entries[0].id);
    EXPECT_EQ(bindingOf(AIScenario::intelGeneration)->profileId, entries[0].id)
        << "未选择 stores a dangling id";
    stale.chooseProfile(c.id);
    EXPECT_TRUE(stale.chips().isEmpty()) << "custom profiles recommend no model";

    // Unlike the stale binding above, this one exists but names no profile, and the row then falls
    // back to showing the default.
    preferences.saveScenarioBinding({AIScenario::videoAnalysis, std::nullopt, std::nullopt, std::nullopt});
    ScenarioMappingRowModel unbound(preferences, AIScenario::videoAnalysis);
    unbound.loadCurrentBinding();
    EXPECT_TRUE(unbound.showsProfileBlocks()) << "shows the default profile";
    // What is shown is the default profile, not a bound one, so the edit has nothing to attach to
    // and the stored binding stays as it was.
    unbound.setModelOverride(QStringLiteral("not stored"));
    EXPECT_FALSE(bindingOf(AIScenario::videoAnalysis)->modelOverride);
}

// ---- Profile management

TEST_F(ViewModelTest, ManagementSelectionDuplicationAndDeletion)
{
    // Declared before the view model that uses it, and so destroyed after it.
    ProfileConnectionTester tester;
    AIServiceManagementViewModel vm(preferences, tester);
    vm.appear();
    EXPECT_FALSE(vm.selectedProfile()) << "nothing to select";

    const AIServiceProfile a = add(QStringLiteral("OpenAI"), AIProtocolType::openAI, true);
    AIServiceProfile emptyModel = add(QStringLiteral("Dash"), AIProtocolType::dashScope);
    // add() has already stored this profile with its model, so the cleared copy has to be saved
    // over it.
    emptyModel.defaultModel.clear();
    preferences.saveProfile(emptyModel);
    const AIServiceProfile custom = add(QStringLiteral("Mine"), AIProtocolType::custom);
    // With nothing selected yet, appear() picks OpenAI, which is both the first profile and the
    // default.
    vm.appear();
    ASSERT_TRUE(vm.selectedProfile());
    EXPECT_EQ(vm.selectedProfile()->id, a.id);
    vm.select(custom);
    vm.appear();
    EXPECT_EQ(vm.selectedProfile()->id, custom.id) << "an existing selection stays";

    // The copy goes to the end of the list under a new id and without the default flag, so
    // duplicating the default profile does not yield two defaults.
    vm.duplicateProfile(a);
    const AIServiceProfile copy = preferences.aiServiceProfiles().last();
    EXPECT_EQ(copy.name, u"OpenAI (副本)");
    EXPECT_FALSE(copy.isDefault);
    EXPECT_NE(copy.id, a.id);
    EXPECT_EQ(vm.selectedProfile()->id, custom.id) << "the copy is not selected";
    // The suffix is added whatever the name already ends in, so a copy of a copy carries it twice.
    vm.duplicateProfile(copy);
    EXPECT_EQ(preferences.aiServiceProfiles().last().name, u"OpenAI (副本) (副本)");
    // Duplicating fills an empty model with the protocol's own default, qwen-plus for dashScope.
    // The custom kind has no such default, so the copy below stays empty.
    vm.duplicateProfile(emptyModel);
    EXPECT_EQ(preferences.aiServiceProfiles().last().defaultModel, u"qwen-plus");
    vm.duplicateProfile(custom);
    EXPECT_EQ(preferences.aiServiceProfiles().last().defaultModel, QString());

    // Deletion takes two steps. requestDelete remembers the profile and raises the alert, and
    // nothing leaves the list until confirmDelete; cancelDelete forgets the profile again.
    vm.requestDelete(a);
    EXPECT_TRUE(vm.showDeleteAlert());
    EXPECT_EQ(vm.deleteMessage(),
              preferences::localizedFormat(u"确定要删除「%@」吗？此操作无法撤销。", {QStringLiteral("OpenAI")}));
    vm.cancelDelete();
    EXPECT_FALSE(vm.profileToDelete());
    EXPECT_EQ(preferences.aiServiceProfiles().first().id, a.id);

    // OpenAI is the default, so this deletion also has to hand the flag on. Otherwise scenarios
    // without a binding would have no profile to follow.
    vm.requestDelete(a);
    vm.confirmDelete();
    EXPECT_TRUE(preferences.aiServiceProfiles().first().isDefault) << "the first remaining becomes default";
    EXPECT_EQ(vm.selectedProfile()->id, custom.id) << "deleting another keeps the selection";
    // This time the selected profile itself goes. The selection becomes empty and does not move to
    // a neighbour.
    vm.requestDelete(custom);
    vm.confirmDelete();
    EXPECT_FALSE(vm.selectedProfile());
    // Nothing is pending any more, so a second confirmation has to be harmless; the test passes if
    // the call simply returns.
    vm.confirmDelete();
}

// saveFromEditor closes the sheet at once and leaves the write to a later turn of the event loop,
// so the old name must still be stored when it returns.
TEST_F(ViewModelTest, TheEditorSavesAfterTheSheetCloses)
{
    ProfileConnectionTester tester;
    AIServiceManagementViewModel vm(preferences, tester);
    const AIServiceProfile a = add(QStringLiteral("A"));
    vm.editProfile(a);
    EXPECT_TRUE(vm.showEditSheet());
    EXPECT_EQ(vm.editingProfile()->id, a.id);
    // The copy keeps A's id, which ties the save to the stored profile.
    AIServiceProfile edited = a;
    edited.name = QStringLiteral("A2");
    vm.saveFromEditor(edited);
    EXPECT_FALSE(vm.showEditSheet());
    EXPECT_FALSE(vm.editingProfile());
    EXPECT_EQ(preferences.aiServiceProfiles().first().name, u"A") << "not yet";
    // Waiting runs the event loop, without which the delayed write would not happen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return preferences.aiServiceProfiles().first().name == u"A2"; }, 2000));
    vm.addProfile();
    EXPECT_FALSE(vm.editingProfile()) << "a new profile";
}

// Adds a local server and a tester to the fixture. Endpoints are built from the server's baseUrl()
// while the test runs, since the port is not known beforehand.
class ConnectionTest : public ViewModelTest
{
protected:
    FakeHttpServer server;
    ProfileConnectionTester tester;

    void SetUp() override
    {
        // This override replaces the base version, so it has to be called by name, or the time
        // scale and the empty list would be missing.
        ViewModelTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running against a server that never
        // came up.
        ASSERT_TRUE(server.listen());
    }

    // Turns the asynchronous connection test into a plain call that returns its text. result is
    // declared before context and so outlives it. With no answer within 15 s the expectation fails
    // and an empty text is returned, so the caller's own comparison fails as well.
    QString test(const AIServiceProfile& p)
    {
        std::optional<QString> result;
        QObject context;
        tester.test(p, &context, [&](const QString& r) { result = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 15000));
        return result.value_or(QString());
    }

    // Builds a profile without storing it, since the tester takes the profile as an argument. The
    // default key begins with sk-test, which the log check further down searches for.
    AIServiceProfile openAIAt(const QString& endpoint, const QString& key = QStringLiteral("sk-test-123456"))
    {
        AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::openAI);
        p.endpoint = endpoint;
        p.apiKey = key;
        return p;
    }
};

// Runs a table of replies through one profile and one path and compares the whole text shown to
// the user. The checks after the loop look at the last case, so they rely on the table's order
// only in that the log and the latest request belong to the same round.
TEST_F(ConnectionTest, EachStatusGivesItsText)
{
    struct Case
    {
        int status;
        QByteArray body;
        QString text;
    };
    // A 200 counts only with a reply the program can read; the provider's own
    // words follow the fixed line wherever it gave any.
    const Case cases[] = {
        {200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"ok"}}]})",
         QStringLiteral("✅ 连接成功")},
        {200, "<!DOCTYPE html><html><body>Welcome to nginx!</body></html>",
         QStringLiteral("❌ 连接失败：服务器返回了网页而不是 AI 服务的响应，请检查 API 端点地址")},
        {200, R"({"choices":[{"message":{"content":"hi)", QStringLiteral("❌ 连接失败：服务器的响应不完整或不是有效的 JSON")},
        {200, "not even json", QStringLiteral("❌ 连接失败：服务器的响应不完整或不是有效的 JSON")},
        {200, "", QStringLiteral("❌ 连接失败：服务器返回了空响应")},
        {200, "{}", QStringLiteral("❌ 连接失败：回复不是该服务商接口的格式，请检查协议类型和 API 端点")},
        {200, R"({"error":{"message":"quota exhausted"}})", QStringLiteral("❌ 连接失败：quota exhausted")},
        {201, "{}", QStringLiteral("❌ 连接失败（状态码: 201）")},
        {302, "", QStringLiteral("❌ 连接失败（状态码: 302）")},
        {400, R"({"message":"bad temperature"})", QStringLiteral("❌ 请求参数错误（400）: bad temperature")},
        {400, R"({"error":{"message":"nested"}})", QStringLiteral("❌ 请求参数错误（400）: nested")},
        {400, "plain", QStringLiteral("❌ 请求参数错误（400）")},
        {401, "{}", QStringLiteral("❌ 认证失败（401）: API Key 可能无效")},
        {401, R"({"error":{"message":"Incorrect API key provided","type":"invalid_request_error","code":"invalid_api_key"}})",
         QStringLiteral("❌ 认证失败（401）: API Key 可能无效；服务商说明: Incorrect API key provided")},
        {403, "{}", QStringLiteral("❌ 访问被拒绝（403）: API Key 可能无权限")},
        {404, "{}", QStringLiteral("❌ 端点不存在（404）: 请检查 API Endpoint 配置")},
        {404,
         R"({"error":{"message":"The model `gpt-5.4-mini` does not exist or you do not have access to it.","type":"invalid_request_error","param":null,"code":"model_not_found"}})",
         QStringLiteral("❌ 模型不存在（404）: 服务商没有模型「gpt-5.4-mini」，请检查模型名称；服务商说明: The model "
                        "`gpt-5.4-mini` does not exist or you do not have access to it.")},
        {429, R"({"error":{"message":"Rate limit reached","type":"requests"}})",
         QStringLiteral("❌ 请求过于频繁或额度已用完（429）；服务商说明: Rate limit reached")},
        {500, "{}", QStringLiteral("❌ 服务器错误（500）")},
        {503, "{}", QStringLiteral("❌ 服务器错误（503）")},
    };
    // The endpoint stops at /v1 and the program adds /chat/completions. The route below matches
    // the joined path exactly, and for POST alone.
    const AIServiceProfile p = openAIAt(server.baseUrl().toString() + QStringLiteral("/v1"));
    for (const Case& c : cases) {
        // Names the status in a failure message. Several cases share one, so there the expected
        // text tells them apart.
        SCOPED_TRACE(c.status);
        // Drops the route of the previous case, so the request can only meet the reply of its own.
        server.clearRoutes();
        server.route(HttpMatch::exact("POST", QStringLiteral("/v1/chat/completions")),
                     HttpReply::text(c.status, c.body));
        // Cleared in each round, so that the status line found below comes from this case. After
        // the loop the log holds the last case alone.
        logs.clear();
        EXPECT_EQ(test(p), c.text);
        EXPECT_TRUE(logs.contains(QStringLiteral("🔍 [测试连接] 状态码: %1").arg(c.status)));
    }
    // The default model reasons: its limit goes as "max_completion_tokens",
    // and the test's temperature stays out.
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    // The objects are compared whole: an extra field, such as a temperature, fails the check just
    // as a missing one would. The order of the keys plays no part.
    EXPECT_EQ(
        body,
        QJsonDocument::fromJson(
            R"({"model":"gpt-5.4-mini","messages":[{"role":"user","content":"test"}],"max_completion_tokens":10})")
            .object());
    EXPECT_TRUE(logs.contains(QStringLiteral("🔍 [测试连接] URL: ") + server.baseUrl().toString() +
                              QStringLiteral("/v1/chat/completions")));
    EXPECT_TRUE(logs.contains(QStringLiteral("🔍 [测试连接] Headers: [Content-Type, Authorization]")));
    // Goes through the lines left from the last case. A logged Authorization value would contain
    // the key and so show up as sk-test.
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(u"sk-test")) << "header values are never logged";
}

// Four failures that come without an HTTP status: a refused connection, a server that does not
// answer, an address that cannot be parsed, and one that names no host.
TEST_F(ConnectionTest, TransportFailuresGiveTheirTexts)
{
    // Opening a port and closing it again gives a number on which nothing listens now, so the
    // connection is refused. A number fixed in the code might be in use on some machine.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    EXPECT_EQ(test(openAIAt(QStringLiteral("http://127.0.0.1:%1/v1").arg(port))),
              u"❌ 无法连接到服务器：请检查端点地址");

    // 10 s under the test's time scale.
    server.route(HttpMatch::any(), HttpReply::hanging());
    AIServiceProfile slow = openAIAt(server.baseUrl().toString() + QStringLiteral("/v1"));
    // The connection test's own limit of 10 s is 0.1 s at the factor 0.01, while this profile's
    // 600 s would be 6 s.
    slow.timeout = 600;
    EXPECT_EQ(test(slow), u"❌ 连接超时：请检查网络或端点地址");

    // The space makes the host name invalid, so the address itself is turned down. The empty
    // endpoint below does parse, as a relative address, and fails later as a network error.
    EXPECT_EQ(test(openAIAt(QStringLiteral("http://a b/v1"))), u"❌ 连接失败：无效的 API 端点地址");
    EXPECT_TRUE(test(openAIAt(QString())).startsWith(u"❌ 网络错误：")) << "a relative URL reaches no host";
}

// Goes through the view model and not the test() helper, so that its testing state is covered too.
// The body differs from the openAI one above: the message's content is an array of parts, not a
// plain string.
TEST_F(ConnectionTest, DashScopeSendsTextPartsAndTheScreenTracksTheTest)
{
    server.route(HttpMatch::any(),
                 HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})"));
    AIServiceProfile dash = AIServiceProfile::withProtocol(AIProtocolType::dashScope);
    dash.endpoint = server.baseUrl().toString() + QStringLiteral("/compatible-mode/v1");
    dash.apiKey = QStringLiteral("k");
    dash.name = QStringLiteral("Dash");
    // Stored as the only profile, so that appear() selects it and there is something to test.
    preferences.setAiServiceProfiles({dash});

    AIServiceManagementViewModel vm(preferences, tester);
    vm.appear();
    vm.testSelectedConnection();
    // Checked before the event loop runs again: the test has begun, and there is no result until
    // the reply has been handled.
    EXPECT_TRUE(vm.isTesting());
    EXPECT_FALSE(vm.testResult());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isTesting(); }, 5000));
    // Read as soon as isTesting() turns false, so the result has to be set by that time. A watcher
    // must not find the test over and its text still missing.
    EXPECT_EQ(vm.testResult(), u"✅ 连接成功");
    EXPECT_TRUE(vm.testSucceeded());
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    const QJsonValue content =
        body.value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("content"));
    ASSERT_TRUE(content.isArray());
    EXPECT_EQ(content.toArray().at(0).toObject().value(QStringLiteral("text")).toString(), u"test");
}

// ---- Profile editor

TEST_F(ViewModelTest, EditorForANewProfile)
{
    // nullopt opens the editor for a new profile; the test for an existing one passes the profile
    // instead.
    AIProfileEditViewModel editor(std::nullopt);
    EXPECT_EQ(editor.title(), preferences::localized(u"添加 AI 服务"));
    // Fills the fields that are still empty. The test for an existing profile shows that an
    // endpoint already set is left alone.
    editor.fillMissingDefaults();
    EXPECT_EQ(editor.protocolType(), AIProtocolType::ollama);
    EXPECT_EQ(editor.endpoint(), u"http://127.0.0.1:11434");
    EXPECT_EQ(editor.defaultModel(), u"gemma2:2b");
    EXPECT_EQ(editor.timeout(), 30.0);
    EXPECT_FALSE(editor.showsKeyField());
    EXPECT_TRUE(editor.isSaveDisabled());
    editor.setName(QStringLiteral(" "));
    EXPECT_FALSE(editor.isSaveDisabled()) << "a name of spaces counts; Ollama needs no key";

    // The endpoint still held ollama's default, so it follows the protocol. Saving is blocked
    // again even though the name has not changed, because the new kind needs a key and none is
    // set.
    editor.setProtocolType(AIProtocolType::openAI);
    EXPECT_EQ(editor.endpoint(), u"https://api.openai.com/v1");
    EXPECT_TRUE(editor.isSaveDisabled()) << "a key is needed now";
    editor.setApiKey(QStringLiteral("sk"));
    const AIServiceProfile saved = editor.save();
    EXPECT_FALSE(saved.id.isNull());
    EXPECT_FALSE(saved.isDefault);
    // A new profile gets the same instant for both times. When an existing one is saved, updatedAt
    // alone moves on.
    EXPECT_EQ(saved.createdAt, saved.updatedAt);
    EXPECT_EQ(saved.name, u" ");
    EXPECT_TRUE(logs.contains(QStringLiteral("🔍 [AIProfileEditView] 保存按钮点击")));
    EXPECT_TRUE(logs.contains(QStringLiteral("  - 是编辑模式: false")));
    EXPECT_TRUE(logs.contains(QStringLiteral("  - 原始 Profile ID: 无")));
    // The id in the log has to be the one returned, so that a log line can be matched to the
    // stored profile.
    EXPECT_TRUE(logs.contains(QStringLiteral("  - 新 Profile ID: ") + uuidText(saved.id)));
}

// Covers what a change of protocol does to values already in the fields. An endpoint equal to the
// old protocol's default gives way to the new default, while another address stays. A model stays
// if the new protocol's list has it and is replaced if not.
TEST_F(ViewModelTest, EditorProtocolChanges)
{
    AIProfileEditViewModel editor(std::nullopt);
    editor.setProtocolType(AIProtocolType::openAI);
    editor.setDefaultModel(QStringLiteral("gpt-4o"));
    editor.setProtocolType(AIProtocolType::claude);
    EXPECT_EQ(editor.endpoint(), u"https://api.anthropic.com/v1") << "the old default is replaced";
    // gpt-4o was set by hand, but it is not among claude's models and so gives way. A model is
    // judged by the new list, an endpoint by the old default.
    EXPECT_EQ(editor.defaultModel(), u"claude-sonnet-5");
    editor.setEndpoint(QStringLiteral("https://mine.example"));
    editor.setProtocolType(AIProtocolType::openAI);
    EXPECT_EQ(editor.endpoint(), u"https://mine.example") << "a typed endpoint stays";

    editor.setEndpoint(QStringLiteral("https://api.openai.com/v1"));
    editor.setDefaultModel(QStringLiteral("gpt-4.1-mini"));
    editor.setProtocolType(AIProtocolType::azureOpenAI);
    // Typing the default address is the same as leaving it there: the text is what counts, not who
    // entered it. The default for azureOpenAI is empty, so the field is emptied.
    EXPECT_EQ(editor.endpoint(), QString());
    EXPECT_EQ(editor.defaultModel(), u"gpt-4.1-mini") << "both lists hold it";
    editor.setProtocolType(AIProtocolType::custom);
    // The custom kind has no list for the model to be in, and no default to put in its place.
    EXPECT_EQ(editor.defaultModel(), QString());
    EXPECT_TRUE(editor.recommendedModels().isEmpty());

    editor.setProtocolType(AIProtocolType::ollama);
    // Set while ollama hides the key field. It has to last through the protocol changes below
    // until the final save.
    editor.setApiKey(QStringLiteral("kept"));
    editor.setProtocolType(AIProtocolType::vashIM);
    EXPECT_FALSE(editor.endpointEditable());
    // The setter takes the address, but saving puts the fixed one in its place, because this
    // kind's endpoint is not the user's to choose.
    editor.setEndpoint(QStringLiteral("https://typed.example"));
    editor.setName(QStringLiteral("V"));
    EXPECT_EQ(editor.save().endpoint, vashIMEndpoint());
    EXPECT_EQ(editor.connectionFooter(),
              preferences::localized(u"Vash.IM 使用固定的 API Endpoint，只需填写 API Key。"));
    editor.setProtocolType(AIProtocolType::dashScope);
    EXPECT_TRUE(editor.showsKeyPageLink());
    editor.setProtocolType(AIProtocolType::ollama);
    // An emptied model field does not lead to a profile without a model: saving falls back to the
    // protocol's default.
    editor.setDefaultModel(QString());
    EXPECT_EQ(editor.save().apiKey, u"kept") << "the hidden key field keeps its text";
    EXPECT_EQ(editor.save().defaultModel, u"gemma2:2b");
}

// Editing has to keep the id, the default flag and the creation time. Of the values checked here,
// only the change time and the missing model may differ from what was passed in.
TEST_F(ViewModelTest, EditorForAnExistingProfile)
{
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::gemini);
    p.defaultModel.clear();
    p.endpoint = QStringLiteral("https://g.example/v1beta");
    p.isDefault = true;
    // Low enough that the present time is sure to be greater, which is how updatedAt is seen to
    // move while createdAt stays at 100.
    p.createdAt.seconds = 100;
    p.updatedAt.seconds = 100;
    AIProfileEditViewModel editor(p);
    EXPECT_EQ(editor.title(), preferences::localized(u"编辑 AI 服务"));
    editor.fillMissingDefaults();
    EXPECT_EQ(editor.endpoint(), u"https://g.example/v1beta");
    // Only the cleared model is filled in; the endpoint set above differs from the protocol's
    // default and is kept.
    EXPECT_EQ(editor.defaultModel(), u"gemini-3.5-flash");
    editor.setApiKey(QStringLiteral("k"));
    const AIServiceProfile saved = editor.save();
    EXPECT_EQ(saved.id, p.id);
    EXPECT_TRUE(saved.isDefault);
    EXPECT_EQ(saved.createdAt.seconds, 100);
    EXPECT_GT(saved.updatedAt.seconds, 100);
}

// ---- AI model settings tab

TEST_F(ViewModelTest, SettingsTabFieldsWriteThrough)
{
    OllamaService service(preferences);
    // The function passed last supplies the number of mistakes, fixed here at 3, which the count
    // text below shows.
    AIModelSettingsViewModel vm(preferences, service, [] { return 3; });
    preferences.setAiModel(QStringLiteral("gemma2:2b"));
    // An empty detection model means that the main one is used. The field shows gemma2:2b although
    // nothing is stored for it.
    preferences.setCorrectionDetectionModel(QString());
    EXPECT_EQ(vm.detectionModelText(), u"gemma2:2b");
    // The user types onto the fallback being shown, so one added character stores the whole of
    // gemma2:2bx and not just the x.
    vm.setDetectionModelText(vm.detectionModelText() + u'x');
    EXPECT_EQ(store.stringValue(QStringLiteral("correctionDetectionModel")), u"gemma2:2bx");
    // Clearing the field stores an empty value, not the fallback that it then displays, so
    // detection goes on following the main model.
    vm.setDetectionModelText(QString());
    EXPECT_EQ(vm.detectionModelText(), u"gemma2:2b");
    EXPECT_EQ(preferences.correctionDetectionModel(), QString());

    vm.setDetectionTimeout(12.5);
    EXPECT_EQ(vm.detectionTimeoutText(), preferences::localizedFormat(u"%@ 秒", {QStringLiteral("12.5")}));
    EXPECT_EQ(vm.mistakeCountText(), preferences::localizedFormat(u"%lld 个", {3}));
    EXPECT_EQ(vm.bindingCountText(), preferences::localized(u"使用默认配置"));
    // These entries name a scenario and nothing else, yet they count: the text goes by the number
    // of bindings, not by what they hold.
    preferences.setAiScenarioBindings(
        {{AIScenario::aiChat}, {AIScenario::todoParsing}, {AIScenario::diaryAnalysis}});
    EXPECT_EQ(vm.bindingCountText(), preferences::localizedFormat(u"%lld 个自定义配置", {3}));

    // Emptied first, so that a reset that did nothing would be noticed. The reset writes the full
    // default text to the store and does not merely remove the entry.
    preferences.setAiSystemPrompt(QString());
    vm.resetSystemPrompt();
    EXPECT_EQ(store.stringValue(QStringLiteral("aiSystemPrompt")),
              preferences::UserPreferences::defaultAISystemPrompt());
    vm.setMeetingSummaryAI(true);
    EXPECT_EQ(vm.meetingFooter(),
              preferences::localized(u"启用后，会议记录会自动使用 AI 生成摘要和待办事项。需要先配置 AI 服务。"));
}

// A success message is one localised pattern filled with the input, the result and the seconds.
// With two decimals 1.234 becomes 1.23, and a leftover %@ would mean that a placeholder got no
// value.
TEST_F(ViewModelTest, AlertTextsFillTheirPlaceholdersInTurn)
{
    const auto ok =
        AIModelSettingsViewModel::successAlert(QStringLiteral("原文"), QStringLiteral("结果"), 1.234);
    EXPECT_TRUE(ok.success);
    EXPECT_TRUE(ok.message.contains(u"原文"));
    EXPECT_TRUE(ok.message.contains(u"结果"));
    EXPECT_TRUE(ok.message.contains(u"1.23"));
    EXPECT_FALSE(ok.message.contains(u"%@"));
    EXPECT_FALSE(ok.message.contains(u"1.234"));
    const auto failed = AIModelSettingsViewModel::failureAlert(QStringLiteral("测试失败: x"));
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.message.contains(u"测试失败: x"));
    EXPECT_EQ(failed.title, preferences::localized(u"ai.connection.failed.title"));
    // Without this, the line above would also pass if both sides were nothing but the untranslated
    // key.
    EXPECT_NE(failed.title, u"ai.connection.failed.title") << "the tables have the key";
}

// The binding decides which profile is tested, but its overrides are left out. The request carries
// own-model and not the override, and the log shows 5.0 s and not 99.
TEST_F(ViewModelTest, OptimizationTestUsesTheBoundProfileButItsOwnModel)
{
    // The profile's 5 s time-out as it stands: scaled down, a loaded machine's
    // answer from the local server would outlast it.
    platform::TimeScale::setFactor(1.0);
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route(HttpMatch::any(), HttpReply::json(200, R"({"response":"我今天想去超市。"})"));
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::ollama);
    p.endpoint = server.baseUrl().toString();
    p.defaultModel = QStringLiteral("own-model");
    // add() stores "other" first, and this call then replaces the list with both profiles. Since
    // "other" is the default, p can be reached only through the binding.
    preferences.setAiServiceProfiles({add(QStringLiteral("other"), AIProtocolType::openAI, true), p});
    preferences.saveScenarioBinding(
        {AIScenario::voiceInputOptimization, p.id, QStringLiteral("override"), 99.0});

    OllamaService service(preferences);
    std::optional<AIModelSettingsViewModel::TestAlert> shown;
    {
        // Destroyed at the end of this block, right after the request has started. service and
        // shown are declared outside, because the reply still needs both of them.
        AIModelSettingsViewModel vm(preferences, service);
        vm.setAlertPresenter([&](const AIModelSettingsViewModel::TestAlert& a) { shown = a; });
        vm.runOptimizationTest();
    }
    // The tab (and its view model) may be gone; the alert still comes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 5000));
    EXPECT_TRUE(shown->success);
    EXPECT_TRUE(shown->message.contains(u"我今天想去超市。"));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body)
                  .object()
                  .value(QStringLiteral("model"))
                  .toString(),
              u"own-model");
    EXPECT_TRUE(logs.contains(QStringLiteral("🤖 [AIModelSettingsTab] 测试 AI 文本优化")));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("🤖 [OllamaService] 发送请求到 AI（超时: 5.0秒，类型: Ollama）...")));

    // No clearRoutes() comes first, so this newer route has to win over the earlier one for the
    // same match.
    server.route(HttpMatch::any(), HttpReply::text(502, "down"));
    // Emptied, or the wait below would end at once on the alert from the first run.
    shown.reset();
    AIModelSettingsViewModel vm(preferences, service);
    vm.setAlertPresenter([&](const AIModelSettingsViewModel::TestAlert& a) { shown = a; });
    vm.runOptimizationTest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 5000));
    EXPECT_FALSE(shown->success);
    // The plain-text body is quoted after the fixed wording for a server error, so the reply need
    // not be JSON for the provider's own words to reach the user.
    EXPECT_TRUE(shown->message.contains(u"测试失败: 请求失败 (状态码: 502): 服务器错误。服务商说明: down"))
        << shown->message.toStdString();
}

// Right after launch the keyring has not answered yet: the test waits for
// the key instead of going out without it (and failing with 401).
TEST_F(ViewModelTest, AnOptimizationTestRightAfterLaunchWaitsForTheKey)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // Refuses a request without the keyring's key, so one sent too early would show up twice: in
    // the request count and as a failed alert.
    server.route(HttpMatch::any(), [](const test::HttpRequest& r) {
        if (r.header("Authorization") != "Bearer sk-from-keyring")
            return HttpReply::json(401, R"({"error":"no key"})");
        return HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"好。"}}]})");
    });
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::openAI);
    p.endpoint = server.baseUrl().toString() + QStringLiteral("/v1");
    p.isDefault = true;
    preferences.setAiServiceProfiles({p});
    preferences.saveScenarioBinding({AIScenario::voiceInputOptimization, p.id, std::nullopt, std::nullopt});
    ASSERT_TRUE(store.flush());

    test::FakeKeyStore keys;
    // The entry exists, but the fake holds back its answers until deliver() is called. That lets
    // the test stretch the moment after launch for as long as it needs.
    keys.items.insert(p.id, QStringLiteral("sk-from-keyring"));
    // Opens the same store a second time, as a new launch would, and this time with a key store.
    // The profile and its binding come from the store, the key does not.
    preferences::UserPreferences launched(store, dir.filePath(QStringLiteral("share")),
                                          static_cast<ApiKeyStore*>(&keys));
    ASSERT_TRUE(launched.apiKeysPending());
    OllamaService service(launched);
    std::optional<AIModelSettingsViewModel::TestAlert> shown;
    AIModelSettingsViewModel vm(launched, service);
    vm.setAlertPresenter([&](const AIModelSettingsViewModel::TestAlert& a) { shown = a; });
    vm.runOptimizationTest();
    // That nothing happens can only be checked by giving it time to happen: for 100 ms the event
    // loop runs and an early request could arrive.
    QTest::qWait(100);
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing goes out before the key";
    EXPECT_FALSE(shown.has_value());

    // The waiting test goes on by itself once the key is there; runOptimizationTest() is not
    // called again.
    keys.deliver();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.has_value(); }, 5000));
    EXPECT_TRUE(shown->success) << shown->message.toStdString();
    // Exactly one request: the waiting neither repeated it nor let an attempt without the key go
    // first.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().path(), u"/v1/chat/completions");
}

// Fakes of the eight kinds of provider, each answering only the request its
// API takes (path, key header, body form) and in its own reply shape; a
// wrong key is refused with 401.
struct FakeProvider
{
    AIProtocolType type;
    // The address a user would enter for that kind. The one given for vashIM must not be used, as
    // that kind has a fixed endpoint.
    QString endpoint;
};

HttpReply jsonReply(const QJsonObject& o)
{
    return HttpReply::json(200, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The text sits in choices[0].message.content, the form shared by the kinds here that answer chat
// requests in the OpenAI manner.
HttpReply openAIShape(const QString& text)
{
    return jsonReply(QJsonObject{
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{
             {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                     {QStringLiteral("content"), text}}}}}}});
}

// Used for claude, whose API takes the system text outside the message list. An entry that is not
// an object cannot match, because toObject() then gives an empty one.
bool hasSystemMessage(const QJsonArray& list)
{
    for (const QJsonValue& m : list) {
        if (m.toObject().value(QStringLiteral("role")).toString() == u"system")
            return true;
    }
    return false;
}

// Returns a handler that plays one kind of provider strictly. Checks run from path to key to body
// and answer 404, 401 or 400, so a 401 usually shows that the address was right. The custom kind
// looks at the key first, and ollama at none. Captures are by value, because the handler runs
// after this function has returned.
test::HttpHandler providerHandler(AIProtocolType type, const QByteArray& key, const QString& text)
{
    return [type, key, text](const test::HttpRequest& r) {
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        const QString path = r.path();
        const bool bearer = r.header("Authorization") == "Bearer " + key;
        // Tells the two body forms apart: a list of messages for chat, or a single prompt string
        // for generating. A body with neither is turned down by the cases below.
        const bool chat = body.value(QStringLiteral("messages")).isArray();
        const bool generate = body.value(QStringLiteral("prompt")).isString();
        const auto refuse = [](int status) { return HttpReply::json(status, R"({"error":"refused"})"); };
        switch (type) {
        case AIProtocolType::openAI:
        case AIProtocolType::dashScope:
        case AIProtocolType::vashIM: {
            const QString expected = type == AIProtocolType::openAI
                                         ? QStringLiteral("/openai/v1/chat/completions")
                                     : type == AIProtocolType::dashScope
                                         ? QStringLiteral("/dashscope/compatible-mode/v1/chat/completions")
                                         : QStringLiteral("/vash/api/v2/text-generation");
            // The Vash.IM service answers under its fixed endpoint.
            const bool pathOK = type == AIProtocolType::vashIM ? path.startsWith(expected) : path == expected;
            if (!pathOK)
                return refuse(404);
            if (!bearer)
                return refuse(401);
            // vashIM may send either form; openAI and dashScope must send messages.
            if (!chat && !(type == AIProtocolType::vashIM && generate))
                return refuse(400);
            return openAIShape(text);
        }
        case AIProtocolType::ollama:
        case AIProtocolType::custom: {
            // An Ollama-style server: its generate path and its OpenAI-compatible one.
            const QString root = type == AIProtocolType::custom ? QStringLiteral("/custom") : QString();
            // Checked before the path, so for this kind a wrong key gives 401 even at an address
            // the server does not have.
            if (type == AIProtocolType::custom && !bearer)
                return refuse(401);
            // A path takes just its own body form: a prompt here, messages at the chat path below.
            // The right path with the other form falls through to the 404.
            if (path == root + QStringLiteral("/api/generate") && generate)
                return jsonReply(
                    QJsonObject{{QStringLiteral("response"), text}, {QStringLiteral("done"), true}});
            if (path == root + QStringLiteral("/v1/chat/completions") && chat)
                return openAIShape(text);
            return refuse(404);
        }
        case AIProtocolType::azureOpenAI:
            // This kind's endpoint is entered complete, so nothing may be appended to its path,
            // and the query with the version has to survive.
            if (path != u"/openai/deployments/gpt/chat/completions" || !r.query().startsWith(u"api-version="))
                return refuse(404);
            // The key belongs in api-key alone. A bearer header sent beside it is refused too,
            // which catches one left over from the openAI form.
            if (r.header("api-key") != key || r.hasHeader("Authorization"))
                return refuse(401);
            return chat ? openAIShape(text) : refuse(400);
        case AIProtocolType::claude:
            if (path != u"/v1/messages")
                return refuse(404);
            // A missing version header is answered with 401 as well, so here that status can mean
            // more than a wrong key.
            if (r.header("x-api-key") != key || r.header("anthropic-version").isEmpty())
                return refuse(401);
            // The body needs a messages array with no system entry in it, and a numeric
            // max_tokens, which this API requires.
            if (!chat || hasSystemMessage(body.value(QStringLiteral("messages")).toArray()) ||
                !body.value(QStringLiteral("max_tokens")).isDouble())
                return refuse(400);
            return jsonReply(
                QJsonObject{{QStringLiteral("content"),
                             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                    {QStringLiteral("text"), text}}}}});
        case AIProtocolType::gemini:
            // The model name stands between these two parts of the path and is not checked.
            if (!path.startsWith(u"/v1beta/models/") || !path.endsWith(u":generateContent"))
                return refuse(404);
            if (r.header("x-goog-api-key") != key)
                return refuse(401);
            // A body that carries messages beside contents is refused, so leftovers of the chat
            // form do not go unnoticed.
            if (!body.value(QStringLiteral("contents")).isArray() ||
                body.contains(QStringLiteral("messages")))
                return refuse(400);
            return jsonReply(QJsonObject{
                {QStringLiteral("candidates"),
                 QJsonArray{QJsonObject{
                     {QStringLiteral("content"),
                      QJsonObject{{QStringLiteral("role"), QStringLiteral("model")},
                                  {QStringLiteral("parts"),
                                   QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}}}}}}});
        }
        return refuse(500);
    };
}

// What the settings screens promise: a profile whose connection test passes
// also passes the optimisation test (which voice input's requests take), and
// one refused by its provider fails both.
TEST_F(ConnectionTest, TheOptimisationTestAndTheConnectionTestAgreeForEveryKind)
{
    // Back to real time, because the replies matter here and no case depends on a time-out: eight
    // kinds with two keys make 16 rounds, and a scaled limit could run out on a busy machine.
    platform::TimeScale::setFactor(1.0);
    const QString base = server.baseUrl().toString();
    // Points the fixed endpoint at the local server. This is not part of the fixture, so it is
    // undone at the end of the test.
    setVashIMBaseURL(base + QStringLiteral("/vash"));
    const FakeProvider providers[] = {
        {AIProtocolType::openAI, base + QStringLiteral("/openai/v1")},
        {AIProtocolType::azureOpenAI,
         base + QStringLiteral("/openai/deployments/gpt/chat/completions?api-version=2024-06-01")},
        {AIProtocolType::dashScope, base + QStringLiteral("/dashscope/compatible-mode/v1")},
        {AIProtocolType::ollama, base},
        {AIProtocolType::claude, base + QStringLiteral("/v1")},
        {AIProtocolType::vashIM, QStringLiteral("http://stored-but-unused.example")},
        {AIProtocolType::gemini, base + QStringLiteral("/v1beta")},
        {AIProtocolType::custom, base + QStringLiteral("/custom")},
    };
    // Stops the build when a protocol is added without a fake provider for it.
    static_assert(std::size(providers) == allProtocolTypes.size());
    OllamaService service(preferences);
    for (const FakeProvider& provider : providers) {
        for (const bool rightKey : {true, false}) {
            SCOPED_TRACE(rawValue(provider.type).toString().toStdString() +
                         (rightKey ? " right key" : " wrong key"));
            server.clearRoutes();
            server.route(HttpMatch::any(),
                         providerHandler(provider.type, "sk-right", QStringLiteral("我今天想去超市。")));
            AIServiceProfile p = AIServiceProfile::withProtocol(provider.type);
            p.endpoint = provider.endpoint;
            p.apiKey = rightKey ? QStringLiteral("sk-right") : QStringLiteral("sk-wrong");
            p.isDefault = true;
            // Replaces the list, so a round has a single profile, and the binding below has to
            // name that profile's id.
            preferences.setAiServiceProfiles({p});
            preferences.saveScenarioBinding(
                {AIScenario::voiceInputOptimization, p.id, std::nullopt, std::nullopt});

            // Both tests meet the same handler and the same profile. The connection test is given
            // the profile directly, while the optimisation test finds it through the binding.
            const QString connection = test(p);
            std::optional<AIModelSettingsViewModel::TestAlert> alert;
            AIModelSettingsViewModel vm(preferences, service);
            vm.setAlertPresenter([&](const AIModelSettingsViewModel::TestAlert& a) { alert = a; });
            vm.runOptimizationTest();
            ASSERT_TRUE(QTest::qWaitFor([&] { return alert.has_value(); }, 15000));

            // Ollama checks no key.
            const bool accepted = rightKey || provider.type == AIProtocolType::ollama;
            // Comparing two truth values covers both directions: success where the key is
            // accepted, and no success where it is refused.
            EXPECT_EQ(connection == u"✅ 连接成功", accepted) << connection.toStdString();
            EXPECT_EQ(alert->success, accepted) << alert->message.toStdString();
            // Passing means that the provider's text came back through this kind's reply form.
            // Failing has to come from the 401, so that a wrong path or body cannot pass for a
            // refused key.
            if (accepted) {
                EXPECT_TRUE(alert->message.contains(u"我今天想去超市。")) << alert->message.toStdString();
            } else {
                EXPECT_TRUE(connection.startsWith(u"❌ 认证失败（401）")) << connection.toStdString();
                EXPECT_TRUE(alert->message.contains(u"请求失败 (状态码: 401)"))
                    << alert->message.toStdString();
            }
        }
    }
    setVashIMBaseURL(QString());
}


// These tests have no session bus, so no Secret Service: a key typed into a
// profile is never reported as saved. The profile keeps it for this session
// and the screen says why; the next start says the key could not be read.
TEST(KeyringAbsent, AKeyIsKeptForTheSessionOnlyAndTheScreenSaysSo)
{
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    store.setBool(QStringLiteral("hasMigratedAIConfig"), true);
    // The real secret store and key store, not the fake ones: the failure to connect has to come
    // from the platform itself.
    platform::SecretStore secrets;
    SecretServiceKeyStore keys{secrets};
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::openAI);
    p.name = QStringLiteral("OpenAI");
    {
        // In a block of its own, so that these preferences are gone, with the key they hold in
        // memory, before the second set opens the same store.
        preferences::UserPreferences prefs(store, dir.filePath(QStringLiteral("share")),
                                           static_cast<ApiKeyStore*>(&keys));
        prefs.setAiServiceProfiles({p});
        ProfileConnectionTester tester;
        AIServiceManagementViewModel vm(prefs, tester);
        // The profile has no key yet, so nothing has failed to be saved.
        EXPECT_TRUE(vm.keyStoreNotices().isEmpty());

        p.apiKey = QStringLiteral("sk-typed-123456");
        prefs.saveProfile(p);
        // saveProfile() does not report the failure itself. The problem appears later, once the
        // attempt to reach the secret store has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return prefs.apiKeyStoreProblem(p.id).has_value(); }, 15000));
        const auto problem = *prefs.apiKeyStoreProblem(p.id);
        EXPECT_TRUE(problem.notSaved);
        EXPECT_TRUE(problem.detail.startsWith(QStringLiteral("The secret store failed: Could not connect")))
            << problem.detail.toStdString();
        EXPECT_EQ(prefs.aiServiceProfiles().first().apiKey, u"sk-typed-123456") << "kept for this session";
        ASSERT_EQ(vm.keyStoreNotices().size(), 1);
        EXPECT_EQ(vm.keyStoreNotices().first(),
                  QStringLiteral("系统密钥环不可用，「OpenAI」的 API Key 未能保存，仅在本次运行中保留（") + problem.detail + u'）');
        // Written out first, so that the file read next has the latest state; otherwise the search
        // for the key would prove nothing.
        ASSERT_TRUE(store.flush());
        QFile file(store.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("sk-typed")) << "never in the defaults";
    }

    // The next start.
    preferences::UserPreferences prefs(store, dir.filePath(QStringLiteral("share")), static_cast<ApiKeyStore*>(&keys));
    // Pending means that an answer is still awaited, not that a key is missing. A failed read ends
    // it too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prefs.apiKeysPending(); }, 15000));
    ASSERT_TRUE(prefs.apiKeyStoreProblem(p.id).has_value());
    // notSaved tells the two problems apart: true after a failed write, false after a failed read.
    // The notice's wording differs accordingly.
    EXPECT_FALSE(prefs.apiKeyStoreProblem(p.id)->notSaved);
    // The first run held the key in memory and nowhere else, so it is lost with that run.
    EXPECT_TRUE(prefs.aiServiceProfiles().first().apiKey.isEmpty());
    ProfileConnectionTester tester;
    AIServiceManagementViewModel vm(prefs, tester);
    ASSERT_EQ(vm.keyStoreNotices().size(), 1);
    EXPECT_TRUE(vm.keyStoreNotices().first().startsWith(QStringLiteral("系统密钥环不可用，无法读取「OpenAI」的 API Key")));
}

// Once the keyring takes the key, the notice goes.
TEST(KeyringAbsent, ANoticeGoesWhenTheKeyIsSaved)
{
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    store.setBool(QStringLiteral("hasMigratedAIConfig"), true);
    test::FakeKeyStore keys;
    preferences::UserPreferences prefs(store, dir.filePath(QStringLiteral("share")), static_cast<ApiKeyStore*>(&keys));
    AIServiceProfile p = AIServiceProfile::withProtocol(AIProtocolType::openAI);
    prefs.setAiServiceProfiles({p});
    // Settles what the setup asked of the key store, so that the later deliver() calls answer the
    // saves under test.
    keys.deliver();
    // Writes are answered with this error until failWrites is reset.
    keys.failWrites = Error{platform::SecretStore::AccessDenied, QStringLiteral("The secret store denied access.")};
    p.apiKey = QStringLiteral("sk-1");
    prefs.saveProfile(p);
    // The fake answers on deliver(), so a save needs one before its outcome can be checked.
    keys.deliver();
    ASSERT_TRUE(prefs.apiKeyStoreProblem(p.id).has_value());
    keys.failWrites.reset();
    // A new key, so that there is something to write. Its success also has to clear the problem
    // left by the first attempt.
    p.apiKey = QStringLiteral("sk-2");
    prefs.saveProfile(p);
    keys.deliver();
    EXPECT_FALSE(prefs.apiKeyStoreProblem(p.id).has_value());
    EXPECT_EQ(keys.items.value(p.id), u"sk-2");
}

// A key the keyring could not give back leaves the profile's key empty: its
// requests say so instead of going out to come back as a 401, except those of
// the kinds that often run without a key. A key typed in again is sent, even
// while the keyring cannot keep it.
TEST(KeyringAbsent, ARequestWhoseKeyCouldNotBeReadSaysTheKeyringIsUnavailable)
{
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    store.setBool(QStringLiteral("hasMigratedAIConfig"), true);
    test::FakeKeyStore keys;
    struct Case
    {
        AIProtocolType type;
        bool refused;
    };
    const QList<Case> cases{{AIProtocolType::openAI, true},  {AIProtocolType::claude, true},
                            {AIProtocolType::gemini, true},  {AIProtocolType::dashScope, true},
                            {AIProtocolType::ollama, false}, {AIProtocolType::custom, false}};
    QList<AIServiceProfile> saved;
    for (const Case& c : cases) {
        AIServiceProfile p = AIServiceProfile::withProtocol(c.type);
        p.name = displayName(c.type);
        // A custom profile needs an address of its own, or prepare() might fail over that and not
        // over the key. Nothing has to listen there, since the request is prepared but not sent.
        if (c.type == AIProtocolType::custom)
            p.endpoint = QStringLiteral("http://127.0.0.1:8080/v1/chat/completions");
        p.apiKey = QStringLiteral("sk-stored");
        saved << p;
    }
    {
        // The first run, with a working keyring: it stores the keys and ends.
        preferences::UserPreferences prefs(store, dir.filePath(QStringLiteral("share")), static_cast<ApiKeyStore*>(&keys));
        prefs.setAiServiceProfiles(saved);
        keys.deliver();
        // Makes sure that the keys were written, so that the empty ones seen later come from
        // failed reads.
        ASSERT_EQ(keys.items.size(), cases.size());
    }

    // Reads fail so that the second run gets no keys; writes fail as well, for the key typed in
    // again further down.
    keys.failReads = Error{platform::SecretStore::Unavailable, QStringLiteral("The secret store failed: no keyring")};
    keys.failWrites = keys.failReads;
    preferences::UserPreferences prefs(store, dir.filePath(QStringLiteral("share")), static_cast<ApiKeyStore*>(&keys));
    keys.deliver();
    ASSERT_FALSE(prefs.apiKeysPending());
    AIRequest request;
    request.messages = {QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("hi")}}};
    const QList<AIServiceProfile> profiles = prefs.aiServiceProfiles();
    ASSERT_EQ(profiles.size(), cases.size());
    // The profiles come back in the order in which they were saved, so i names the same entry in
    // both lists.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(profiles[i].name.toStdString());
        EXPECT_TRUE(profiles[i].apiKey.isEmpty());
        const auto prepared = AIServiceAdapter().prepare(profiles[i], request);
        if (cases[i].refused) {
            // The result holds either a request or an error. Reading the error is allowed only
            // once this has shown that there is no request.
            ASSERT_FALSE(prepared);
            EXPECT_EQ(prepared.error().code, KeyStoreUnavailable);
            EXPECT_EQ(prepared.error().message,
                      QStringLiteral("系统密钥环不可用，无法读取「") + profiles[i].name + QStringLiteral("」的 API Key，请求未发送"));
        } else {
            EXPECT_TRUE(prepared);
        }
    }

    // Typed in again: held for this session and sent, though not saved.
    AIServiceProfile typed = profiles.first();
    typed.apiKey = QStringLiteral("sk-typed");
    // The write fails, yet the next request must carry the key: whether a key can be used does not
    // depend on whether it could be saved.
    prefs.saveProfile(typed);
    keys.deliver();
    ASSERT_TRUE(prefs.apiKeyStoreProblem(typed.id).has_value());
    EXPECT_TRUE(prefs.apiKeyStoreProblem(typed.id)->notSaved);
    // Takes the profile from the preferences and not from typed, to show that they are what holds
    // the key.
    const auto sent = AIServiceAdapter().prepare(prefs.aiServiceProfiles().first(), request);
    ASSERT_TRUE(sent) << sent.error().message.toStdString();
    EXPECT_TRUE(sent.value().headers.contains(std::pair(QByteArray("Authorization"), QByteArray("Bearer sk-typed"))));

    // The keyring back: the key is kept and an empty key is a chosen one.
    keys.failWrites.reset();
    typed.apiKey = QStringLiteral("sk-kept");
    prefs.saveProfile(typed);
    keys.deliver();
    // The successful save clears this flag, and that is what lets an empty key through below. The
    // first profile is openAI, which was refused earlier with a key just as empty: the flag holds
    // a request back, not the missing key alone.
    EXPECT_FALSE(prefs.aiServiceProfiles().first().keyStoreUnavailable);
    typed.apiKey.clear();
    prefs.saveProfile(typed);
    keys.deliver();
    const auto bare = AIServiceAdapter().prepare(prefs.aiServiceProfiles().first(), request);
    EXPECT_TRUE(bare) << "sent without a key, for the provider to answer";
}

} // namespace

// A locked keyring is left locked at launch: the keys are only looked for,
// the screen says they wait, and no request goes out without its key. The
// first request the user asks for reads them through the unlock prompt, one
// after another, and callers meanwhile share that one unlock.
TEST(KeyringLocked, KeysWaitForTheUsersRequestAndAreReadThroughTheUnlock)
{
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    store.setBool(QStringLiteral("hasMigratedAIConfig"), true);
    test::FakeKeyStore keys;
    QList<AIServiceProfile> saved;
    // One kind that needs a key and one that often runs without, to show that a locked key holds
    // back both.
    for (const AIProtocolType type : {AIProtocolType::openAI, AIProtocolType::ollama}) {
        AIServiceProfile p = AIServiceProfile::withProtocol(type);
        p.name = displayName(type);
        // The key is made from the name, so the profiles' keys can be told apart later; the first
        // is sk-OpenAI.
        p.apiKey = QStringLiteral("sk-") + p.name;
        saved << p;
    }
    // Saved without a key, so the keyring has no entry for it and an unlock would have nothing to
    // give.
    AIServiceProfile keyless = AIServiceProfile::withProtocol(AIProtocolType::claude);
    keyless.name = QStringLiteral("Keyless");
    saved << keyless;
    {
        preferences::UserPreferences prefs(store, dir.filePath(QStringLiteral("share")), static_cast<ApiKeyStore*>(&keys));
        prefs.setAiServiceProfiles(saved);
        keys.deliver();
    }

    // Locked between the two runs, after the keys were stored. The call list is emptied, so that
    // it shows what the second run asks for.
    keys.locked = true;
    keys.calls.clear();
    preferences::UserPreferences prefs(store, dir.filePath(QStringLiteral("share")), static_cast<ApiKeyStore*>(&keys));
    keys.deliver();
    ASSERT_FALSE(prefs.apiKeysPending());
    // The fake records a call as a verb and an id. A peek looks for an entry without unlocking,
    // while a read may bring up the prompt.
    for (const QString& call : std::as_const(keys.calls))
        EXPECT_TRUE(call.startsWith(u"peek ")) << "nothing unlocks at launch: " << call.toStdString();
    ProfileConnectionTester tester;
    AIServiceManagementViewModel vm(prefs, tester);
    QStringList waiting;
    // Covers the first two profiles only: Keyless has no entry in the keyring and so gets no
    // notice.
    for (qsizetype i = 0; i < 2; ++i)
        waiting << QStringLiteral("系统密钥环已锁定，「") + saved[i].name +
                       QStringLiteral("」的 API Key 尚未读取，将在你发送消息或测试连接时通过系统的解锁窗口读取");
    EXPECT_EQ(vm.keyStoreNotices(), waiting);
    AIRequest request;
    request.messages = {QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("hi")}}};
    // Fetches the profiles anew whenever it is called, so one helper shows how the outcome changes
    // as keys arrive. i is the profile's position in saved.
    auto prepared = [&](qsizetype i) { return AIServiceAdapter().prepare(prefs.aiServiceProfiles().at(i), request); };
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(saved[i].name.toStdString());
        const auto refused = prepared(i);
        ASSERT_FALSE(refused) << "a key in the locked keyring is never left out, Ollama's included";
        EXPECT_EQ(refused.error().code, KeyStoreUnavailable);
        EXPECT_EQ(refused.error().message,
                  QStringLiteral("系统密钥环已锁定，「") + saved[i].name + QStringLiteral("」的 API Key 尚未解锁，请求未发送"));
    }
    EXPECT_TRUE(prepared(2)) << "a profile with no stored key is not held back";

    // The prompt dismissed: both waiting requests go on, refused; the second
    // key is not asked for, which would only prompt again.
    keys.unlockFails = Error{platform::SecretStore::AccessDenied, QStringLiteral("The secret store denied access.")};
    keys.calls.clear();
    int ran = 0;
    // Registered twice before anything is delivered, as two requests made at once would be. A
    // single attempt to unlock has to serve both.
    prefs.whenApiKeysUnlocked(&vm, [&] { ++ran; });
    prefs.whenApiKeysUnlocked(&vm, [&] { ++ran; });
    keys.deliver();
    // The callbacks run even though the unlock failed. Being called therefore does not mean that
    // the keys are there, and a caller still has to look at what prepare() gives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran == 2; }, 5000));
    // The whole list is compared: a single read, for the first key, though two callers were
    // waiting and two keys were held back. The id has no braces, as in the fake's record.
    EXPECT_EQ(keys.calls, QStringList{QStringLiteral("read ") + saved[0].id.toString(QUuid::WithoutBraces)});
    EXPECT_FALSE(prepared(0));
    EXPECT_EQ(vm.keyStoreNotices().size(), 2);

    // A prompt the desktop could not show reads as no entry: the key is
    // still behind the lock, and the request is still refused.
    keys.unlockFails.reset();
    // This case is harder to tell than a refusal, because no error comes with it. Taking the
    // missing entry at its word would lift the lock from a key that is still stored.
    keys.unlockReadsNothing = true;
    ran = 0;
    prefs.whenApiKeysUnlocked(&vm, [&] { ++ran; });
    keys.deliver();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, 5000));
    ASSERT_FALSE(prepared(1)) << "never sent as if it had no key";
    // The same notices as at launch: the failed attempts changed nothing for the user, and the
    // next request may try again.
    EXPECT_EQ(vm.keyStoreNotices(), waiting);

    // The next request unlocks: every held-back key arrives before it runs.
    keys.unlockReadsNothing = false;
    bool sent = false;
    // The keys are checked inside the callback, because that is when a request would be prepared.
    // They have to be in place by then and not just some time after.
    prefs.whenApiKeysUnlocked(&vm, [&] {
        // Set before the checks: a failing ASSERT leaves only this function, and the wait outside
        // still has to end.
        sent = true;
        const auto withKey = prepared(0);
        ASSERT_TRUE(withKey) << withKey.error().message.toStdString();
        EXPECT_TRUE(withKey.value().headers.contains(std::pair(QByteArray("Authorization"), QByteArray("Bearer sk-OpenAI"))));
        // The second key came with the same unlock, although this request needed just the first. A
        // later request for that profile will not prompt again.
        EXPECT_EQ(prefs.aiServiceProfiles().at(1).apiKey, QStringLiteral("sk-") + saved[1].name);
    });
    keys.deliver();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent; }, 5000));
    EXPECT_TRUE(vm.keyStoreNotices().isEmpty());
    EXPECT_FALSE(prefs.aiServiceProfiles().at(0).keyLocked);
}
