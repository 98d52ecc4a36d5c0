/*
 * Flattens text and its inline segments into a list of runs for native drawing, in the order in
 * which forEachRun calls back.
 */
#include "richtext/TextComponent.h"

namespace tarno::richtext {

QList<TextComponent> TextComponent::build(const QString& text, const QList<InlineFormatSegment>& segments)
{
    QList<TextComponent> runs;
    forEachRun(
        text, segments,
        [&runs](const QString& plain) {
            runs.append({Type::text, plain, {}});
        },
        [&runs](const InlineFormatSegment& segment, TextRange) {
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
                // Takes the formula's text as it is; RichTextPage puts dollars around it because
                // KaTeX searches for them.
                runs.append({Type::text, segment.text, {}});
                break;
            case InlineFormatType::Kind::link:
                // Label and target come from the segment's type, not from segment.text, which the
                // other kinds use.
                runs.append({Type::link, segment.type.text(), segment.type.url()});
                break;
            }
        });
    return runs;
}

} // namespace tarno::richtext
