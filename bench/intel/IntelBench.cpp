// Keyword extraction per entry, and the history pane's queries over ten years
// of briefings (3,650 entries). Targets: one entry's keywords within 1 ms; the
// word cloud recomputes three months (900 entries) within one frame, 16 ms.
#include "../Verdict.h"

#include "intel/IntelAIService.h"
#include "intel/IntelStore.h"
#include "intel/IntelViewModel.h"
#include "intel/KeywordExtractionService.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace tarno;
using namespace tarno::intel;

namespace {

double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// A figure in milliseconds with the given decimals; the target is checked
// against the number as printed.
QString msText(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// About 300 characters of mixed Chinese and English briefing text.
QString entryText(int i)
{
    return QStringLiteral("人工智能公司发布新一代大模型，推理速度提升明显，开源社区反应热烈。"
                          "芯片供应链持续紧张，多家厂商调整出货计划。Cloud providers expand regions %1. "
                          "新能源汽车销量创新高，电池技术取得突破，充电网络加快建设。"
                          "监管部门发布数据安全新规，企业合规成本上升。")
               .arg(i)
               .repeated(2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QElapsedTimer t;
    t.start();
    const WordClassLexicon::Pointer lexicon = WordClassLexicon::load(WordClassLexicon::installedPath());
    std::printf("lexicon and model load: %8.1f ms (%lld words, %lld model states, on a worker thread in the "
                "program)\n",
                ms(t), lexicon ? (long long)lexicon->size() : 0LL,
                lexicon && lexicon->model() ? (long long)lexicon->model()->stateCount() : 0LL);
    if (!lexicon || !lexicon->model())
        std::printf("  no lexicon or model at %s: install python3-jieba\n",
                    qPrintable(WordClassLexicon::installedPath()));
    const KeywordExtractionService extractor(lexicon);
    const KeywordExtractionService plain(nullptr);

    constexpr int rounds = 500;
    double entryMs = 0.0;
    double plainMs = 0.0;
    for (const auto& [name, service] :
         {std::pair{"extract (lexicon):   ", &extractor}, std::pair{"extract (no lexicon):", &plain}}) {
        t.restart();
        qsizetype words = 0;
        for (int i = 0; i < rounds; ++i)
            words += service->extract(entryText(i).left(300)).keywords.size();
        const double perEntry = ms(t) / rounds;
        std::printf("%s %8.1f us per 300-character entry (%lld keywords)\n", name, perEntry * 1000.0,
                    (long long)words);
        (service == &extractor ? entryMs : plainMs) = perEntry;
    }

    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(defaults, dir.path());
    IntelStore store(defaults);
    const QDateTime now = QDateTime::currentDateTime();
    QList<IntelEntry> entries;
    for (int i = 0; i < 3650; ++i) {
        const QDateTime day = now.addDays(-i / 10);
        IntelEntry e = IntelEntry::make(QStringLiteral("摘要 %1").arg(i), entryText(i).left(300), {}, day, day);
        // A third carries stored keywords, the rest are extracted on demand.
        if (i % 3 == 0)
            e.keywords = extractor.extract(e.keywordText()).keywords;
        entries.append(e);
    }
    store.setEntries(entries);

    IntelAIService service;
    // The program reads the lexicon at start; the timing below is the counting alone.
    WordClassLexicon::shared().wait();
    IntelViewModel viewModel(store, preferences, service, [now] { return now; });
    viewModel.loadEntries();
    viewModel.setupCalendarMonths();

    t.restart();
    const QHash<QString, int> cloud = viewModel.displayedKeywordFrequency();
    const double cloudMs = ms(t);
    // The card recomputes on every change the view model publishes.
    t.restart();
    const qsizetype again = viewModel.displayedKeywordFrequency().size();
    const double againMs = ms(t);
    t.restart();
    const QList<IntelEntry> history = viewModel.historyEntries();
    const double historyMs = ms(t);
    std::printf("displayedKeywordFrequency: %8.2f ms (%lld words, three months of 3650 entries)\n", cloudMs,
                (long long)cloud.size());
    std::printf("  again:                   %8.2f ms (%lld words)\n", againMs, (long long)again);
    std::printf("historyEntries:            %8.2f ms (%lld entries)\n", historyMs, (long long)history.size());
    const QString entry = msText(entryMs, 4);
    bench::benchVerdict(QStringLiteral("keywords of one entry <= 1 ms"), entry + QStringLiteral(" ms"),
                        QStringLiteral("ICU words alone ") + msText(plainMs, 4) + QStringLiteral(" ms"),
                        entry.toDouble() <= 1.0);
    const QString first = msText(cloudMs, 2);
    bench::benchVerdict(QStringLiteral("word cloud first computation <= 16 ms"), first + QStringLiteral(" ms"),
                        QStringLiteral("the same again ") + msText(againMs, 2) + QStringLiteral(" ms"),
                        first.toDouble() <= 16.0);
    store.save();
    return 0;
}
