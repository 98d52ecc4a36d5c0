/*
 * Builds a self-contained HTML page from text and its inline segments. forEachRun hands over plain
 * stretches and segments, which are escaped and joined into one content string; style values come
 * from the look, and the KaTeX assets go into the head. Once loaded, the page's own script
 * typesets the formulas and posts a status with the content's size, or an error text, in the form
 * RenderReport::fromScriptMessage reads.
 */
#include "richtext/RichTextPage.h"

#include <QRegularExpression>

namespace tarno::richtext {

QString RichTextPage::escape(const QString& text)
{
    QString out = text;
    // The ampersand must go first: replaced after "<", it would turn the fresh "&lt;" into
    // "&amp;lt;" and the reader would see the entity.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}

bool RichTextPage::hasDisplayFormula(const QString& text)
{
    // Needs at least one character between the pairs that is neither a space nor a dollar: "$$ x
    // $$" matches, "$$ $$" and "$$$$" do not. A single dollar inside, as in "$$a$b$$", also
    // prevents a match.
    static const QRegularExpression display(QStringLiteral("\\$\\$[^$]*[^$\\s][^$]*\\$\\$"));
    return display.match(text).hasMatch();
}

QString RichTextPage::buildHTML(const QString& text, const QList<InlineFormatSegment>& segments,
                                bool isTransparentBackground, const Look& look)
{
    return buildHTML(text, segments, isTransparentBackground, look, KatexAssets::current());
}

QString RichTextPage::buildHTML(const QString& text, const QList<InlineFormatSegment>& segments,
                                bool isTransparentBackground, const Look& look, const KatexAssets& assets)
{
    QString content;
    forEachRun(
        text, segments, [&content](const QString& plain) { content += escape(plain); },
        [&content, &text](const InlineFormatSegment& segment, TextRange range) {
            switch (segment.type.kind()) {
            case InlineFormatType::Kind::bold:
            case InlineFormatType::Kind::italic:
            case InlineFormatType::Kind::code:
                // Copies the slice of the source text that the range covers, not segment.text, and
                // adds no tag for the style.
                content += escape(text.mid(range.start, range.length()));
                break;
            case InlineFormatType::Kind::inlineLatex:
                // The dollars let the page's script find the formula. Escaping does not harm it:
                // "x<1" is written as "$x&lt;1$", and the browser decodes it before KaTeX reads
                // the text.
                content += u'$' + escape(segment.text) + u'$';
                break;
            case InlineFormatType::Kind::link:
                content += QStringLiteral("<a href=\"") + escape(segment.type.url()) +
                           QStringLiteral("\" target=\"_blank\" rel=\"noopener noreferrer\">") +
                           escape(segment.type.text()) + QStringLiteral("</a>");
                break;
            }
        });

    const QColor c = isTransparentBackground ? QColor(Qt::white) : look.textColor;
    // CSS takes alpha as a fraction, so an alpha of 128 out of 255 is written as 0.502 and an
    // opaque colour as 1.
    const QString color = QStringLiteral("rgba(%1, %2, %3, %4)")
                              .arg(c.red())
                              .arg(c.green())
                              .arg(c.blue())
                              .arg(QString::number(c.alphaF(), 'g', 3));
    // A family name goes into a quoted CSS string: no quote or backslash of its own.
    QString family = look.fontFamily;
    family.remove(u'"').remove(u'\\');
    // With no family left, only the generic sans-serif remains, without a stray empty name or
    // comma.
    const QString families = (family.isEmpty() ? QString() : u'"' + family + QStringLiteral("\", ")) +
                             QStringLiteral("sans-serif");

    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n");
    page += KatexLoader::inlineAssets(assets);
    page += KatexLoader::loaderScript(assets);
    page += QStringLiteral(
                "<style>\n"
                "body { margin: 0; padding: 0; background-color: transparent; color: %1; font-size: %2px; "
                "line-height: 1.4; font-family: %3; overflow: visible; -webkit-user-select: text; "
                "user-select: text; }\n"
                // flow-root: a display formula's margins stay inside the
                // content, so its reported height holds them.
                "#content { display: flow-root; text-align: left; white-space: normal; "
                "word-wrap: break-word; -webkit-user-select: text; user-select: text; }\n"
                "a { color: #1a73e8; text-decoration: underline; }\n"
                ".katex { font-size: 1em; line-height: 1.2; display: inline; }\n"
                ".katex-html { display: inline; }\n"
                "</style>\n")
                .arg(color, QString::number(look.fontPixelSize), families);
    // The content is joined on, not passed through arg(), so a "%1" in the user's text stays as
    // written.
    page += QStringLiteral("</head>\n<body>\n<div id=\"content\">") + content + QStringLiteral("</div>\n");
    // Both %1 places receive the same success post, %2 the error post. "$$" is listed before "$"
    // so that a display formula is not taken for an empty inline one. With throwOnError off, a
    // malformed formula is shown in the error colour and the page still reports success; a failed
    // load or a missing renderMathInElement reaches the catch block. The observer compares
    // heights, so a resize that leaves the height unchanged posts nothing.
    page +=
        QStringLiteral(R"JS(<script>
document.addEventListener('DOMContentLoaded', async function () {
  try {
    if (window.__loadKatexPromise) { await window.__loadKatexPromise; }
    if (typeof renderMathInElement !== 'function') { throw new Error('renderMathInElement 未加载'); }
    var content = document.getElementById('content');
    renderMathInElement(content, {
      delimiters: [
        { left: '$$', right: '$$', display: true },
        { left: '$', right: '$', display: false }
      ],
      throwOnError: false,
      errorColor: '#cc0000'
    });
    setTimeout(function () {
      %1;
      // The host may give the view another width later: report the new
      // height whenever the text wraps anew.
      if (typeof ResizeObserver === 'function') {
        var lastHeight = content.scrollHeight;
        new ResizeObserver(function () {
          if (content.scrollHeight !== lastHeight) {
            lastHeight = content.scrollHeight;
            %1;
          }
        }).observe(content);
      }
    }, 100);
  } catch (error) {
    %2;
  }
});
</script>
</body>
</html>
)JS")
            .arg(KatexLoader::postExpression(QStringLiteral(
                     "{ status: 'success', height: content.scrollHeight, width: content.scrollWidth }")),
                 KatexLoader::postExpression(QStringLiteral("{ status: 'error', message: String(error) }")));
    return page;
}

} // namespace tarno::richtext
