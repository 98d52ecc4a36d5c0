/*
 * Checks how voice input texts become a stored list of frequent words: cut into tokens, filtered,
 * counted, sorted, limited and saved as JSON. Some tests call one of these steps directly. Others
 * run a whole extraction, which finishes after the call has returned, so extract() waits for the
 * completion callback and collects the progress texts meanwhile. Each test has its own store in a
 * temporary folder, and a second extractor on the same store shows what was really saved.
 */
#include "voice/HighFrequencyWordExtractor.h"

#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno::voice;
using tarno::platform::DefaultsStore;
using tarno::platform::TimeScale;
using tarno::test::RecordFiles;

namespace {

// The record the extractor loads and saves. Tests read and write it directly, so it has to be the
// same key the extractor uses.
const QString kKey = QStringLiteral("highFrequencyWords");

class WordsTest : public ::testing::Test
{
protected:
    // Scaled delays last a hundredth of their length. The factor is static, so TearDown() has to
    // put it back for later tests.
    void SetUp() override { TimeScale::setFactor(0.01); }
    void TearDown() override { TimeScale::setFactor(1.0); }

    // Wraps each text in a record with a fresh id, the current time and a duration of 1, as only
    // the texts differ between these tests.
    static QList<VoiceInputHistoryItem> records(const QStringList& texts)
    {
        QList<VoiceInputHistoryItem> items;
        for (const QString& text : texts)
            items.append({QUuid::createUuid(), text, QDateTime::currentDateTimeUtc(), 1});
        return items;
    }

    // Runs an extraction to its end and returns the progress texts it showed.
    QStringList extract(HighFrequencyWordExtractor& extractor, const QList<VoiceInputHistoryItem>& items)
    {
        QStringList progress;
        // Connected before the extraction starts, so that a text sent during the call itself is
        // not missed.
        const auto connection =
            QObject::connect(&extractor, &HighFrequencyWordExtractor::extractionProgressChanged, &extractor,
                             [&](const QString& text) { progress << text; });
        bool done = false;
        extractor.extractHighFrequencyWords(items, [&] { done = true; });
        // Runs the event loop while waiting and returns as soon as the callback has fired; the ten
        // seconds are only the upper limit.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        // The lambda refers to the local list, so the connection must not outlive this function
        // when the extractor is used again.
        QObject::disconnect(connection);
        return progress;
    }

    // Writes each entry as word:count, so one comparison covers words, counts and order. Ids and
    // dates are left out, as they change from run to run.
    QStringList words(const HighFrequencyWordExtractor& extractor) const
    {
        QStringList result;
        for (const HighFrequencyWord& w : extractor.highFrequencyWords())
            result << QStringLiteral("%1:%2").arg(w.word).arg(w.frequency);
        return result;
    }

    // Must be declared before m_store, whose initialiser asks it for a path. Being destroyed last,
    // it also keeps the folder until the store is gone.
    QTemporaryDir m_dir;
    DefaultsStore m_store{m_dir.filePath(QStringLiteral("defaults.json"))};
};

TEST_F(WordsTest, TokensAreCutAtPunctuationAndWhiteSpace)
{
    HighFrequencyWordExtractor extractor(m_store);
    struct Case
    {
        QString text;
        QStringList tokens;
    };
    // Neighbouring delimiters leave no empty token between them. Single letters survive, because
    // length is judged later by isCountedToken(). Hyphen, apostrophe and slash cut, so x-ray gives
    // x and ray, but a backslash does not and a\b stays whole.
    const QList<Case> cases = {
        {QStringLiteral("你好，世界。今天天气不错！"),
         {QStringLiteral("你好"), QStringLiteral("世界"), QStringLiteral("今天天气不错")}},
        {QStringLiteral("hello, world... (test) [a]{b}"),
         {QStringLiteral("hello"), QStringLiteral("world"), QStringLiteral("test"), QStringLiteral("a"),
          QStringLiteral("b")}},
        {QStringLiteral("「引号」『书名』〔注〕【标题】《书》〈章〉…——～·"),
         {QStringLiteral("引号"), QStringLiteral("书名"), QStringLiteral("注"), QStringLiteral("标题"),
          QStringLiteral("书"), QStringLiteral("章")}},
        {QStringLiteral("a\\b c/d"), {QStringLiteral("a\\b"), QStringLiteral("c"), QStringLiteral("d")}},
        {QStringLiteral("tab\there\nline\u3000wide\u00a0nbsp"),
         {QStringLiteral("tab"), QStringLiteral("here"), QStringLiteral("line"), QStringLiteral("wide"),
          QStringLiteral("nbsp")}},
        {QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[]^_`{|}~"), {}},
        {QStringLiteral("x-ray it's e-mail"),
         {QStringLiteral("x"), QStringLiteral("ray"), QStringLiteral("it"), QStringLiteral("s"),
          QStringLiteral("e"), QStringLiteral("mail")}},
        {QStringLiteral("   "), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extractor.tokenizeForWordFrequency(c.text), c.tokens) << c.text.toStdString();
}

TEST_F(WordsTest, TheTokenFilter)
{
    struct Case
    {
        QString token;
        bool counted;
    };
    // A token needs at least two characters and at most twenty, and something other than digits or
    // symbols: 2024 fails but 2024a passes, and emoji alone fail but pass with an x beside them.
    const QList<Case> cases = {
        {QStringLiteral("你好"), true},
        {QStringLiteral("你"), false},
        {QStringLiteral("ab"), true},
        {QStringLiteral("abcdefghijklmnopqrst"), true},   // 20
        {QStringLiteral("abcdefghijklmnopqrstu"), false}, // 21
        {QStringLiteral("2024"), false},
        {QStringLiteral("2024a"), true},
        {QStringLiteral("一二三"), false}, // numeral ideographs are numbers
        {QString(30, u'字'), false},       // thirty characters without punctuation
        {QStringLiteral("😀😀"), false},
        {QStringLiteral("++"), false},
        {QStringLiteral("a\\b"), true},
        {QStringLiteral("👍🏽x"), true},
        {QStringLiteral("é!"), true},
        {QStringLiteral("\u0661\u0662"), false}, // Arabic-Indic digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(HighFrequencyWordExtractor::isCountedToken(c.token), c.counted) << c.token.toStdString();
}

TEST_F(WordsTest, AnExtractionKeepsTokensSeenThreeTimesMostFrequentFirst)
{
    HighFrequencyWordExtractor extractor(m_store);
    // The first word is counted 2 + 1 over records one and two, the second 1 + 1 + 1 over one, two
    // and four, Hello 2 + 1 over three and six, and the last 1 + 2 over four and five. Each just
    // reaches three, while hello stays at 1 and drops out.
    const QStringList progress =
        extract(extractor, records({QStringLiteral("项目 进度 项目"), QStringLiteral("项目，进度。"),
                                    QStringLiteral("Hello hello Hello"), QStringLiteral("进度 会议"),
                                    QStringLiteral("会议 会议"), QStringLiteral("Hello 2024 2024 2024")}));
    // Equal counts in the order first met; "hello" is another word, years are none.
    EXPECT_EQ(words(extractor), (QStringList{QStringLiteral("项目:3"), QStringLiteral("进度:3"),
                                             QStringLiteral("Hello:3"), QStringLiteral("会议:3")}));
    // The run ends with an empty text, so a view that shows the progress goes blank again.
    EXPECT_EQ(progress, (QStringList{QStringLiteral("开始分析历史记录..."), QStringLiteral("正在统计词频..."),
                                     QStringLiteral("正在筛选高频词..."),
                                     QStringLiteral("提取完成，共找到 4 个高频词"), QString()}));
    EXPECT_FALSE(extractor.isExtracting());

    // Reads the stored JSON itself, to fix its form and not just what a reload accepts: ids in
    // upper case without braces, dates as numbers. A missing record becomes an empty array, which
    // the size check then stops.
    const QJsonArray saved = QJsonDocument::fromJson(RecordFiles::read(m_store, kKey).value_or("")).array();
    ASSERT_EQ(saved.size(), 4);
    const QJsonObject first = saved.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("word")).toString(), QStringLiteral("项目"));
    EXPECT_EQ(first.value(QStringLiteral("frequency")).toInt(), 3);
    EXPECT_EQ(first.value(QStringLiteral("id")).toString(),
              extractor.highFrequencyWords().first().id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(first.value(QStringLiteral("lastUpdated")).isDouble());

    // Nothing is called on this one before its words are read, so the constructor must have loaded
    // them.
    HighFrequencyWordExtractor reloaded(m_store);
    EXPECT_EQ(words(reloaded), words(extractor));
}

TEST_F(WordsTest, CanonicallyEqualFormsCountAsOneUnderTheFirstForm)
{
    HighFrequencyWordExtractor extractor(m_store);
    const QString composed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    // Counted as raw strings these would be 1 and 2, both under three, and the list would be
    // empty. The decomposed spelling comes first, so it is the one that is kept.
    extract(extractor, records({decomposed, composed, composed}));
    EXPECT_EQ(words(extractor), QStringList{decomposed + QStringLiteral(":3")});
}

TEST_F(WordsTest, ProgressEveryHundredRecords)
{
    HighFrequencyWordExtractor extractor(m_store);
    QStringList texts;
    for (int i = 0; i < 250; ++i)
        texts << QStringLiteral("记录");
    const QStringList progress = extract(extractor, records(texts));
    // Picks the counting texts out from those of the phases. With 250 records they come at 100 and
    // 200, and the end at 250 gets none.
    EXPECT_EQ(progress.filter(QStringLiteral("已处理")),
              (QStringList{QStringLiteral("已处理 100/250 条记录..."),
                           QStringLiteral("已处理 200/250 条记录...")}));
    EXPECT_EQ(words(extractor), QStringList{QStringLiteral("记录:250")});
}

TEST_F(WordsTest, AnEmptyHistoryEndsWithNoWordsSaved)
{
    HighFrequencyWordExtractor extractor(m_store);
    const QStringList progress = extract(extractor, {});
    EXPECT_EQ(progress, (QStringList{QStringLiteral("开始分析历史记录..."), QStringLiteral("正在统计词频..."),
                                     QStringLiteral("正在筛选高频词..."),
                                     QStringLiteral("提取完成，共找到 0 个高频词"), QString()}));
    // The record is written even without words, as an empty array and not left absent.
    EXPECT_EQ(RecordFiles::read(m_store, kKey), QByteArray("[]"));
}

TEST_F(WordsTest, ASecondCallDuringAnExtractionChangesNothing)
{
    HighFrequencyWordExtractor extractor(m_store);
    bool first = false;
    extractor.extractHighFrequencyWords(records({QStringLiteral("ab ab ab")}), [&] { first = true; });
    bool second = false;
    // The second callback fires inside this call while the first extraction is still going. Its
    // records are dropped, not queued: cd occurs three times and would qualify, yet it is missing
    // from the result.
    extractor.extractHighFrequencyWords(records({QStringLiteral("cd cd cd")}), [&] { second = true; });
    EXPECT_TRUE(second) << "it returns at once";
    EXPECT_FALSE(first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first; }, 10000));
    EXPECT_EQ(words(extractor), QStringList{QStringLiteral("ab:3")});
}

TEST_F(WordsTest, AtMostFiveHundredWords)
{
    HighFrequencyWordExtractor extractor(m_store);
    QStringList texts;
    // All 600 words reach three, so only the limit can drop any. The first ten occur four times
    // and take places 0 to 9, which puts w10, the first of those with three, at index 10.
    for (int i = 0; i < 600; ++i) {
        const QString word = QStringLiteral("w%1").arg(i);
        texts << QStringList(i < 10 ? 4 : 3, word).join(u' ');
    }
    extract(extractor, records(texts));
    ASSERT_EQ(extractor.highFrequencyWords().size(), 500);
    EXPECT_EQ(extractor.highFrequencyWords().first().frequency, 4);
    EXPECT_EQ(extractor.highFrequencyWords().at(10).word, QStringLiteral("w10"))
        << "equal counts keep first-met order";
}

TEST_F(WordsTest, ThePromptFragment)
{
    HighFrequencyWordExtractor extractor(m_store);
    struct Case
    {
        int entries;
        QString expected;
    };
    // Counts fall by one per entry, starting at 100, so each entry has its own number and the list
    // is already in order.
    auto entries = [](int n) {
        QList<HighFrequencyWord> list;
        for (int i = 0; i < n; ++i)
            list.append({QUuid::createUuid(), i == 0 ? QStringLiteral("你好") : QStringLiteral("w%1").arg(i),
                         100 - i, QDateTime::currentDateTimeUtc()});
        return list;
    };
    // The longest text the fragment may have: of 60 entries only the first 50 appear, the last
    // being w49 with a count of 100 - 49 = 51.
    QStringList fifty;
    for (int i = 0; i < 50; ++i)
        fifty << (i == 0 ? QStringLiteral("你好(100次)") : QStringLiteral("w%1(%2次)").arg(i).arg(100 - i));
    // No entries give a fixed sentence without the heading, and a single entry has no separator.
    const QList<Case> cases = {
        {0, QStringLiteral("暂无高频词数据")},
        {1, QStringLiteral("用户常用词汇（按频率排序）：你好(100次)")},
        {2, QStringLiteral("用户常用词汇（按频率排序）：你好(100次), w1(99次)")},
        {60, QStringLiteral("用户常用词汇（按频率排序）：") + fifty.join(QStringLiteral(", "))},
    };
    for (const Case& c : cases) {
        extractor.setHighFrequencyWords(entries(c.entries));
        EXPECT_EQ(extractor.promptText(), c.expected) << c.entries;
    }
}

TEST_F(WordsTest, ABadStoredWordIsKeptAsideAndTheRestLoads)
{
    const QByteArray raw =
        QJsonDocument(
            QJsonArray{
                QJsonObject{{QStringLiteral("id"), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                            {QStringLiteral("word"), QStringLiteral("你好")},
                            {QStringLiteral("frequency"), 12},
                            {QStringLiteral("lastUpdated"), 700000000.5}},
                QJsonObject{{QStringLiteral("word"), QStringLiteral("broken")}},
            })
            .toJson(QJsonDocument::Compact);
    // Has to be in the store before the extractor exists, because loading happens in its
    // constructor.
    RecordFiles::write(m_store, kKey, raw);
    HighFrequencyWordExtractor extractor(m_store);
    EXPECT_EQ(words(extractor), QStringList{QStringLiteral("你好:12")});
    // The copy holds the whole record as it was, not only the entry that failed.
    EXPECT_EQ(RecordFiles::readUnreadable(m_store, kKey), raw);
    extractor.setHighFrequencyWords({});
    // Saving a new list must leave the copy alone, or the first save after a partial load would
    // lose the broken entry for good.
    extractor.save();
    EXPECT_EQ(RecordFiles::readUnreadable(m_store, kKey), raw);
}

// Equal counts keep their order, b before d and a before c. An unstable sort could swap them and
// break the first-met order that whole extractions promise.
TEST_F(WordsTest, SortingByFrequencyIsStable)
{
    QList<HighFrequencyWordExtractor::WordCount> counts = {{QStringLiteral("a"), 1},
                                                           {QStringLiteral("b"), 3},
                                                           {QStringLiteral("c"), 1},
                                                           {QStringLiteral("d"), 3}};
    HighFrequencyWordExtractor::sortWordCountsByFrequency(counts);
    QStringList order;
    for (const auto& c : counts)
        order << c.first;
    EXPECT_EQ(order, (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"),
                                  QStringLiteral("c")}));
}

} // namespace
