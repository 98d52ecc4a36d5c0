// Load, search and one calendar month's queries at 1,000 and 10,000 entries.
// Target: a month redraw's queries (31 day lists, two searches) within one
// frame, 16 ms, at 10,000 entries.
#include "../Verdict.h"

#include "diary/DiaryStore.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace tarno;
using namespace tarno::diary;

namespace {

// Keeps the fraction, which QElapsedTimer::elapsed() would drop: 2,500,000 ns give 2.5.
double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Milliseconds of the same month's queries, run twice in a row: `first` includes building the day
// keys, `again` finds them in place.
struct Month
{
    double first = 0;
    double again = 0;
};

Month run(int count)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    QJsonArray array;
    // Entries lie 8,640 s apart, a tenth of a day, so 1,000 of them span the 100 days up to now.
    // Each full day holds about ten, whatever the count.
    const QDateTime start = QDateTime::currentDateTime().addDays(-count / 10);
    for (int i = 0; i < count; ++i) {
        // The text is repeated before arg() runs, and arg() fills all four copies of %1 with the
        // same number.
        DiaryEntry e = DiaryEntry::create(QStringLiteral("日记标题 %1").arg(i),
                                          QStringLiteral("今天天气不错，出去走了走，心情 %1 还行。").repeated(4).arg(i),
                                          allDiaryMoods[std::size_t(i % 6)], QStringLiteral("摘要"), QStringLiteral("分析"));
        e.date = start.addSecs(qint64(i) * 8640);
        array.append(e.toJson());
    }
    // The file has to be complete before the store is built, because the load figure is the time
    // the store's constructor takes.
    QFile file(defaults.recordsDirectory() + QStringLiteral("/diaryEntries.json"));
    QDir().mkpath(defaults.recordsDirectory());
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    file.close();

    QElapsedTimer t;
    t.start();
    DiaryStore store(defaults);
    const double load = ms(t);

    t.restart();
    // Every entry's text contains this term, so the search is measured with as many matches as
    // there can be.
    const auto found = store.searchEntries(QStringLiteral("走了"));
    const double search = ms(t);

    // The entries end about now, so the current month has some to find; its days still to come are
    // queried as well.
    const QDate month = QDate::currentDate();
    const QDate first(month.year(), month.month(), 1);
    // The first redraw after a change builds the day keys.
    t.restart();
    // Sums the result sizes over both redraws, so that each query's result is used and shows up in
    // the printout.
    qsizetype n = 0;
    for (int d = 0; d < first.daysInMonth(); ++d)
        n += store.entriesOfDay(first.addDays(d)).size();
    // Matches the titles numbered 12, 120 to 129 and 1200 to 1299: 11 of 1,000 entries, 111 of
    // 10,000.
    n += store.daysMatching(QStringLiteral("标题 12")).size();
    n += store.searchEntries(QStringLiteral("标题 12")).size();
    const double firstMonth = ms(t);
    // Nothing changes the store between the two rounds, so the queries must stay the same as above
    // for the difference to show the cost of the day keys.
    t.restart();
    for (int d = 0; d < first.daysInMonth(); ++d)
        n += store.entriesOfDay(first.addDays(d)).size();
    n += store.daysMatching(QStringLiteral("标题 12")).size();
    n += store.searchEntries(QStringLiteral("标题 12")).size();
    const double month2 = ms(t);
    std::printf("entries %6d  load %8.2f ms  search %7.2f ms (%lld hits)  month first %7.2f ms  month %7.2f ms (%lld)\n",
                count, load, search, (long long)found.size(), firstMonth, month2, (long long)n);
    return {firstMonth, month2};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Month small = run(1000);
    const Month large = run(10000);
    // Hides the timer function of the same name: this one formats milliseconds that are already
    // measured.
    const auto ms = [](double v) { return QString::number(v, 'f', 2) + QStringLiteral(" ms"); };
    // The verdict rests on the slower first redraw at 10,000 entries. The other figures are for
    // reference, and the exit code is 0 even when the target is missed.
    tarno::bench::benchVerdict(QStringLiteral("diary: a month's queries <= 16 ms at 10,000 entries, first redraw"),
                               ms(large.first),
                               QStringLiteral("later redraws ") + ms(large.again) + QStringLiteral(", 1,000 entries ") +
                                   ms(small.first),
                               large.first <= 16.0);
    return 0;
}
