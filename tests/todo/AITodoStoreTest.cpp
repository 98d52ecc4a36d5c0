// The JSON fixtures are written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "todo/AITodoStore.h"

#include "LogCapture.h"
#include "TodoTestSupport.h"
#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::todo;
using tarno::test::RecordFiles;

namespace {

using test::ZoneGuard;

class AITodoStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    QDateTime clockNow = QDateTime(QDate(2025, 3, 20), QTime(12, 0), QTimeZone::utc());
    test::LogCapture logs;

    void SetUp() override { platform::TimeScale::setFactor(0.05); }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    std::unique_ptr<AITodoStore> makeStore()
    {
        return std::make_unique<AITodoStore>(defaults, [this] { return clockNow; });
    }

    AITodoItem item(const QString& title, AITodoStatus status = AITodoStatus::pending,
                    AITodoPriority priority = AITodoPriority::importantUrgent) const
    {
        AITodoItem i;
        i.id = QUuid::createUuid();
        i.title = title;
        i.priority = priority;
        i.status = status;
        i.createdAt = clockNow;
        i.updatedAt = clockNow;
        return i;
    }

    QJsonArray stored(const QString& key) const
    {
        return QJsonDocument::fromJson(RecordFiles::read(defaults, key).value_or(QByteArray())).array();
    }

    static bool settle(AITodoStore& store)
    {
        return QTest::qWaitFor([&] { return !store.isSavePending(); }, 5000);
    }

    void storeGroups(const QJsonArray& groups)
    {
        RecordFiles::write(defaults, AITodoStore::groupsKey(), QJsonDocument(groups).toJson());
    }

    static QJsonObject group(const QString& name, const char* priority, int order, bool isDefault)
    {
        return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                {"name", name},
                {"priority", priority},
                {"order", order},
                {"createdAt", 1.0},
                {"isDefault", isDefault}};
    }
};

TEST_F(AITodoStoreTest, FirstStartMakesFourDefaultBoardsSavedOnce)
{
    auto store = makeStore();
    QSignalSpy writes(store.get(), &AITodoStore::stored);
    ASSERT_EQ(store->groups().size(), 4);
    for (std::size_t i = 0; i < allPriorities.size(); ++i) {
        const AITodoGroup& g = store->groups().at(static_cast<qsizetype>(i));
        EXPECT_EQ(g.priority, allPriorities[i]);
        EXPECT_EQ(g.name, QStringLiteral("默认"));
        EXPECT_TRUE(g.isDefault);
        EXPECT_EQ(g.order, 0);
    }
    ASSERT_TRUE(settle(*store));
    store->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.count() >= 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(writes.at(0).at(0).toString(), AITodoStore::groupsKey());
    EXPECT_EQ(stored(AITodoStore::groupsKey()).size(), 4);
}

TEST_F(AITodoStoreTest, ItemOperationsTable)
{
    auto store = makeStore();
    QSignalSpy active(store.get(), &AITodoStore::activeTodosChanged);
    const AITodoItem a = item(QStringLiteral("a"));
    AITodoItem b = item(QStringLiteral("b"));
    b.reminderIdentifier = QStringLiteral("r-1");
    store->addTodo(a);
    store->addTodo(b);
    EXPECT_EQ(active.count(), 2);
    EXPECT_TRUE(store->hasTodoWithReminderIdentifier(QStringLiteral("r-1")));
    EXPECT_FALSE(store->hasTodoWithReminderIdentifier(QStringLiteral("r-2")));

    // An unknown id changes nothing and saves nothing.
    ASSERT_TRUE(settle(*store));
    store->updateTodo(item(QStringLiteral("stranger")));
    EXPECT_FALSE(store->isSavePending());
    EXPECT_EQ(store->activeTodos().size(), 2);

    clockNow = clockNow.addSecs(60);
    store->completeTodo(a.id);
    EXPECT_EQ(store->activeTodos().at(0).status, AITodoStatus::completed);
    EXPECT_EQ(store->activeTodos().at(0).completedAt, clockNow);
    store->archiveTodo(a.id);
    ASSERT_EQ(store->archivedTodos().size(), 1);
    EXPECT_EQ(store->archivedTodos().at(0).status, AITodoStatus::archived);
    EXPECT_EQ(store->archivedTodos().at(0).archivedAt, clockNow);
    // Archived items are neither completed nor reopened.
    store->completeTodo(a.id);
    store->uncompleteTodo(a.id);
    EXPECT_EQ(store->archivedTodos().at(0).status, AITodoStatus::archived);
    // Still found for the import.
    AITodoItem archivedWithReminder = store->archivedTodos().at(0);
    archivedWithReminder.reminderIdentifier = QStringLiteral("r-a");
    store->updateTodo(archivedWithReminder);
    EXPECT_EQ(store->archivedTodos().size(), 1);
    EXPECT_TRUE(store->hasTodoWithReminderIdentifier(QStringLiteral("r-a")));

    store->restoreTodo(a.id);
    ASSERT_EQ(store->activeTodos().size(), 2);
    const AITodoItem restored = store->activeTodos().last();
    EXPECT_EQ(restored.id, a.id);
    EXPECT_EQ(restored.status, AITodoStatus::pending);
    EXPECT_FALSE(restored.archivedAt);
    EXPECT_EQ(restored.completedAt, clockNow); // kept

    store->uncompleteTodo(a.id);
    EXPECT_FALSE(store->activeTodos().last().completedAt);

    const AITodoGroup board = store->createGroup(QStringLiteral("B"), AITodoPriority::importantUrgent);
    store->moveTodoToGroup(b.id, board.id);
    EXPECT_EQ(store->activeTodos().at(0).groupId, board.id);
    EXPECT_EQ(store->todosInGroup(board).size(), 1);

    store->deleteTodo(b.id);
    store->deleteTodo(a.id);
    EXPECT_TRUE(store->activeTodos().isEmpty());
    EXPECT_TRUE(store->archivedTodos().isEmpty());
    EXPECT_TRUE(store->isSavePending());
}

TEST_F(AITodoStoreTest, BoardsOrderDeleteAndRename)
{
    auto store = makeStore();
    const auto p = AITodoPriority::notImportantUrgent;
    const AITodoGroup one = store->createGroup(QStringLiteral("one"), p);
    EXPECT_EQ(one.order, 1);
    const AITodoGroup two = store->createGroup(QStringLiteral("two"), p);
    EXPECT_EQ(two.order, 2);

    AITodoItem activeItem = item(QStringLiteral("x"), AITodoStatus::pending, p);
    activeItem.groupId = two.id;
    AITodoItem archivedItem = item(QStringLiteral("y"), AITodoStatus::pending, p);
    archivedItem.groupId = two.id;
    store->addTodo(activeItem);
    store->addTodo(archivedItem);
    store->archiveTodo(archivedItem.id);

    store->deleteGroup(two);
    const AITodoGroup fallback = *store->findDefaultGroup(p);
    EXPECT_EQ(store->activeTodos().at(0).groupId, fallback.id);
    EXPECT_EQ(store->activeTodos().at(0).updatedAt, activeItem.updatedAt);
    EXPECT_EQ(store->archivedTodos().at(0).groupId, two.id);
    EXPECT_EQ(store->createGroup(QStringLiteral("three"), p).order, 2);

    store->deleteGroup(fallback);
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [AITodoStore] 不允许删除默认看板")));
    EXPECT_TRUE(store->findDefaultGroup(p));

    AITodoGroup renamed = fallback;
    renamed.name = QStringLiteral("新名字");
    renamed.isDefault = false;
    store->updateGroup(renamed);
    EXPECT_EQ(store->findDefaultGroup(p)->name, QStringLiteral("默认"));
    EXPECT_TRUE(store->findDefaultGroup(p)->isDefault);

    const auto sorted = store->groupsForPriority(p);
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted.at(0).id, fallback.id);
    EXPECT_EQ(sorted.at(2).name, QStringLiteral("three"));
}

TEST_F(AITodoStoreTest, MigrationOfTheOlderBoardLayout)
{
    const QJsonObject legacy = group(QStringLiteral("待办"), "important_urgent", 5, false);
    const QJsonObject other = group(QStringLiteral("工作"), "important_not_urgent", 2, false);
    const QJsonObject marked = group(QStringLiteral("默认"), "not_important_urgent", 0, true);
    storeGroups({legacy, other, marked});
    auto store = makeStore();

    const auto first = store->groupsForPriority(AITodoPriority::importantUrgent);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.at(0).id.toString(QUuid::WithoutBraces).toUpper(), legacy.value("id").toString());
    EXPECT_EQ(first.at(0).name, QStringLiteral("默认"));
    EXPECT_TRUE(first.at(0).isDefault);
    EXPECT_EQ(first.at(0).order, 5);

    const auto second = store->groupsForPriority(AITodoPriority::importantNotUrgent);
    ASSERT_EQ(second.size(), 2);
    EXPECT_EQ(second.at(0).name, QStringLiteral("默认"));
    EXPECT_EQ(second.at(0).order, 0);
    EXPECT_TRUE(second.at(0).isDefault);
    EXPECT_EQ(second.at(1).name, QStringLiteral("工作"));
    EXPECT_FALSE(second.at(1).isDefault);

    EXPECT_EQ(store->groupsForPriority(AITodoPriority::notImportantUrgent).size(), 1);
    EXPECT_EQ(store->groupsForPriority(AITodoPriority::notImportantNotUrgent).size(), 1);
    EXPECT_EQ(store->groups().size(), 5);
    store->flush();
    EXPECT_EQ(stored(AITodoStore::groupsKey()).size(), 5);
}

struct ArchiveCase
{
    const char* name;
    AITodoStatus status;
    qint64 ageSeconds; // before now; negative: in the future
    bool archived;
};

TEST_F(AITodoStoreTest, AutoArchiveBoundaries)
{
    ZoneGuard zone("UTC");
    const qint64 day = 86400;
    const std::vector<ArchiveCase> cases = {
        {"pending 13 d 23 h", AITodoStatus::pending, 14 * day - 3600, false},
        {"pending 14 d", AITodoStatus::pending, 14 * day, true},
        {"pending future", AITodoStatus::pending, -20 * day, false},
        {"completed 6 d 23 h", AITodoStatus::completed, 7 * day - 3600, false},
        {"completed 7 d", AITodoStatus::completed, 7 * day, true},
        {"completed future", AITodoStatus::completed, -8 * day, false},
    };
    auto store = makeStore();
    QList<QUuid> expected;
    for (const ArchiveCase& c : cases) {
        AITodoItem i = item(QString::fromLatin1(c.name), c.status);
        const QDateTime at = clockNow.addSecs(-c.ageSeconds);
        if (c.status == AITodoStatus::completed) {
            i.completedAt = at;
            i.createdAt = clockNow; // only completedAt counts
        } else {
            i.createdAt = at;
        }
        store->addTodo(i);
        if (c.archived)
            expected.append(i.id);
    }
    // Completed long ago without a completion time: never.
    AITodoItem noStamp = item(QStringLiteral("no completedAt"), AITodoStatus::completed);
    noStamp.createdAt = clockNow.addDays(-100);
    store->addTodo(noStamp);

    EXPECT_EQ(store->autoArchiveTodos(), 2);
    QList<QUuid> archived;
    for (const AITodoItem& i : store->archivedTodos())
        archived.append(i.id);
    EXPECT_EQ(archived, expected);
    EXPECT_TRUE(logs.contains(QStringLiteral("📦 [AITodoStore] 自动归档了 2 个 Todo")));
    logs.clear();
    EXPECT_EQ(store->autoArchiveTodos(), 0);
    EXPECT_TRUE(logs.matching({QStringLiteral("自动归档")}).isEmpty());
}

TEST_F(AITodoStoreTest, DayCountKeepsTheWallClockAcrossDst)
{
    ZoneGuard zone("Europe/Berlin");
    // Berlin moves to summer time on 2025-03-30: the 14 calendar days from
    // 03-20 10:00 to 04-03 10:00 are 14 × 24 − 1 hours.
    const QDateTime from(QDate(2025, 3, 20), QTime(10, 0), Qt::LocalTime);
    const QDateTime to(QDate(2025, 4, 3), QTime(10, 0), Qt::LocalTime);
    ASSERT_EQ(from.secsTo(to), (14 * 24 - 1) * 3600);
    EXPECT_EQ(AITodoStore::wholeDaysBetween(from, to), 14);
    EXPECT_EQ(AITodoStore::wholeDaysBetween(from, to.addSecs(-1)), 13);
    // 14 × 24 hours in the other direction across the autumn change are
    // 13 days and 23 hours of wall clock.
    const QDateTime autumnFrom(QDate(2025, 10, 20), QTime(10, 0), Qt::LocalTime);
    EXPECT_EQ(AITodoStore::wholeDaysBetween(autumnFrom, autumnFrom.addSecs(14 * 86400)), 13);
    EXPECT_LT(AITodoStore::wholeDaysBetween(to, from), 0);
}

TEST_F(AITodoStoreTest, ABurstIsOneWritePerListAndBoardThenItemWritesBoth)
{
    auto store = makeStore();
    QSignalSpy writes(store.get(), &AITodoStore::stored);
    // The four default boards of the first start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.count() == 1; }, 5000));
    writes.clear();
    const auto keysWritten = [&writes] {
        QStringList keys;
        for (const auto& args : writes)
            keys.append(args.at(0).toString());
        keys.sort();
        return keys;
    };
    for (int i = 0; i < 50; ++i)
        store->addTodo(item(QString::number(i)));
    ASSERT_TRUE(settle(*store));
    store->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.count() >= 2; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(keysWritten(), (QStringList{AITodoStore::archiveKey(), AITodoStore::storageKey()}));
    EXPECT_EQ(stored(AITodoStore::storageKey()).size(), 50);

    writes.clear();
    const AITodoGroup board = store->createGroup(QStringLiteral("B"), AITodoPriority::importantUrgent);
    store->deleteGroup(board);
    store->addTodo(item(QStringLiteral("late")));
    ASSERT_TRUE(settle(*store));
    store->flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes.count() >= 3; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(keysWritten(),
              (QStringList{AITodoStore::archiveKey(), AITodoStore::groupsKey(), AITodoStore::storageKey()}));
    EXPECT_EQ(stored(AITodoStore::storageKey()).size(), 51);
    EXPECT_EQ(stored(AITodoStore::groupsKey()).size(), 4);
}

TEST_F(AITodoStoreTest, PendingSavesAreWrittenWhenTheStoreGoes)
{
    const AITodoItem kept = item(QStringLiteral("kept"));
    {
        auto store = makeStore();
        store->addTodo(kept);
        EXPECT_TRUE(store->isSavePending());
    }
    const QJsonArray items = stored(AITodoStore::storageKey());
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).toObject().value("title").toString(), QStringLiteral("kept"));
    auto again = makeStore();
    ASSERT_EQ(again->activeTodos().size(), 1);
    EXPECT_EQ(again->activeTodos().at(0).createdAt, kept.createdAt);
}

TEST_F(AITodoStoreTest, SummaryForTheModel)
{
    auto store = makeStore();
    EXPECT_EQ(store->todoSummaryForAI(), QStringLiteral("当前没有待办事项。"));
    AITodoItem a = item(QStringLiteral("写周报"));
    a.id = QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    AITodoItem b = item(QStringLiteral("买菜"), AITodoStatus::completed, AITodoPriority::notImportantNotUrgent);
    b.id = QUuid(QStringLiteral("11111111-2222-3333-4444-555555555555"));
    b.description = QStringLiteral("葱和蒜");
    b.dueDate = QDateTime(QDate(2025, 1, 15), QTime(10, 0), QTimeZone::utc());
    AITodoItem emptyNote = item(QStringLiteral("空描述"));
    emptyNote.id = QUuid(QStringLiteral("22222222-2222-3333-4444-555555555555"));
    emptyNote.description = QString();
    store->addTodo(a);
    store->addTodo(b);
    store->addTodo(emptyNote);
    store->archiveTodo(emptyNote.id);
    const QString expected = QStringLiteral("当前待办事项列表：\n\n"
                                            "1. [重要且紧急] 写周报\n"
                                            "   状态: 待完成\n"
                                            "   ID: 0F8FAD5B-D9CB-469F-A165-70867728950E\n\n"
                                            "2. [不重要且不紧急] 买菜\n"
                                            "   描述: 葱和蒜\n"
                                            "   截止时间: ") +
                             AITodoStore::summaryDateText(*b.dueDate) +
                             QStringLiteral("\n   状态: 已完成\n"
                                            "   ID: 11111111-2222-3333-4444-555555555555\n\n");
    EXPECT_EQ(store->todoSummaryForAI(), expected);
    EXPECT_FALSE(AITodoStore::summaryDateText(*b.dueDate).isEmpty());
}

TEST_F(AITodoStoreTest, SummaryDatesInTheInterfaceLanguage)
{
    ZoneGuard zone("Asia/Shanghai");
    const QDateTime due(QDate(2025, 1, 15), QTime(2, 0), QTimeZone::utc());
    // ICU's medium date and short time in the interface language (Chinese
    // here), not the test environment's C locale.
    EXPECT_EQ(AITodoStore::summaryDateText(due), QStringLiteral("2025年1月15日 10:00"));
}

} // namespace
