// The quadrant board on a real X display, driven with xdotool as a person
// drags: cards onto another quadrant, onto a column, onto a card; the
// stored records are read back after the store's save.
#include "todo/AITodoAIService.h"
#include "todo/AITodoItem.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/ReminderSource.h"
#include "todo/EdsReminderSource.h"
#include "todo/RemindersImport.h"
#include "todo/RemindersSyncService.h"
#include "todo/screens/AITodoQuadrantView.h"
#include "todo/screens/AITodoView.h"
#include "todo/screens/GroupManagementView.h"
#include "todo/screens/KanbanColumnView.h"
#include "todo/screens/KanbanTodoCard.h"
#include "todo/screens/QuadrantCell.h"

#include "DesktopPointer.h"
#include "EdsService.h"
#include "FakeHttpServer.h"
#include "LogCapture.h"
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
#include "TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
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

// The content goes in as a JSON string, not as nested JSON, so QJsonDocument escapes its quotes. A
// list of operations passed here reaches the client as text under choices[0].message.content,
// which it must parse a second time.
QByteArray openAIReply(const QString& content)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                              QJsonObject{{QStringLiteral("content"), content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

// Stands in for the desktop's task lists in the tests that do not import. Both callbacks run
// before the call returns, access is granted and the list of reminders is empty, so building the
// sync service needs no task service on the machine.
class NoReminders final : public ReminderSource
{
public:
    int authorizationStatus() override { return 3; }
    void requestFullAccess(QObject*, AccessCallback done) override { done(true, std::nullopt); }
    void fetchReminders(QObject*, FetchCallback done) override { done(Fetch{1, QList<Reminder>{}}); }
};

// Each test gets its own fixture object, and so its own temporary directory, store and
// preferences. A test seeds the store first, then calls showView, acts through the X pointer and
// keyboard, and checks the outcome in the store, the widgets or the record files. Members are
// declared in the order they depend on each other, so that destruction, which runs backwards,
// takes users away before what they use.
class TodoDesktopTest : public ::testing::Test
{
protected:
    // Declared first so that it is destroyed last: the defaults and preferences keep their files
    // in it.
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<AITodoStore> store;
    // Held by value, so it stays the same object through restart(), and each view model is given
    // its address.
    AITodoAIService service;
    std::unique_ptr<RemindersSyncService> sync;
    // Built from *store and *sync, so it has to be reset before either of them is replaced.
    std::unique_ptr<RemindersImport> import;
    std::unique_ptr<AITodoView> view;

    void SetUp() override
    {
        // The factor is set through a static call and outlives the fixture, which is why TearDown
        // puts 1.0 back. The limits given to QTest::qWaitFor in the tests are real time and do not
        // shrink with it.
        platform::TimeScale::setFactor(0.2);
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults, dir.path());
        store = std::make_unique<AITodoStore>(*defaults);
        sync = std::make_unique<RemindersSyncService>(std::make_unique<NoReminders>());
        import = std::make_unique<RemindersImport>(*store, *sync);
    }
    void TearDown() override
    {
        // The view goes while the store, import and defaults it was built on still exist, and
        // before the time factor changes under it.
        view.reset();
        platform::TimeScale::setFactor(1.0);
    }

    test::FakeHttpServer server;

    // Points the to-do parsing scenario at the local server. Call it before showView and before
    // the first request. It returns void because gtest's ASSERT macros need that.
    void bindProvider()
    {
        ASSERT_TRUE(server.listen());
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        // Read only after listen() has succeeded, since the base address is that of the listening
        // server.
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1/chat/completions");
        profile.defaultModel = QStringLiteral("todo-model");
        profile.timeout = 10;
        profile.isDefault = true;
        preferences->setAiServiceProfiles({profile});
        ai::AIScenarioBinding binding;
        binding.scenario = ai::AIScenario::todoParsing;
        // The binding finds its profile by this id, so the profile has to exist first and the same
        // object must be the one stored above.
        binding.profileId = profile.id;
        preferences->setAiScenarioBindings({binding});
    }

    // Without a mode the view model keeps its own first mode.
    void showView(std::optional<TodoViewMode> mode = TodoViewMode::quadrant, bool dictation = false)
    {
        // Without dictation the two voice services are null, so the shared microphone and
        // recogniser objects are not even created for tests that only type or drag.
        auto* vm = new AITodoViewModel(AITodoViewModel::Services{
            store.get(), &service, preferences.get(), dictation ? &voice::VoiceInputService::shared() : nullptr,
            dictation ? &speech::SpeechRecognizer::shared() : nullptr});
        // Set before the view is constructed, so the view is built in the wanted mode and does not
        // have to switch.
        if (mode)
            vm->setViewMode(*mode);
        view = std::make_unique<AITodoView>(vm, *import, *defaults);
        view->setGeometry(20, 20, 1240, 760);
        view->show();
        // Pointer events from xdotool go to whatever is on the screen at that point, so nothing
        // may be clicked before the window is really there.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        // cell() indexes the list without a check, so a quadrant view is handed to the test only
        // once its four cells exist.
        if (vm->viewMode() == TodoViewMode::quadrant) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->quadrantView() && view->quadrantView()->cells().size() == 4; }));
        }
    }

    // The value returned is the local copy given to addTodo. Anything the store decides later,
    // such as the board an item is filed under, has to be read from the store or from storedItem.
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

    // As the tests use them, index 1 is the important, not urgent quadrant and index 3 the one
    // that is neither. Valid only while a quadrant view with its cells exists.
    QuadrantCell* cell(int index) const { return view->quadrantView()->cells()[index]; }

    // A new page over the same files, as after a restart.
    void restart()
    {
        // Taken down from the top: the view uses the import, store and defaults, and the import
        // uses the store. The sync service and the AI service are kept. Widget pointers taken
        // before this call are dangling afterwards and must be fetched again.
        view.reset();
        import.reset();
        store.reset();
        preferences.reset();
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults, dir.path());
        store = std::make_unique<AITodoStore>(*defaults);
        import = std::make_unique<RemindersImport>(*store, *sync);
        // No mode is forced here, so that a test can see which mode a new page picks by itself.
        showView(std::nullopt);
    }

    // Moves the real pointer onto the widget and then clicks where the pointer is, as the click
    // command carries no position. The button is an X11 number: "1" is left and "3" is right.
    // False means that the move or the click failed.
    static bool xclick(QWidget* widget, const char* button = "1", bool twice = false)
    {
        if (!test::moveTo(widget))
            return false;
        QStringList args{QStringLiteral("click")};
        // The option has to stand before the button number: a double left click becomes "click
        // --repeat 2 1".
        if (twice)
            args << QStringLiteral("--repeat") << QStringLiteral("2");
        return test::xdotool(args << QString::fromLatin1(button));
    }

    // Searches the cells, columns and cards afresh on each call and returns null while no column
    // shows the item, so it can serve as a wait condition.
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
        // The commands are joined with &&, so the first one that fails ends the script with a
        // non-zero exit code, which finished() reports. The pauses give the application time to
        // handle the press before the motion begins.
        QString script = QStringLiteral("xdotool mousemove %1 %2 && sleep 0.1 && xdotool mousedown 1 && sleep 0.1")
                             .arg(from.x())
                             .arg(from.y());
        const int steps = 20;
        for (int i = 1; i <= steps; ++i) {
            // Multiplying before dividing makes the last step land exactly on the target. From
            // (100,100) to (300,200), step 1 is (110,105), step 10 is (200,150) and step 20 is
            // (300,200). With the pauses the whole gesture takes at least 0.9 s.
            const QPoint at = from + (to - from) * i / steps;
            script += QStringLiteral(" && xdotool mousemove %1 %2 && sleep 0.03").arg(at.x()).arg(at.y());
        }
        script += QStringLiteral(" && sleep 0.1 && xdotool mouseup 1");
        auto process = std::make_unique<QProcess>();
        // start() does not wait for the script. The caller keeps the returned process alive and
        // passes it to finished(), because destroying a running QProcess kills it in mid-drag.
        process->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        return process;
    }

    static bool finished(QProcess& p)
    {
        // Waits by running the event loop. A blocking waitForFinished would stop this thread from
        // handling the very mouse events the script sends, and the drag would never start.
        return QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000) && p.exitCode() == 0;
    }

    // Reads the record from disk, not from the store's memory. A missing record counts as an empty
    // list, and an unknown id gives an empty object.
    QJsonObject storedItem(const QUuid& id)
    {
        const QByteArray bytes = test::RecordFiles::read(*defaults, AITodoStore::storageKey()).value_or("[]");
        for (const QJsonValue& v : QJsonDocument::fromJson(bytes).array()) {
            // Compared as QUuid values, so letter case and braces in the stored text make no
            // difference.
            if (QUuid::fromString(v[QStringLiteral("id")].toString()) == id)
                return v.toObject();
        }
        return {};
    }

    // After the store's save has written the change.
    bool storedSatisfies(const QUuid& id, const std::function<bool(const QJsonObject&)>& test)
    {
        // The condition is tried again on a fresh read each time and may be given an empty object
        // before the first save, so it must cope with missing keys. Inside this method the
        // parameter hides the namespace called test.
        return QTest::qWaitFor([&] { return test(storedItem(id)); }, 10000);
    }
};

TEST_F(TodoDesktopTest, DragsBetweenQuadrantsColumnsAndCards)
{
    // The two cards start in different quadrants, and the extra board gives the target quadrant a
    // second, empty column for step 2.
    const AITodoItem moved = add(QStringLiteral("拖到别的象限"), AITodoPriority::importantUrgent);
    const AITodoItem other = add(QStringLiteral("另一张"), AITodoPriority::importantNotUrgent);
    const AITodoGroup side = store->createGroup(QStringLiteral("旁边"), AITodoPriority::importantNotUrgent);
    showView();
    // The board id is known for certain only once the item has been saved, so the first write is
    // awaited before the id is noted.
    ASSERT_TRUE(storedSatisfies(moved.id, [&](const QJsonObject& o) { return !o.isEmpty(); }));
    const QUuid groupBefore = QUuid::fromString(storedItem(moved.id)[QStringLiteral("groupId")].toString());
    // Cards are remade when their board changes, so each one is looked up
    // only after the waits that let the event loop run.
    KanbanTodoCard* card = cardOf(moved.id);
    ASSERT_NE(card, nullptr);

    // 1. Onto the header of the top-right quadrant: its priority, same groupId.
    QWidget* header = cell(1)->header();
    // xdotool works in screen coordinates, hence mapToGlobal on both ends.
    auto gesture = drag(card->mapToGlobal(card->rect().center()), header->mapToGlobal(header->rect().center()));
    ASSERT_TRUE(finished(*gesture));
    ASSERT_TRUE(storedSatisfies(moved.id, [](const QJsonObject& o) {
        return o[QStringLiteral("priority")].toString() == QStringLiteral("important_not_urgent");
    }));
    // The drop keeps the old board's id, which names no board of the new
    // quadrant: the board listing files it into that quadrant's default board.
    const QUuid newDefault = store->findDefaultGroup(AITodoPriority::importantNotUrgent)->id;
    // Shows that the check below sees a real change of board and could not have passed with the
    // old id.
    EXPECT_NE(groupBefore, newDefault);
    EXPECT_TRUE(storedSatisfies(moved.id, [&](const QJsonObject& o) {
        return QUuid::fromString(o[QStringLiteral("groupId")].toString()) == newDefault;
    }));
    // Step 2 picks the card up from its new place, so the default board's column, the first one,
    // must already hold the remade card.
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
    // The side board has no cards yet, so a point 30 pixels above the column's bottom edge meets
    // the column itself and not a card.
    const QPoint free = target->mapToGlobal(QPoint(target->width() / 2, target->height() - 30));
    gesture = drag(card->mapToGlobal(card->rect().center()), free);
    ASSERT_TRUE(finished(*gesture));
    ASSERT_TRUE(storedSatisfies(moved.id, [&](const QJsonObject& o) {
        return QUuid::fromString(o[QStringLiteral("groupId")].toString()) == side.id;
    }));
    // A move within the quadrant changes the board alone.
    EXPECT_EQ(storedItem(moved.id)[QStringLiteral("priority")].toString(), QStringLiteral("important_not_urgent"));

    // 3. Onto another card: nothing changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cardOf(moved.id) && cardOf(other.id); }));
    // With no save outstanding the snapshot below is settled, and a save that is pending after the
    // drop can only come from the drop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store->isSavePending(); }));
    const QJsonObject before = storedItem(moved.id);
    card = cardOf(moved.id);
    KanbanTodoCard* onto = cardOf(other.id);
    gesture = drag(card->mapToGlobal(card->rect().center()), onto->mapToGlobal(onto->rect().center()));
    ASSERT_TRUE(finished(*gesture));
    // The drag has ended: a drop that moved something would be queued by now.
    QCoreApplication::processEvents();
    // A second pass runs what was posted while the first was handling events.
    QCoreApplication::processEvents();
    // Both checks are needed: this one catches a change still waiting to be written, the next one
    // a change already on disk.
    EXPECT_FALSE(store->isSavePending());
    EXPECT_EQ(storedItem(moved.id), before);
}

// A file dragged from another program onto a quadrant of the window at
// 800x600: the file's trimmed text names the to-do, which takes the
// quadrant's priority; a drag that hands over no text is reported.
TEST_F(TodoDesktopTest, AFileFromAnotherProgramDroppedOnAQuadrant)
{
    const AITodoItem item = add(QStringLiteral("文件里的待办"), AITodoPriority::importantUrgent);
    const QString idFile = dir.filePath(QStringLiteral("todo-id.txt"));
    {
        QFile f(idFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The line breaks, spaces and capitals are deliberate: the drop has to trim the text and
        // accept an id in upper case.
        f.write("\n  " + item.id.toString(QUuid::WithoutBraces).toUpper().toUtf8() + "  \n");
    }
    showView();
    view->setGeometry(20, 20, 800, 600);
    // The window system may apply the new size later. The drop point below is computed once, so
    // the size and layout must have settled before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->width() == 800 && view->height() == 600; }));
    QTest::qWait(200);
    QWidget* header = cell(3)->header();
    const QPoint onto = header->mapToGlobal(header->rect().center());

    // The source stays to hand its data over once the drag has ended; it
    // is stopped when the drop has been seen to.
    const auto dragFrom = [&](const QString& mode, const QString& path) {
        // If a step fails, null is returned and the unique_ptr's destructor kills the helper, so
        // no stray drag source stays on the screen.
        auto source = std::make_unique<QProcess>();
        source->setProgram(test::TestEnv::inBuildDir(QStringLiteral(TARNO_FILE_DRAG_SOURCE)));
        source->setArguments({mode, path, QStringLiteral("900"), QStringLiteral("200")});
        source->start();
        QByteArray out;
        const bool ready = source->waitForStarted(10000) && QTest::qWaitFor(
                                                                [&] {
                                                                    // Output can arrive in pieces, so it is gathered
                                                                    // until a whole line is there. A line such as "ready
                                                                    // 950 240" splits into three words and puts the
                                                                    // press at (950,240).
                                                                    out += source->readAllStandardOutput();
                                                                    return out.contains('\n');
                                                                },
                                                                10000);
        const QList<QByteArray> words = out.trimmed().split(' ');
        if (!ready || words.size() != 3 || words[0] != "ready")
            return std::unique_ptr<QProcess>();
        auto gesture = drag(QPoint(words[1].toInt(), words[2].toInt()), onto);
        if (!finished(*gesture))
            return std::unique_ptr<QProcess>();
        return source;
    };

    // Starts before the first drag, so that the lines logged during the drop are caught. It covers
    // both drags.
    test::LogCapture logs;
    std::unique_ptr<QProcess> source = dragFrom(QStringLiteral("file"), idFile);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(storedSatisfies(item.id, [](const QJsonObject& o) {
        return o[QStringLiteral("priority")].toString() == QStringLiteral("not_important_not_urgent");
    })) << logs.lines().join(u'\n').toStdString();
    // The priority alone would not tell how the id arrived. This line, with the trimmed upper-case
    // text, shows that it was read from the file.
    EXPECT_FALSE(logs.matching({QStringLiteral("📦 [QuadrantCell] 从文件读取内容: ") +
                                item.id.toString(QUuid::WithoutBraces).toUpper()})
                     .isEmpty())
        << logs.lines().join(u'\n').toStdString();
    view->grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/todo-quadrant-file-drop.png"));

    // The first source is ended before the second is started, so two of them never compete for the
    // pointer.
    source->kill();
    source->waitForFinished(5000);

    source = dragFrom(QStringLiteral("empty"), QString());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !logs.matching({QStringLiteral("❌ [QuadrantCell] 加载拖拽数据失败: ")}).isEmpty(); }, 10000))
        << logs.lines().join(u'\n').toStdString();
    source->kill();
    source->waitForFinished(5000);
}

TEST_F(TodoDesktopTest, TypedSentenceAndReturnAddTheProvidersOperations)
{
    bindProvider();
    // Whatever is asked, the answer is the same two operations. The adjacent raw strings are
    // joined into one JSON array at compile time.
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
    // Typed keys go to the widget that has the focus, and the click takes effect only when the
    // event loop has handled it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasFocus(); }));
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("buy milk and pay the bill")}));
    // The whole sentence has to reach the view model before Return is pressed, or a shorter text
    // could be sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().inputText() == u"buy milk and pay the bill"; }));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rows().size() == 2; }, 10000));
    EXPECT_EQ(view->rows()[0]->todo().title, QStringLiteral("买牛奶"));
    EXPECT_EQ(view->rows()[1]->todo().title, QStringLiteral("交电费"));
    // The body is searched as text because the sentence may be only a part of a longer message.
    const QJsonObject sent = QJsonDocument::fromJson(server.requests().last().body).object();
    EXPECT_TRUE(QJsonDocument(sent).toJson().contains("buy milk and pay the bill"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->bannerTexts()[1].has_value(); }));
    // Cleared after its 3 s, time-scaled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->bannerTexts()[1].has_value(); }, 10000));

    // Leaving the page while a request runs still stores its operations.
    server.clearRoutes();
    // The 300 ms delay keeps the request unanswered long enough for the page to be destroyed while
    // it runs.
    server.route(test::HttpMatch::any(), [](const test::HttpRequest&) {
        HttpReply reply = HttpReply::json(200, openAIReply(QStringLiteral(R"([{"type":"add","title":"离开后"}])")));
        reply.delay = std::chrono::milliseconds(300);
        return reply;
    });
    // The server still counts the first sentence's request, so the wait below looks for growth and
    // not for a fixed number.
    const auto before = server.requests().size();
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("later")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().inputText() == u"later"; }));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() > before; }, 10000));
    view.reset();
    // Two items from the first sentence and one from the reply that came after the view was gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->activeTodos().size() == 3; }, 10000));
    EXPECT_EQ(store->activeTodos().last().title, QStringLiteral("离开后"));
    // The change must also reach the disk with no view left to drive it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedItem(store->activeTodos().last().id).contains(QStringLiteral("title")); }));
}

TEST_F(TodoDesktopTest, TheRecordButtonDictatesAndSendsTheRecognisedText)
{
    test::installGeneratedSpeechModel(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
    // A sentence for the fixture's virtual microphone.
    const QString sentence = dir.filePath(QStringLiteral("sentence.wav"));
    ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), sentence, QStringLiteral("hello world")}));
    // Matches the English sentence spoken above.
    preferences->setTranscriptLanguage(voice::TranscriptLanguage::en);
    bindProvider();
    server.route(test::HttpMatch::any(),
                 HttpReply::json(200, openAIReply(QStringLiteral(R"([{"type":"add","title":"打招呼"}])"))));
    showView(TodoViewMode::list, true);

    QToolButton* record = view->recordButton();
    // Remembered so that the checks compare states and do not depend on the wording of the
    // tooltip.
    const QString idleTip = record->toolTip();
    ASSERT_TRUE(test::clickOn(record));
    // Sound fed before recording has begun would be lost, and with it the start of the sentence.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().isRecording(); }, 5000));
    EXPECT_NE(record->toolTip(), idleTip) << "the button shows that it records";
    {
        test::Feeder feeder(sentence);
        ASSERT_TRUE(feeder.waitDone(30000));
    }
    QTest::qWait(200); // the sound server's latency
    // The second click ends the recording. The request that follows carries the recognised text,
    // with nothing typed or confirmed in between.
    ASSERT_TRUE(test::clickOn(record));

    // The limit is long because recognition has to finish before the request is sent.
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
    EXPECT_TRUE(server.requests().first().body.contains("hello world")) << server.requests().first().body.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->rows().size() == 1; }, 10000));
    EXPECT_EQ(view->rows()[0]->todo().title, QStringLiteral("打招呼"));
    EXPECT_EQ(record->toolTip(), idleTip);
}

TEST_F(TodoDesktopTest, ShowCompletedArchivedHeaderAndBoardsAsAUserDoesThem)
{
    // One finished, one archived and one open item in the first quadrant, and one item on a board
    // of its own in the second, so each part of the test below has something to act on.
    const AITodoItem done = add(QStringLiteral("做完了"), AITodoPriority::importantUrgent);
    store->completeTodo(done.id);
    const AITodoItem old = add(QStringLiteral("归档的"), AITodoPriority::importantUrgent);
    store->archiveTodo(old.id);
    add(QStringLiteral("还在做"), AITodoPriority::importantUrgent);
    const AITodoGroup board = store->createGroup(QStringLiteral("old name"), AITodoPriority::importantNotUrgent);
    const AITodoItem onBoard = add(QStringLiteral("看板上的"), AITodoPriority::importantNotUrgent);
    store->moveTodoToGroup(onBoard.id, board.id);

    // The switch writes the preference; a restart restores it, in the quadrants again.
    showView(TodoViewMode::list);
    QCheckBox* showCompleted = view->showCompletedSwitch();
    // The test flips whatever the initial state is and compares against it, so it does not rely on
    // the default.
    const bool wasOn = showCompleted->isChecked();
    ASSERT_TRUE(xclick(showCompleted));
    ASSERT_TRUE(QTest::qWaitFor([&] { return showCompleted->isChecked() != wasOn; }));
    // The restarted page can restore only what has reached the defaults, so the write is awaited
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return defaults->boolValue(AITodoView::showCompletedKey()) == std::optional<bool>(!wasOn);
    }));
    restart();
    // The switch is fetched again because the old one was destroyed with the old view.
    EXPECT_EQ(view->showCompletedSwitch()->isChecked(), !wasOn);
    EXPECT_TRUE(view->quadrantModeButton()->isChecked());

    // The archived header opens and closes its rows.
    ASSERT_TRUE(xclick(view->listModeButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->archivedHeader() && view->archivedHeader()->isVisible(); }));
    // False both for a hidden row and for a row that does not exist, so the check holds whichever
    // way the view closes the section.
    const auto archivedShown = [&] {
        for (AITodoRow* row : view->rows()) {
            if (row->todo().id == old.id)
                return row->isVisible();
        }
        return false;
    };
    EXPECT_FALSE(archivedShown());
    ASSERT_TRUE(xclick(view->archivedHeader()));
    ASSERT_TRUE(QTest::qWaitFor(archivedShown));
    ASSERT_TRUE(xclick(view->archivedHeader()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !archivedShown(); }));

    // A board renamed by a double click, Return ending it.
    ASSERT_TRUE(xclick(view->quadrantModeButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->quadrantView() && view->quadrantView()->cells().size() == 4; }));
    // Looked up by id on every use, because a change to the boards may replace the column widgets.
    // Null while the board has no column.
    const auto column = [&](const QUuid& id) -> KanbanColumnView* {
        for (KanbanColumnView* c : cell(1)->columns()) {
            if (c->group().id == id)
                return c;
        }
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(board.id) && column(board.id)->isVisible(); }));
    ASSERT_TRUE(xclick(column(board.id)->nameLabel(), "1", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(board.id)->isEditing() && column(board.id)->renameField()->hasFocus(); }));
    // Selects the old name so that the typed text replaces it.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")}));
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("new name")}));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // Two boards are expected, the default one first and the renamed one after it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto groups = store->groupsForPriority(AITodoPriority::importantNotUrgent);
        return groups.size() == 2 && groups[1].name == u"new name";
    }));

    // Deleted: its item goes to the default board.
    ASSERT_TRUE(QTest::qWaitFor([&] { return column(board.id) && column(board.id)->deleteButton()->isVisible(); }));
    ASSERT_TRUE(xclick(column(board.id)->deleteButton()));
    // A QPointer turns null if the alert is deleted, where a plain pointer would be left dangling.
    QPointer<QMessageBox> alert;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (alert = column(board.id)->deleteAlert()) && alert->isVisible(); }));
    // Found by object name, which does not change with the button's text.
    ASSERT_TRUE(xclick(alert->findChild<QPushButton*>(QStringLiteral("alertDelete"))));
    const QUuid defaultBoard = store->findDefaultGroup(AITodoPriority::importantNotUrgent)->id;
    ASSERT_TRUE(storedSatisfies(onBoard.id, [&](const QJsonObject& o) {
        return QUuid::fromString(o[QStringLiteral("groupId")].toString()) == defaultBoard;
    }));
    // Back to the default board alone, which is what lets the check after the sheet expect exactly
    // two.
    EXPECT_EQ(store->groupsForPriority(AITodoPriority::importantNotUrgent).size(), 1);

    // Created from the sheet the header's menu opens.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cell(1)->header()->isVisible(); }));
    ASSERT_TRUE(xclick(cell(1)->header(), "3"));
    QMenu* menu = nullptr;
    // The menu opens only after the click has been handled, so the active popup is asked for until
    // it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    }));
    QAction* manage = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == u"管理分组")
            manage = a;
    }
    ASSERT_NE(manage, nullptr);
    // A menu entry is a QAction and not a widget, so xclick cannot aim at it. Its rectangle is in
    // menu coordinates and has to be mapped to the screen.
    const QPoint at = menu->mapToGlobal(menu->actionGeometry(manage).center());
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                               QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")}));
    GroupManagementView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        sheet = view->window()->findChild<GroupManagementView*>();
        return sheet && sheet->isVisible();
    }));
    ASSERT_TRUE(xclick(sheet->addButton()));
    QDialog* dialog = nullptr;
    // The wait includes the name field's focus, since the typed name goes to whatever holds it.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = sheet->findChild<QDialog*>(QStringLiteral("newGroupDialog"));
        return dialog && dialog->isVisible() && dialog->findChild<QLineEdit*>(QStringLiteral("newGroupName"))->hasFocus();
    }));
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("from sheet")}));
    ASSERT_TRUE(xclick(dialog->findChild<QPushButton*>(QStringLiteral("newGroupCreate"))));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto groups = store->groupsForPriority(AITodoPriority::importantNotUrgent);
        return groups.size() == 2 && groups[1].name == u"from sheet";
    }));
    // The store was checked above. The sheet keeps its own list, which has to follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->groups().size() == 2; }));
    ASSERT_TRUE(xclick(sheet->doneButton()));
}

TEST_F(TodoDesktopTest, ImportButtonAgainstTheDesktopsTaskLists)
{
    import.reset();
    // The old import was built on the old sync service, so it is reset before the service is
    // replaced and a new one is made afterwards.
    sync = std::make_unique<RemindersSyncService>(std::make_unique<EdsReminderSource>());
    import = std::make_unique<RemindersImport>(*store, *sync);

    // First, before anything in this process has reached the task service:
    // with no session bus at all, the red banner.
    {
        // An address where no bus listens: unset, GLib would still find
        // the display's bus through X11.
        QTemporaryDir emptyRuntime;
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // The path lies in a directory that was just created empty, so connecting fails. The
        // runtime directory is changed as well because a session bus is commonly looked for there.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + emptyRuntime.filePath(QStringLiteral("bus")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", emptyRuntime.path().toUtf8());
        showView(TodoViewMode::list);
        // The results are kept and asserted only after the environment is restored: an ASSERT at
        // this point would leave the test and the changed variables would stay for the rest of the
        // process.
        const bool clicked = xclick(view->importButton());
        const bool shown = QTest::qWaitFor([&] { return view->bannerTexts()[2].has_value(); }, 15000);
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        qputenv("XDG_RUNTIME_DIR", runtime);
        ASSERT_TRUE(clicked && shown);
        // Only the prefix is compared, because the rest is the error's own text.
        EXPECT_TRUE(view->bannerTexts()[2]->startsWith(QStringLiteral("同步失败: ")))
            << view->bannerTexts()[2]->toStdString();
        EXPECT_FALSE(view->bannerTexts()[3].has_value());
        EXPECT_TRUE(store->activeTodos().isEmpty());
        view.reset();
    }

    // Two new tasks and one already imported, on the test's own bus.
    QTemporaryDir root;
    test::EdsService eds;
    ASSERT_TRUE(eds.start(root.path(), {{QStringLiteral("tarno-tasks"),
                                         {QStringLiteral("任务"), test::calendar(test::todo("new-1", "SUMMARY:一\r\n") +
                                                                              test::todo("new-2", "SUMMARY:二\r\n") +
                                                                              test::todo("known", "SUMMARY:旧\r\n"))}}}))
        << "Evolution Data Server did not start";
    // add() does not set a reminder identifier, so it is filled in afterwards. It equals the uid
    // of the third task, which is how the import knows that one again: two are added and one is
    // skipped.
    AITodoItem known = add(QStringLiteral("旧"), AITodoPriority::importantUrgent);
    known.reminderIdentifier = QStringLiteral("known");
    store->updateTodo(known);
    showView(TodoViewMode::list);
    ASSERT_TRUE(xclick(view->importButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->bannerTexts()[3].has_value(); }, 30000));
    EXPECT_EQ(*view->bannerTexts()[3], QStringLiteral("成功同步 2 个待办事项，跳过 1 个已存在的"));
    EXPECT_FALSE(view->bannerTexts()[2].has_value()) << "the earlier failure is cleared";
    // The known item plus the two new tasks. The skipped one has not been added twice.
    EXPECT_EQ(store->activeTodos().size(), 3);
    // The first banner must be gone, or the next wait would be met by the old text, and the button
    // must be enabled for the click to count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->bannerTexts()[3].has_value() && view->importButton()->isEnabled(); },
                                15000));
    ASSERT_TRUE(xclick(view->importButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->bannerTexts()[3].has_value(); }, 30000));
    // The second run finds all three, so the items imported a moment ago are recognised as well.
    EXPECT_EQ(*view->bannerTexts()[3], QStringLiteral("所有 3 个待办事项已存在，无需同步"));
    // The task service and its directory are locals and end with this function, before TearDown
    // runs, so the view is taken away first.
    view.reset();
}

} // namespace
