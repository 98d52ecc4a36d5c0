#include "correction/TextCorrectionService.h"

#include <gtest/gtest.h>

using tarno::correction::TextCorrectionService;

namespace {

QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

TEST(TextCorrectionServiceTest, TablesHoldTheirRowsCharacterForCharacter)
{
    const TextCorrectionService& service = TextCorrectionService::shared();
    // 135 doubled words, 8 tripled, 60 deletions, 4 tripled full-width marks.
    EXPECT_EQ(service.wordTypoDict().size(), 207);
    EXPECT_EQ(service.chineseRows().size(), 207) << "no key listed twice";
    const std::pair<const char16_t*, const char16_t*> chinese[] = {
        {u"就就", u"就"},   {u"为什么为什么", u"为什么"}, {u"它们它们", u"它们"}, {u"看看看", u"看"},
        {u"想想想", u"想"}, {u"这个这个", u""},           {u"对吧", u""},         {u"就是那个什么", u""},
        {u"，，，", u"，"}, {u"！！！", u"！"},
    };
    for (const auto& [key, replacement] : chinese) {
        ASSERT_TRUE(service.wordTypoDict().contains(s(key))) << s(key).toStdString();
        EXPECT_EQ(service.wordTypoDict().value(s(key)), s(replacement));
    }
    // Longest keys first, so overlapping keys always resolve the same way.
    for (qsizetype i = 1; i < service.chineseRows().size(); ++i)
        EXPECT_GE(service.chineseRows()[i - 1].first.size(), service.chineseRows()[i].first.size());

    const auto& english = TextCorrectionService::englishRows();
    ASSERT_EQ(english.size(), 52);
    EXPECT_EQ(english[0], TextCorrectionService::Row(QStringLiteral("the the"), QStringLiteral("the")));
    EXPECT_EQ(english[20], TextCorrectionService::Row(QStringLiteral("must must"), QStringLiteral("must")));
    EXPECT_EQ(english[21], TextCorrectionService::Row(QStringLiteral("um"), QString()));
    EXPECT_EQ(english[28], TextCorrectionService::Row(QStringLiteral("you know"), QString()));
    EXPECT_EQ(english[29], TextCorrectionService::Row(QStringLiteral("I mean"), QString()));
    EXPECT_EQ(english[33], TextCorrectionService::Row(QStringLiteral("then"), QString()));
    EXPECT_EQ(english[45], TextCorrectionService::Row(QStringLiteral("you you"), QStringLiteral("you")));
    EXPECT_EQ(english[49], TextCorrectionService::Row(QStringLiteral("!!"), QStringLiteral("!")));
    EXPECT_EQ(english[51], TextCorrectionService::Row(QStringLiteral("!!!"), QStringLiteral("!")));

    const auto& japanese = TextCorrectionService::japaneseRows();
    ASSERT_EQ(japanese.size(), 54);
    EXPECT_EQ(japanese[12], TextCorrectionService::Row(s(u"はは"), s(u"は")));
    EXPECT_EQ(japanese[21], japanese[12]) << "row 22 repeats row 13";
    EXPECT_EQ(japanese[22], japanese[6]);
    EXPECT_EQ(japanese[23], japanese[19]);
    EXPECT_EQ(japanese[27], TextCorrectionService::Row(s(u"からから"), s(u"から")));
    EXPECT_EQ(japanese[34], TextCorrectionService::Row(s(u"えーと"), QString()));
    EXPECT_EQ(japanese[34].first.at(1).unicode(), 0x30FC);
    EXPECT_EQ(japanese[46], TextCorrectionService::Row(s(u"あそこあそこ"), s(u"あそこ")));
    EXPECT_EQ(japanese[52], TextCorrectionService::Row(s(u"，，，"), s(u"、")));

    const auto& punctuation = TextCorrectionService::punctuationRows();
    ASSERT_EQ(punctuation.size(), 6);
    EXPECT_EQ(punctuation[4], TextCorrectionService::Row(s(u"：："), s(u"：")));
}

TEST(TextCorrectionServiceTest, RepeatedPassesStopAfterTen)
{
    // Each pass halves a run of spaces: 1025 need eleven passes, ten run.
    const QString text = QStringLiteral("a") + QString(1025, u' ') + QStringLiteral("b");
    const QString out = TextCorrectionService::shared().correct(text);
    EXPECT_EQ(out, QStringLiteral("a  b"));
}

} // namespace
