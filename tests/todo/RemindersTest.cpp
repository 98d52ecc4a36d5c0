// The fixtures are written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "todo/RemindersImport.h"

#include "EdsService.h"
#include "LogCapture.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "todo/AITodoStore.h"
#include "todo/EdsReminderSource.h"
#include "todo/RemindersSyncService.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::todo;

namespace {

// A reminder source with scripted answers.
class FakeSource final : public ReminderSource
{
public:
    // The defaults describe a source that already has access: with status 3 the service is
    // expected to succeed without calling requestFullAccess().
    int status = 3;
    int statusAfterRequest = 3;
    bool grant = true;
    // When set, the request itself failed, which the service must report as a sync failure and not
    // as a denial.
    std::optional<QString> requestError;
    Fetch fetch;
    int requests = 0;

    int authorizationStatus() override { return status; }
    void requestFullAccess(QObject*, AccessCallback done) override
    {
        // The status changes before the callback runs, so a caller that reads it again from there
        // sees the outcome of the request. The callback runs before this method returns.
        ++requests;
        status = statusAfterRequest;
        done(grant, requestError);
    }
    void fetchReminders(QObject*, FetchCallback done) override { done(fetch); }
};

// Turns the callback into a return value by running the event loop until an answer arrives. After
// 10 seconds without one the test is marked as failed and the caller gets an error with code -1.
Result<bool> requestAccess(RemindersSyncService& service)
{
    std::optional<Result<bool>> out;
    // Declared after `out`, so it is destroyed first: the callback writes to `out` by reference.
    QObject context;
    service.requestAccess(&context, [&](Result<bool> r) { out = std::move(r); });
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
    return out.value_or(Result<bool>(Error{-1, QStringLiteral("no answer")}));
}

TEST(RemindersAccessTest, StatusTable)
{
    test::LogCapture logs;
    // Each row gives the status before and after the request, the scripted answer, and the
    // expected error code, request count and logged label. The label belongs to the status before
    // the request: the row going from 1 to 3 is granted after one request, yet logs "restricted
    // (1)". Statuses 2 and 4 must fail without a request.
    const struct
    {
        int status;
        int statusAfter;
        bool grant;
        std::optional<QString> error;
        int code; // 0: granted
        int requests;
        const char16_t* label;
    } cases[] = {
        {3, 3, true, {}, 0, 0, u"authorized (3) - 已授权"},
        {2, 2, true, {}, RemindersPermissionDenied, 0, u"denied (2) - 已拒绝"},
        {1, 3, true, {}, 0, 1, u"restricted (1) - 受限"},
        {0, 2, false, {}, RemindersPermissionDenied, 1, u"notDetermined (0) - 未确定"},
        {0, 0, false, QStringLiteral("bus gone"), RemindersSyncFailed, 1, u"notDetermined (0) - 未确定"},
        {4, 4, true, {}, RemindersUnknownError, 0, u"unknown (4) - 未知状态"},
    };
    for (const auto& c : cases) {
        auto source = std::make_unique<FakeSource>();
        // The service takes ownership below; the raw pointer lets the test read the request count
        // afterwards.
        FakeSource* fake = source.get();
        fake->status = c.status;
        fake->statusAfterRequest = c.statusAfter;
        fake->grant = c.grant;
        fake->requestError = c.error;
        RemindersSyncService service(std::move(source));
        // Two rows expect the same notDetermined label, so without clearing, the second could pass
        // on the first one's log line.
        logs.clear();
        const auto result = requestAccess(service);
        EXPECT_EQ(fake->requests, c.requests) << c.status;
        EXPECT_TRUE(logs.contains(QStringLiteral("📋 [RemindersSyncService] 当前权限状态: ") + QString::fromUtf16(c.label)))
            << c.status;
        if (c.code == 0) {
            EXPECT_TRUE(result.ok() && result.value()) << c.status;
        } else {
            // Stops here on an unexpected success, since the next line reads an error that would
            // not exist.
            ASSERT_FALSE(result.ok()) << c.status;
            EXPECT_EQ(result.error().code, c.code);
        }
    }
    EXPECT_EQ(remindersSyncFailed(QStringLiteral("bus gone")).message, QStringLiteral("同步失败: bus gone"));
    EXPECT_EQ(remindersUnknownError().message, QStringLiteral("未知错误"));
}

TEST(RemindersAccessTest, ImportReportsFailuresAndNothingDelivered)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    AITodoStore store(defaults);
    test::LogCapture logs;

    auto denied = std::make_unique<FakeSource>();
    // Status 2 is refused without a request, as in the table above, so the default `grant = true`
    // plays no part.
    denied->status = 2;
    RemindersSyncService deniedService(std::move(denied));
    RemindersImport import(store, deniedService);
    QSignalSpy finished(&import, &RemindersImport::finished);
    import.start();
    // wait() counts only signals that arrive while it runs. The fake answers at once, so this also
    // requires finished to be emitted after start() has returned.
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(import.syncErrorMessage(),
              QStringLiteral("需要访问提醒事项的权限。请在系统设置 > 隐私与安全性 > 提醒事项中授权。"));
    EXPECT_FALSE(import.isSyncing());
    EXPECT_FALSE(logs.matching({QStringLiteral("❌ [AITodoView] 同步失败: ")}).isEmpty());

    auto empty = std::make_unique<FakeSource>();
    // No lists at all is a success with its own message, not an error; only the log carries a
    // warning.
    empty->fetch.listCount = 0;
    RemindersSyncService emptyService(std::move(empty));
    RemindersImport second(store, emptyService);
    QSignalSpy done(&second, &RemindersImport::finished);
    second.start();
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(second.syncSuccessMessage(), QStringLiteral("没有新的待办事项需要同步"));
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [RemindersSyncService] 未获取到提醒事项")));
}

// Runs first: the logic tests have no session bus.
TEST(RemindersEdsTest, AWithoutASessionBusTheImportFails)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    AITodoStore store(defaults);
    RemindersSyncService service(std::make_unique<EdsReminderSource>());
    RemindersImport import(store, service);
    QSignalSpy finished(&import, &RemindersImport::finished);
    import.start();
    ASSERT_TRUE(finished.wait(10000));
    // ASSERT, because the next check dereferences the optional message.
    ASSERT_TRUE(import.syncErrorMessage());
    EXPECT_TRUE(import.syncErrorMessage()->startsWith(QStringLiteral("同步失败: Could not connect: ")))
        << import.syncErrorMessage()->toStdString();
    EXPECT_TRUE(store.activeTodos().isEmpty());
}

class RemindersEdsFixture : public ::testing::Test
{
protected:
    // Static, so one running service is shared by the tests of this suite instead of being started
    // for each.
    static inline std::unique_ptr<QTemporaryDir> root;
    static inline std::unique_ptr<test::EdsService> eds;
    static inline bool started = false;

    static void SetUpTestSuite()
    {
        root = std::make_unique<QTemporaryDir>();
        eds = std::make_unique<test::EdsService>();
        using test::calendar;
        using test::todo;
        // The entries cover the forms of DUE, both ways of marking a task completed, an empty
        // summary and an unknown time zone. Nine entries here and two in the second list make
        // eleven.
        const QByteArray corpus = calendar(
            todo("date", "SUMMARY:日期\r\nDUE;VALUE=DATE:20250120\r\nPRIORITY:1\r\n") +
            todo("tzid", "SUMMARY:上海\r\nDUE;TZID=Asia/Shanghai:20250120T090000\r\nPRIORITY:0\r\n") +
            todo("utc", "SUMMARY:协调\r\nDUE:20250120T090000Z\r\nPRIORITY:5\r\n") +
            todo("floating", "SUMMARY:浮动\r\nDUE:20250120T090000\r\nPRIORITY:9\r\n") +
            todo("plain", "SUMMARY:无期\r\nDESCRIPTION:备注\r\nDESCRIPTION:第二\r\nCREATED:20250101T000000Z\r\n"
                          "LAST-MODIFIED:20250102T030405Z\r\n") +
            todo("status-done", "SUMMARY:已完成\r\nSTATUS:COMPLETED\r\n") +
            todo("completed-only", "SUMMARY:完成时间\r\nCOMPLETED:20250105T000000Z\r\n") +
            todo("empty", "SUMMARY:\r\nPRIORITY:1\r\n") +
            todo("nowhere", "SUMMARY:无处\r\nDUE;TZID=Nowhere/Land:20250120T090000\r\n"));
        const QByteArray second = calendar(todo("w1", "SUMMARY:工作一\r\n") + todo("w2", "SUMMARY:工作二\r\n"));
        started = eds->start(root->path(), {{QStringLiteral("tarno-corpus"), {QStringLiteral("语料"), corpus}},
                                            {QStringLiteral("tarno-work"), {QStringLiteral("工作"), second}}});
    }
    static void TearDownTestSuite()
    {
        // The service stops before its folder is deleted, as the processes still use files in it.
        eds.reset();
        root.reset();
    }

    void SetUp() override
    {
        // A fatal failure in SetUp() skips the test body, so a service that did not start fails
        // each test with this message.
        ASSERT_TRUE(started) << "Evolution Data Server did not start";
        platform::TimeScale::setFactor(0.05);
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // Reads all lists through the real source. A failure or timeout gives an empty list, which the
    // caller's size check then catches.
    static QList<AITodoItem> read()
    {
        RemindersSyncService service(std::make_unique<EdsReminderSource>());
        EXPECT_TRUE(requestAccess(service).ok());
        std::optional<Result<QList<AITodoItem>>> out;
        QObject context;
        service.syncFromReminders(&context, [&](Result<QList<AITodoItem>> r) { out = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 20000));
        if (!out || !out->ok())
            return {};
        return out->value();
    }
};

TEST_F(RemindersEdsFixture, MappingOverTheCorpus)
{
    test::LogCapture logs;
    const QList<AITodoItem> items = read();
    QHash<QString, AITodoItem> byId;
    for (const AITodoItem& i : items)
        byId.insert(*i.reminderIdentifier, i);
    // Eleven entries less the two completed ones leave the nine in the log line below; dropping
    // the one with an empty summary leaves eight. The size is checked as well as the ids because
    // the hash would hide duplicates.
    EXPECT_EQ(items.size(), 8);
    EXPECT_EQ(QSet<QString>(byId.keyBegin(), byId.keyEnd()),
              (QSet<QString>{"date", "tzid", "utc", "floating", "plain", "nowhere", "w1", "w2"}));
    // Two lists are written by the fixture; the third is not one of them.
    EXPECT_TRUE(logs.contains(QStringLiteral("📋 [RemindersSyncService] 找到 3 个提醒事项列表")));
    EXPECT_TRUE(logs.contains(QStringLiteral("📋 [RemindersSyncService] 找到 9 个未完成的提醒事项")));

    // A date without a time means local midnight and a floating time means local time, so the
    // expected values follow the machine's own zone.
    const auto local = [](int h) { return QDateTime(QDate(2025, 1, 20), QTime(h, 0)).toUTC(); };
    EXPECT_EQ(byId["date"].priority, AITodoPriority::notImportantUrgent);
    EXPECT_EQ(byId["date"].dueDate, local(0));
    EXPECT_EQ(byId["tzid"].priority, AITodoPriority::importantUrgent);
    // 09:00 in Shanghai, at UTC+8, is 01:00 UTC.
    EXPECT_EQ(byId["tzid"].dueDate, QDateTime(QDate(2025, 1, 20), QTime(1, 0), QTimeZone::utc()));
    EXPECT_EQ(byId["utc"].priority, AITodoPriority::notImportantUrgent);
    EXPECT_EQ(byId["utc"].dueDate, QDateTime(QDate(2025, 1, 20), QTime(9, 0), QTimeZone::utc()));
    EXPECT_EQ(byId["floating"].dueDate, local(9));
    EXPECT_EQ(byId["plain"].priority, AITodoPriority::importantNotUrgent);
    EXPECT_FALSE(byId["plain"].dueDate);
    // Of the two DESCRIPTION lines the first one counts.
    EXPECT_EQ(byId["plain"].description, QStringLiteral("备注"));
    EXPECT_EQ(byId["plain"].createdAt, QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(byId["plain"].updatedAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    // The due date cannot be resolved in an unknown zone and stays unset, yet the entry still
    // ranks as urgent, unlike "plain", which has no DUE line.
    EXPECT_EQ(byId["nowhere"].priority, AITodoPriority::importantUrgent);
    EXPECT_FALSE(byId["nowhere"].dueDate);
    for (const AITodoItem& i : items) {
        EXPECT_EQ(i.status, AITodoStatus::pending);
        EXPECT_FALSE(i.groupId);
    }
}

TEST_F(RemindersEdsFixture, SecondImportSkipsAllAlsoWhenArchived)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    AITodoStore store(defaults);
    RemindersSyncService service(std::make_unique<EdsReminderSource>());
    RemindersImport import(store, service);
    test::LogCapture logs;
    QSignalSpy finished(&import, &RemindersImport::finished);

    import.start();
    EXPECT_TRUE(import.isSyncing());
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(store.activeTodos().size(), 8);
    EXPECT_EQ(import.syncSuccessMessage(), QStringLiteral("成功同步 8 个待办事项"));
    EXPECT_TRUE(logs.contains(QStringLiteral("📋 [AITodoView] 同步完成：新增 8 个，跳过 0 个已存在的")));
    // The message clears by itself. Waiting for that ensures the next check reads a message set by
    // the next run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !import.syncSuccessMessage(); }, 2000));

    store.archiveTodo(store.activeTodos().first().id);
    import.start();
    ASSERT_TRUE(finished.wait(20000));
    // One archived and seven active items still make eight: an archived item counts as existing
    // and is not imported again.
    EXPECT_EQ(store.activeTodos().size() + store.archivedTodos().size(), 8);
    EXPECT_EQ(import.syncSuccessMessage(), QStringLiteral("所有 8 个待办事项已存在，无需同步"));

    // A deleted item is not remembered. Six active and one archived remain, so the next run skips
    // seven and brings the deleted one back.
    store.deleteTodo(store.activeTodos().first().id);
    import.start();
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(import.syncSuccessMessage(), QStringLiteral("成功同步 1 个待办事项，跳过 7 个已存在的"));
}

} // namespace
