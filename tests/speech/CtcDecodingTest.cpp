/*
 * Takes recognizer output from scores per frame to readable text and checks each stage. Greedy
 * decoding picks the best id of each frame, drops the blank id 0 and merges repeats; the text
 * stage then drops low ids, merges again and joins the table's pieces. The token table comes from
 * a JSON file through a cache that retries after a failure but keeps its first success.
 */
#include "speech/CtcDecoding.h"

#include "speech/TokenTable.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace tarno;
using namespace tarno::speech;

namespace {

// One-hot frames: frame t scores 1 at ids[t].
std::vector<float> oneHot(const std::vector<int64_t>& ids, int64_t vocabulary)
{
    // One flat array, frame after frame: the score of id i in frame t sits at t * vocabulary + i.
    // Each id must be below the vocabulary size.
    std::vector<float> logits(ids.size() * static_cast<std::size_t>(vocabulary), 0.0f);
    for (std::size_t t = 0; t < ids.size(); ++t)
        logits[t * static_cast<std::size_t>(vocabulary) + static_cast<std::size_t>(ids[t])] = 1.0f;
    return logits;
}

TokenTable table(std::vector<QString> texts)
{
    return TokenTable(std::move(texts));
}

} // namespace

TEST(CtcDecodingTest, GreedyDecoding)
{
    struct Case
    {
        const char* name;
        std::vector<int64_t> frames;
        std::vector<int64_t> decoded;
    };
    // Blanks go before repeats are merged, so a blank does not separate two equal ids: 5 5 0 5 7 7
    // becomes 5 5 5 7 7 and then 5 7.
    const std::vector<Case> cases = {
        {"blanks and repeats", {5, 5, 0, 5, 7, 7}, {5, 7}},
        {"only blanks", {0, 0, 0}, {}},
        {"a, blank, a is a", {3, 0, 3}, {3}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> logits = oneHot(c.frames, 8);
        EXPECT_EQ(greedyCtcDecode(logits.data(), static_cast<int64_t>(c.frames.size()), 8), c.decoded);
    }
}

TEST(CtcDecodingTest, BestScorePerFrame)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float ninf = -std::numeric_limits<float>::infinity();
    // The winners are 1, 0, 0 and 1. Once the two blanks are gone the ones are neighbours and
    // merge into a single 1.
    const std::vector<float> logits = {1.0f,  3.0f,  3.0f, // tie keeps the lower id
                                       nan,   nan,   nan,  // nothing beats −inf: blank
                                       ninf,  ninf,  ninf, //
                                       -5.0f, -4.0f, -9.0f};
    EXPECT_EQ(greedyCtcDecode(logits.data(), 4, 3), (std::vector<int64_t>{1}));
}

TEST(CtcDecodingTest, CollapseRepeats)
{
    EXPECT_EQ(collapseRepeats({}), std::vector<int64_t>{});
    // Only neighbours merge: the last 4 stays because a 5 stands between.
    EXPECT_EQ(collapseRepeats({4, 4, 4, 5, 4}), (std::vector<int64_t>{4, 5, 4}));
}

TEST(CtcDecodingTest, TokensToText)
{
    // A piece's position is its id, so reordering this list changes the cases below. The mark
    // U+2581 stands for a space in the text.
    const TokenTable tokens = table(
        {QStringLiteral("<unk>"), QStringLiteral("<s>"), QStringLiteral("</s>"), QStringLiteral("<|en|>"),
         QString(QChar(0x2581)) + QStringLiteral("hello"), QString(QChar(0x2581)) + QStringLiteral("world"),
         QStringLiteral("a") + QString(3, QChar(0x2581)) + QStringLiteral("b"),
         QStringLiteral("\t x\u3000")});
    struct Case
    {
        const char* name;
        std::vector<int64_t> ids;
        QString text;
    };
    // Low ids are dropped before merging, so 5 1 5 turns into 5 5 and gives "world" once. 99 lies
    // past the eight pieces and -1 before them; both are skipped without an error.
    const std::vector<Case> cases = {
        {"special tokens dropped, spaces trimmed", {3, 4, 4, 5}, QStringLiteral("hello world")},
        {"ids up to 2 never show", {1, 2}, QString()},
        {"repeats collapse after low ids go", {5, 1, 5}, QStringLiteral("world")},
        {"three spaces become two", {6}, QStringLiteral("a  b")},
        {"tabs and ideographic spaces trimmed", {7}, QStringLiteral("x")},
        {"ids without text skipped", {4, 99, -1}, QStringLiteral("hello")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tokensToText(c.ids, tokens), c.text);
    }
    EXPECT_EQ(tokensToText({4, 5}, TokenTable()), QString());
}

TEST(CtcDecodingTest, TokenTableIsKeptAfterItsFirstLoad)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tokens.json"));
    // The file object closes when the lambda returns, so the content is on disk before the next
    // load.
    const auto write = [&](const QByteArray& json) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(json);
    };

    TokenTableCache cache;
    EXPECT_FALSE(cache.load(path).ok()); // no file yet
    write("{\"not\": \"an array\"}");
    EXPECT_FALSE(cache.load(path).ok());
    // A single entry that is not a string fails the whole table.
    write("[\"a\", 1]");
    EXPECT_FALSE(cache.load(path).ok());
    write("[\"<unk>\", \"x\"");
    const Result<const TokenTable*> broken = cache.load(path);
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(cache.loaded()); // so the next call reads again

    // An empty array is valid, so it counts as the first success and is kept, although it holds no
    // tokens.
    write("[]");
    const Result<const TokenTable*> empty = cache.load(path);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value()->empty());

    // Kept for good: a new file is not read.
    write("[\"a\", \"b\", \"c\", \"d\"]");
    const Result<const TokenTable*> again = cache.load(path);
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value()->empty());
    // This path has no file behind it. The load still succeeds because the path is not looked at
    // once a table is kept.
    EXPECT_TRUE(cache.load(dir.filePath(QStringLiteral("elsewhere.json"))).ok());
}
