#include "richtext/MarkdownParser.h"

#include "platform/IcuRegex.h"
#include "platform/Log.h"
#include "richtext/TextUnits.h"

#include <algorithm>
#include <array>
#include <functional>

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

const IcuRegex& linkPattern()
{
    static const IcuRegex re(u"\\[([^\\]]*)\\]\\(([^\\)]*)\\)");
    return re;
}

const IcuRegex& wholeLinkPattern()
{
    static const IcuRegex re(u"^\\[([^\\]]*)\\]\\(([^\\)]*)\\)$");
    return re;
}

QStringList splitLines(const QString& s)
{
    QStringList lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (text::isLineBreak(s.at(i))) {
            lines.append(s.mid(begin, i - begin));
            begin = i + 1;
        }
    }
    lines.append(s.mid(begin));
    return lines;
}

bool startsWithAny(const QString& s, std::initializer_list<QStringView> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&s](QStringView p) { return s.startsWith(p); });
}

std::optional<QString> bulletItem(const QString& u)
{
    if (startsWithAny(u, {u"- ", u"* ", u"+ "}))
        return trimmed(QStringView(u).mid(2));
    return std::nullopt;
}

std::optional<QString> numberedItem(const QString& u)
{
    const auto match = numberedItemPattern().firstMatch(u);
    if (!match)
        return std::nullopt;
    return trimmed(QStringView(u).mid(match->whole.end));
}

std::optional<QString> checkboxItem(const QString& u)
{
    const auto item = MarkdownParser::parseCheckboxLine(u);
    if (!item)
        return std::nullopt;
    return (item->first ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + item->second;
}

// Gathers list items from `i`; returns the element and the next line index.
std::pair<MarkdownElement, qsizetype>
gatherList(const QStringList& lines, qsizetype i, qsizetype n, MarkdownElementType type,
           const std::function<std::optional<QString>(const QString&)>& item)
{
    QList<MarkdownElement> children;
    while (i < n) {
        const QString u = trimmed(lines.at(i));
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
std::pair<QString, qsizetype> gatherFenced(const QStringList& lines, qsizetype i, qsizetype n,
                                           const std::function<bool(const QString&)>& closes)
{
    QString body;
    qsizetype j = i + 1;
    for (; j < n; ++j) {
        if (closes(trimmed(lines.at(j))))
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

    const QStringList lines = splitLines(source);
    const qsizetype n = std::min<qsizetype>(lines.size(), linesConsidered);
    if (n == 0)
        return elements;

    qsizetype i = 0;
    if (trimmed(lines.at(0)) == u"---") {
        qsizetype close = -1;
        for (qsizetype j = 1; j < n; ++j) {
            if (trimmed(lines.at(j)) == u"---") {
                close = j;
                break;
            }
        }
        if (close < 0 || close + 1 >= n)
            return elements;
        i = close + 1;
    }

    elements.reserve(50);
    while (i < n && elements.size() < elementsProduced) {
        const QString t = trimmed(lines.at(i));

        if (t.isEmpty()) {
            ++i;
            continue;
        }

        if (t.startsWith(u'#')) {
            qsizetype level = 0;
            while (level < t.size() && t.at(level) == u'#')
                ++level;
            elements.append(
                {MarkdownElementType::heading(level), trimmed(QStringView(t).mid(level)), std::nullopt});
            ++i;
            continue;
        }

        if (t == kFormulaFence) {
            auto [body, close] =
                gatherFenced(lines, i, n, [](const QString& u) { return u == kFormulaFence; });
            elements.append({MarkdownElementType::latexBlock(), body, std::nullopt});
            i = close + 1;
            continue;
        }

        if (t.startsWith(kFence)) {
            const QString word = trimmed(QStringView(t).mid(kFence.size()));
            auto [body, close] =
                gatherFenced(lines, i, n, [](const QString& u) { return u.startsWith(kFence); });
            elements.append(
                {MarkdownElementType::codeBlock(word.isEmpty() ? std::nullopt : std::optional(word)), body,
                 std::nullopt});
            i = close + 1;
            continue;
        }

        if (t.startsWith(u'>')) {
            elements.append(
                {MarkdownElementType::blockquote(), trimmed(QStringView(t).mid(1)), std::nullopt});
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

        if (const auto image = imagePattern().firstMatch(t)) {
            const auto alt = image->captured(1, t);
            const auto url = image->captured(2, t);
            if (alt && url) {
                elements.append({MarkdownElementType::image(*url, *alt), t, std::nullopt});
                ++i;
                continue;
            }
        }

        if (const auto link = parseLinkLine(t)) {
            elements.append({MarkdownElementType::link(link->first, link->second), t, std::nullopt});
            ++i;
            continue;
        }

        QString content = t;
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QString u = trimmed(lines.at(j));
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

std::optional<std::pair<bool, QString>> MarkdownParser::parseCheckboxLine(const QString& line)
{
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

std::optional<MarkdownParser::ParsedTable> MarkdownParser::parseTable(const QStringList& lines,
                                                                      qsizetype start)
{
    QStringList gathered;
    qsizetype index = start;
    while (index < lines.size() && gathered.size() < linesPerTable) {
        const QString t = trimmed(lines.at(index));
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

QStringList MarkdownParser::splitTableRow(const QString& line)
{
    QStringView rest = QStringView(line);
    QString t = trimmed(rest);
    rest = QStringView(t);
    if (rest.startsWith(u'|'))
        rest = rest.mid(1);
    // The usual closing pipe would otherwise make an empty last column.
    if (rest.endsWith(u'|'))
        rest.chop(1);
    QStringList cells;
    for (const QStringView piece : rest.split(u'|'))
        cells.append(trimmed(piece));
    return cells;
}

std::optional<std::pair<QString, QString>> MarkdownParser::parseLinkLine(const QString& line)
{
    const QString u = trimmed(line);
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

enum class Pass
{
    bold,
    italic,
    code,
    link,
    inlineLatex,
};

struct InlinePattern
{
    Pass pass;
    const IcuRegex& regex;
};

const std::array<InlinePattern, 7>& inlinePatterns()
{
    static const IcuRegex bold1(u"\\*\\*([^*]+)\\*\\*");
    static const IcuRegex bold2(u"__([^_]+)__");
    static const IcuRegex italic1(u"\\*([^*]+)\\*");
    static const IcuRegex italic2(u"(?<!\\w)_([^_]+)_(?!\\w)");
    static const IcuRegex code(u"`([^`]+)`");
    static const IcuRegex latex(u"(?<!\\$)\\$([^$]+?)\\$(?!\\$)");
    static const std::array<InlinePattern, 7> patterns{{
        {Pass::bold, bold1},
        {Pass::bold, bold2},
        {Pass::italic, italic1},
        {Pass::italic, italic2},
        {Pass::code, code},
        {Pass::link, linkPattern()},
        {Pass::inlineLatex, latex},
    }};
    return patterns;
}

bool looksLikeMath(const QString& formula)
{
    static const std::array<QStringView, 35> indicators{
        u"\\",      u"+",      u"-",        u"*",       u"/",         u"=",       u"^",
        u"_",       u"{",      u"}",        u"\\frac",  u"\\sum",     u"\\int",   u"\\sqrt",
        u"\\alpha", u"\\beta", u"\\gamma",  u"\\pi",    u"\\theta",   u"\\sin",   u"\\cos",
        u"\\tan",   u"\\log",  u"\\ln",     u"\\infty", u"\\partial", u"\\nabla", u"\\leq",
        u"\\geq",   u"\\neq",  u"\\approx", u"\\times", u"\\div",     u"\\pm",    u"\\mp",
    };
    static const QString symbols = QStringLiteral("∫∑∏√αβγδπθλμσΩ±≤≥≠≈×÷∞∂∇");
    for (const QStringView indicator : indicators) {
        if (formula.contains(indicator))
            return true;
    }
    return std::any_of(formula.begin(), formula.end(), [](QChar c) { return symbols.contains(c); });
}

} // namespace

QList<InlineFormatSegment> MarkdownParser::parseInlineFormatting(const QString& text)
{
    QList<InlineFormatSegment> segments;
    if (text.isEmpty())
        return segments;

    for (const InlinePattern& pattern : inlinePatterns()) {
        if (!pattern.regex.isValid())
            continue;
        for (const IcuRegex::Match& match : pattern.regex.allMatches(text)) {
            const auto inner = match.captured(1, text);
            if (!inner)
                continue;
            switch (pattern.pass) {
            case Pass::bold:
                segments.append({InlineFormatType::bold(), *inner, match.whole});
                break;
            case Pass::italic:
                segments.append({InlineFormatType::italic(), *inner, match.whole});
                break;
            case Pass::code:
                segments.append({InlineFormatType::code(), *inner, match.whole});
                break;
            case Pass::link:
                if (const auto target = match.captured(2, text))
                    segments.append({InlineFormatType::link(*inner, *target), *inner, match.whole});
                break;
            case Pass::inlineLatex:
                if (looksLikeMath(*inner))
                    segments.append({InlineFormatType::inlineLatex(), *inner, match.whole});
                break;
            }
        }
    }
    return removeOverlappingSegments(std::move(segments));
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
