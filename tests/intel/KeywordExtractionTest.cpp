#include "intel/KeywordExtractionService.h"

#include <gtest/gtest.h>

using namespace tarno::intel;

namespace {

IntelEntry entryOn(const QDateTime& date, const QString& summary, const QStringList& keywords = {})
{
    IntelEntry entry = IntelEntry::make(summary, QString(), {}, date, date);
    entry.keywords = keywords;
    return entry;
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
    EXPECT_TRUE(chinese.keywords.contains(QStringLiteral("市场"))) << chinese.keywords.join(u'|').toStdString();
    for (const QString& word : chinese.keywords)
        EXPECT_GE(word.size(), 2);

    QStringList words;
    for (int i = 0; i < 25; ++i)
        words.append(QStringLiteral("word%1x").arg(QChar(u'a' + i)));
    const KeywordExtraction many = service.extract(words.join(u' '), 20);
    EXPECT_EQ(many.keywords, words.mid(0, 20));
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
}

} // namespace
