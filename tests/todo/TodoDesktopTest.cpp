// The quadrant board on a real X display, driven with xdotool as a person
// drags: cards onto another quadrant, onto a column, onto a card; the
// stored records are read back after the store's save.
#include "todo/AITodoAIService.h"
#include "todo/AITodoItem.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/ReminderSource.h"
#include "todo/RemindersImport.h"
#include "todo/RemindersSyncService.h"
#include "todo/screens/AITodoQuadrantView.h"
#include "todo/screens/AITodoView.h"
#include "todo/screens/KanbanColumnView.h"
#include "todo/screens/KanbanTodoCard.h"
#include "todo/screens/QuadrantCell.h"

#include "DesktopPointer.h"
#include "FakeHttpServer.h"
#include "MicFeed.h"
#include "chat/screens/ChatTextEditor.h"
#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"
#include "RecordFiles.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"
#include "speech/SpeechRecognizer.h"
#include "voice/VoiceInputService.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif

using namespace tarno;
using namespace tarno::todo;
using test::HttpReply;

namespace {

QByteArray openAIReply(const QString& content)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                              QJsonObject{{QStringLiteral("content"), content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

class NoReminders final : public ReminderSource
{
public:
    int authorizationStatus() override { return 3; }
    void requestFullAccess(QObject*, AccessCallback done) override { done(true, std::nullopt); }
    void fetchReminders(QObject*, FetchCallback done) override { done(Fetch{1, QList<Reminder>{}}); }
};

class TodoDesktopTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<AITodoStore> store;
    AITodoAIService service;
    std::unique_ptr<RemindersSyncService> sync;
    std::unique_ptr<RemindersImport> import;
    std::unique_ptr<AITodoView> view;

    void SetUp() override
    {
        platform::TimeScale::setFactor(0.2);
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults, dir.path());
        store = std::make_unique<AITodoStore>(*defaults);
        sync = std::make_unique<RemindersSyncService>(std::make_unique<NoReminders>());
        import = std::make_unique<RemindersImport>(*store, *sync);
    }
    void TearDown() override
    {
        view.reset();
        platform::TimeScale::setFactor(1.0);
    }

    test::FakeHttpServer server;

    void bindProvider()
    {
        ASSERT_TRUE(server.listen());
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1/chat/completions");
        profile.defaultModel = QStringLiteral("todo-model");
        profile.timeout = 10;
        profile.isDefault = true;
        preferences->setAiServiceProfiles({profile});
        ai::AIScenarioBinding binding;
        binding.scenario = ai::AIScenario::todoParsing;
        binding.profileId = profile.id;
        preferences->setAiScenarioBindings({binding});
    }

    void showView(TodoViewMode mode = TodoViewMode::quadrant, bool dictation = false)
    {
        auto* vm = new AITodoViewModel(AITodoViewModel::Services{
            store.get(), &service, preferences.get(), dictation ? &voice::VoiceInputService::shared() : nullptr,
            dictation ? &speech::SpeechRecognizer::shared() : nullptr});
        vm->setViewMode(mode);
        view = std::make_unique<AITodoView>(vm, *import, *defaults);
        view->setGeometry(20, 20, 1240, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        if (mode == TodoViewMode::quadrant) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->quadrantView() && view->quadrantView()->cells().size() == 4; }));
        }
    }

    AITodoItem add(const QString& title, AITodoPriority priority)
    {
        AITodoItem i;
        i.id = QUuid::createUuid();
        i.title = title;
        i.priority = priority;
        i.createdAt = store->now();
        i.updatedAt = i.createdAt;
        store->addTodo(i);
        return i;
    }

    QuadrantCell* cell(int index) const { return view->quadrantView()->cells()[index]; }

    KanbanTodoCard* cardOf(const QUuid& id) const
    {
        for (QuadrantCell* c : view->quadrantView()->cells()) {
            for (KanbanColumnView* column : c->columns()) {
                for (KanbanTodoCard* card : column->cards()) {
                    if (card->todo().id == id)
                        return card;
                }
            }
        }
        return nullptr;
    }

    // Presses on from, moves there in small steps and releases: one
    // external gesture, since QDrag::exec holds our thread until the drop.
    static std::unique_ptr<QProcess> drag(QPoint from, QPoint to)
    {
        QString script = QStringLiteral("xdotool mousemove %1 %2 && sleep 0.1 && xdotool mousedown 1 && sleep 0.1")
                             .arg(from.x())
                             .arg(from.y());
        const int steps = 20;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            script += QStringLiteral(" && xdotool mousemove %1 %2 && sleep 0.03").arg(at.x()).arg(at.y());
        }
        script += QStringLiteral(" && sleep 0.1 && xdotool mouseup 1");
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        return process;
    }

    static bool finished(QProcess& p)
    {
        return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000) && p.exitCode() == 0;
    }

    QJsonObject storedItem(const QUuid& id)
    {
        const QByteArray bytes = test::RecordFiles::read(*defaults, AITodoStore::storageKey()).value_or("[]");
        for (const QJsonValue& v : QJsonDocument::fromJson(bytes).array()) {
            if (QUuid::fromString(v[QStringLiteral("id")].toString()) == id)
                return v.toObject();
        }
        return {};
    }

    // After the store's save has written the change.
    bool storedSatisfies(const QUuid& id, const std::function<bool(const QJsonObject&)>& test)
    {
        return QTest::qWaitFor([&] { return test(storedItem(id)); }, 10000);
    }
};

TEST_F(TodoDesktopTest, DragsBetweenQuadrantsColumnsAndCards)
{
    const AITodoItem moved = add(QStringLiteral("拖到别的象限"), AITodoPriority::importantUrgent);
    const AITodoItem other = add(QStringLiteral("另一张"), AITodoPriority::importantNotUrgent);
    const AITodoGroup side = store->createGroup(QStringLiteral("旁边"), AITodoPriority::importantNotUrgent);
    showView();
    KanbanTodoCard* card = cardOf(moved.id);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(storedSatisfies(moved.id, [&](const QJsonObject& o) { return !o.isEmpty(); }));
    const QUuid groupBefore = QUuid::fromString(storedItem(moved.id)[QStringLiteral("groupId")].toString());

    // 1. Onto the header of the top-right quadrant: its priority, same groupId.
    QWidget* header = cell(1)->header();
    auto gesture = drag(card->mapToGlobal(card->rect().center()), header->mapToGlobal(header->rect().center()));
    ASSERT_TRUE(finished(*gesture));
    ASSERT_TRUE(storedSatisfies(moved.id, [](const QJsonObject& o) {
        return o[QStringLiteral("priority")].toString() == QStringLiteral("important_not_urgent");
    }));
    // The drop keeps the old board's id, which names no board of the new
    // quadrant: the board listing files it into that quadrant's default board.
    const QUuid newDefault = store->findDefaultGroup(AITodoPriority::importantNotUrgent)->id;
    EXPECT_NE(groupBefore, newDefault);
    EXPECT_TRUE(storedSatisfies(moved.id, [&](const QJsonObject& o) {
        return QUuid::fromString(o[QStringLiteral("groupId")].toString()) == newDefault;
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        KanbanTodoCard* c = cardOf(moved.id);
        return c && c->parentWidget() && cell(1)->columns()[0]->cards().contains(c);
    }));

    // 2. Onto the other column of the same quadrant (its empty space): groupId changes.
    KanbanColumnView* target = nullptr;
    for (KanbanColumnView* c : cell(1)->columns()) {
        if (c->group().id == side.id)
            target = c;
    }
    ASSERT_NE(target, nullptr);
    card = cardOf(moved.id);
    const QPoint free = target->mapToGlobal(QPoint(target->width() / 2, target->height() - 30));
    gesture = drag(card->mapToGlobal(card->rect().center()), free);
    ASSERT_TRUE(finished(*gesture));
    ASSERT_TRUE(storedSatisfies(moved.id, [&](const QJsonObject& o) {
        return QUuid::fromString(o[QStringLiteral("groupId")].toString()) == side.id;
    }));
    EXPECT_EQ(storedItem(moved.id)[QStringLiteral("priority")].toString(), QStringLiteral("important_not_urgent"));

    // 3. Onto another card: nothing changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardOf(moved.id) && cardOf(other.id); }));
    card = cardOf(moved.id);
    KanbanTodoCard* onto = cardOf(other.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isSavePending(); }));
    const QJsonObject before = storedItem(moved.id);
    gesture = drag(card->mapToGlobal(card->rect().center()), onto->mapToGlobal(onto->rect().center()));
    ASSERT_TRUE(finished(*gesture));
    // The drag has ended: a drop that moved something would be queued by now.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(store->isSavePending());
    EXPECT_EQ(storedItem(moved.id), before);
}

TEST_F(TodoDesktopTest, TypedSentenceAndReturnAddTheProvidersOperations)
{
    bindProvider();
    server.route(test::HttpMatch::any(), [](const test::HttpRequest&) {
        HttpReply reply = HttpReply::json(
            200, openAIReply(QStringLiteral(R"([{"type":"add","title":"买牛奶","priority":"important_urgent"},)"
                                            R"({"type":"add","title":"交电费","priority":"not_important_urgent"}])")));
        reply.delay = std::chrono::milliseconds(150);
        return reply;
    });
    showView(TodoViewMode::list);
    QWidget* input = view->inputEditor();
    const QPoint at = input->mapToGlobal(input->rect().center());
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                               QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasFocus(); }));
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("buy milk and pay the bill")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().inputText() == u"buy milk and pay the bill"; }));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rows().size() == 2; }, 10000));
    EXPECT_EQ(view->rows()[0]->todo().title, QStringLiteral("买牛奶"));
    EXPECT_EQ(view->rows()[1]->todo().title, QStringLiteral("交电费"));
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_TRUE(QJsonDocument(sent).toJson().contains("buy milk and pay the bill"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->bannerTexts()[1].has_value(); }));
    // Cleared after its 3 s, time-scaled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->bannerTexts()[1].has_value(); }, 10000));

    // Leaving the page while a request runs still stores its operations.
    server.clearRoutes();
    server.route(test::HttpMatch::any(), [](const test::HttpRequest&) {
        HttpReply reply = HttpReply::json(200, openAIReply(QStringLiteral(R"([{"type":"add","title":"离开后"}])")));
        reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    const auto before = server.requests().size();
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("later")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().inputText() == u"later"; }));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > before; }, 10000));
    view.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->activeTodos().size() == 3; }, 10000));
    EXPECT_EQ(store->activeTodos().last().title, QStringLiteral("离开后"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedItem(store->activeTodos().last().id).contains(QStringLiteral("title")); }));
}

TEST_F(TodoDesktopTest, TheRecordButtonDictatesAndSendsTheRecognisedText)
{
    test::installGeneratedSpeechModel(QStringLiteral(TARNO_SPEECH_FIXTURES));
    // A sentence for the fixture's virtual microphone.
    const QString sentence = dir.filePath(QStringLiteral("sentence.wav"));
    ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), sentence, QStringLiteral("hello world")}));
    preferences->setTranscriptLanguage(voice::TranscriptLanguage::en);
    bindProvider();
    server.route(test::HttpMatch::any(),
                 HttpReply::json(200, openAIReply(QStringLiteral(R"([{"type":"add","title":"打招呼"}])"))));
    showView(TodoViewMode::list, true);

    QToolButton* record = view->recordButton();
    const QString idleTip = record->toolTip();
    ASSERT_TRUE(test::clickOn(record));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().isRecording(); }, 5000));
    EXPECT_NE(record->toolTip(), idleTip) << "the button shows that it records";
    {
        test::Feeder feeder(sentence);
        ASSERT_TRUE(feeder.waitDone(30000));
    }
    QTest::qWait(200); // the sound server's latency
    ASSERT_TRUE(test::clickOn(record));

    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
    EXPECT_TRUE(server.requests().first().body.contains("hello world")) << server.requests().first().body.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rows().size() == 1; }, 10000));
    EXPECT_EQ(view->rows()[0]->todo().title, QStringLiteral("打招呼"));
    EXPECT_EQ(record->toolTip(), idleTip);
}

} // namespace
