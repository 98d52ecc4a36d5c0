/*
 * Implements the values that describe parsed Markdown and the walk over formatted text. Each
 * factory sets a kind together with its matching payload, and the accessors look at the payload
 * alone, so the two must stay paired. forEachRun turns a text and its segments into an ordered
 * series of plain and formatted pieces.
 */
#include "richtext/MarkdownElement.h"

#include <algorithm>

namespace tarno::richtext {

MarkdownElementType MarkdownElementType::heading(qint64 level)
{
    return MarkdownElementType(Kind::heading, Heading{level});
}

MarkdownElementType MarkdownElementType::codeBlock(std::optional<QString> language)
{
    return MarkdownElementType(Kind::codeBlock, CodeBlock{std::move(language)});
}

MarkdownElementType MarkdownElementType::image(QString url, QString altText)
{
    return MarkdownElementType(Kind::image, Image{std::move(url), std::move(altText)});
}

MarkdownElementType MarkdownElementType::table(QStringList headers, QList<QStringList> rows)
{
    return MarkdownElementType(Kind::table, Table{std::move(headers), std::move(rows)});
}

MarkdownElementType MarkdownElementType::link(QString text, QString url)
{
    return MarkdownElementType(Kind::link, Link{std::move(text), std::move(url)});
}

qint64 MarkdownElementType::level() const
{
    // get_if gives null when the payload is of another type, which leads to the fallback; 0
    // therefore means that this is not a heading made with a real level.
    const auto* heading = std::get_if<Heading>(&m_payload);
    return heading ? heading->level : 0;
}

std::optional<QString> MarkdownElementType::language() const
{
    const auto* block = std::get_if<CodeBlock>(&m_payload);
    // No language can mean a code block without one or another kind altogether; kind() tells them
    // apart.
    return block ? block->language : std::nullopt;
}

QString MarkdownElementType::url() const
{
    // Images and links both carry a URL, so both payloads are tried.
    if (const auto* image = std::get_if<Image>(&m_payload))
        return image->url;
    if (const auto* link = std::get_if<Link>(&m_payload))
        return link->url;
    return {};
}

QString MarkdownElementType::altText() const
{
    const auto* image = std::get_if<Image>(&m_payload);
    return image ? image->altText : QString();
}

QStringList MarkdownElementType::headers() const
{
    const auto* table = std::get_if<Table>(&m_payload);
    return table ? table->headers : QStringList();
}

QList<QStringList> MarkdownElementType::rows() const
{
    const auto* table = std::get_if<Table>(&m_payload);
    return table ? table->rows : QList<QStringList>();
}

QString MarkdownElementType::text() const
{
    const auto* link = std::get_if<Link>(&m_payload);
    return link ? link->text : QString();
}

InlineFormatType InlineFormatType::link(QString text, QString url)
{
    return InlineFormatType(Kind::link, std::move(text), std::move(url));
}

void forEachRun(const QString& text, const QList<InlineFormatSegment>& segments,
                const std::function<void(const QString& plain)>& onPlain,
                const std::function<void(const InlineFormatSegment& segment, TextRange range)>& onSegment)
{
    // Sorts a copy, as the caller's list is const. The stable sort keeps segments with equal
    // starts in their given order.
    QList<InlineFormatSegment> sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const InlineFormatSegment& a, const InlineFormatSegment& b) {
                         return a.range.start < b.range.start;
                     });
    qsizetype cursor = 0;
    for (const InlineFormatSegment& segment : sorted) {
        // Clamping to the cursor keeps pieces from overlapping. In "abcdef", segments [1,4) and
        // [3,5) give plain "a", then [1,4), then [4,5), then plain "f". A segment wholly inside an
        // earlier one is still reported, with an empty range. The cursor never passes the text's
        // end, so the clamp bounds stay in order.
        const qsizetype start = std::clamp<qsizetype>(segment.range.start, cursor, text.size());
        const qsizetype end = std::clamp<qsizetype>(segment.range.end, start, text.size());
        if (start > cursor)
            onPlain(text.mid(cursor, start - cursor));
        onSegment(segment, TextRange{start, end});
        cursor = end;
    }
    if (cursor < text.size())
        onPlain(text.mid(cursor));
}

} // namespace tarno::richtext
