// The JSON fixtures are written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "todo/AITodoViewModel.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "RecordFiles.h"
#include "SpeechFixtures.h"
#include "ai/AIScenario.h"
#include "ai/AIScenarioBinding.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"
#include "speech/ModelDownloader.h"
#include "speech/SpeechRecognizer.h"
#include "todo/AITodoAIService.h"
#include "todo/AITodoStore.h"
#include "voice/VoiceInputService.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace tarno;
using namespace tarno::todo;
using Type = AITodoOperation::OperationType;
using test::FakeHttpServer;
using test::HttpReply;

namespace {

QByteArray openAIReply(const QString& content)
{
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{
                                                     {"message", QJsonObject{{"content", content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// A microphone that delivers a tone at 48 kHz while it records.
struct ScriptedMicrophone
{
    int captures = 0;
    int stops = 0;
    voice::AudioCapture::BlockHandler blocks;
};

class ScriptedCapture final : public voice::AudioCapture
{
public:
    explicit ScriptedCapture(ScriptedMicrophone& mic) : m_mic(mic) { ++m_mic.captures; }
    void start(BlockHandler blocks, StartedHandler started, FailedHandler) override
    {
        m_mic.blocks = std::move(blocks);
        started(voice::AudioInputFormat{48000, 1, QStringLiteral("float32le 1ch 48000Hz")});
    }
    void stop() override
    {
        ++m_mic.stops;
        m_mic.blocks = {};
    }

private:
    ScriptedMicrophone& m_mic;
};

class AITodoViewModelTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<AITodoStore> store;
    AITodoAIService service;
    ScriptedMicrophone mic;
    std::unique_ptr<voice::VoiceInputService> voice;
    FakeHttpServer server;
    test::LogCapture logs;
    QDateTime clockNow = QDateTime(QDate(2025, 3, 20), QTime(12, 0), QTimeZone::utc());

    void SetUp() override
    {
        platform::TimeScale::setFactor(0.05);
        ASSERT_TRUE(server.listen());
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        defaults->setString(QStringLiteral("vashIMBaseURL"), server.baseUrl().toString() + QStringLiteral("/vash"));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults, dir.path());
        bindTo(ai::AIProtocolType::openAI, server.baseUrl().toString() + QStringLiteral("/v1/chat/completions"));
        store = std::make_unique<AITodoStore>(*defaults, [this] { return clockNow; });
        voice = std::make_unique<voice::VoiceInputService>(
            [this] { return std::make_unique<ScriptedCapture>(mic); },
            [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); });
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    void bindTo(ai::AIProtocolType type, const QString& endpoint)
    {
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(type);
        profile.endpoint = endpoint;
        profile.defaultModel = QStringLiteral("todo-model");
        profile.timeout = 10;
        profile.isDefault = true;
        preferences->setAiServiceProfiles({profile});
        ai::AIScenarioBinding binding;
        binding.scenario = ai::AIScenario::todoParsing;
        binding.profileId = profile.id;
        preferences->setAiScenarioBindings({binding});
    }

    AITodoViewModel::Services services(speech::SpeechRecognizer* recognizer = nullptr)
    {
        return {store.get(), &service, preferences.get(), voice.get(), recognizer};
    }

    AITodoItem add(const QString& title, AITodoPriority priority = AITodoPriority::importantUrgent,
                   AITodoStatus status = AITodoStatus::pending)
    {
        AITodoItem i;
        i.id = QUuid::createUuid();
        i.title = title;
        i.priority = priority;
        i.status = status;
        i.createdAt = clockNow;
        i.updatedAt = clockNow;
        if (status == AITodoStatus::completed)
            i.completedAt = clockNow;
        store->addTodo(i);
        return i;
    }

    const AITodoItem* find(const QUuid& id) const
    {
        for (const AITodoItem& i : store->activeTodos()) {
            if (i.id == id)
                return &i;
        }
        return nullptr;
    }

    static AITodoOperation op(Type type, std::optional<QString> todoId = {}, std::optional<QString> title = {},
                              std::optional<QString> priority = {}, std::optional<QString> dueDate = {})
    {
        AITodoOperation o;
        o.type = type;
        o.todoId = std::move(todoId);
        o.title = std::move(title);
        o.priority = std::move(priority);
        o.dueDate = std::move(dueDate);
        return o;
    }

    static QString idText(const AITodoItem& item) { return item.id.toString(QUuid::WithoutBraces); }
};

TEST_F(AITodoViewModelTest, StartsInQuadrantModeHidingCompleted)
{
    AITodoViewModel model(services());
    EXPECT_EQ(model.viewMode(), TodoViewMode::quadrant);
    EXPECT_FALSE(model.showCompletedTodos());
    add(QStringLiteral("open"));
    const AITodoItem done = add(QStringLiteral("done"), AITodoPriority::importantUrgent, AITodoStatus::completed);
    EXPECT_EQ(model.filteredTodos().size(), 1);
    EXPECT_EQ(model.todosForPriority(AITodoPriority::importantUrgent).size(), 1);
    const AITodoGroup board = *store->findDefaultGroup(AITodoPriority::importantUrgent);
    EXPECT_EQ(model.todosForGroup(board).size(), 1);
    model.setShowCompletedTodos(true);
    EXPECT_EQ(model.filteredTodos().size(), 2);
    EXPECT_EQ(store->activeTodos().size(), 2);
    model.toggleTodoCompletion(*find(done.id));
    EXPECT_EQ(find(done.id)->status, AITodoStatus::pending);
}

TEST_F(AITodoViewModelTest, ApplyOperationsTable)
{
    AITodoViewModel model(services());
    const AITodoItem a = add(QStringLiteral("a"));
    AITodoItem dated = add(QStringLiteral("dated"));
    dated.dueDate = QDateTime(QDate(2025, 4, 1), QTime(9, 0), QTimeZone::utc());
    store->updateTodo(dated);
    const AITodoItem done = add(QStringLiteral("done"), AITodoPriority::importantUrgent, AITodoStatus::completed);
    const AITodoItem gone = add(QStringLiteral("gone"));
    const AITodoItem old = add(QStringLiteral("old"));
    store->archiveTodo(old.id);
    const QUuid boardA = store->findDefaultGroup(AITodoPriority::importantUrgent)->id;
    AITodoItem boarded = add(QStringLiteral("boarded"));
    boarded.groupId = boardA;
    store->updateTodo(boarded);

    const QList<AITodoOperation> ops = {
        op(Type::add, {}, QStringLiteral("n1"), QStringLiteral("not_important_not_urgent")),
        op(Type::add, {}, QStringLiteral("n2"), QStringLiteral("urgent"), QStringLiteral("明天")),
        op(Type::add, {}, QStringLiteral("n3"), {}, QStringLiteral("2025-01-16T09:00:00+08:00")),
        op(Type::add, {}, QStringLiteral(""), QStringLiteral("important_urgent")),         // skipped
        op(Type::update, idText(dated).toLower(), QStringLiteral("renamed"), {}, QStringLiteral("明天")),
        op(Type::complete, idText(done)),                                                  // stays completed
        op(Type::complete, idText(a)),
        op(Type::remove, idText(gone)),
        op(Type::remove, idText(old)),                                                     // archived: skipped
        op(Type::remove, QStringLiteral("not-a-uuid")),                                    // skipped
        op(Type::setPriority, idText(boarded), {}, QStringLiteral("not_important_urgent")),
        op(Type::setPriority, idText(a), {}, QStringLiteral("bogus")),                     // skipped
        op(Type::setDueDate, idText(a), {}, {}, QStringLiteral("2025-01-16T09:00:00.5Z")),     // skipped
        op(Type::setDueDate, idText(a), {}, {}, QStringLiteral("2025-01-16T09:00:00Z")),
    };
    EXPECT_EQ(model.applyOperations(ops), 8);

    const auto& items = store->activeTodos();
    const AITodoGroup last = *store->findDefaultGroup(AITodoPriority::notImportantNotUrgent);
    const AITodoItem& n1 = items.at(items.size() - 3);
    const AITodoItem& n2 = items.at(items.size() - 2);
    const AITodoItem& n3 = items.at(items.size() - 1);
    EXPECT_EQ(n1.title, QStringLiteral("n1"));
    EXPECT_EQ(n1.priority, AITodoPriority::notImportantNotUrgent);
    EXPECT_EQ(n1.groupId, last.id);
    EXPECT_EQ(n1.status, AITodoStatus::pending);
    EXPECT_EQ(n1.createdAt, clockNow);
    EXPECT_EQ(n2.priority, AITodoPriority::notImportantNotUrgent);
    EXPECT_FALSE(n2.dueDate);
    EXPECT_EQ(n3.dueDate, QDateTime(QDate(2025, 1, 16), QTime(1, 0), QTimeZone::utc()));

    EXPECT_EQ(find(dated.id)->title, QStringLiteral("renamed"));
    EXPECT_EQ(find(dated.id)->dueDate, dated.dueDate); // a bad date keeps the old one
    EXPECT_EQ(find(done.id)->status, AITodoStatus::completed);
    EXPECT_TRUE(find(done.id)->completedAt);
    EXPECT_EQ(find(a.id)->status, AITodoStatus::completed);
    EXPECT_EQ(find(a.id)->priority, AITodoPriority::importantUrgent);
    EXPECT_EQ(find(a.id)->dueDate, QDateTime(QDate(2025, 1, 16), QTime(9, 0), QTimeZone::utc()));
    EXPECT_FALSE(find(gone.id));
    EXPECT_EQ(store->archivedTodos().size(), 1);
    EXPECT_EQ(find(boarded.id)->priority, AITodoPriority::notImportantUrgent);
    EXPECT_EQ(find(boarded.id)->groupId, boardA); // keeps its board
    EXPECT_TRUE(logs.contains(QStringLiteral("🔄 [AITodoViewModel] updateTodoPriority 被调用")));
    EXPECT_TRUE(logs.contains(QStringLiteral("   新优先级: 不重要但紧急")));
    EXPECT_TRUE(logs.contains(QStringLiteral("   ✅ 验证：store 中的优先级已更新为: 不重要但紧急")));

    // On an archived item the store still updates, and the check warns.
    model.updateTodoPriority(store->archivedTodos().at(0), AITodoPriority::importantNotUrgent);
    EXPECT_EQ(store->archivedTodos().at(0).priority, AITodoPriority::importantNotUrgent);
    EXPECT_TRUE(logs.contains(QStringLiteral("   ⚠️ 警告：更新后在 store 中未找到该 todo")));
}

TEST_F(AITodoViewModelTest, OrphansMoveIntoTheDefaultBoardInOneChangeAfterTheQuery)
{
    AITodoViewModel model(services());
    const auto p = AITodoPriority::importantNotUrgent;
    const AITodoGroup home = *store->findDefaultGroup(p);
    const AITodoGroup other = store->createGroup(QStringLiteral("其他"), p);
    const AITodoGroup foreign = *store->findDefaultGroup(AITodoPriority::importantUrgent);
    const AITodoItem none = add(QStringLiteral("none"), p);
    AITodoItem deleted = add(QStringLiteral("deleted board"), p);
    deleted.groupId = QUuid::createUuid();
    store->updateTodo(deleted);
    AITodoItem moved = add(QStringLiteral("from another quadrant"), p);
    moved.groupId = foreign.id;
    store->updateTodo(moved);
    AITodoItem placed = add(QStringLiteral("placed"), p);
    placed.groupId = other.id;
    store->updateTodo(placed);
    const AITodoItem hiddenDone = add(QStringLiteral("done orphan"), p, AITodoStatus::completed);

    QSignalSpy changes(store.get(), &AITodoStore::activeTodosChanged);
    const QList<AITodoItem> shown = model.todosForGroup(home);
    EXPECT_EQ(changes.count(), 0); // nothing written inside the query
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.at(0).id, none.id);
    EXPECT_EQ(shown.at(2).id, moved.id);
    EXPECT_TRUE(model.todosForGroup(other).size() == 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() >= 1; }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 1);
    for (const QUuid& id : {none.id, deleted.id, moved.id})
        EXPECT_EQ(find(id)->groupId, home.id);
    EXPECT_EQ(find(placed.id)->groupId, other.id);
    EXPECT_FALSE(find(hiddenDone.id)->groupId); // completed orphans stay while hidden
    EXPECT_EQ(store->todosInGroup(home).size(), 3);
}

TEST_F(AITodoViewModelTest, ResetGroupsToDefaultMovesItemsToTheDefault)
{
    AITodoViewModel model(services());
    const auto p = AITodoPriority::notImportantUrgent;
    const AITodoGroup a = *store->findDefaultGroup(p);
    const AITodoGroup b = store->createGroup(QStringLiteral("B"), p);
    const AITodoGroup c = store->createGroup(QStringLiteral("C"), p);
    AITodoItem inB = add(QStringLiteral("b"), p);
    inB.groupId = b.id;
    store->updateTodo(inB);
    AITodoItem inC = add(QStringLiteral("c"), p);
    inC.groupId = c.id;
    store->updateTodo(inC);
    model.resetGroupsToDefault(p);
    ASSERT_EQ(store->groupsForPriority(p).size(), 1);
    EXPECT_EQ(store->groupsForPriority(p).at(0).id, a.id);
    EXPECT_EQ(find(inB.id)->groupId, a.id);
    EXPECT_EQ(find(inC.id)->groupId, a.id);
}

TEST_F(AITodoViewModelTest, MessageTable)
{
    AITodoViewModel model(services());
    model.setInputText(QStringLiteral("   \n"));
    model.processWithAI();
    EXPECT_EQ(model.aiErrorMessage(), QStringLiteral("请输入内容"));
    EXPECT_TRUE(server.requests().isEmpty());

    // Two operations, one of which changes nothing: the line counts one.
    const AITodoItem done = add(QStringLiteral("done"), AITodoPriority::importantUrgent, AITodoStatus::completed);
    server.enqueue(test::HttpMatch::any(),
                   HttpReply::json(200, openAIReply(QStringLiteral(R"([{"type":"add","title":"写报告"},)") +
                                                    QStringLiteral(R"({"type":"complete","todoId":"%1"}])")
                                                        .arg(idText(done)))));
    model.setInputText(QStringLiteral(" 写报告 "));
    model.processWithAI();
    EXPECT_TRUE(model.isProcessingAI());
    EXPECT_FALSE(model.aiErrorMessage());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProcessingAI(); }, 5000));
    EXPECT_EQ(model.aiSuccessMessage(), QStringLiteral("成功处理 1 个操作"));
    EXPECT_EQ(model.inputText(), QString());
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_EQ(body.value("model").toString(), QStringLiteral("todo-model"));
    EXPECT_TRUE(body.value("messages").toArray().at(1).toObject().value("content").toString().startsWith(
        QStringLiteral("用户输入：写报告\n")));
    // Cleared 3 s (scaled) later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.aiSuccessMessage(); }, 2000));

    // Operations that change nothing: the text stays for the user to
    // rephrase, as the message asks.
    for (const char* reply : {R"([{"type":"add","title":""}])", "[]"}) {
        SCOPED_TRACE(reply);
        server.enqueue(test::HttpMatch::any(), HttpReply::json(200, openAIReply(QString::fromUtf8(reply))));
        model.setInputText(QStringLiteral("那个东西弄一下"));
        model.processWithAI();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProcessingAI(); }, 5000));
        EXPECT_EQ(model.aiErrorMessage(), QStringLiteral("AI 未能识别出有效的操作，请尝试更明确的表达"));
        EXPECT_FALSE(model.aiSuccessMessage());
        EXPECT_EQ(model.inputText(), QStringLiteral("那个东西弄一下"));
    }

    // A failure keeps the field.
    server.enqueue(test::HttpMatch::any(), HttpReply::text(500, "boom"));
    model.setInputText(QStringLiteral("keep me"));
    model.processWithAI();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProcessingAI(); }, 5000));
    EXPECT_EQ(model.aiErrorMessage(), QStringLiteral("AI 处理失败: 请求失败 (状态码: 500): 服务器错误。服务商说明: boom"));
    EXPECT_EQ(model.inputText(), QStringLiteral("keep me"));
    EXPECT_FALSE(logs.matching({QStringLiteral("❌ [AITodoViewModel] AI 处理失败: ")}).isEmpty());
}

TEST_F(AITodoViewModelTest, AReplyAfterItsViewModelIsGoneIsStillApplied)
{
    server.route(test::HttpMatch::any(), [](const test::HttpRequest&) {
        HttpReply reply = HttpReply::json(200, openAIReply(QStringLiteral(R"([{"type":"add","title":"迟到"}])")));
        reply.delay = std::chrono::milliseconds(200);
        return reply;
    });
    {
        auto model = std::make_unique<AITodoViewModel>(services());
        model->processWithAI(QStringLiteral("迟到"));
        ASSERT_TRUE(server.waitForRequests(1));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !store->activeTodos().isEmpty() && store->activeTodos().last().title == u"迟到"; }, 5000));
}

TEST_F(AITodoViewModelTest, DestroyingARecordingViewModelCancelsTheRecording)
{
    auto model = std::make_unique<AITodoViewModel>(services());
    model->startVoiceInput();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isRecording(); }, 5000));
    EXPECT_TRUE(voice->isRecording());
    model.reset();
    EXPECT_FALSE(voice->isRecording());
    EXPECT_GE(mic.stops, 1);
}

TEST_F(AITodoViewModelTest, DictationEndToEnd)
{
    using speech::test::fixturePath;
    const QString models = dir.filePath(QStringLiteral("models"));
    QDir().mkpath(models);
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("models/model.onnx")), models + QStringLiteral("/model.onnx")));
    speech::ModelDownloader downloader(*preferences, speech::ModelDownloader::Options{models});
    speech::RecognizerConfig config;
    config.resourceFolders = {fixturePath(QString())};
    config.temporaryFolder = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(config.temporaryFolder);
    speech::SpeechRecognizer recognizer(downloader, config);
    preferences->setTranscriptLanguage(voice::TranscriptLanguage::zh);

    server.route(test::HttpMatch::any(),
                 HttpReply::json(200, openAIReply(QStringLiteral(R"([{"type":"add","title":"口述"}])"))));
    AITodoViewModel model(services(&recognizer));
    model.setInputText(QStringLiteral("旧的文字"));
    model.startVoiceInput();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isRecording(); }, 5000));
    std::vector<float> block(4800);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = 0.3f * static_cast<float>(std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / 48000));
    for (int i = 0; i < 10; ++i)
        mic.blocks(block.data(), static_cast<qsizetype>(block.size()));
    QSignalSpy input(&model, &AITodoViewModel::inputTextChanged);
    model.finishVoiceInput();
    EXPECT_FALSE(model.isRecording());
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(60)));
    const QJsonObject body = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_TRUE(body.value("messages").toArray().at(1).toObject().value("content").toString().startsWith(
        QStringLiteral("用户输入：") + speech::test::expectedText(3) + u'\n'));
    ASSERT_FALSE(input.isEmpty());
    EXPECT_EQ(input.count() >= 1, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProcessingAI(); }, 5000));
    EXPECT_EQ(store->activeTodos().last().title, QStringLiteral("口述"));
}

} // namespace
