/*
 * Assembles the HTML page that typesets one formula and reports the outcome to the program. The
 * formula is escaped and wrapped in dollar delimiters, the head gets inline assets and, where
 * needed, the loader script, and a closing script renders the content. That script waits for the
 * loader's promise, runs auto-render, then posts a size or an error. The delimiters written here
 * and those given to auto-render have to agree.
 */
#include "richtext/LatexPage.h"

namespace tarno::richtext {
namespace {

QString escapeFormula(const QString& code)
{
    // The ampersand has to be replaced first, or the ones added by the later steps would be
    // escaped again and < would end as &amp;lt;. The browser undoes the escapes while parsing, so
    // KaTeX sees the original code.
    QString out = code;
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

} // namespace

QString LatexPage::buildHTML(const QString& latexCode, bool isTransparentBackground, bool isInline)
{
    return buildHTML(latexCode, isTransparentBackground, isInline, KatexAssets::current());
}

// The size is measured 200 ms after rendering. When no .katex element exists, success is still
// reported, with the body's scroll height and no width. A missing renderMathInElement or a parse
// error is posted as an error instead.
QString LatexPage::buildHTML(const QString& latexCode, bool isTransparentBackground, bool isInline,
                             const KatexAssets& assets)
{
    const QString code = escapeFormula(latexCode);
    // Inline x^2 becomes $x^2$; a block puts the double dollars on lines of their own, which
    // selects display mode.
    const QString formula =
        isInline ? u'$' + code + u'$' : QStringLiteral("$$\n") + code + QStringLiteral("\n$$");
    const QString background =
        isTransparentBackground ? QStringLiteral("transparent") : QStringLiteral("#ffffff");
    const QString color = isTransparentBackground ? QStringLiteral("#ffffff") : QStringLiteral("#000000");
    const QString size = isInline ? QStringLiteral("1.1em") : QStringLiteral("1.2em");

    QString page = QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n");
    page += KatexLoader::inlineAssets(assets);
    // With every asset inline there is no loader and so no promise; the page script tests for it
    // and goes straight on.
    if (!assets.allInline())
        page += KatexLoader::loaderScript(assets);
    // The three values are filled in by one arg call, and %3 is used twice so that the body and
    // the formula share a font size.
    page +=
        QStringLiteral("<style>\n"
                       "body { margin: 0; padding: 0; background-color: %1; color: %2; font-size: %3; "
                       "line-height: 1.4; overflow: hidden; -webkit-user-select: text; user-select: text; }\n"
                       "#content { text-align: left; white-space: normal; -webkit-user-select: text; "
                       "user-select: text; }\n"
                       ".katex-display { text-align: center; margin: 1em 0; display: block; }\n"
                       ".katex { font-size: %3; line-height: 1.4; display: inline-block; }\n"
                       ".katex-html { display: inline-block; }\n"
                       "</style>\n")
            .arg(background, color, size);
    // The formula is joined by concatenation and never passes through arg, so a %1 in LaTeX code
    // stays as it is.
    page += QStringLiteral("</head>\n<body>\n<div id=\"content\">") + formula + QStringLiteral("</div>\n");
    // A formula KaTeX cannot parse is reported as an error: the auto-render
    // extension would otherwise swallow the parse error and leave the raw
    // code on a page that claims success.
    page +=
        QStringLiteral(R"JS(<script>
document.addEventListener('DOMContentLoaded', async function () {
  try {
    if (window.__loadKatexPromise) { await window.__loadKatexPromise; }
    if (typeof renderMathInElement !== 'function') { throw new Error('renderMathInElement 未加载'); }
    var parseErrors = [];
    renderMathInElement(document.getElementById('content'), {
      delimiters: [
        { left: '$$', right: '$$', display: true },
        { left: '$', right: '$', display: false }
      ],
      throwOnError: true,
      errorCallback: function (message, error) { parseErrors.push(error); }
    });
    if (parseErrors.length > 0) { throw parseErrors[0]; }
    setTimeout(function () {
      var content = document.getElementById('content');
      var formula = content.querySelector('.katex');
      if (formula) {
        %1;
      } else {
        %2;
      }
    }, 200);
  } catch (error) {
    %3;
  }
});
</script>
</body>
</html>
)JS")
            .arg(KatexLoader::postExpression(QStringLiteral(
                     "{ status: 'success', height: formula.offsetHeight, width: formula.offsetWidth + 10 }")),
                 KatexLoader::postExpression(
                     QStringLiteral("{ status: 'success', height: document.body.scrollHeight }")),
                 KatexLoader::postExpression(QStringLiteral("{ status: 'error', message: String(error) }")));
    return page;
}

} // namespace tarno::richtext
