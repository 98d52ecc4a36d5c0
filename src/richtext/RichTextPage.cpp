#include "richtext/RichTextPage.h"

namespace tarno::richtext {

QString RichTextPage::escape(const QString& text)
{
    QString out = text;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}

QString RichTextPage::buildHTML(const QString& text, const QList<InlineFormatSegment>& segments,
                                bool isTransparentBackground)
{
    return buildHTML(text, segments, isTransparentBackground, KatexAssets::current());
}

QString RichTextPage::buildHTML(const QString& text, const QList<InlineFormatSegment>& segments,
                                bool isTransparentBackground, const KatexAssets& assets)
{
    QString content;
    forEachRun(
        text, segments, [&content](const QString& plain) { content += escape(plain); },
        [&content, &text](const InlineFormatSegment& segment, TextRange range) {
            switch (segment.type.kind()) {
            case InlineFormatType::Kind::bold:
            case InlineFormatType::Kind::italic:
            case InlineFormatType::Kind::code:
                content += escape(text.mid(range.start, range.length()));
                break;
            case InlineFormatType::Kind::inlineLatex:
                content += u'$' + escape(segment.text) + u'$';
                break;
            case InlineFormatType::Kind::link:
                content += QStringLiteral("<a href=\"") + escape(segment.type.url()) +
                           QStringLiteral("\" target=\"_blank\" rel=\"noopener noreferrer\">") +
                           escape(segment.type.text()) + QStringLiteral("</a>");
                break;
            }
        });

    const QString background =
        isTransparentBackground ? QStringLiteral("transparent") : QStringLiteral("#ffffff");
    const QString color = isTransparentBackground ? QStringLiteral("#ffffff") : QStringLiteral("#000000");

    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n");
    page += KatexLoader::inlineAssets(assets);
    page += KatexLoader::loaderScript(assets);
    page += QStringLiteral(
                "<style>\n"
                "body { margin: 0; padding: 0; background-color: %1; color: %2; font-size: 18px; "
                "line-height: 1.4; font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, "
                "sans-serif; overflow: visible; -webkit-user-select: text; user-select: text; }\n"
                "#content { text-align: left; white-space: normal; word-wrap: break-word; "
                "-webkit-user-select: text; user-select: text; }\n"
                "a { color: #1a73e8; text-decoration: underline; }\n"
                ".katex { font-size: 1em; line-height: 1.2; display: inline; }\n"
                ".katex-html { display: inline; }\n"
                "</style>\n")
                .arg(background, color);
    page += QStringLiteral("</head>\n<body>\n<div id=\"content\">") + content + QStringLiteral("</div>\n");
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
