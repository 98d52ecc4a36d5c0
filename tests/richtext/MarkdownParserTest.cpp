/*
 * Checks how Markdown text is split into blocks such as headings, code, lists, tables and
 * paragraphs. A suite of small cases runs whole texts through parse() and compares the result as
 * strings made by describe(), which covers kind, order and content in one list comparison.
 * Separate tests then build long inputs around the parser's limits, hold its handling of checkbox
 * and numbered lines against regular expressions, and call the line helpers and the equality of
 * element types directly.
 */
#include "richtext/MarkdownParser.h"

#include "ElementDescription.h"
#include "LogCapture.h"
#include "TestPrinters.h"
#include "platform/IcuRegex.h"
#include "richtext/TextUnits.h"

#include <gtest/gtest.h>

using namespace tarno::richtext;
using namespace Qt::StringLiterals;
using tarno::richtext::test::describe;

namespace {

// One text, given line by line, and the elements it must give, in order.
struct BlockCase
{
    // Used as the test's name, so it must be unique in the suite, with letters, digits and
    // underscores only.
    const char* name;
    QStringList lines;
    // One string for each element, so an empty list means that the text gives none. For a table,
    // "table[a,b]{1,;3,4}" stands for the header a and b, a row with 1 and an empty cell, and a
    // row with 3 and 4.
    QStringList expected;
};

// Shows the case by its name in failure messages. GoogleTest looks it up through the argument's
// namespace, so it has to stay next to BlockCase.
void PrintTo(const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlockRules : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(BlockRules, ParsesToExactElements)
{
    const BlockCase& c = GetParam();
    // The lines are joined by a bare line feed, so a carriage return written in a case reaches the
    // parser as part of its line.
    EXPECT_EQ(describe(MarkdownParser::parse(c.lines.join(u'\n'))), c.expected);
}

const QString kFence = QStringLiteral("```");

// The order of the parser's checks shows in these cases. A "---" on the first line takes
// everything up to the next "---", or the whole text when there is none. "***bold italic***"
// becomes a rule before its stars can count as emphasis. A paragraph, once begun, takes in
// numbered items, fences, table lines and images, but a bullet ends it. A table row with fewer
// cells than the header is dropped: "| 3" is lost under two columns, while "| 1 | |" keeps its
// empty second cell.
INSTANTIATE_TEST_SUITE_P(
    MarkdownParser, BlockRules,
    ::testing::Values(
        BlockCase{"too_short", {u"Hi"_s}, {}}, BlockCase{"three_characters", {u"OK!"_s}, {}},
        BlockCase{"empty", {u""_s}, {}}, BlockCase{"four_characters", {u"Hey!"_s}, {u"p Hey!"_s}},
        // Three characters of two code units each still count as three.
        BlockCase{"short_in_characters", {u"e\u0301e\u0301e\u0301"_s}, {}},
        BlockCase{"front_matter", {u"---"_s, u"title: x"_s, u"---"_s, u"# A"_s}, {u"heading(1) A"_s}},
        BlockCase{"first_line_rule_without_close", {u"---"_s, u"text"_s}, {}},
        BlockCase{"front_matter_with_nothing_after", {u"---"_s, u"a: b"_s, u"---"_s}, {}},
        BlockCase{"first_line_rule_eats_to_next_rule",
                  {u"---"_s, u"# Lost"_s, u"kept? no"_s, u"---"_s, u"Kept"_s},
                  {u"p Kept"_s}},
        BlockCase{"seven_hashes", {u"####### Seven"_s}, {u"heading(7) Seven"_s}},
        BlockCase{"hash_without_space", {u"#tag here"_s}, {u"heading(1) tag here"_s}},
        BlockCase{"lone_hash", {u"Intro"_s, u"#"_s}, {u"p Intro"_s, u"heading(1) "_s}},
        BlockCase{"code_keeps_inner_indent",
                  {kFence + u"sh"_s, u"x=1"_s, u"    y=2"_s, kFence},
                  {u"code(sh) x=1\n    y=2"_s}},
        BlockCase{"code_first_indent_lost", {kFence, u"    a"_s, u"b"_s, kFence}, {u"code a\nb"_s}},
        BlockCase{"code_unterminated_swallows_rest",
                  {kFence + u"py"_s, u"a"_s, u"# not a heading"_s},
                  {u"code(py) a\n# not a heading"_s}},
        BlockCase{"code_closed_by_any_fence",
                  {kFence + u"js"_s, u"a"_s, kFence + u"other"_s, u"after"_s},
                  {u"code(js) a"_s, u"p after"_s}},
        BlockCase{"latex_block", {u"$$"_s, u"a^2"_s, u"$$"_s}, {u"latex a^2"_s}},
        BlockCase{"latex_one_line_is_paragraph", {u"$$a^2$$"_s}, {u"p $$a^2$$"_s}},
        BlockCase{"latex_keeps_lines_untrimmed",
                  {u"$$"_s, u"  a \\\\"_s, u"  b"_s, u"$$"_s},
                  {u"latex a \\\\\n  b"_s}},
        BlockCase{"two_quotes", {u"> a"_s, u"> b"_s}, {u"quote a"_s, u"quote b"_s}},
        BlockCase{"bold_italic_line_is_rule", {u"***bold italic***"_s}, {u"hr"_s}},
        BlockCase{"rule_drops_text", {u"--- note"_s}, {u"hr"_s}},
        BlockCase{"mixed_bullets", {u"- a"_s, u"* b"_s, u"+ c"_s}, {u"bullet[a|b|c]"_s}},
        BlockCase{"blank_line_splits_lists", {u"- a"_s, u""_s, u"- b"_s}, {u"bullet[a]"_s, u"bullet[b]"_s}},
        BlockCase{"indented_sub_item_joins", {u"- a"_s, u"  - b"_s}, {u"bullet[a|b]"_s}},
        BlockCase{"checkboxes", {u"- [ ] a"_s, u"- [X] b"_s}, {u"checkbox[[ ] a|[x] b]"_s}},
        BlockCase{"checkbox_inside_bullet_list", {u"- a"_s, u"- [x] b"_s}, {u"bullet[a|[x] b]"_s}},
        BlockCase{"checkbox_then_bullet", {u"- [x] a"_s, u"- b"_s}, {u"checkbox[[x] a]"_s, u"bullet[b]"_s}},
        BlockCase{"star_checkbox_is_bullet", {u"* [ ] a"_s}, {u"bullet[[ ] a]"_s}},
        BlockCase{"numbers_discarded", {u"1. a"_s, u"3. b"_s}, {u"numbered[a|b]"_s}},
        BlockCase{"number_without_space", {u"1.item"_s}, {u"p 1.item"_s}},
        BlockCase{"numbered_then_bullet", {u"1. a"_s, u"- b"_s}, {u"numbered[a]"_s, u"bullet[b]"_s}},
        BlockCase{"table_drops_short_row",
                  {u"| a | b"_s, u"|---|:-:"_s, u"| 1 | 2"_s, u"| 3"_s},
                  {u"table[a,b]{1,2}"_s}},
        BlockCase{"table_with_closing_pipes",
                  {u"| a | b |"_s, u"|---|---|"_s, u"| 1 | |"_s, u"| 3 | 4 |"_s},
                  {u"table[a,b]{1,;3,4}"_s}},
        BlockCase{"table_without_separator", {u"| a | b"_s}, {u"p | a | b"_s}},
        BlockCase{"table_bad_separator", {u"| a | b"_s, u"| x- | y"_s}, {u"p | a | b | x- | y"_s}},
        BlockCase{
            "table_empty_separator_cells", {u"| a | b"_s, u"|||"_s, u"| 1 | 2"_s}, {u"table[a,b]{1,2}"_s}},
        BlockCase{"table_without_rows",
                  {u"| a | b |"_s, u"|---|---|"_s, u"after"_s},
                  {u"table[a,b]{}"_s, u"p after"_s}},
        BlockCase{"image_in_text",
                  {u"See ![logo](a.png) here"_s},
                  {u"image(a.png|logo) See ![logo](a.png) here"_s}},
        BlockCase{
            "link_line", {u"[Docs](docs/intro.md)"_s}, {u"link(Docs|docs/intro.md) [Docs](docs/intro.md)"_s}},
        BlockCase{"link_with_text_after", {u"[a](b) and more"_s}, {u"p [a](b) and more"_s}},
        BlockCase{"two_links", {u"[a](b) [c](d)"_s}, {u"p [a](b) [c](d)"_s}},
        BlockCase{"paragraph_absorbs_numbered", {u"Some text"_s, u"1. item"_s}, {u"p Some text 1. item"_s}},
        BlockCase{"paragraph_stops_at_bullet",
                  {u"Some text"_s, u"- item"_s},
                  {u"p Some text"_s, u"bullet[item]"_s}},
        BlockCase{"paragraph_absorbs_formula_fence_and_table",
                  {u"Cost $5-$10"_s, u"$$"_s, u"| a |"_s, u"![i](u)"_s},
                  {u"p Cost $5-$10 $$ | a | ![i](u)"_s}},
        BlockCase{"paragraph_trims_and_joins", {u"  one  "_s, u"\ttwo"_s}, {u"p one two"_s}},
        BlockCase{
            "crlf_gives_empty_lines", {u"line one\r"_s, u"line two"_s}, {u"p line one"_s, u"p line two"_s}},
        BlockCase{"unicode_space_trimmed", {u"\u3000# 标题\u3000"_s}, {u"heading(1) 标题"_s}},
        // Characters longer than the first stretch of text that is read to count them.
        BlockCase{"three_long_characters", {QString(u"a"_s + QString(20, QChar(0x0301))).repeated(3)}, {}},
        BlockCase{"four_long_characters",
                  {QString(u"a"_s + QString(20, QChar(0x0301))).repeated(4)},
                  {u"p "_s + QString(u"a"_s + QString(20, QChar(0x0301))).repeated(4)}},
        BlockCase{"three_emoji_sequences", {QString(u"👨\u200D👩\u200D👧\u200D👦"_s).repeated(3)}, {}},
        BlockCase{"four_emoji_sequences",
                  {QString(u"👨\u200D👩\u200D👧\u200D👦"_s).repeated(4)},
                  {u"p "_s + QString(u"👨\u200D👩\u200D👧\u200D👦"_s).repeated(4)}},
        // Digits and spaces beyond ASCII count as the patterns' \d and \s.
        BlockCase{"fullwidth_digit_numbered", {u"\uFF11. a"_s, u"\u0663. b"_s}, {u"numbered[a|b]"_s}},
        BlockCase{"checkbox_after_ideographic_space", {u"-\u3000[x]\u3000a"_s}, {u"checkbox[[x] a]"_s}},
        BlockCase{"image_needs_its_mark", {u"See [logo](a.png) here"_s}, {u"p See [logo](a.png) here"_s}}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(MarkdownParser, TableStopsAtFiftyLines)
{
    QStringList lines{u"| a | b |"_s, u"|---|---|"_s};
    // Header, separator and 58 rows make 60 lines. The limit of 50 counts the first two as well,
    // so the table keeps 48 rows, numbered 0 to 47.
    for (int i = 0; i < 58; ++i)
        lines.append(QStringLiteral("| %1 | x |").arg(i));
    const auto elements = MarkdownParser::parse(lines.join(u'\n'));
    ASSERT_EQ(elements.size(), 2);
    EXPECT_EQ(elements[0].type.kind(), MarkdownElementType::Kind::table);
    ASSERT_EQ(elements[0].type.rows().size(), 48);
    EXPECT_EQ(elements[0].type.rows().last(), (QStringList{u"47"_s, u"x"_s}));
    // Line 51 starts a new block whose second line is no separator: the rest is one paragraph.
    EXPECT_EQ(elements[1].type.kind(), MarkdownElementType::Kind::paragraph);
    EXPECT_TRUE(elements[1].content.startsWith(u"| 48 | x | | 49 | x |"));
    EXPECT_TRUE(elements[1].content.endsWith(u"| 57 | x |"));
}

TEST(MarkdownParser, TableReadsPastTheLineLimit)
{
    QStringList lines;
    for (int i = 0; i < 1998; ++i)
        lines.append(u"word"_s);
    lines.append(u""_s);
    lines.append(u"| a | b"_s); // line 2000, the last one considered
    // This line and the next are 2001 and 2002. They are still read because the table began within
    // the limit, and without them the header would be mere paragraph text.
    lines.append(u"|---|---"_s);
    lines.append(u"| 1 | 2"_s);
    const auto elements = MarkdownParser::parse(lines.join(u'\n'));
    ASSERT_EQ(elements.size(), 2);
    EXPECT_EQ(describe(elements[1]), u"table[a,b]{1,2}"_s);
}

TEST(MarkdownParser, CutsAfterTheLongestTextWithANotice)
{
    tarno::test::LogCapture log;
    // Each "é" is two code units but one character.
    const QString oneOver = QString(u"e\u0301"_s).repeated(MarkdownParser::longestText + 1);
    const auto elements = MarkdownParser::parse(oneOver);
    ASSERT_EQ(elements.size(), 2);
    // The cut counts characters, not code units, so the kept part is twice as long in code units
    // and no accent is parted from its letter.
    EXPECT_EQ(elements[0].content.size(), 2 * MarkdownParser::longestText);
    EXPECT_EQ(elements[1].content, u"... (文档已截断，完整内容请查看编辑器)"_s);
    EXPECT_TRUE(log.contains(u"⚠️ 文档过长，截断处理前10万字符"_s));

    // The warning from the first parse must go, or the check for an empty log below would see it.
    log.clear();
    // A text of exactly the longest length is not cut: no notice is added and nothing is logged.
    const auto exact = MarkdownParser::parse(QString(MarkdownParser::longestText, u'a'));
    ASSERT_EQ(exact.size(), 1);
    EXPECT_EQ(exact[0].content.size(), MarkdownParser::longestText);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(MarkdownParser, OpenCodeBlockSwallowsTheNotice)
{
    // The fence and its line break add four characters to a body that already has the longest
    // length, so the text is cut. Nothing closes the fence, so the block runs on to the end and
    // takes the added notice as its last line instead of leaving it as a second element.
    const QString text = kFence + u'\n' + QString(MarkdownParser::longestText, u'x');
    const auto elements = MarkdownParser::parse(text);
    ASSERT_EQ(elements.size(), 1);
    EXPECT_TRUE(elements[0].content.endsWith(u"... (文档已截断，完整内容请查看编辑器)"));
}

TEST(MarkdownParser, IgnoresLinesAfterTheLineLimit)
{
    QStringList lines;
    for (int i = 0; i < 2500; ++i)
        lines.append(i < 2000 ? u"w"_s : u"late"_s);
    const auto elements = MarkdownParser::parse(lines.join(u'\n'));
    ASSERT_EQ(elements.size(), 1);
    // Each line within the limit holds a single w and "late" holds none, so the number of w's is
    // the number of lines read.
    EXPECT_EQ(elements[0].content.count(u'w'), 2000);
    EXPECT_FALSE(elements[0].content.contains(u"late"));
}

TEST(MarkdownParser, StopsAtFiveHundredElements)
{
    QStringList lines;
    for (int i = 0; i < 600; ++i)
        lines.append(QStringLiteral("# %1").arg(i));
    const auto elements = MarkdownParser::parse(lines.join(u'\n'));
    ASSERT_EQ(elements.size(), 500);
    // Numbering starts at 0, so the 500th heading is 499 and the remaining hundred are gone.
    EXPECT_EQ(elements.last().content, u"499"_s);
}

// The checks that spare most lines the checkbox and numbered-item patterns
// come to what the patterns themselves find.
TEST(MarkdownParser, LineShortcutsAgreeWithThePatterns)
{
    // Group 1 is the mark, empty for an open box, and group 2 is the text after the box. By
    // default ICU's dot stops at line separators while \s accepts them. That is why the lines
    // below place such characters both inside the text and right after the box.
    const tarno::platform::IcuRegex checkbox(u"^\\s*-\\s*\\[\\s*([xX]?)\\s*\\]\\s*(.*)$");
    const tarno::platform::IcuRegex numbered(u"^\\d+\\. ");
    const QStringList lines{u"- [x] done"_s,
                            u"-[X]done"_s,
                            u"- [ ] open"_s,
                            u"- [] open"_s,
                            u" \t- \t[ \tx\t ] \t text "_s,
                            u"- [xx] no"_s,
                            u"- [y] no"_s,
                            u"- [x"_s,
                            u"- [x]"_s,
                            u"- [x]   "_s,
                            u"-- [x] a"_s,
                            u"- x] a"_s,
                            u"- [x] a\u000Bb"_s,
                            u"- [x] a\u000Cb"_s,
                            u"- [x]\nb"_s,
                            u"- [x] a\u2028b"_s,
                            u"- [x] a\u0085"_s,
                            u"- [x]\u3000a"_s,
                            u"- [x] \u00A0a"_s,
                            u"- [ ] 中文任务"_s,
                            u"-\u3000[x] a"_s,
                            u"- [\u3000x] a"_s,
                            u"- [x] \U0001F600 smile"_s,
                            u"- [x] tail\r"_s,
                            u"[x] a"_s,
                            u"- [X]a"_s,
                            u"1. a"_s,
                            u"12. a"_s,
                            u"1.a"_s,
                            u"1."_s,
                            u"1. "_s,
                            u"12"_s,
                            u"1)"_s,
                            u"a1. b"_s,
                            u"1\u0663. a"_s,
                            u"\uFF11. a"_s,
                            u"1\uFF0E a"_s,
                            u"1.\u3000a"_s,
                            u"007.  x "_s};
    for (const QString& line : lines) {
        // Stays empty when the pattern does not match, which is also what parseCheckboxLine() must
        // return for such a line.
        std::optional<std::pair<bool, QString>> expected;
        if (const auto match = checkbox.firstMatch(line); match && match->captured(2, line)) {
            // Group 1 can match nothing but still takes part in a match, so it is read without a
            // check of its own. Only x or X makes the box checked.
            expected = std::pair{match->captured(1, line)->toLower() == u"x",
                                 tarno::richtext::text::trimmed(*match->captured(2, line))};
        }
        EXPECT_EQ(MarkdownParser::parseCheckboxLine(line), expected) << line.toStdString();

        const QString t = tarno::richtext::text::trimmed(line);
        // Only a line that begins with a digit can be a numbered item, and a digit is either ASCII
        // or at 0x80 and above. Lines that begin with a dash, a bracket or an ASCII letter
        // therefore skip the second half of the loop.
        if (t.isEmpty() || !(t.front().isDigit() || t.front().unicode() >= 0x80))
            continue;
        // Long enough to be parsed at all.
        const auto elements = MarkdownParser::parse(line + u"\n\nand some words after it"_s);
        const auto match = numbered.firstMatch(t);
        // The empty line keeps the added words out of the tested line's block, so there is one
        // element for each.
        ASSERT_EQ(elements.size(), 2) << line.toStdString();
        if (match) {
            ASSERT_EQ(elements.first().type.kind(), MarkdownElementType::Kind::numberedList)
                << line.toStdString();
            // The match ends just after the space, and what follows is the item's text, trimmed
            // once more. For "007.  x" the match is the first five characters, " x" remains and
            // the item is "x".
            EXPECT_EQ(elements.first().children->first().content,
                      tarno::richtext::text::trimmed(QStringView(t).mid(match->whole.end)));
        } else {
            // Which other kind the line becomes does not matter here.
            EXPECT_NE(elements.first().type.kind(), MarkdownElementType::Kind::numberedList)
                << line.toStdString();
        }
    }
}

TEST(MarkdownParser, HelperRules)
{
    EXPECT_EQ(MarkdownParser::parseCheckboxLine(u"-[x]done"_s), (std::pair{true, u"done"_s}));
    // A box with nothing between its brackets counts as open, like one with a space, while any
    // other letter than x makes the line no checkbox at all.
    EXPECT_EQ(MarkdownParser::parseCheckboxLine(u"- [] open"_s), (std::pair{false, u"open"_s}));
    EXPECT_FALSE(MarkdownParser::parseCheckboxLine(u"- [y] no"_s));
    // The outer pipes only frame the row, so they add no cells. An empty cell between two pipes is
    // kept, or the cells after it would slide into the wrong column.
    EXPECT_EQ(MarkdownParser::splitTableRow(u" | a |  | b | "_s), (QStringList{u"a"_s, u""_s, u"b"_s}));
    EXPECT_EQ(MarkdownParser::splitTableRow(u"a|b"_s), (QStringList{u"a"_s, u"b"_s}));
    // Space around the link is ignored and the label may be empty, but text after the closing
    // bracket means that the line is not a link line.
    EXPECT_EQ(MarkdownParser::parseLinkLine(u"  [](u)  "_s), (std::pair{u""_s, u"u"_s}));
    EXPECT_FALSE(MarkdownParser::parseLinkLine(u"[a](b) tail"_s));
}

TEST(MarkdownElementType, Equality)
{
    using T = MarkdownElementType;
    // A block without a language and one with an empty language are different values.
    EXPECT_NE(T::codeBlock(std::nullopt), T::codeBlock(u""_s));
    EXPECT_EQ(T::codeBlock(u"sh"_s), T::codeBlock(u"sh"_s));
    EXPECT_NE(T::heading(2), T::heading(3));
    EXPECT_EQ(T::heading(7), T::heading(7));
    const QList<QStringList> rows{{u"1"_s, u"2"_s}, {u"3"_s, u"4"_s}};
    const QList<QStringList> swapped{rows[1], rows[0]};
    // The same rows in another order make a different table.
    EXPECT_NE(T::table({u"a"_s, u"b"_s}, rows), T::table({u"a"_s, u"b"_s}, swapped));
    EXPECT_EQ(T::paragraph(), T::paragraph());
    // The same two strings must not make a link equal to an image.
    EXPECT_NE(T::link(u"a"_s, u"b"_s), T::image(u"b"_s, u"a"_s));
    // Nothing but the kind tells these two apart.
    EXPECT_NE(T::bulletList(), T::numberedList());
}

} // namespace
