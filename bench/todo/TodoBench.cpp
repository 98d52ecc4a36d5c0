// To-do core: loading 5,000 stored items, one save, the listing for the
// model over 500 items, 200 operations applied, and (when a task list is
// named) the import of its tasks beside the source's own read.
#include "../Verdict.h"

#include "platform/DefaultsStore.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/EdsReminderSource.h"
#include "todo/RemindersImport.h"
#include "todo/RemindersSyncService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>

using namespace tarno;
using namespace tarno::todo;

namespace {

AITodoItem makeItem(int i)
{
    AITodoItem item;
    item.id = QUuid::createUuid();
    item.title = QStringLiteral("待办事项 %1").arg(i);
    item.description = QStringLiteral("描述 %1").arg(i);
    item.priority = allPriorities[static_cast<std::size_t>(i % 4)];
    item.status = i % 3 == 0 ? AITodoStatus::completed : AITodoStatus::pending;
    item.createdAt = QDateTime::currentDateTimeUtc();
    item.updatedAt = item.createdAt;
    if (i % 2 == 0)
        item.dueDate = item.createdAt.addDays(3);
    return item;
}

double ms(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Runs the event loop until done is true.
template <class F> void spin(F done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    {
        AITodoStore store(defaults);
        for (int i = 0; i < 5000; ++i)
            store.addTodo(makeItem(i));
        store.flush();
    }

    QElapsedTimer timer;
    timer.start();
    AITodoStore store(defaults);
    std::printf("load of 5,000 stored items: %.1f ms\n", ms(timer));

    timer.restart();
    AITodoItem first = store.activeTodos().first();
    first.title = QStringLiteral("改");
    store.updateTodo(first);
    store.flush();
    const qint64 bytes = QFile(defaults.recordsDirectory() + QStringLiteral("/aiTodoItems.json")).size();
    std::printf("one save of 5,000 items: %.1f ms, %lld bytes\n", ms(timer), static_cast<long long>(bytes));

    {
        QTemporaryDir small;
        platform::DefaultsStore smallDefaults(small.filePath(QStringLiteral("defaults.json")));
        AITodoStore five(smallDefaults);
        for (int i = 0; i < 500; ++i)
            five.addTodo(makeItem(i));
        timer.restart();
        const QString summary = five.todoSummaryForAI();
        std::printf("todoSummaryForAI for 500 items: %.1f ms (%lld characters)\n", ms(timer),
                    static_cast<long long>(summary.size()));

        QList<AITodoOperation> ops;
        for (int i = 0; i < 200; ++i) {
            AITodoOperation op;
            const AITodoItem& target = five.activeTodos().at(i);
            switch (i % 4) {
            case 0:
                op.type = AITodoOperation::OperationType::add;
                op.title = QStringLiteral("新 %1").arg(i);
                op.dueDate = QStringLiteral("2025-01-16T09:00:00+08:00");
                break;
            case 1:
                op.type = AITodoOperation::OperationType::update;
                op.todoId = target.id.toString(QUuid::WithoutBraces);
                op.title = QStringLiteral("改 %1").arg(i);
                break;
            case 2:
                op.type = AITodoOperation::OperationType::setDueDate;
                op.todoId = target.id.toString(QUuid::WithoutBraces);
                op.dueDate = QStringLiteral("2025-02-01T10:00:00Z");
                break;
            default:
                op.type = AITodoOperation::OperationType::complete;
                op.todoId = target.id.toString(QUuid::WithoutBraces);
                break;
            }
            ops.append(op);
        }
        timer.restart();
        const int applied = AITodoViewModel::applyOperations(five, ops);
        std::printf("applyOperations of 200 operations: %.1f ms (%d applied)\n", ms(timer), applied);
    }

    // The import needs Evolution Data Server on the session bus (run.sh).
    if (qEnvironmentVariableIsSet("TARNO_BENCH_EDS")) {
        EdsReminderSource source;
        std::optional<ReminderSource::Fetch> fetched;
        timer.restart();
        source.fetchReminders(&app, [&](ReminderSource::Fetch f) { fetched = std::move(f); });
        spin([&] { return fetched.has_value(); });
        const double read = ms(timer);
        const auto count = fetched->reminders ? fetched->reminders->size() : 0;
        std::printf("source read of %lld tasks: %.1f ms\n", static_cast<long long>(count), read);

        QTemporaryDir importDir;
        platform::DefaultsStore importDefaults(importDir.filePath(QStringLiteral("defaults.json")));
        AITodoStore target(importDefaults);
        RemindersSyncService service(std::make_unique<EdsReminderSource>());
        RemindersImport import(target, service);
        bool finished = false;
        QObject::connect(&import, &RemindersImport::finished, &app, [&] { finished = true; });
        timer.restart();
        import.start();
        spin([&] { return finished; });
        const double whole = ms(timer);
        std::printf("import of %lld tasks: %.1f ms (%.2f× the source read; target ≤ 1.5×)\n",
                    static_cast<long long>(target.activeTodos().size()), whole, read > 0 ? whole / read : 0.0);
        bench::benchVerdict(QStringLiteral("todo: import of %1 tasks <= 1.5x the source read").arg(count),
                            QStringLiteral("%1 ms (%2x)").arg(whole, 0, 'f', 1).arg(read > 0 ? whole / read : 0.0, 0, 'f', 2),
                            QStringLiteral("source read %1 ms").arg(read, 0, 'f', 1), read > 0 && whole <= 1.5 * read);
    }
    return 0;
}
