// Saves round after round of records and settings into the folder given,
// as fast as it can, until it is killed. Prints "round N" after handing
// round N over.
#include "CrashRecords.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tarno;
using namespace tarno::test::crash;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fputs("usage: platform_storage_crash_child FOLDER\n", stderr);
        return 2;
    }
    platform::DefaultsStore defaults(args.at(1) + QStringLiteral("/defaults.json"));
    qint64 round = defaults.integerValue(QStringLiteral("round")).value_or(0);
    std::vector<std::unique_ptr<platform::RecordStore<Entry>>> stores;
    for (const QString& key : keys()) {
        auto store = std::make_unique<platform::RecordStore<Entry>>(
            defaults, key, std::chrono::milliseconds{0}, QStringLiteral("CrashChild"));
        store->load();
        for (const Entry& e : store->records())
            round = std::max(round, e.round);
        stores.push_back(std::move(store));
    }
    std::printf("start %lld\n", static_cast<long long>(round));
    std::fflush(stdout);
    for (;;) {
        ++round;
        for (std::size_t i = 0; i < stores.size(); ++i) {
            stores[i]->setRecords(snapshot(static_cast<qsizetype>(i), round));
            stores[i]->saveNow();
        }
        defaults.setInteger(QStringLiteral("round"), round);
        QCoreApplication::processEvents();
        std::printf("round %lld\n", static_cast<long long>(round));
        std::fflush(stdout);
    }
}
