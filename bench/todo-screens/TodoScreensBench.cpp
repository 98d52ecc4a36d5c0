// First paint and one rebuild of the quadrant view with 4 × 6 boards and
// 2,000 items, first paint of the list with 5,000 items, and the resident
// memory after each. Target: the quadrant's first paint within 100 ms.
//
// Both are timed in a process whose font system is in use, as the
// program's is when the to-do page opens: it starts on the voice input page,
// and the sidebar beside every page has painted its Chinese names (14 px,
// the selected one demibold). The first text a process paints pays once for
// fontconfig's set-up, Qt's font database and the fallback fonts of the
// default family (about 15 ms here); the bench pays it before timing, on
// such a row. The sizes and weights the views use themselves (10 to 13 px)
// are not warmed: loading their fonts is part of their first paint.
#include "NoReminders.h"
#include "../ProcStatus.h"
#include "todo/AITodoAIService.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/screens/AITodoQuadrantView.h"
#include "todo/screens/AITodoView.h"
#include "todo/screens/KanbanColumnView.h"
#include "todo/screens/QuadrantCell.h"
#include "todo/ReminderSource.h"
#include "todo/RemindersImport.h"
#include "todo/RemindersSyncService.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace tarno;
using namespace tarno::todo;

namespace {

using tarno::bench::NoReminders;

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

long residentKiB() { return long(procStatusMiB("VmRSS") * 1024.0); }

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Two sidebar rows, as the program has painted them before any page opens.
void paintSidebarRows()
{
    QWidget rows;
    auto* selected = new QLabel(QStringLiteral("语音输入"), &rows);
    auto* other = new QLabel(QStringLiteral("日记"), &rows);
    other->move(0, 30);
    QFont font = rows.font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    selected->setFont(font);
    font.setWeight(QFont::Normal);
    other->setFont(font);
    rows.show();
    rows.grab();
}

void fill(AITodoStore& store, int count, bool boards)
{
    QList<AITodoGroup> groups[4];
    if (boards) {
        for (int p = 0; p < 4; ++p) {
            groups[p] = store.ensureDefaultGroup(allPriorities[std::size_t(p)]);
            for (int b = 0; b < 5; ++b)
                groups[p].append(store.createGroup(QStringLiteral("看板 %1").arg(b), allPriorities[std::size_t(p)]));
        }
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        AITodoItem item;
        item.id = QUuid::createUuid();
        item.title = QStringLiteral("待办事项 %1：整理文件并发邮件").arg(i);
        if (i % 3 == 0)
            item.description = QStringLiteral("一些说明文字");
        item.priority = allPriorities[std::size_t(i % 4)];
        if (i % 5 == 0)
            item.dueDate = now.addSecs(3600 * (i % 72));
        item.createdAt = now;
        item.updatedAt = now;
        if (boards)
            item.groupId = groups[i % 4][(i / 4) % 6].id;
        store.addTodo(item);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    {
        QElapsedTimer t;
        t.start();
        paintSidebarRows();
        std::printf("font system's first use (two sidebar rows, untimed below): %.1f ms\n", ms(t));
    }
    AITodoAIService service;
    {
        QTemporaryDir dir;
        platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
        preferences::UserPreferences prefs(defaults, dir.path());
        AITodoStore store(defaults);
        fill(store, 2000, true);
        AITodoViewModel vm(AITodoViewModel::Services{&store, &service, &prefs, nullptr, nullptr});
        QElapsedTimer t;
        t.start();
        AITodoQuadrantView view(vm);
        view.resize(1400, 900);
        view.show();
        view.grab();
        const double first = ms(t);
        qsizetype cards = 0;
        int boards = 0;
        for (const QuadrantCell* cell : view.cells()) {
            for (const KanbanColumnView* column : cell->columns()) {
                cards += column->cards().size();
                boards += column->hasParts() ? 1 : 0;
            }
        }
        std::printf("quadrant 4x6 boards, 2000 items: first paint %.1f ms, %d boards and %lld cards made, resident %ld "
                    "KiB\n",
                    first, boards, static_cast<long long>(cards), residentKiB());
        std::printf("quadrant_first_paint_ms %.1f\n", first);
        settle();
        AITodoItem changed = store.activeTodos()[7];
        changed.title += QStringLiteral("（改）");
        t.restart();
        store.updateTodo(changed);
        settle();
        view.grab();
        std::printf("quadrant rebuild after one change: %.1f ms, resident %ld KiB\n", ms(t), residentKiB());
    }
    {
        QTemporaryDir dir;
        platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
        preferences::UserPreferences prefs(defaults, dir.path());
        AITodoStore store(defaults);
        fill(store, 5000, false);
        RemindersSyncService sync(std::make_unique<NoReminders>());
        RemindersImport import(store, sync);
        auto* vm = new AITodoViewModel(AITodoViewModel::Services{&store, &service, &prefs, nullptr, nullptr});
        vm->setViewMode(TodoViewMode::list);
        QElapsedTimer t;
        t.start();
        AITodoView view(vm, import, defaults);
        view.resize(1000, 900);
        view.show();
        view.grab();
        const double listFirst = ms(t);
        std::printf("list 5000 items: first paint %.1f ms, %lld rows made, resident %ld KiB\n", listFirst,
                    static_cast<long long>(view.rows().size()), residentKiB());
        std::printf("list_first_paint_ms %.1f\n", listFirst);
    }
    return 0;
}
