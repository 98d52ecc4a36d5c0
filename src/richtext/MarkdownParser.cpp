#include "richtext/MarkdownParser.h"

#include "platform/IcuRegex.h"
#include "platform/Log.h"
#include "richtext/TextUnits.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace tarno::richtext {

using platform::IcuRegex;

namespace {

using text::trimmed;
using text::trimmedFully;

const QString kFence = QStringLiteral("```");
const QString kFormulaFence = QStringLiteral("$$");

// Compiled once per process; matching is thread-safe.
const IcuRegex& checkboxPattern()
{
    static const IcuRegex re(u"^\\s*-\\s*\\[\\s*([xX]?)\\s*\\]\\s*(.*)$");
    return re;
}

const IcuRegex& numberedItemPattern()
{
    static const IcuRegex re(u"^\\d+\\. ");
    return re;
}

const IcuRegex& imagePattern()
{
    static const IcuRegex re(u"!\\[([^\\]]*)\\]\\(([^\\)]*)\\)");
    return re;
}

const IcuRegex& wholeLinkPattern()
{
    static const IcuRegex re(u"^\\[([^\\]]*)\\]\\(([^\\)]*)\\)$");
    return re;
}

// The lines of s, as parts of it.
QList<QStringView> splitLines(QStringView s)
{
    QList<QStringView> lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Most characters lie between the line breaks below and above ASCII's.
        const char16_t u = s.at(i).unicode();
        if (u > 0x0D && u < 0x85)
            continue;
        if (text::isLineBreak(s.at(i))) {
            lines.append(s.sliced(begin, i - begin));
            begin = i + 1;
        }
    }
    lines.append(s.sliced(begin));
    return lines;
}

// Whether s holds the "![" an image starts with; the search for the one
// character is the quicker one.
bool hasImageMark(QStringView s)
{
    for (qsizetype k = s.indexOf(u'!'); k >= 0 && k + 1 < s.size(); k = s.indexOf(u'!', k + 1)) {
        if (s[k + 1] == u'[')
            return true;
    }
    return false;
}

bool startsWithAny(QStringView s, std::initializer_list<QStringView> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [s](QStringView p) { return s.startsWith(p); });
}

std::optional<QString> bulletItem(QStringView u)
{
    if (startsWithAny(u, {u"- ", u"* ", u"+ "}))
        return trimmed(u.mid(2));
    return std::nullopt;
}

// The patterns below are tried on every line; these checks settle most lines
// without them. A character outside ASCII where the pattern's classes (\s,
// \d) decide is always left to the pattern, as they reach beyond ASCII.

bool isAsciiDigit(char16_t u)
{
    return u >= u'0' && u <= u'9';
}

// The end of the "1. " that starts a numbered item: -1 when there is none,
// -2 when a character outside ASCII leaves it to the pattern.
qsizetype asciiNumberEnd(QStringView u)
{
    qsizetype i = 0;
    while (i < u.size() && isAsciiDigit(u[i].unicode()))
        ++i;
    if (i == 0 || i == u.size())
        return u.isEmpty() || u.front().unicode() < 0x80 ? -1 : -2;
    if (u[i] == u'.')
        return i + 1 < u.size() && u[i + 1] == u' ' ? i + 2 : -1;
    return u[i].unicode() < 0x80 ? -1 : -2;
}

std::optional<QString> numberedItem(QStringView u)
{
    qsizetype end = asciiNumberEnd(u);
    if (end == -2) {
        const auto match = numberedItemPattern().firstMatch(u);
        end = match ? match->whole.end : -1;
    }
    if (end < 0)
        return std::nullopt;
    return trimmed(u.mid(end));
}

bool isAsciiSpace(char16_t u)
{
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

// What the checkbox pattern finds in a line whose "- [x]" part is ASCII:
// none when it does not match, else whether it is ticked and the text after
// it. No answer when a character outside ASCII there, or a line break in
// the text, leaves it to the pattern.
std::optional<std::optional<std::pair<bool, QStringView>>> asciiCheckbox(QStringView line)
{
    using Found = std::optional<std::pair<bool, QStringView>>;
    const qsizetype n = line.size();
    qsizetype i = 0;
    // Past white space, to the next character; false when one outside ASCII comes first.
    auto skipSpace = [&] {
        while (i < n && isAsciiSpace(line[i].unicode()))
            ++i;
        return i == n || line[i].unicode() < 0x80;
    };
    if (!skipSpace())
        return std::nullopt;
    if (i == n || line[i] != u'-')
        return Found();
    ++i;
    if (!skipSpace())
        return std::nullopt;
    if (i == n || line[i] != u'[')
        return Found();
    ++i;
    if (!skipSpace())
        return std::nullopt;
    const bool ticked = i < n && (line[i] == u'x' || line[i] == u'X');
    if (ticked)
        ++i;
    if (!skipSpace())
        return std::nullopt;
    if (i == n || line[i] != u']')
        return Found();
    ++i;
    while (i < n && isAsciiSpace(line[i].unicode()))
        ++i;
    // The text runs to the end; the pattern's "." takes no line break, and
    // white space outside ASCII at its start is the pattern's too.
    if (i < n && u_isUWhiteSpace(line[i].unicode()))
        return std::nullopt;
    const QStringView rest = line.sliced(i);
    if (std::any_of(rest.begin(), rest.end(), [](QChar c) { return text::isLineBreak(c); }))
        return std::nullopt;
    return Found(std::pair{ticked, rest});
}

std::optional<QString> checkboxItem(QStringView u)
{
    const auto item = MarkdownParser::parseCheckboxLine(u);
    if (!item)
        return std::nullopt;
    return (item->first ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + item->second;
}

// Gathers list items from `i`; returns the element and the next line index.
template <typename Item>
std::pair<MarkdownElement, qsizetype> gatherList(const QList<QStringView>& lines, qsizetype i, qsizetype n,
                                                 MarkdownElementType type, Item item)
{
    QList<MarkdownElement> children;
    while (i < n) {
        const QStringView u = text::trimmedView(lines.at(i));
        if (auto content = item(u)) {
            children.append(MarkdownElement{MarkdownElementType::paragraph(), *content, std::nullopt});
            ++i;
            continue;
        }
        if (u.isEmpty())
            ++i;
        break;
    }
    return {MarkdownElement{std::move(type), QString(), std::move(children)}, i};
}

// The body lines after an opening line up to the closing one; returns the
// body and the index of the closing line (n when there is none).
template <typename Closes>
std::pair<QString, qsizetype> gatherFenced(const QList<QStringView>& lines, qsizetype i, qsizetype n,
                                           Closes closes)
{
    QString body;
    qsizetype j = i + 1;
    for (; j < n; ++j) {
        if (closes(text::trimmedView(lines.at(j))))
            break;
        body += u'\n';
        body += lines.at(j);
    }
    return {trimmedFully(body), j};
}

} // namespace

QList<MarkdownElement> MarkdownParser::parse(const QString& input)
{
    QList<MarkdownElement> elements;
    if (input.isEmpty() || !text::hasMoreCharactersThan(input, shortestText - 1))
        return elements;

    QString source = input;
    if (text::hasMoreCharactersThan(source, longestText)) {
        logText(u"⚠️ 文档过长，截断处理前10万字符");
        source = firstCharacters(source, longestText) +
                 QStringLiteral("\n\n... (文档已截断，完整内容请查看编辑器)");
    }

    const QList<QStringView> lines = splitLines(source);
    const qsizetype n = std::min<qsizetype>(lines.size(), linesConsidered);
    if (n == 0)
        return elements;

    qsizetype i = 0;
    if (text::trimmedView(lines.at(0)) == u"---") {
        qsizetype close = -1;
        for (qsizetype j = 1; j < n; ++j) {
            if (text::trimmedView(lines.at(j)) == u"---") {
                close = j;
                break;
            }
        }
        if (close < 0 || close + 1 >= n)
            return elements;
        i = close + 1;
    }

    elements.reserve(std::min(n, elementsProduced));
    while (i < n && elements.size() < elementsProduced) {
        const QStringView t = text::trimmedView(lines.at(i));

        if (t.isEmpty()) {
            ++i;
            continue;
        }

        if (t.startsWith(u'#')) {
            qsizetype level = 0;
            while (level < t.size() && t.at(level) == u'#')
                ++level;
            elements.append({MarkdownElementType::heading(level), trimmed(t.mid(level)), std::nullopt});
            ++i;
            continue;
        }

        if (t == kFormulaFence) {
            auto [body, close] = gatherFenced(lines, i, n, [](QStringView u) { return u == kFormulaFence; });
            elements.append({MarkdownElementType::latexBlock(), body, std::nullopt});
            i = close + 1;
            continue;
        }

        if (t.startsWith(kFence)) {
            const QString word = trimmed(t.mid(kFence.size()));
            auto [body, close] =
                gatherFenced(lines, i, n, [](QStringView u) { return u.startsWith(kFence); });
            elements.append(
                {MarkdownElementType::codeBlock(word.isEmpty() ? std::nullopt : std::optional(word)), body,
                 std::nullopt});
            i = close + 1;
            continue;
        }

        if (t.startsWith(u'>')) {
            elements.append({MarkdownElementType::blockquote(), trimmed(t.mid(1)), std::nullopt});
            ++i;
            continue;
        }

        if (startsWithAny(t, {u"---", u"***"})) {
            elements.append({MarkdownElementType::horizontalRule(), QString(), std::nullopt});
            ++i;
            continue;
        }

        if (parseCheckboxLine(t)) {
            auto [element, next] = gatherList(lines, i, n, MarkdownElementType::checkboxList(), checkboxItem);
            elements.append(std::move(element));
            i = next;
            continue;
        }

        if (bulletItem(t)) {
            auto [element, next] = gatherList(lines, i, n, MarkdownElementType::bulletList(), bulletItem);
            elements.append(std::move(element));
            i = next;
            continue;
        }

        if (numberedItem(t)) {
            auto [element, next] = gatherList(lines, i, n, MarkdownElementType::numberedList(), numberedItem);
            elements.append(std::move(element));
            i = next;
            continue;
        }

        if (t.startsWith(u'|')) {
            if (auto table = parseTable(lines, i)) {
                elements.append(
                    {MarkdownElementType::table(std::move(table->headers), std::move(table->rows)), QString(),
                     std::nullopt});
                i = table->nextIndex;
                continue;
            }
        }

        if (const auto image = hasImageMark(t) ? imagePattern().firstMatch(t) : std::nullopt) {
            const auto alt = image->captured(1, t);
            const auto url = image->captured(2, t);
            if (alt && url) {
                elements.append({MarkdownElementType::image(*url, *alt), t.toString(), std::nullopt});
                ++i;
                continue;
            }
        }

        if (const auto link = parseLinkLine(t)) {
            elements.append(
                {MarkdownElementType::link(link->first, link->second), t.toString(), std::nullopt});
            ++i;
            continue;
        }

        QString content = t.toString();
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QStringView u = text::trimmedView(lines.at(j));
            if (u.isEmpty() || startsWithAny(u, {u"#", kFence, u">", u"-", u"*", u"+"}))
                break;
            content += u' ';
            content += u;
        }
        elements.append({MarkdownElementType::paragraph(), content, std::nullopt});
        i = j;
    }
    return elements;
}

std::optional<std::pair<bool, QString>> MarkdownParser::parseCheckboxLine(QStringView line)
{
    if (const auto ascii = asciiCheckbox(line)) {
        if (!*ascii)
            return std::nullopt;
        return std::pair{(*ascii)->first, trimmed((*ascii)->second)};
    }
    const auto match = checkboxPattern().firstMatch(line);
    if (!match)
        return std::nullopt;
    const auto itemText = match->captured(2, line);
    if (!itemText)
        return std::nullopt;
    const QString mark = match->captured(1, line).value_or(QString());
    const bool ticked = !mark.isEmpty() && mark.toLower() == u"x";
    return std::pair{ticked, trimmed(*itemText)};
}

std::optional<MarkdownParser::ParsedTable> MarkdownParser::parseTable(const QList<QStringView>& lines,
                                                                      qsizetype start)
{
    QList<QStringView> gathered;
    qsizetype index = start;
    while (index < lines.size() && gathered.size() < linesPerTable) {
        const QStringView t = text::trimmedView(lines.at(index));
        if (t.isEmpty() || !t.contains(u'|'))
            break;
        gathered.append(t);
        ++index;
    }
    if (gathered.size() < 2)
        return std::nullopt;

    ParsedTable table;
    table.headers = splitTableRow(gathered.at(0));
    for (const QString& cell : splitTableRow(gathered.at(1))) {
        const QString c = trimmed(cell);
        if (c.isEmpty())
            continue;
        if (!std::all_of(c.begin(), c.end(), [](QChar ch) { return ch == u'-' || ch == u':' || ch == u' '; }))
            return std::nullopt;
    }
    for (qsizetype k = 2; k < gathered.size(); ++k) {
        QStringList cells = splitTableRow(gathered.at(k));
        if (cells.size() == table.headers.size())
            table.rows.append(std::move(cells));
    }
    table.nextIndex = index;
    return table;
}

QStringList MarkdownParser::splitTableRow(QStringView line)
{
    QStringView rest = text::trimmedView(line);
    if (rest.startsWith(u'|'))
        rest = rest.mid(1);
    // The usual closing pipe would otherwise make an empty last column.
    if (rest.endsWith(u'|'))
        rest.chop(1);
    QStringList cells;
    cells.reserve(rest.count(u'|') + 1);
    for (qsizetype begin = 0;;) {
        const qsizetype end = rest.indexOf(u'|', begin);
        cells.append(trimmed(rest.sliced(begin, (end < 0 ? rest.size() : end) - begin)));
        if (end < 0)
            break;
        begin = end + 1;
    }
    return cells;
}

std::optional<std::pair<QString, QString>> MarkdownParser::parseLinkLine(QStringView line)
{
    const QStringView u = text::trimmedView(line);
    if (!u.startsWith(u'[') || !u.endsWith(u')'))
        return std::nullopt;
    const auto match = wholeLinkPattern().firstMatch(u);
    if (!match)
        return std::nullopt;
    const auto label = match->captured(1, u);
    const auto target = match->captured(2, u);
    if (!label || !target)
        return std::nullopt;
    return std::pair{*label, *target};
}

namespace {

// ICU's \w, the set its regular expressions match with it.
bool isWordCharacter(char32_t c)
{
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    static const icu::UnicodeSet word = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet set(icu::UnicodeString(u"[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\u200c\\u200d]"),
                            status);
        set.freeze();
        return set;
    }();
    return word.contains(static_cast<UChar32>(c));
}

// The code point that ends at `i`, or the one that starts there; a lone
// surrogate stands for itself.
char32_t codePointBefore(QStringView t, qsizetype i)
{
    const QChar c = t[i - 1];
    if (c.isLowSurrogate() && i >= 2 && t[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(t[i - 2], c);
    return c.unicode();
}

char32_t codePointAt(QStringView t, qsizetype i)
{
    const QChar c = t[i];
    if (c.isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, t[i + 1]);
    return c.unicode();
}

// The next position of one marker from a position on, remembering the last
// answer: the scan asks with rising positions, so each stretch between two
// markers is searched once.
class NextMarker final
{
public:
    NextMarker(QStringView text, char16_t marker) : m_text(text), m_marker(marker) {}

    // text.size() when there is none.
    qsizetype from(qsizetype position)
    {
        if (position < m_from || position > m_at) {
            m_from = position;
            const qsizetype found = m_text.indexOf(QChar(m_marker), position);
            m_at = found < 0 ? m_text.size() : found;
        }
        return m_at;
    }

private:
    QStringView m_text;
    char16_t m_marker;
    qsizetype m_from = 0;
    qsizetype m_at = -1;
};

// Whether a formula between single "$" reads as mathematics: it holds an
// operator or brace, a backslash (which every command starts with) or a
// mathematical symbol.
bool looksLikeMath(QStringView formula)
{
    static const QString symbols = QStringLiteral("∫∑∏√αβγδπθλμσΩ±≤≥≠≈×÷∞∂∇");
    return std::any_of(formula.begin(), formula.end(), [](QChar c) {
        switch (c.unicode()) {
        case u'\\':
        case u'+':
        case u'-':
        case u'*':
        case u'/':
        case u'=':
        case u'^':
        case u'_':
        case u'{':
        case u'}':
            return true;
        default:
            return symbols.contains(c);
        }
    });
}

} // namespace

// One pass over the text. Each construct keeps where its own search goes on
// (after its last match, whether or not that match is kept), so constructs
// find exactly what a separate left-to-right search for each would; of the
// findings, in order of their start, one is kept when it starts at or after
// the end of the last kept one.
QList<InlineFormatSegment> MarkdownParser::parseInlineFormatting(const QString& text)
{
    QList<InlineFormatSegment> kept;
    const qsizetype n = text.size();
    if (n == 0)
        return kept;
    const QStringView t(text);
    auto at = [&t, n](qsizetype i) { return i < n ? t[i].unicode() : char16_t(0); };

    NextMarker star(t, u'*');
    NextMarker underscore(t, u'_');
    NextMarker backtick(t, u'`');
    NextMarker closingBracket(t, u']');
    NextMarker closingParen(t, u')');
    NextMarker dollar(t, u'$');
    struct
    {
        qsizetype boldStars = 0, boldUnderscores = 0, italicStar = 0, italicUnderscore = 0, code = 0,
                  link = 0, latex = 0;
    } resume;
    // A finding that starts inside a kept one is dropped; its text is never copied.
    qsizetype keptEnd = 0;
    auto keep = [&](auto type, qsizetype start, qsizetype end, QStringView inner) {
        if (start < keptEnd)
            return;
        kept.append({type(), inner.toString(), TextRange{start, end}});
        keptEnd = end;
    };

    // **x** and __x__: x is one or more characters up to the next marker,
    // which must be doubled as well.
    auto strong = [&](char16_t marker, NextMarker& next, qsizetype& resumeAt, qsizetype i) {
        if (i < resumeAt || i + 2 >= n || at(i + 2) == marker)
            return;
        const qsizetype close = next.from(i + 3);
        if (close + 1 < n && at(close + 1) == marker) {
            resumeAt = close + 2;
            keep(InlineFormatType::bold, i, close + 2, t.sliced(i + 2, close - i - 2));
        }
    };
    // *x* and `x`: x is one or more characters up to the next marker.
    auto enclosed = [&](auto type, char16_t marker, NextMarker& next, qsizetype& resumeAt, qsizetype i) {
        if (i < resumeAt || i + 1 >= n || at(i + 1) == marker)
            return;
        const qsizetype close = next.from(i + 2);
        if (close < n) {
            resumeAt = close + 1;
            keep(type, i, close + 1, t.sliced(i + 1, close - i - 1));
        }
    };

    for (qsizetype i = 0; i < n; ++i) {
        switch (t[i].unicode()) {
        case u'*':
            if (at(i + 1) == u'*')
                strong(u'*', star, resume.boldStars, i);
            else
                enclosed(InlineFormatType::italic, u'*', star, resume.italicStar, i);
            break;
        case u'_':
            if (at(i + 1) == u'_') {
                strong(u'_', underscore, resume.boldUnderscores, i);
            } else if (i >= resume.italicUnderscore && i + 1 < n &&
                       (i == 0 || !isWordCharacter(codePointBefore(t, i)))) {
                // _x_ only between non-word characters, so snake_case stays.
                const qsizetype close = underscore.from(i + 2);
                if (close < n && (close + 1 == n || !isWordCharacter(codePointAt(t, close + 1)))) {
                    resume.italicUnderscore = close + 1;
                    keep(InlineFormatType::italic, i, close + 1, t.sliced(i + 1, close - i - 1));
                }
            }
            break;
        case u'`':
            enclosed(InlineFormatType::code, u'`', backtick, resume.code, i);
            break;
        case u'[':
            if (i >= resume.link) {
                // [label](target): the label runs to the first "]", the target to the first ")".
                const qsizetype labelEnd = closingBracket.from(i + 1);
                if (labelEnd + 1 < n && at(labelEnd + 1) == u'(') {
                    const qsizetype targetEnd = closingParen.from(labelEnd + 2);
                    if (targetEnd < n) {
                        resume.link = targetEnd + 1;
                        const QStringView label = t.sliced(i + 1, labelEnd - i - 1);
                        const QStringView target = t.sliced(labelEnd + 2, targetEnd - labelEnd - 2);
                        auto link = [label, target] {
                            return InlineFormatType::link(label.toString(), target.toString());
                        };
                        keep(link, i, targetEnd + 1, label);
                    }
                }
            }
            break;
        case u'$':
            // $x$ with no "$" next to either marker, so "$$" never opens or closes one.
            if (i >= resume.latex && (i == 0 || t[i - 1] != u'$') && i + 1 < n && at(i + 1) != u'$') {
                const qsizetype close = dollar.from(i + 2);
                if (close < n && at(close + 1) != u'$') {
                    resume.latex = close + 1;
                    const QStringView formula = t.sliced(i + 1, close - i - 1);
                    if (looksLikeMath(formula))
                        keep(InlineFormatType::inlineLatex, i, close + 1, formula);
                }
            }
            break;
        default:
            break;
        }
    }
    return kept;
}

QList<InlineFormatSegment> MarkdownParser::removeOverlappingSegments(QList<InlineFormatSegment> segments)
{
    if (segments.size() < 2)
        return segments;
    std::stable_sort(segments.begin(), segments.end(),
                     [](const InlineFormatSegment& a, const InlineFormatSegment& b) {
                         return a.range.start < b.range.start;
                     });
    // The kept segments are sorted and disjoint, and every later one starts at
    // or after them, so it overlaps one of them exactly when it starts before
    // the furthest end kept so far.
    QList<InlineFormatSegment> kept;
    kept.reserve(segments.size());
    qsizetype furthestEnd = -1;
    for (InlineFormatSegment& segment : segments) {
        if (!kept.isEmpty() && segment.range.start < furthestEnd)
            continue;
        furthestEnd = std::max(furthestEnd, segment.range.end);
        kept.append(std::move(segment));
    }
    return kept;
}

} // namespace tarno::richtext
