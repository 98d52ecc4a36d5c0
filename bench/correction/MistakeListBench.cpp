// The common-mistake dictionary page at 800x600 over 2,000 entries: one
// changed, added or removed, from the manager's change to the page settled
// (target: at most 16 ms on the GUI thread).
#include "../RowChangeBench.h"

#include "correction/CommonMistakeManager.h"
#include "correction/screens/CommonMistakeManagementView.h"

using namespace tarno;
using namespace tarno::correction;

int main(int argc, char** argv)
{
    bench::ListBench bench(argc, argv);
    CommonMistakeManager manager(bench.defaults);
    for (int i = 0; i < 2000; ++i)
        manager.addMistake(QStringLiteral("错词%1").arg(i), QStringLiteral("正词%1").arg(i), 1 + i % 7, 0.8);
    CommonMistakeManagementView page(manager);
    bench.show(page, QSize(800, 600), 1000);

    bench::rowChangeVerdict(QStringLiteral("common-mistake dictionary"), 2000, [&](int i) {
        switch (i % 3) {
        case 0: {
            CommonMistake m = manager.mistakes().at(1000);
            m.correct = QStringLiteral("改 %1").arg(i);
            manager.updateMistake(m);
            return;
        }
        case 1:
            manager.addMistake(QStringLiteral("新错词%1").arg(i), QStringLiteral("新正词"), 3, 0.8);
            return;
        default:
            manager.deleteMistake(manager.mistakes().last());
            return;
        }
    });
    return 0;
}
