/*
 * Builds the strings the KaTeX pages share: head tags for assets held as text, a loader script for
 * the rest, JavaScript literals and the expression that posts a report. An asset with inline
 * content goes into the page directly, while one without it is fetched from its mirror list in the
 * browser. Both halves read the same KatexAssets value, so one snapshot has to serve a whole page
 * or an asset could be left out or loaded twice. The loader's promise is what a page waits for
 * before it typesets.
 */
#include "richtext/KatexLoader.h"

#include <QStringList>

namespace tarno::richtext {

KatexAssets KatexAssets::current()
{
    // The braces below fill the fields by position, so their order has to follow the declaration
    // in KatexAssets: style sheet, renderer, auto-render, mirror order.
    const CDNManager& cdn = CDNManager::shared();
    return KatexAssets{cdn.katexCSS(), cdn.katexJS(), cdn.autoRenderJS(), CDNManager::usesChinaOrder()};
}

bool KatexAssets::allInline() const
{
    return styleSheet.inlineContent && renderer.inlineContent && autoRender.inlineContent;
}

QString KatexLoader::inlineAssets(const KatexAssets& assets)
{
    // The renderer goes ahead of auto-render because inline scripts run in document order and
    // auto-render calls the renderer. An asset without inline content adds nothing, so the result
    // can be empty.
    QString head;
    if (assets.styleSheet.inlineContent)
        head += QStringLiteral("<style>") + *assets.styleSheet.inlineContent + QStringLiteral("</style>\n");
    if (assets.renderer.inlineContent)
        head += QStringLiteral("<script>") + *assets.renderer.inlineContent + QStringLiteral("</script>\n");
    if (assets.autoRender.inlineContent)
        head += QStringLiteral("<script>") + *assets.autoRender.inlineContent + QStringLiteral("</script>\n");
    return head;
}

QString KatexLoader::jsString(const QString& s)
{
    QString out;
    // Room for the text and its two quotes; escapes make the string grow beyond that.
    out.reserve(s.size() + 2);
    out += u'"';
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '"':
            out += u"\\\"";
            break;
        case '\\':
            out += u"\\\\";
            break;
        case '\n':
            out += u"\\n";
            break;
        case '\r':
            out += u"\\r";
            break;
        case '<':
            // Never lets a value close the script element.
            out += u"\\u003c";
            break;
        case 0x2028:
            out += u"\\u2028";
            break;
        case 0x2029:
            out += u"\\u2029";
            break;
        default:
            out += c;
        }
    }
    out += u'"';
    return out;
}

namespace {

QString jsArray(const AssetSource& source, KatexAsset asset, bool chinaOrder)
{
    // An inline asset gets an empty list. For the style sheet this makes loadCSS(0) resolve at
    // once, as 0 >= 0.
    if (source.inlineContent)
        return QStringLiteral("[]");
    QStringList quoted;
    for (const QString& url : CDNManager::mirrorList(asset, chinaOrder))
        quoted.append(KatexLoader::jsString(url));
    return u'[' + quoted.join(u", ") + u']';
}

} // namespace

QString KatexLoader::loaderScript(const KatexAssets& assets)
{
    // The function wrapper keeps the lists and helpers out of the page's global scope; only the
    // promise is put on window.
    QString script = QStringLiteral("<script>\n(function () {\n");
    script += QStringLiteral("  var cssList = ") +
              jsArray(assets.styleSheet, KatexAsset::styleSheet, assets.chinaOrder) + QStringLiteral(";\n");
    script += QStringLiteral("  var jsList = ") +
              jsArray(assets.renderer, KatexAsset::renderer, assets.chinaOrder) + QStringLiteral(";\n");
    script += QStringLiteral("  var autoList = ") +
              jsArray(assets.autoRender, KatexAsset::autoRender, assets.chinaOrder) + QStringLiteral(";\n");
    script += QStringLiteral("  var cssIntegrity = ") +
              jsString(CDNManager::integrity(KatexAsset::styleSheet)) + QStringLiteral(";\n");
    script += QStringLiteral("  var jsIntegrity = ") + jsString(CDNManager::integrity(KatexAsset::renderer)) +
              QStringLiteral(";\n");
    script += QStringLiteral("  var autoIntegrity = ") +
              jsString(CDNManager::integrity(KatexAsset::autoRender)) + QStringLiteral(";\n");
    // Both helpers try one mirror at a time and move to the next index on an error. With two
    // mirrors, failures at 0 and 1 lead to index 2, where loadCSS resolves but loadScripts
    // rejects: a page can go on without styles, not without scripts. The integrity check needs
    // crossOrigin set for files from another origin.
    script += QStringLiteral(R"JS(  function loadCSS(i) {
    return new Promise(function (resolve) {
      if (i >= cssList.length) { resolve(); return; }
      var link = document.createElement('link');
      link.rel = 'stylesheet';
      link.integrity = cssIntegrity;
      link.crossOrigin = 'anonymous';
      link.href = cssList[i];
      link.onload = function () { resolve(); };
      link.onerror = function () { link.remove(); loadCSS(i + 1).then(resolve); };
      document.head.appendChild(link);
    });
  }
  function loadScripts(list, integrity, i) {
    return new Promise(function (resolve, reject) {
      if (i >= list.length) { reject(new Error('All JS sources failed')); return; }
      var script = document.createElement('script');
      script.integrity = integrity;
      script.crossOrigin = 'anonymous';
      script.src = list[i];
      script.onload = function () { resolve(); };
      script.onerror = function () { script.remove(); loadScripts(list, integrity, i + 1).then(resolve, reject); };
      document.head.appendChild(script);
    });
  }
)JS");
    QString chain = QStringLiteral("loadCSS(0)");
    // An inline script must have no step here, since loadScripts rejects an empty list and would
    // skip the steps after it. The renderer's step comes first, so auto-render is fetched only
    // once the renderer has loaded.
    if (!assets.renderer.inlineContent)
        chain += QStringLiteral(".then(function () { return loadScripts(jsList, jsIntegrity, 0); })");
    if (!assets.autoRender.inlineContent)
        chain += QStringLiteral(".then(function () { return loadScripts(autoList, autoIntegrity, 0); })");
    // Swallows the rejection, so waiting on the promise never throws. A page has to test for the
    // function it needs to learn whether loading worked.
    chain += QStringLiteral(".catch(function () {})");
    script +=
        QStringLiteral("  window.__loadKatexPromise = ") + chain + QStringLiteral(";\n})();\n</script>\n");
    return script;
}

QString KatexLoader::postExpression(const QString& body)
{
    // The body is pasted in as JavaScript source, not as a string, so callers pass an expression
    // such as an object literal.
    return QStringLiteral("window.webkit.messageHandlers.renderComplete.postMessage(") + body + u')';
}

} // namespace tarno::richtext
