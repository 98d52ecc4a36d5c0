// The diary page at 800x600 over 2,000 entries: the GUI-thread time of one
// keystroke in the text box, from the key to the page settled (target: at
// most 2 ms), and of the first show.
#include "../Verdict.h"

#include "diary/DiaryStore.h"
#include "diary/DiaryViewModel.h"
#include "diary/screens/DiaryView.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tarno;
using namespace tarno::diary;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Drops the log lines before the store and page are built, so that writing them does not count
    // in the times.
    setLogSink([](const QString&) {});
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    DiaryStore store(defaults);
    QList<DiaryEntry> entries;
    for (int i = 0; i < 2000; ++i) {
        // Texts run from one to six sentences, and every third entry has no mood, so the page
        // meets both kinds of row.
        DiaryEntry e = DiaryEntry::create(QStringLiteral("标题 %1").arg(i),
                                          QStringLiteral("今天去公园散步，天气很好，心情也不错。").repeated(1 + i % 6),
                                          i % 3 ? std::optional(DiaryMood::happy) : std::nullopt, {}, {});
        // Each entry is one day older than the one before, so the list runs from newest to oldest
        // over 2,000 different days.
        e.date = e.date.addDays(-i);
        entries.append(e);
    }
    store.setEntries(entries);
    // Of the services, the store is the real one. The scenario answers at once with a default
    // configuration, while transcription and analysis never call back, so no outside answer falls
    // into a measurement.
    DiaryViewModel::Services s;
    s.store = &store;
    s.scenario = [](QObject*, std::function<void(ai::ScenarioConfig)> then) { then({}); };
    s.transcribe = [](const QByteArray&, int, voice::TranscriptLanguage, double, QObject*,
                      DiaryViewModel::TextCallback) {};
    s.analyze = [](const QString&, const ai::ScenarioConfig&, QObject*, DiaryViewModel::AnalysisCallback) {};
    auto* vm = new DiaryViewModel(std::move(s));

    // Covers building the page, its layout and one round of events; filling the store and making
    // the view model come before the clock starts.
    QElapsedTimer first;
    first.start();
    DiaryView page(vm);
    page.resize(800, 600);
    page.show();
    app.processEvents();
    const double firstShow = double(first.nsecsElapsed()) / 1e6;

    std::vector<double> keys;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer t;
        t.start();
        // Stands in for the key press by changing the text box directly. The text grows by one
        // character each time, and the event round after it brings in the work the change has
        // queued.
        page.inputEdit()->insertPlainText(QStringLiteral("字"));
        app.processEvents();
        keys.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Sorting puts the worst time last and the median at index 20 of 40.
    std::sort(keys.begin(), keys.end());
    std::printf("diary page, 2000 entries at 800x600: first show %.1f ms; one keystroke on the GUI thread %.2f ms "
                "median, %.2f ms worst of %zu (target: at most 2 ms)\n",
                firstShow, keys[keys.size() / 2], keys.back(), keys.size());
    // Judged by the worst keystroke, not the median, so a single slow one out of 40 misses the
    // target.
    tarno::bench::benchVerdict(QStringLiteral("diary: page keystroke <= 2 ms worst, 2,000 entries"),
                               QString::number(keys.back(), 'f', 2) + QStringLiteral(" ms"),
                               QStringLiteral("median %1 ms").arg(keys[keys.size() / 2], 0, 'f', 2), keys.back() <= 2.0);
    return 0;
}
