/*
 * Builds the HTML page that shows a mail body, and the script that measures it.
 * buildMailBodyPage() puts the style block into the mail's own document or wraps a bare fragment
 * in a new one. mailBodyContentKey() names a combination of body and image setting. The script
 * replaces images that fail to load and returns the page's size under the keys that
 * MailBodyCoordinator reads.
 */
#include "mail/ui/MailBodyPage.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

// Layout rules before the image-hiding one.
const QString& leadingRules()
{
    static const QString rules = uR"CSS(* { box-sizing: border-box; }
body { font-family: -apple-system, "PingFang SC", "Helvetica Neue", Helvetica, Arial, sans-serif; font-size: 16px; line-height: 1.6; color: #1d1d1f; background-color: #ffffff; margin: 0; padding: 16px 20px !important; word-wrap: break-word; -webkit-font-smoothing: antialiased; -moz-osx-font-smoothing: grayscale; }
table, td, th { border: none !important; outline: none !important; }
p, div, span, font, td, th, li { font-family: inherit !important; line-height: inherit !important; color: inherit !important; }
table[role="presentation"], table[cellpadding], table[cellspacing], table { border: none !important; border-collapse: collapse !important; border-spacing: 0 !important; margin: 0 !important; }
table[role="presentation"] td, table[cellpadding] td, table[cellspacing] td, td { border: none !important; padding: 0 !important; margin: 0 !important; }
body > table:first-child { width: 100% !important; margin: 0 !important; }
body > table:first-child > tbody > tr > td:first-child { padding: 0 !important; }
p { margin-top: 0.8em !important; margin-bottom: 0.8em !important; }
p:first-child { margin-top: 0 !important; }
p:last-child { margin-bottom: 0 !important; }
div { margin: 0 !important; }
div[style*="padding"], div[style*="margin"] { padding: 0 !important; margin: 0 !important; }
h1, h2, h3, h4, h5, h6 { font-family: -apple-system, "PingFang SC", sans-serif; font-weight: 600; color: #000000; margin-top: 1.4em; margin-bottom: 0.6em; line-height: 1.3; }
h1 { font-size: 24px; letter-spacing: -0.5px; }
h2 { font-size: 20px; letter-spacing: -0.3px; }
h3 { font-size: 18px; }
h1:first-child, h2:first-child, h3:first-child { margin-top: 0; }
a { color: #007AFF !important; text-decoration: none; }
a:hover { text-decoration: underline; }
ul, ol { margin: 12px 0; padding-left: 24px; }
li { margin-bottom: 6px; padding-left: 4px; }
blockquote { margin: 16px 0; padding: 12px 16px; border-left: 4px solid #d1d1d6; background-color: #f5f5f7; color: #636366; font-style: normal; border-radius: 0 6px 6px 0; }
img { max-width: 100% !important; height: auto !important; border-radius: 8px; margin: 12px 0; display: block; position: relative; }
)CSS"_s;
    return rules;
}

// Comes after the plain `img` rule, and its !important also beats the later `display: flex` of
// img.image-error, so failed images stay hidden too when images are off.
const QString& hiddenImagesRule()
{
    static const QString rule = u"img { display: none !important; }\n"_s;
    return rule;
}

// The media block has the same specificity as the base rules it changes, so it works only because
// it follows them: in a window 500px wide, h1 is 22px instead of 24px.
const QString& trailingRules()
{
    static const QString rules = uR"CSS(img.image-error { background-color: #f5f5f7; border: 1px solid #e5e5e5; min-height: 100px; display: flex; align-items: center; justify-content: center; position: relative; }
img.image-error::before { content: "📷"; font-size: 32px; opacity: 0.3; position: absolute; top: 50%; left: 50%; transform: translate(-50%, -50%); }
img.image-error::after { content: "图片无法加载"; font-size: 12px; color: #8e8e93; position: absolute; bottom: 12px; left: 50%; transform: translateX(-50%); white-space: nowrap; }
pre, code { font-family: "SF Mono", Menlo, Monaco, "Courier New", monospace; font-size: 14px; }
code { background-color: #f5f5f7; color: #1d1d1f; padding: 2px 6px; border-radius: 4px; }
pre { background-color: #f5f5f7; color: #1d1d1f; padding: 16px; border-radius: 8px; overflow-x: auto; line-height: 1.5; border: 1px solid #e5e5e5; }
pre code { background-color: transparent; padding: 0; }
table:not([role="presentation"]):not([cellpadding]):not([cellspacing]) { border-collapse: collapse; width: 100%; margin: 16px 0; font-size: 14px; }
table:not([role="presentation"]):not([cellpadding]):not([cellspacing]) th, table:not([role="presentation"]):not([cellpadding]):not([cellspacing]) td { border: 1px solid #e5e5e5; padding: 8px 12px; text-align: left; vertical-align: top; }
table:not([role="presentation"]):not([cellpadding]):not([cellspacing]) th { background-color: #f5f5f7; font-weight: 600; }
hr { border: none; border-top: 1px solid #e5e5e5; margin: 24px 0; }
a[href^="mailto:"], a.button, .button, input[type="button"], input[type="submit"], button { display: inline-block; padding: 10px 20px; background-color: #007AFF; color: #ffffff !important; text-decoration: none; border-radius: 8px; font-weight: 500; margin: 8px 4px; border: none; cursor: pointer; }
a.button:hover, .button:hover, input[type="button"]:hover, input[type="submit"]:hover, button:hover { background-color: #0051D5; text-decoration: none; }
@media (max-width: 600px) {
body { padding: 12px 16px !important; font-size: 15px; }
h1 { font-size: 22px; }
h2 { font-size: 19px; }
h3 { font-size: 17px; }
}
.moz-text-html, .gmail_quote, .yahoo_quoted { display: none; }
* { -webkit-user-select: text; user-select: text; }
)CSS"_s;
    return rules;
}

} // namespace

// The order of the parts matters, as later rules win over earlier ones of equal weight and
// specificity.
QString mailBodyStyleBlock(bool showImages)
{
    QString block = u"<style>\n"_s;
    block += leadingRules();
    if (!showImages)
        block += hiddenImagesRule();
    block += trailingRules();
    block += u"</style>"_s;
    return block;
}

QString buildMailBodyPage(const QString& htmlBody, bool showImages)
{
    static const QRegularExpression bodyTag(u"<body[^>]*>"_s);
    QString html = htmlBody;
    // The first body tag loses its attributes, such as a background colour or inline style, so
    // that they do not compete with the page's rules. This has to precede the searches below,
    // since it shifts the offsets of what follows the tag.
    const QRegularExpressionMatch match = bodyTag.match(html);
    if (match.hasMatch())
        html.replace(match.capturedStart(), match.capturedLength(), u"<body>"_s);

    const QString style = mailBodyStyleBlock(showImages);
    // The style goes in right behind the tag, whose six characters give the offset. The mail's own
    // styles therefore come later and win at equal specificity, except against rules marked
    // !important.
    if (const qsizetype head = html.indexOf(u"<head>", 0, Qt::CaseInsensitive); head >= 0) {
        html.insert(head + 6, style);
        return html;
    }
    // A document with a root but no such head gets one made for it; `<html>` is six characters
    // long as well.
    if (const qsizetype root = html.indexOf(u"<html>", 0, Qt::CaseInsensitive); root >= 0) {
        html.insert(root + 6, u"<head>"_s + style + u"</head>"_s);
        return html;
    }
    // A fragment such as `<p>Hi</p>` becomes the body of a new document. The charset and viewport
    // lines are added in this case alone; the two returns above keep whatever the mail's document
    // declares.
    return u"<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"UTF-8\">\n"
           u"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"_s
           + style + u"\n</head>\n<body>\n"_s + html + u"\n</body>\n</html>"_s;
}

// The image setting is part of the key because it changes the page while the body stays the same:
// a hash of 42 gives "42_true" or "42_false". Qt does not promise equal hashes across its
// versions, so the key suits comparison within a run, not storage.
QString mailBodyContentKey(const QString& htmlBody, bool showImages)
{
    return QString::number(qHash(htmlBody)) + (showImages ? u"_true"_s : u"_false"_s);
}

// The script is one function expression called on the spot, so its value is the returned object.
// `status`, `height` and `width` are the keys reportFromScriptMessage() looks up; it does not read
// `viewportWidth`.
QString mailBodyMeasurementScript()
{
    // btoa() accepts only characters up to 255, so the placeholder's Chinese text is first turned
    // into UTF-8 bytes. An image that is complete with no natural height failed before the script
    // ran and will send no further error event, so it is replaced at once; the others get a
    // listener. The image-error class lets each image be replaced once, so a failing placeholder
    // cannot loop. The observer does the same watching for images added later, and its window
    // property keeps a second run from adding another observer.
    static const QString script = uR"JS((function () {
  var placeholder = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(
    '<svg width="100" height="100" xmlns="http://www.w3.org/2000/svg">' +
    '<rect width="100" height="100" fill="#f5f5f7"/>' +
    '<text x="50" y="50" font-size="14" fill="#8e8e93" text-anchor="middle" dy=".3em">无法加载图片</text>' +
    '</svg>')));
  function handleImageError(img) {
    if (!img.classList.contains('image-error')) {
      img.classList.add('image-error');
      img.src = placeholder;
      img.alt = '图片无法加载';
    }
  }
  function watch(img) {
    img.addEventListener('error', function () { handleImageError(img); });
  }
  var images = document.getElementsByTagName('img');
  for (var i = 0; i < images.length; i++) {
    var img = images[i];
    if (img.complete && img.naturalHeight === 0) {
      handleImageError(img);
    } else {
      watch(img);
    }
  }
  if (document.body && !window.__tarnoMailObserver) {
    window.__tarnoMailObserver = new MutationObserver(function (mutations) {
      mutations.forEach(function (mutation) {
        mutation.addedNodes.forEach(function (node) {
          if (node.nodeName === 'IMG') {
            watch(node);
          } else if (node.querySelectorAll) {
            node.querySelectorAll('img').forEach(watch);
          }
        });
      });
    });
    window.__tarnoMailObserver.observe(document.body, { childList: true, subtree: true });
  }
  var body = document.body;
  var root = document.documentElement;
  var height = Math.max(body ? body.scrollHeight : 0, body ? body.offsetHeight : 0,
                        root.clientHeight, root.scrollHeight, root.offsetHeight);
  var width = Math.max(body ? body.scrollWidth : 0, body ? body.offsetWidth : 0,
                       root.clientWidth, root.scrollWidth, root.offsetWidth);
  return { status: 'success', height: height, width: width, viewportWidth: window.innerWidth };
})())JS"_s;
    // The size is the largest of the body's and the root's measures, and a missing body counts as
    // 0. A body of 900px in a 600px viewport gives 900; one of 200px gives 600, because the root's
    // client height counts too.
    return script;
}

} // namespace tarno::mail
