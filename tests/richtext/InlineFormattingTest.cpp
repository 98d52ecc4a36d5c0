/*
 * Pins down which inline segments the parser finds in a text: bold, italic, code, links and
 * formulas, each with its range. describe() turns the segments into strings, so both the
 * hand-written cases and the recorded fixture come down to comparing two string lists, order
 * included. The last test bypasses the parser and hands ranges straight to the overlap filter.
 */
#include "ElementDescription.h"
#include "TestEnv.h"
#include "TestPrinters.h"
#include "richtext/MarkdownParser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tarno::richtext;
using namespace Qt::StringLiterals;
using tarno::richtext::test::describe;

namespace {

// A text and its segments, written as kind, content in brackets, and range. The range covers the
// markers and its end is exclusive: "**a**" gives "bold [a] 0-5". A link also shows its label and
// target.
struct InlineCase
{
    // Becomes part of the test's name, so it must be unique within the suite and use only letters,
    // digits and underscores.
    const char* name;
    QString text;
    QStringList expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// InlineCase.
void PrintTo(const InlineCase& c, std::ostream* os)
{
    *os << c.name;
}

class InlineRules : public ::testing::TestWithParam<InlineCase>
{
};

TEST_P(InlineRules, FindsExactSegments)
{
    const InlineCase& c = GetParam();
    EXPECT_EQ(describe(MarkdownParser::parseInlineFormatting(c.text)), c.expected);
}

// Where two constructs overlap, the one that starts first stays: in "*a `b* c`" the italic opens
// at 0 and the code at 3, so only "italic [a `b] 0-6" is left. In "costs $5-$10" the dollars stand
// at 6 and 9, which makes "5-" a formula with range 6-10.
INSTANTIATE_TEST_SUITE_P(
    MarkdownParser, InlineRules,
    ::testing::Values(
        InlineCase{"empty", u""_s, {}}, InlineCase{"plain", u"plain"_s, {}},
        InlineCase{"four_stars", u"****"_s, {}}, InlineCase{"display_formula_markers", u"$$x$$"_s, {}},
        InlineCase{"bold", u"**a**"_s, {u"bold [a] 0-5"_s}},
        InlineCase{"triple_stars", u"***x***"_s, {u"bold [x] 1-6"_s}},
        InlineCase{"bold_steals_later_italic", u"**a** and *b*"_s, {u"bold [a] 0-5"_s}},
        InlineCase{"spaced_italic", u"a * b * c"_s, {u"italic [ b ] 2-7"_s}},
        InlineCase{"underscore_italic", u"_word_"_s, {u"italic [word] 0-6"_s}},
        InlineCase{"snake_case", u"snake_case_name"_s, {}},
        InlineCase{"dunder_bold", u"__init__"_s, {u"bold [init] 0-8"_s}},
        InlineCase{"code_hides_italic", u"`a*b*c`"_s, {u"code [a*b*c] 0-7"_s}},
        InlineCase{"link_hides_bold", u"[**x**](u)"_s, {u"link(**x**|u) [**x**] 0-10"_s}},
        InlineCase{"image_is_link", u"![a](b)"_s, {u"link(a|b) [a] 1-7"_s}},
        InlineCase{"empty_label", u"[](u)"_s, {u"link(|u) [] 0-5"_s}},
        InlineCase{"dollar_word", u"$x$"_s, {}}, InlineCase{"power", u"$x^2$"_s, {u"latex [x^2] 0-5"_s}},
        InlineCase{"equation", u"$a=b$"_s, {u"latex [a=b] 0-5"_s}},
        InlineCase{"command", u"$\\alpha$"_s, {u"latex [\\alpha] 0-8"_s}},
        InlineCase{"greek_symbol", u"$α$"_s, {u"latex [α] 0-3"_s}}, InlineCase{"prices", u"$5 and $10"_s, {}},
        InlineCase{"price_range", u"costs $5-$10"_s, {u"latex [5-] 6-10"_s}},
        InlineCase{"earlier_italic_wins_over_code", u"*a `b* c`"_s, {u"italic [a `b] 0-6"_s}},
        InlineCase{"across_lines", u"**a\nb**"_s, {u"bold [a\nb] 0-7"_s}},
        InlineCase{"mixed_in_order",
                   u"x `c` [l](h) $y+1$ **b**"_s,
                   {u"code [c] 2-5"_s, u"link(l|h) [l] 6-12"_s, u"latex [y+1] 13-18"_s, u"bold [b] 19-24"_s}},
        // Positions are UTF-16 indices of the caller's text.
        InlineCase{"after_astral_character", u"😀 **b**"_s, {u"bold [b] 3-8"_s}}),
    [](const ::testing::TestParamInfo<InlineCase>& info) { return std::string(info.param.name); });

// Hundreds of recorded texts (InlineFixtureWriter.cpp): every marker next
// to word characters of many scripts, unclosed, doubled and nested markers.
TEST(MarkdownParser, InlineSegmentsMatchTheRecordedOnes)
{
    QFile file(tarno::test::TestEnv::sourceDir() + u"/tests/richtext/fixtures/inline-segments.json"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll()).object().value(u"cases"_s).toArray();
    // Without cases the loop below would check nothing and the test would pass.
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue& value : cases) {
        const QJsonObject c = value.toObject();
        const QString text = c.value(u"text"_s).toString();
        QStringList expected;
        for (const QJsonValue& segment : c.value(u"segments"_s).toArray())
            expected.append(segment.toString());
        EXPECT_EQ(describe(MarkdownParser::parseInlineFormatting(text)), expected) << text.toStdString();
    }
}

TEST(MarkdownParser, RemoveOverlappingKeepsEarlierAndTouching)
{
    auto seg = [](qsizetype start, qsizetype end) {
        return InlineFormatSegment{InlineFormatType::bold(), QString(), TextRange{start, end}};
    };
    // The input is unsorted. By start, 0-5 stays, 2-12 begins inside it and goes, and 5-8 only
    // touches it and stays. 10-14 stays too, because the 2-12 that overlapped it is already gone.
    const auto kept =
        MarkdownParser::removeOverlappingSegments({seg(10, 14), seg(0, 5), seg(5, 8), seg(2, 12)});
    ASSERT_EQ(kept.size(), 3);
    EXPECT_EQ(kept[0].range, (TextRange{0, 5}));
    EXPECT_EQ(kept[1].range, (TextRange{5, 8}));
    EXPECT_EQ(kept[2].range, (TextRange{10, 14}));
}

} // namespace
