// Loading 100,000 stored items with the exact reader against Qt's reader of
// the same bytes (target: at most 3x), the number scanner against Qt's reader
// on one object of 1 MB of members (the same target), and one calendar
// month's queries plus
// the chart lists at 100,000 items (target: one frame, 16 ms).
#include "../Verdict.h"

#include "expense/ExpenseCharts.h"
#include "expense/ExpenseStore.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace tarno;
using namespace tarno::expense;

namespace {

// Builds a synthetic expense history, writes it to the records directory as JSON files, and times
// the readers and queries over it. The same encoded bytes serve Qt's parser and the number scanner
// in memory, while the exact record store does its own load. A large single object then tests the
// scanner on repeated keys, and last an ExpenseStore over the same directory answers the month and
// chart queries. The files have to be written and closed before any store is built. Each timing
// restarts one shared timer, which this helper reads in milliseconds without stopping it.
double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kCount = 100000;
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    const QList<ExpenseCategory> categories = ExpenseStore::builtInCategories();
    QList<ExpenseItem> items;
    // 100,000 / 100 = 1,000 days back, matching the spacing of the items below so that the last
    // one falls just before now.
    const QDateTime start = QDateTime::currentDateTime().addDays(-kCount / 100);
    for (int i = 0; i < kCount; ++i) {
        ExpenseItem item;
        item.id = QUuid::createUuid();
        // The amounts vary in size and in decimals: item 12,345 gets 2345.45, while item 5 gets
        // 5.5 because the remainder is not padded with a zero.
        item.amount = *Decimal::fromText(QByteArrayView(QByteArray::number(i % 5000) + "." + QByteArray::number(i % 100)));
        item.type = allExpenseTypes().at(i % 3);
        item.categoryId = categories.at(i % categories.size()).id;
        // Only odd items carry a note, so the stored records are not all of one shape.
        if (i % 2)
            item.note = QStringLiteral("午饭 %1").arg(i);
        // 864 s apart is 100 items a day. Item 99,999 lies 86,399,136 s after the start, 864 s
        // short of the full 1,000 days, so the current month has items to sum.
        item.date = start.addSecs(qint64(i) * 864);
        item.createdAt = item.date;
        item.updatedAt = item.date;
        items.append(item);
    }
    // Encoded by the same record store class that loads it below, so the file is in the form that
    // reader expects.
    const QByteArray bytes = platform::ExactRecordStore<ExpenseItem>::encode(items);
    // QFile::open does not create missing directories, so the folder has to exist first.
    QDir().mkpath(defaults.recordsDirectory());
    QFile file(defaults.recordsDirectory() + QStringLiteral("/expenseItems.json"));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(bytes);
    // Closing flushes the buffered bytes, so the loads below see the whole file.
    file.close();
    // The categories the items point to, so the chart lists find them.
    QJsonArray categoryArray;
    for (const ExpenseCategory& c : categories)
        categoryArray.append(c.toJson());
    QFile categoryFile(defaults.recordsDirectory() + QStringLiteral("/expenseCategories.json"));
    if (!categoryFile.open(QIODevice::WriteOnly))
        return 1;
    categoryFile.write(QJsonDocument(categoryArray).toJson(QJsonDocument::Compact));
    categoryFile.close();

    // The best of a few rounds of each, so that a busy machine skews neither.
    constexpr int kRounds = 3;
    QElapsedTimer t;
    double qt = 0;
    double load = 0;
    double scan = 0;
    qsizetype values = 0;
    qsizetype scanned = 0;
    for (int round = 0; round < kRounds; ++round) {
        t.start();
        // Parses bytes already in memory; the time is taken before the array is counted, so only
        // the parse is measured.
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        const double qtRound = ms(t);
        values = doc.array().size();
        double loadRound = 0;
        {
            // Timed to the loaded list, not its release (as for doc above).
            t.restart();
            // Construction is part of the figure along with load(). The inner scope frees the list
            // before the timer restarts for the scan, so its release is charged to neither.
            platform::ExactRecordStore<ExpenseItem> exact(defaults, ExpenseStore::itemsKey(),
                                                          std::chrono::milliseconds(1000), QStringLiteral("bench"));
            exact.load();
            loadRound = ms(t);
        }
        t.restart();
        const auto numbers = platform::JsonNumberTexts::ofArray(bytes);
        const double scanRound = ms(t);
        scanned = numbers->size();
        // The first round sets the value, since the initial 0 would win every std::min.
        qt = round == 0 ? qtRound : std::min(qt, qtRound);
        load = round == 0 ? loadRound : std::min(load, loadRound);
        scan = round == 0 ? scanRound : std::min(scan, scanRound);
    }
    std::printf("number scan alone %.1f ms (%lld objects)\n", scan, static_cast<long long>(scanned));
    std::printf("load %d items: exact %.1f ms, QJsonDocument::fromJson %.1f ms (%lld values), ratio %.2fx (target <= 3x)\n",
                kCount, load, qt, static_cast<long long>(values), load / qt);
    // Decided on the unrounded times: with Qt at 40 ms, the load may take up to 120 ms.
    tarno::bench::benchVerdict(QStringLiteral("expense: exact load of %1 items <= 3x Qt's JSON reader").arg(kCount),
                               QStringLiteral("%1 ms (%2x)").arg(load, 0, 'f', 1).arg(load / qt, 0, 'f', 2),
                               QStringLiteral("QJsonDocument::fromJson %1 ms").arg(qt, 0, 'f', 1), load <= 3 * qt);

    // One object of about 1 MB of number members, many of them repeated
    // keys: the scanner against Qt's reader (target: at most 3x).
    {
        QByteArray object("{");
        // Grows until the text reaches 1,000,000 bytes, so the member count follows from the
        // length of the members, at roughly 60,000.
        for (int i = 0; object.size() < 1000000; ++i) {
            if (i > 0)
                object += ',';
            // Keys wrap at 40,000, so member 40,000 is written as k0 again with the value 40000.5.
            // The object therefore has 40,000 distinct keys, fewer than the members written.
            object += "\"k" + QByteArray::number(i % 40000) + "\":" + QByteArray::number(i) + ".5";
        }
        object += '}';
        double qtObject = 0;
        double scanObject = 0;
        qsizetype members = 0;
        for (int round = 0; round < kRounds; ++round) {
            t.restart();
            const QJsonDocument doc = QJsonDocument::fromJson(object);
            const double qtRound = ms(t);
            t.restart();
            const auto numbers = platform::JsonNumberTexts::ofObject(object);
            const double scanRound = ms(t);
            // A scan without a result becomes -1, which no object size can equal, so the check
            // below reports it.
            members = numbers ? numbers->size() : -1;
            qtObject = round == 0 ? qtRound : std::min(qtObject, qtRound);
            scanObject = round == 0 ? scanRound : std::min(scanObject, scanRound);
            // Both readers must agree on how many members remain once repeated keys are merged,
            // otherwise their times compare different work. A mismatch is only printed and does
            // not change the verdict.
            if (doc.object().size() != members)
                std::printf("mismatch: Qt read %lld members, the scanner %lld\n",
                            static_cast<long long>(doc.object().size()), static_cast<long long>(members));
        }
        std::printf("one object of %.1f MB, %lld number members: scanner %.1f ms, QJsonDocument::fromJson %.1f ms, "
                    "ratio %.2fx (target <= 3x)\n",
                    double(object.size()) / 1e6, static_cast<long long>(members), scanObject, qtObject,
                    scanObject / qtObject);
        tarno::bench::benchVerdict(
            QStringLiteral("expense: number scan of a 1 MB object <= 3x Qt's JSON reader"),
            QStringLiteral("%1 ms (%2x)").arg(scanObject, 0, 'f', 1).arg(scanObject / qtObject, 0, 'f', 2),
            QStringLiteral("QJsonDocument::fromJson %1 ms").arg(qtObject, 0, 'f', 1), scanObject <= 3 * qtObject);
    }

    // Built before the timer restarts, so its construction is not counted in the query figure.
    ExpenseStore store(defaults);
    // Today, where the items end: at noon on the 15th, some 1,450 of them fall in this month.
    const QDateTime month = QDateTime::currentDateTime();
    t.restart();
    // The daily totals, both month sums, the chart list and the overall total share one timing,
    // because together they must fit in a frame. Turning the sums into text happens after the
    // clock is read.
    const auto days = store.dailyTotals(month);
    const Decimal income = store.monthTotal(month, ExpenseType::income);
    const Decimal expense = store.monthTotal(month, ExpenseType::expense);
    // The chart list: sums per category, looked up and sorted, as each redraw does.
    const auto chart = chartData(store, ExpenseType::expense);
    const Decimal total = store.totalAmount(ExpenseType::expense);
    const double queries = ms(t);
    std::printf("month queries and chart lists at %d items: %.2f ms (target <= 16 ms; %lld days, %lld categories, "
                "month %s / %s, total %s)\n",
                kCount, queries, static_cast<long long>(days.size()), static_cast<long long>(chart.size()),
                income.toText().constData(), expense.toText().constData(), total.toText().constData());
    tarno::bench::benchVerdict(QStringLiteral("expense: month queries and chart lists <= 16 ms at %1 items").arg(kCount),
                               QStringLiteral("%1 ms").arg(queries, 0, 'f', 2),
                               QStringLiteral("one frame; the load %1 ms").arg(load, 0, 'f', 1), queries <= 16.0);
    // Verdicts do not reach this return value; 1 is returned only when a record file cannot be
    // opened for writing.
    return 0;
}
