#pragma once

#include "richtext/KatexLoader.h"
#include "richtext/MarkdownElement.h"

#include <QList>
#include <QString>

namespace tarno::richtext {

// The page for a run of text with inline formulas: the text escaped, links
// as anchors, formulas typeset by KaTeX; posts "renderComplete" with the
// content's size.
class RichTextPage final
{
public:
    static QString escape(const QString& text);
    static QString buildHTML(const QString& text, const QList<InlineFormatSegment>& segments,
                             bool isTransparentBackground);
    static QString buildHTML(const QString& text, const QList<InlineFormatSegment>& segments,
                             bool isTransparentBackground, const KatexAssets& assets);
};

} // namespace tarno::richtext
