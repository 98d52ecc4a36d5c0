// The expense list at 800x600 over 2,000 items: one item changed, added or
// removed, from the store's change to the list settled (target: at most
// 16 ms on the GUI thread).
#include "../RowChangeBench.h"

#include "expense/ExpenseStore.h"
#include "expense/ExpenseViewModel.h"
#include "expense/screens/ExpenseListView.h"

using namespace tarno;
using namespace tarno::expense;

// Fills a store with items one hour apart, newest first, shows the list page over it and lets the
// row-change bench call back with a running step number. Steps go round in threes, edit, insert,
// remove, so the list swings between 2,000 and 2,001 items and stays the same size over a long
// run. The changes go to the store, and the page has to follow from there.
int main(int argc, char** argv)
{
    bench::ListBench bench(argc, argv);
    ExpenseStore store(bench.defaults);
    store.installDefaultCategories();
    const QUuid category = store.categories().first().id;
    const QDateTime start(QDate(2026, 3, 1), QTime(12, 0));
    QList<ExpenseItem> items;
    for (int i = 0; i < 2000; ++i) {
        ExpenseItem it;
        it.id = QUuid::createUuid();
        it.amount = Decimal::fromText(QByteArrayView("18.80")).value();
        it.categoryId = category;
        it.note = QStringLiteral("午饭 %1").arg(i);
        it.date = start.addSecs(-3600 * i);
        it.createdAt = it.date;
        it.updatedAt = it.date;
        items.append(it);
    }
    store.setItems(items);
    ExpenseViewModel::Services s;
    s.store = &store;
    s.locale = [] { return QStringLiteral("zh_CN"); };
    ExpenseViewModel vm(std::move(s));
    ExpenseListView page(vm);
    bench.show(page, QSize(800, 600), 1000);

    bench::rowChangeVerdict(QStringLiteral("expense list"), 2000, [&](int i) {
        QList<ExpenseItem> now = store.items();
        switch (i % 3) {
        // An edit goes through updateItem for that single item and returns, skipping the setItems
        // call that hands over the whole list for the other two steps.
        case 0: {
            ExpenseItem it = now.at(1002);
            it.note = QStringLiteral("改 %1").arg(i);
            store.updateItem(it);
            return;
        }
        case 1: {
            ExpenseItem it = now.at(1002);
            // The copy needs its own id, or two items would share one.
            it.id = QUuid::createUuid();
            now.insert(1003, it);
            break;
        }
        default:
            // Index 1003 is where the step before inserted its copy.
            now.removeAt(1003);
            break;
        }
        store.setItems(now);
    });
    return 0;
}
