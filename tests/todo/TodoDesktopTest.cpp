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

#include "DesktopTools.h"
#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::todo;

namespace {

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

    void showView()
    {
        auto* vm = new AITodoViewModel(AITodoViewModel::Services{store.get(), &service, preferences.get(), nullptr, nullptr});
        view = std::make_unique<AITodoView>(vm, *import, *defaults);
        view->setGeometry(20, 20, 1240, 760);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->quadrantView() && view->quadrantView()->cells().size() == 4; }));
        QTest::qWait(0);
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

} // namespace
