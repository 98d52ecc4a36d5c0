// The to-do list at 800x600 over 2,000 to-dos: one changed, added or
// removed, from the store's change to the list settled (target: at most
// 16 ms on the GUI thread).
#include "NoReminders.h"
#include "../RowChangeBench.h"

#include "todo/AITodoAIService.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/ReminderSource.h"
#include "todo/RemindersImport.h"
#include "todo/RemindersSyncService.h"
#include "todo/screens/AITodoView.h"

#include <memory>

using namespace tarno;
using namespace tarno::todo;

using tarno::bench::NoReminders;

int main(int argc, char** argv)
{
    bench::ListBench bench(argc, argv);
    AITodoStore store(bench.defaults);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 2000; ++i) {
        AITodoItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("待办事项 %1：整理文件并发邮件").arg(i);
        // The remainder cycles through four priorities, so each gets 500 of the 2,000 items.
        item.priority = allPriorities[std::size_t(i % 4)];
        item.createdAt = now;
        item.updatedAt = now;
        store.addTodo(item);
    }
    AITodoAIService service;
    RemindersSyncService sync(std::make_unique<NoReminders>());
    RemindersImport import(store, sync);
    auto* vm = new AITodoViewModel(AITodoViewModel::Services{&store, &service, &bench.prefs, nullptr, nullptr});
    vm->setViewMode(TodoViewMode::list);
    AITodoView view(vm, import, bench.defaults);
    bench.show(view, QSize(800, 600), 1000);

    // Carries the id of the item added in one step over to the step that deletes it.
    QUuid added;
    // The steps rotate through change, add and delete as i rises, so the list goes from 2,000
    // items to 2,001 and back, and stays near the size being reported.
    bench::rowChangeVerdict(QStringLiteral("to-do list"), 2000, [&](int i) {
        switch (i % 3) {
        case 0: {
            // Works on a copy, so the store changes only through updateTodo. Index 1000 needs more
            // than 1,000 active items, which the 2,000 added above provide.
            AITodoItem item = store.activeTodos().at(1000);
            item.title = QStringLiteral("改 %1").arg(i);
            store.updateTodo(item);
            return;
        }
        case 1: {
            AITodoItem item = store.activeTodos().at(1000);
            // The copy keeps the other fields of the item it was taken from; the fresh id makes it
            // a separate to-do.
            item.id = QUuid::createUuid();
            added = item.id;
            store.addTodo(item);
            return;
        }
        // Relies on the add step having run just before, as it removes the id stored there.
        default:
            store.deleteTodo(added);
            return;
        }
    });
    return 0;
}
