#include "intel/KeywordExtractionService.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

using namespace tarno::intel;

namespace {

IntelEntry entryOn(const QDateTime& date, const QString& summary, const QStringList& keywords = {})
{
    IntelEntry entry = IntelEntry::make(summary, QString(), {}, date, date);
    entry.keywords = keywords;
    return entry;
}

// ICU's words looked up in the installed word-class lexicon.
TEST(KeywordExtraction, LexiconClassesChooseNamesAndKeywords)
{
    const WordClassLexicon::Pointer lexicon = WordClassLexicon::shared().get();
    ASSERT_TRUE(lexicon) << WordClassLexicon::installedPath().toStdString();
    struct Row
    {
        const char* word;
        const char* wordClass;
    };
    const Row rows[] = {
        {"鲁迅", "nr"},   {"北京", "ns"}, {"花旗银行", "nt"}, {"特斯拉", "nrt"}, {"市场", "n"},
        {"寒冷", "a"},    {"发布", "v"},  {"签约", "v"},      {"住在", ""},      {"Nvidia", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QString(lexicon->wordClass(QString::fromUtf8(row.word))), QLatin1String(row.wordClass)) << row.word;

    const KeywordExtractionService service;
    const KeywordExtraction result = service.extract(
        QStringLiteral("鲁迅住在北京。花旗银行发布寒冷市场报告，花旗银行与特斯拉和Nvidia签约。"), 20);
    // Names first in text order, then nouns, adjectives and unknown words;
    // the verbs 住, 发布 and 签约 are left out, the company counted once.
    EXPECT_EQ(result.keywords.join(u'|'), QStringLiteral("鲁迅|北京|花旗银行|特斯拉|寒冷|市场|报告|Nvidia"));
    const IntelEntities expected{
        {QStringLiteral("人名"), {QStringLiteral("鲁迅")}},
        {QStringLiteral("地点"), {QStringLiteral("北京")}},
        {QStringLiteral("公司"), {QStringLiteral("花旗银行")}},
        {QStringLiteral("其他"), {QStringLiteral("特斯拉")}},
    };
    EXPECT_EQ(result.entities, expected);

    // A single character is no name, though the lexicon lists 美 as a place.
    EXPECT_EQ(QString(lexicon->wordClass(u"美")), QStringLiteral("ns"));
    EXPECT_TRUE(service.extract(QStringLiteral("美股市场"), 20).entities.isEmpty());
}

TEST(KeywordExtraction, WithoutTheLexiconEveryWordIsANounAndNoNameIsFound)
{
    QStringList lines;
    const tarno::LogSink previous = tarno::setLogSink([&lines](const QString& line) { lines.append(line); });
    EXPECT_FALSE(WordClassLexicon::loadReported(QStringLiteral("/nonexistent/dict.txt")));
    tarno::setLogSink(previous);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("⚠️ [KeywordExtractionService] 未找到词性词典"))) << lines.first().toStdString();

    const KeywordExtractionService service(nullptr);
    const KeywordExtraction result = service.extract(QStringLiteral("鲁迅住在北京。花旗银行发布寒冷市场报告。"), 20);
    EXPECT_TRUE(result.entities.isEmpty());
    EXPECT_TRUE(result.keywords.contains(QStringLiteral("发布"))) << result.keywords.join(u'|').toStdString();
    EXPECT_TRUE(result.keywords.contains(QStringLiteral("北京")));
}

TEST(KeywordExtraction, RulesOnRealIcuWords)
{
    struct Case
    {
        const char* text;
        QStringList expected;
    };
    const KeywordExtractionService service;
    const Case cases[] = {
        {"", {}},
        // One-character words and the two-character stop words are left out.
        {"我 的 一个 自己 市场", {QStringLiteral("市场")}},
        // "The" is a stop word once lower-cased; case makes two words.
        {"The Market market market 2026 !!", {QStringLiteral("Market"), QStringLiteral("market")}},
    };
    for (const Case& c : cases) {
        const KeywordExtraction result = service.extract(QString::fromUtf8(c.text), 20);
        EXPECT_EQ(result.keywords, c.expected) << c.text;
        EXPECT_TRUE(result.entities.isEmpty()) << c.text;
    }
}

TEST(KeywordExtraction, ChineseIsSplitIntoWordsAndTheLimitCuts)
{
    const KeywordExtractionService service;
    const KeywordExtraction chinese = service.extract(QStringLiteral("美联储宣布降息，股票市场大幅上涨。"), 20);
    // The dictionary's longest likely words, the verbs and the adverb left out.
    EXPECT_EQ(chinese.keywords.join(u'|'), QStringLiteral("美联储|降息|股票市场"));

    QStringList words;
    for (int i = 0; i < 25; ++i)
        words.append(QStringLiteral("word%1x").arg(QChar(u'a' + i)));
    const KeywordExtraction many = service.extract(words.join(u' '), 20);
    EXPECT_EQ(many.keywords, words.mid(0, 20));
}

// A limit reached among the names cuts the keywords only: every name found
// is still listed.
TEST(KeywordExtraction, TheLimitLeavesTheNamesWhole)
{
    struct Case
    {
        int limit;
        const char* keywords;
    };
    const KeywordExtractionService service;
    const QString text = QStringLiteral("鲁迅住在北京。花旗银行发布寒冷市场报告，花旗银行与特斯拉和Nvidia签约。");
    const IntelEntities names = service.extract(text, -1).entities;
    ASSERT_EQ(names.size(), 4);
    const Case cases[] = {
        {-1, "鲁迅|北京|花旗银行|特斯拉|寒冷|市场|报告|Nvidia"},
        {0, ""},
        {2, "鲁迅|北京"},
        {5, "鲁迅|北京|花旗银行|特斯拉|寒冷"},
        {8, "鲁迅|北京|花旗银行|特斯拉|寒冷|市场|报告|Nvidia"},
    };
    for (const Case& c : cases) {
        const KeywordExtraction result = service.extract(text, c.limit);
        EXPECT_EQ(result.keywords.join(u'|'), QString::fromUtf8(c.keywords)) << c.limit;
        EXPECT_EQ(result.entities, names) << c.limit;
    }
}

TEST(KeywordExtraction, FrequencyCountsWholeDaysAndExtractsMissingKeywords)
{
    const KeywordExtractionService service;
    const QDateTime day(QDate(2026, 3, 10), QTime(9, 0));
    const QList<IntelEntry> entries{
        entryOn(day, QStringLiteral("ignored"), {QStringLiteral("Alpha"), QStringLiteral("Beta")}),
        entryOn(day.addSecs(3600 * 12), QStringLiteral("Beta")),
        entryOn(day.addDays(1), QStringLiteral("Gamma")),
        entryOn(day.addDays(-1), QStringLiteral("Delta")),
    };
    struct Case
    {
        QDateTime from, to;
        QHash<QString, int> expected;
    };
    const Case cases[] = {
        // Both ends on one day, the later time first.
        {day.addSecs(3600 * 14), day.addSecs(-3600 * 8), {{QStringLiteral("Alpha"), 1}, {QStringLiteral("Beta"), 2}}},
        {day.addDays(-1), day.addDays(1),
         {{QStringLiteral("Alpha"), 1}, {QStringLiteral("Beta"), 2}, {QStringLiteral("Gamma"), 1},
          {QStringLiteral("Delta"), 1}}},
        {day.addDays(2), day.addDays(3), {}},
    };
    for (const Case& c : cases) {
        // The first case gives its ends in either order.
        const auto range = c.from <= c.to ? DayRange{c.from, c.to} : DayRange{c.to, c.from};
        EXPECT_EQ(service.keywordFrequency(entries, range), c.expected);
    }
    EXPECT_EQ(service.keywordFrequency(entries, std::nullopt).size(), 4);

    // What was extracted before is kept for the same texts only: an edited
    // body is counted anew.
    QList<IntelEntry> edited = entries;
    edited[2].body = QStringLiteral("Epsilon");
    const QHash<QString, int> gammaDay{{QStringLiteral("Gamma"), 1}, {QStringLiteral("Epsilon"), 1}};
    EXPECT_EQ(service.keywordFrequency(edited, DayRange{day.addDays(1), day.addDays(1)}), gammaDay);
}

// Hundreds of distinct keywords, stored and extracted, some differing only
// in case or by a character, one empty: each is counted as often as the
// entries carry it.
TEST(KeywordExtraction, FrequencyCountsEveryOneOfManyDistinctKeywords)
{
    const KeywordExtractionService service(nullptr);
    const QDateTime day(QDate(2026, 3, 10), QTime(9, 0));
    QList<IntelEntry> entries;
    QHash<QString, int> expected;
    for (int i = 0; i < 600; ++i) {
        QStringList keywords{QStringLiteral("word%1").arg(i % 450), QStringLiteral("Word%1").arg(i % 7),
                             QStringLiteral("词%1").arg(i % 300)};
        if (i % 100 == 0)
            keywords.append(QString());
        for (const QString& keyword : std::as_const(keywords))
            ++expected[keyword];
        entries.append(entryOn(day, QStringLiteral("ignored"), keywords));
    }
    // Without a lexicon an entry without keywords counts ICU's words.
    for (int i = 0; i < 40; ++i) {
        const QString word = QStringLiteral("extract") + QChar(u'a' + i % 26) + QChar(u'a' + i / 26);
        entries.append(entryOn(day, word + QStringLiteral(" shared")));
        ++expected[word];
        ++expected[QStringLiteral("shared")];
    }
    EXPECT_EQ(service.keywordFrequency(entries, DayRange{day, day}), expected);
    EXPECT_EQ(service.keywordFrequency(entries, std::nullopt), expected);
}

} // namespace
