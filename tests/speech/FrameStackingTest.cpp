/*
 * Stacks feature frames into wider, fewer ones and normalizes them with a shift and a scale list
 * read from a text file. The stacking tests use tiny matrices whose values tell which frames were
 * taken. The parsing tests cover the accepted layouts of the two lists, then the file errors, and
 * the last test applies the lists to a matrix in place or leaves it alone when the sizes do not
 * fit.
 */
#include "speech/FrameStacking.h"

#include "LogCapture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::speech;

namespace {

// Frame t holds the single value t, so stacked frames show which frames they took.
FeatureMatrix numbered(int frames)
{
    FeatureMatrix m(frames, 1);
    for (int t = 0; t < frames; ++t)
        m.values[static_cast<std::size_t>(t)] = static_cast<float>(t);
    return m;
}

std::vector<float> row(const FeatureMatrix& m, int frame)
{
    return std::vector<float>(m.row(frame), m.row(frame) + m.dimension);
}

// Always writes the same name in the directory, so each call replaces the file before it. The file
// is closed by the time the caller gets the path.
QString writeFile(QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath(QStringLiteral("am.mvn"));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return path;
}

} // namespace

TEST(FrameStackingTest, LowFrameRateStacking)
{
    struct Case
    {
        int frames;
        std::vector<std::vector<float>> stacked;
    };
    // Output frame i starts at input frame 6i − 3 and takes seven. Positions before the start
    // repeat the first frame and positions past the end repeat the last: with 7 frames, output 1
    // wants 3 to 9 and gets 3 4 5 6 6 6 6. The count is frames / 6 rounded up, so 13 give 3.
    const std::vector<Case> cases = {
        {0, {}},
        {1, {{0, 0, 0, 0, 0, 0, 0}}},
        {6, {{0, 0, 0, 0, 1, 2, 3}}},
        {7, {{0, 0, 0, 0, 1, 2, 3}, {3, 4, 5, 6, 6, 6, 6}}},
        {10, {{0, 0, 0, 0, 1, 2, 3}, {3, 4, 5, 6, 7, 8, 9}}},
        {13, {{0, 0, 0, 0, 1, 2, 3}, {3, 4, 5, 6, 7, 8, 9}, {9, 10, 11, 12, 12, 12, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        const FeatureMatrix out = applyLFR(numbered(c.frames), 7, 6);
        ASSERT_EQ(out.frames, static_cast<int>(c.stacked.size()));
        for (int i = 0; i < out.frames; ++i)
            EXPECT_EQ(row(out, i), c.stacked[static_cast<std::size_t>(i)]) << "frame " << i;
    }
}

TEST(FrameStackingTest, StackingKeepsEachFramesValuesTogether)
{
    // Two frames of three values give one of 7 × 3 = 21. Frame 0 appears four times, three as
    // padding and once as itself, and frame 1 three times.
    FeatureMatrix m(2, 3);
    m.values = {1, 2, 3, 4, 5, 6};
    const FeatureMatrix out = applyLFR(m, 7, 6);
    ASSERT_EQ(out.frames, 1);
    ASSERT_EQ(out.dimension, 21);
    EXPECT_EQ(row(out, 0),
              (std::vector<float>{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6}));
}

TEST(FrameStackingTest, ParsesCmvnLists)
{
    struct Case
    {
        const char* name;
        QString text;
        std::vector<float> shift;
        std::vector<float> scale;
    };
    // A bracketed list is looked for on the tag's own line and then on the next one; numbers
    // before the bracket are ignored. Pieces are split at spaces only and those that are not
    // numbers are skipped, so "1\t2 3" leaves just 3.
    const std::vector<Case> cases = {
        {"values on the next line",
         QStringLiteral("<Nnet>\n<AddShift> 2 2\n<LearnRateCoef> 0 [ -1.5 2 ]\n"
                        "<Rescale> 2 2\n<LearnRateCoef> 0 [ 0.5 0.25 ]\n</Nnet>\n"),
         {-1.5f, 2.0f},
         {0.5f, 0.25f}},
        {"values on the tag's line, next line ignored",
         QStringLiteral("  <AddShift> [ 1 2 ]\n[ 9 9 9 ]\n<Rescale> [ 3 4 ]\n"),
         {1.0f, 2.0f},
         {3.0f, 4.0f}},
        {"tabs make one piece that does not parse",
         QStringLiteral("<AddShift>\n[ 1\t2 3 ]\n<Rescale>\n[ 4  5 x ]\n"),
         {3.0f},
         {4.0f, 5.0f}},
        {"crlf line ends",
         QStringLiteral("<AddShift> 1 1\r\n<LearnRateCoef> 0 [ 7 ]\r\n<Rescale> 1 1\r\n[ 8 ]\r\n"),
         {7.0f},
         {8.0f}},
        {"a later tag replaces an earlier list",
         QStringLiteral("<AddShift> [ 1 ]\n<AddShift> [ 2 ]\n<Rescale> [ 3 ]"),
         {2.0f},
         {3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Cmvn cmvn = parseCMVNText(c.text);
        EXPECT_EQ(cmvn.shift, c.shift);
        EXPECT_EQ(cmvn.scale, c.scale);
    }
}

TEST(FrameStackingTest, CmvnFileErrors)
{
    QTemporaryDir dir;
    // Both lists are required: the shift is complete here, but the second tag has no list, and
    // that fails the whole file.
    const Result<Cmvn> missingList = parseCMVNFile(writeFile(dir, "<AddShift> [ 1 2 ]\n<Rescale> 2 2\n"));
    ASSERT_FALSE(missingList.ok());
    EXPECT_EQ(missingList.error().message, QStringLiteral(u"语音转文字失败: 解析 CMVN 文件失败或文件为空"));

    // A list without its closing bracket does not count, even though its numbers could be read.
    const Result<Cmvn> unclosed = parseCMVNFile(writeFile(dir, "<AddShift> [ 1 2\n<Rescale> [ 1 ]\n"));
    ASSERT_FALSE(unclosed.ok());

    const Result<Cmvn> unreadable = parseCMVNFile(dir.filePath(QStringLiteral("absent.mvn")));
    ASSERT_FALSE(unreadable.ok());
    EXPECT_TRUE(unreadable.error().message.contains(QStringLiteral("absent.mvn")));

    const Result<Cmvn> good = parseCMVNFile(writeFile(dir, "<AddShift> [ 1 ]\n<Rescale> [ 2 ]\n"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value().scale, std::vector<float>{2.0f});
}

TEST(FrameStackingTest, AppliesCmvnOrWarnsOnMismatch)
{
    FeatureMatrix m(2, 2);
    m.values = {1, 2, 3, 4};
    // The shift is added first and the sum is then scaled, column by column: (1 + 1) · 0.5 = 1 and
    // (2 − 2) · 2 = 0 in the first frame, 2 and 4 in the second.
    applyCMVN(m, Cmvn{{1, -2}, {0.5f, 2}});
    EXPECT_EQ(m.values, (std::vector<float>{1, 0, 2, 4}));

    // Must exist before the call that warns, or the message would be missed.
    tarno::test::LogCapture log;
    FeatureMatrix wide(1, 560);
    const FeatureMatrix before = wide;
    // The shift fits and only the scale is one short. Either list can therefore cause the
    // mismatch, and the warning shows 560 twice because it reports the size of the shift.
    applyCMVN(wide, Cmvn{std::vector<float>(560, 1.0f), std::vector<float>(559, 1.0f)});
    EXPECT_EQ(wide, before);
    EXPECT_TRUE(log.contains(QStringLiteral(u"警告：CMVN 维度不匹配 (特征=560, CMVN=560)，跳过 CMVN")))
        << log.lines().join(u'\n').toStdString();

    // An empty matrix stays empty, although its dimension of 0 does not match lists of one entry.
    FeatureMatrix empty;
    applyCMVN(empty, Cmvn{{1}, {1}});
    EXPECT_TRUE(empty.empty());
}
