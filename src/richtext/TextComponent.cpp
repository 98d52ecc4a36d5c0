#include "richtext/TextComponent.h"

#include <algorithm>

namespace tarno::richtext {

QList<TextComponent> TextComponent::build(const QString& text, const QList<InlineFormatSegment>& segments)
{
    QList<InlineFormatSegment> sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const InlineFormatSegment& a, const InlineFormatSegment& b) {
                         return a.range.start < b.range.start;
                     });

    QList<TextComponent> runs;
    qsizetype cursor = 0;
    for (const InlineFormatSegment& segment : sorted) {
        const qsizetype start = std::clamp<qsizetype>(segment.range.start, cursor, text.size());
        const qsizetype end = std::clamp<qsizetype>(segment.range.end, start, text.size());
        if (start > cursor)
            runs.append({Type::text, text.mid(cursor, start - cursor), {}});
        switch (segment.type.kind()) {
        case InlineFormatType::Kind::bold:
            runs.append({Type::bold, segment.text, {}});
            break;
        case InlineFormatType::Kind::italic:
            runs.append({Type::italic, segment.text, {}});
            break;
        case InlineFormatType::Kind::code:
            runs.append({Type::code, segment.text, {}});
            break;
        case InlineFormatType::Kind::inlineLatex:
            runs.append({Type::text, segment.text, {}});
            break;
        case InlineFormatType::Kind::link:
            runs.append({Type::link, segment.type.text(), segment.type.url()});
            break;
        }
        cursor = end;
    }
    if (cursor < text.size())
        runs.append({Type::text, text.mid(cursor), {}});
    return runs;
}

} // namespace tarno::richtext
