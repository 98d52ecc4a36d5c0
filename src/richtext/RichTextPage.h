#pragma once

#include "richtext/KatexLoader.h"
#include "richtext/MarkdownElement.h"

#include <QColor>
#include <QList>
#include <QString>

namespace tarno::richtext {

// The page for a run of text with formulas: the text escaped, links as
// anchors, inline and display formulas typeset by KaTeX; posts
// "renderComplete" with the content's size.
class RichTextPage final
{
public:
    // The text of the host that the page continues: the page has no
    // background of its own and writes in the host's font and colour (white
    // on a transparent background).
    struct Look
    {
        QString fontFamily;
        int fontPixelSize = 14;
        QColor textColor = Qt::black;
    };

    static QString escape(const QString& text);
    // A "$$ … $$" pair with a formula between, which the page shows as a
    // display formula and the native text cannot.
    static bool hasDisplayFormula(const QString& text);
    static QString buildHTML(const QString& text, const QList<InlineFormatSegment>& segments,
                             bool isTransparentBackground, const Look& look);
    static QString buildHTML(const QString& text, const QList<InlineFormatSegment>& segments,
                             bool isTransparentBackground, const Look& look, const KatexAssets& assets);
};

} // namespace tarno::richtext
