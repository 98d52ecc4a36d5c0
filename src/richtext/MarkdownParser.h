#pragma once

#include "richtext/MarkdownElement.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace tarno::richtext {

// Turns a language model's Markdown answer into block elements, and a run of
// text into its inline formatting. Stateless; the operations never fail.
class MarkdownParser final
{
public:
    MarkdownParser() = default;

    static constexpr qsizetype shortestText = 4;
    static constexpr qsizetype longestText = 100000;
    static constexpr qsizetype linesConsidered = 2000;
    static constexpr qsizetype elementsProduced = 500;
    static constexpr qsizetype linesPerTable = 50;

    static QList<MarkdownElement> parse(const QString& text);
    // Sorted by start, never overlapping; ranges are UTF-16 positions of text.
    static QList<InlineFormatSegment> parseInlineFormatting(const QString& text);

    // (ticked, item text)
    static std::optional<std::pair<bool, QString>> parseCheckboxLine(QStringView line);

    struct ParsedTable
    {
        QStringList headers;
        QList<QStringList> rows;
        qsizetype nextIndex = 0;
    };
    static std::optional<ParsedTable> parseTable(const QList<QStringView>& lines, qsizetype start);
    static QStringList splitTableRow(QStringView line);
    // (label, target)
    static std::optional<std::pair<QString, QString>> parseLinkLine(QStringView line);
    static QList<InlineFormatSegment> removeOverlappingSegments(QList<InlineFormatSegment> segments);
};

} // namespace tarno::richtext
