/*
 * Runs mail bodies through the real view in a real window and checks what they fetch, how tall
 * they become and what reaches the screen. Each test gets a fresh window from the fixture, puts a
 * view in it with show() and then waits for the height signal, which marks the page as loaded.
 * Waiting is done by nested event loops, so page callbacks, timers and signals keep running while
 * a test stands still. Page state is read back through JavaScript in a separate script world, and
 * clicks and wheel turns go to the widget that takes the web view's input.
 */
#include "RemoteContent.h"
#include "mail/ui/screens/EmailBodyWebView.h"
#include "mail/ui/screens/MailWebProfile.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/ExternalLinks.h"
#include "richtext/screens/NonScrollingWebView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;
using tarno::test::FakeHttpServer;
using tarno::test::requestCounts;
using tarno::test::requestedPaths;
using tarno::test::serveRemoteContent;
using namespace Qt::StringLiterals;

namespace {

// An upper limit, not a delay: waitUntil() returns as soon as its condition holds.
constexpr int loadWaitMs = 60000;

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests the condition before the clock, so one that already holds returns true without running any
// events. The condition is called again after each 5 ms spin and must be cheap and repeatable.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        spin(5);
    }
    return true;
}

// Image kinds: each fetches /img/<kind>.gif once images are allowed.
const QStringList imageKinds{u"img"_s,        u"srcset"_s,    u"picture"_s,   u"cssbg"_s,     u"inlinebg"_s,
                             u"tablebg"_s,    u"tdbg"_s,      u"liststyle"_s, u"svgimage"_s,  u"inputimage"_s,
                             u"poster"_s,     u"preload"_s,   u"srcdoc"_s};
// Every kind of remote reference a mail can hold; links and the form come
// first, so they are on screen to be clicked.
QString corpus(const QString& base)
{
    // The raw string needs its HTML delimiter because the markup itself contains )" in several
    // places, such as the body's onload. BASE is a placeholder replaced everywhere below; the
    // match is case-sensitive, so the "base64" of the data image survives.
    QString html = uR"HTML(<html><head>
<meta http-equiv="refresh" content="1;url=BASE/other/refresh">
<link rel="stylesheet" href="BASE/other/style.css">
<link rel="prefetch" href="BASE/other/prefetch">
<link rel="dns-prefetch" href="BASE">
<link rel="preload" as="image" href="BASE/img/preload.gif">
<link rel="icon" href="BASE/other/favicon.ico">
<style>
@import url("BASE/other/import.css");
@font-face { font-family: "Remote"; src: url("BASE/other/font.woff"); }
.remote-font { font-family: "Remote"; }
.cssbg { background-image: url("BASE/img/cssbg.gif"); height: 10px; }
</style>
<script src="BASE/other/script.js"></script>
<script>fetch("BASE/other/inline-script"); new Image().src = "BASE/img/script-image.gif";</script>
</head><body onload="fetch('BASE/other/body-onload')">
<p><a id="http" href="BASE/other/link-http">http link</a></p>
<p><a id="https" href="https://127.0.0.1:1/other/link-https">https link</a></p>
<p><a id="mailto" href="mailto:someone@example.com">mail link</a></p>
<p><a id="file" href="file:///etc/passwd">file link</a></p>
<p><a id="js" href="javascript:fetch('BASE/other/js-link')">script link</a></p>
<p><a id="blank" href="BASE/other/link-blank" target="_blank">new window link</a></p>
<form action="BASE/other/form" method="get"><input type="hidden" name="q" value="1">
<input id="submit" type="submit" value="Send"></form>
<form action="BASE/other/form-post" method="post"><button id="button" type="submit">Post</button></form>
<p class="remote-font">remote font</p>
<img src="BASE/img/img.gif" alt="img" onerror="fetch('BASE/other/onerror')" onload="fetch('BASE/other/onload')">
<img srcset="BASE/img/srcset.gif 1x" alt="srcset">
<picture><source srcset="BASE/img/picture.gif" type="image/gif"><img alt="picture"></picture>
<div class="cssbg"></div>
<div style="background: url('BASE/img/inlinebg.gif'); height: 10px"></div>
<table background="BASE/img/tablebg.gif"><tr><td>table</td></tr></table>
<table><tr><td background="BASE/img/tdbg.gif">cell</td></tr></table>
<ul style="list-style-image: url('BASE/img/liststyle.gif')"><li>item</li></ul>
<svg width="20" height="20" onload="fetch('BASE/other/svg-onload')"><image href="BASE/img/svgimage.gif" width="20" height="20"/></svg>
<input type="image" src="BASE/img/inputimage.gif" alt="input">
<video poster="BASE/img/poster.gif" src="BASE/other/video.mp4" width="20" height="20"></video>
<audio src="BASE/other/audio.mp3" autoplay></audio>
<object data="BASE/other/object.swf" width="20" height="20"></object>
<embed src="BASE/other/embed.swf" width="20" height="20">
<iframe src="BASE/other/frame.html" width="20" height="20"></iframe>
<iframe srcdoc="<img src='BASE/img/srcdoc.gif'>" width="40" height="40"></iframe>
<img src="data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7" onload="fetch('BASE/other/data-onload')">
</body></html>)HTML"_s;
    html.replace(u"BASE"_s, base);
    return html;
}

// The web view draws and takes input through an inner widget, so events sent to the view itself
// would not reach the page. The first child widget is the fallback, and the result is null when
// there is none.
QWidget* inputWidget(QWebEngineView* view)
{
    if (QWidget* proxy = view->focusProxy())
        return proxy;
    return view->findChild<QWidget*>();
}

// A value computed in the page's own script world (the mail's scripts are off).
QJsonObject evaluate(QWebEnginePage* page, const QString& script)
{
    // Shared with the callback, which may still run after the wait has timed out and this function
    // has returned. The outer optional separates "no answer yet" from an answer that is null.
    auto result = std::make_shared<std::optional<QVariant>>();
    // The script becomes an argument of JSON.stringify, so it has to be a single expression. An
    // object literal works as it stands; statements need a function called in place. Anything but
    // an object, or no answer, ends as an empty QJsonObject.
    page->runJavaScript(u"JSON.stringify("_s + script + u')', QWebEngineScript::ApplicationWorld,
                        [result](const QVariant& v) { *result = v; });
    EXPECT_TRUE(waitUntil([&] { return result->has_value(); }, 5000));
    return QJsonDocument::fromJson(result->value_or(QVariant()).toString().toUtf8()).object();
}

// The rectangle is relative to the page's viewport, so the point fits a mouse event only while the
// page is unscrolled and unzoomed. An unknown id yields (0, 0), which the caller's check for y
// above 0 catches.
QPoint centreOf(QWebEnginePage* page, const QString& id)
{
    const QJsonObject r = evaluate(page, u"(function () { var r = document.getElementById('"_s + id
                                             + u"').getBoundingClientRect(); return { x: r.left + r.width / 2, "
                                               u"y: r.top + r.height / 2 }; })()"_s);
    return {qRound(r.value(u"x"_s).toDouble()), qRound(r.value(u"y"_s).toDouble())};
}

class MailBodyView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(800, 700);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(0, 0, 0, 0);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A bar that came and went with the height would change the width, rewrap the text and so
        // change the height again.
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        outer->addWidget(area);
        content = new QWidget;
        column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        // The stretch stays last and takes the spare space, so a view inserted at index 0 sits at
        // the top with its own height.
        column->addStretch();
        area->setWidget(content);
    }

    // The view belongs to content and goes with the window. A test that shows several deletes each
    // one first, so that the next has the column to itself.
    EmailBodyWebView* show(const QString& html, bool showImages, std::optional<QString> text = std::nullopt)
    {
        auto* view = new EmailBodyWebView(html, text, showImages, content);
        column->insertWidget(0, view);
        window.show();
        return view;
    }

    // The first height the view takes after its page loaded.
    static bool waitForHeight(EmailBodyWebView* view, int* applied = nullptr)
    {
        std::optional<int> got;
        // Only heights signalled from here on count, so call this straight after show() or
        // setContent(), before any events run.
        const auto connection = QObject::connect(view, &EmailBodyWebView::heightApplied, view,
                                                 [&](int height) { got = height; });
        const bool ok = waitUntil([&] { return got.has_value(); }, loadWaitMs);
        // The handler writes to a local of this function; a later height would otherwise write to
        // a variable that no longer exists.
        QObject::disconnect(connection);
        // On a timeout the caller's value stays as it was, so check the result before using it.
        if (applied && got)
            *applied = *got;
        return ok;
    }

    QWidget window;
    QScrollArea* area = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* column = nullptr;
};

TEST_F(MailBodyView, NoConnectionUntilImagesAreAllowedThenImagesOnly)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    serveRemoteContent(server);
    const QString base = server.baseUrl().toString();
    QList<QUrl> opened;
    // The opener records links in place of opening them. It refers to the local list, so the
    // previous one is put back at the end of the test.
    const auto previous = richtext::setExternalLinkOpener([&](const QUrl& url) { opened.append(url); });
    // The fixture's window exists already and is counted, though still hidden. Any increase later
    // means a click opened another window.
    const int windowsBefore = int(QApplication::topLevelWidgets().size());

    EmailBodyWebView* view = show(corpus(base), false);
    ASSERT_TRUE(waitForHeight(view));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWebEnginePage* page = view->webView()->page();
    const QUrl pageUrl = page->url();
    spin(1500); // past the refresh's delay

    // Every link and button, as a user clicks them.
    for (const QString& id : {u"http"_s, u"https"_s, u"mailto"_s, u"file"_s, u"js"_s, u"blank"_s, u"submit"_s,
                              u"button"_s}) {
        SCOPED_TRACE(id.toStdString());
        const QPoint at = centreOf(page, id);
        // A click outside the view's area would hit nothing and the test would pass for the wrong
        // reason.
        ASSERT_GT(at.y(), 0);
        ASSERT_LT(at.y(), view->height());
        QTest::mouseClick(inputWidget(view->webView()), Qt::LeftButton, {}, at);
        spin(300);
    }
    spin(500);
    // Counts connections, not requests, so one opened without asking for anything fails too.
    EXPECT_EQ(server.connectionCount(), 0) << requestedPaths(server).values().join(u' ').toStdString();
    EXPECT_EQ(page->url(), pageUrl);
    // Eight clicks give four entries, in click order: the file link, the script link and both form
    // buttons must not reach the opener.
    EXPECT_EQ(opened, (QList<QUrl>{
                          QUrl(base + u"/other/link-http"_s), QUrl(u"https://127.0.0.1:1/other/link-https"_s),
                          QUrl(u"mailto:someone@example.com"_s), QUrl(base + u"/other/link-blank"_s)}));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);

    // The user allows images: the page reloads and fetches its images, and
    // nothing else.
    const int loads = view->loadCount();
    view->setContent(corpus(base), std::nullopt, true);
    // Read before any events run, so setContent() has to count its load at once.
    EXPECT_EQ(view->loadCount(), loads + 1);
    ASSERT_TRUE(waitForHeight(view));
    // Waits for 13 paths, one for each kind; the pause after it gives unwanted requests time to
    // show up.
    ASSERT_TRUE(waitUntil([&] { return requestedPaths(server).size() >= imageKinds.size(); }, 5000));
    spin(1500);
    // Lists exact paths and not the /img/ prefix, so script-image.gif, which only a running script
    // would fetch, still fails.
    QSet<QString> allowed;
    for (const QString& kind : imageKinds)
        allowed.insert(u"/img/"_s + kind + u".gif"_s);
    for (const QString& path : requestedPaths(server))
        EXPECT_TRUE(allowed.contains(path)) << path.toStdString();
    // Each image once: the reload that allowed them is the only load. The
    // web engine itself sometimes asks twice for an <input type=image> of one
    // document; a second document would fetch every image again.
    const QHash<QString, int> counts = requestCounts(server);
    for (const QString& kind : imageKinds) {
        const int fetched = counts.value(u"/img/"_s + kind + u".gif"_s);
        if (kind == u"inputimage"_s)
            EXPECT_TRUE(fetched == 1 || fetched == 2) << fetched;
        else
            EXPECT_EQ(fetched, 1) << kind.toStdString();
    }
    std::printf("fetched with images on: %s\n",
                qPrintable(QStringList(requestedPaths(server).values()).join(u' ')));
    richtext::setExternalLinkOpener(previous);
}

TEST_F(MailBodyView, HeightsFollowThePage)
{
    // A short page keeps the floor.
    EmailBodyWebView* shortView = show(u"<div style=\"height:40px\"></div>"_s, false);
    // The floor applies before the page has loaded. Afterwards 40 px of content and 32 px of
    // padding make 72, still below 100, so the height stays.
    EXPECT_EQ(shortView->webViewHeight(), 100);
    int applied = 0;
    ASSERT_TRUE(waitForHeight(shortView, &applied));
    EXPECT_EQ(applied, 100);
    EXPECT_EQ(shortView->height(), 100);
    delete shortView;

    // 1468 px of content and the body's 32 px of padding.
    EmailBodyWebView* tall = show(u"<div style=\"height:1468px\">tall</div>"_s, false);
    ASSERT_TRUE(waitForHeight(tall, &applied));
    EXPECT_NEAR(applied, 1500, 20);
    EXPECT_EQ(tall->webViewHeight(), applied);

    // The same body and flag do not reload.
    const int loads = tall->loadCount();
    // The text differs from the first call, which passed none, yet no load may follow: with HTML
    // present, the text does not decide.
    tall->setContent(u"<div style=\"height:1468px\">tall</div>"_s, u"text"_s, false);
    spin(300);
    EXPECT_EQ(tall->loadCount(), loads);
    delete tall;

    // Narrower: the text wraps onto more lines and the view grows.
    QString words;
    for (int i = 0; i < 400; ++i)
        words += u"word "_s;
    EmailBodyWebView* text = show(u"<p>"_s + words + u"</p>"_s, false);
    ASSERT_TRUE(waitForHeight(text, &applied));
    const int wide = applied;
    window.resize(400, 700);
    // Polls the height, since the resize may lead to several. The 50 px margin keeps a small shift
    // from passing as a rewrap.
    ASSERT_TRUE(waitUntil([&] { return text->webViewHeight() > wide + 50; }, 10000)) << wide;
    window.resize(800, 700);
    delete text;

    // 3 MB: shown, capped, and it scrolls inside.
    QString huge;
    // Counted in characters. The loop stops at most one paragraph past 3,000,000, so the text
    // never outgrows the reserve.
    huge.reserve(3'200'000);
    for (int i = 0; huge.size() < 3'000'000; ++i)
        huge += u"<p>Paragraph "_s + QString::number(i) + u" of a very long newsletter.</p>\n"_s;
    EmailBodyWebView* big = show(huge, false);
    ASSERT_TRUE(waitForHeight(big, &applied));
    EXPECT_EQ(applied, EmailBodyWebView::maximumHeight);
    QWebEnginePage* page = big->webView()->page();
    // A paragraph is about 50 characters, which makes roughly 60,000 of them; more than 10,000 in
    // the document shows the body was not cut down to a small piece.
    EXPECT_GT(evaluate(page, u"{ n: document.getElementsByTagName('p').length }"_s).value(u"n"_s).toInt(), 10000);
    QWidget* target = inputWidget(big->webView());
    const QPoint at(100, 100);
    // A loaded renderer can still be laying the page out and drop the
    // first wheel; a person would turn it again.
    bool scrolled = false;
    for (int turn = 0; turn < 20 && !scrolled; ++turn) {
        // A negative angle scrolls down, and 240 is two notches of an ordinary wheel. With 20
        // turns of up to 1.5 s each, the loop gives up after about 30 s.
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        scrolled = waitUntil([&] { return page->scrollPosition().y() > 0; }, 1500);
    }
    EXPECT_TRUE(scrolled);
    delete big;
}

// A page that keeps the view's first height is still drawn: the screen
// shows its text, not an empty card.
TEST_F(MailBodyView, AShortPageIsDrawn)
{
    EmailBodyWebView* view = show(u"<div>Hello <b>html</b></div>"_s, false);
    int applied = 0;
    ASSERT_TRUE(waitForHeight(view, &applied));
    EXPECT_EQ(applied, 100);
    // Reads the pixels from the screen rather than asking the widget to paint itself, so content
    // that was laid out but never shown is noticed. A grab that fails gives an empty image and 0
    // colours, which keeps the wait going.
    const auto colours = [view] {
        const QPoint at = view->webView()->mapToGlobal(QPoint(0, 0));
        const QImage shot = view->screen()->grabWindow(0, at.x(), at.y(), 300, 60).toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                seen.insert(shot.pixel(x, y));
        }
        return seen.size();
    };
    // Black text antialiased on white: dozens of greys; a blank view has one.
    EXPECT_TRUE(waitUntil([&] { return colours() > 8; }, 10000)) << colours();
    delete view;
}

TEST_F(MailBodyView, TextBodyAndNothing)
{
    // Without HTML the plain text is used, in a text view and with no web page. Its tags must
    // appear literally, as the comparison below checks.
    EmailBodyWebView* text = show(QString(), false, u"Line one\n<b>not markup</b>"_s);
    ASSERT_NE(text->textView(), nullptr);
    EXPECT_EQ(text->webView(), nullptr);
    EXPECT_EQ(text->textView()->toPlainText(), u"Line one\n<b>not markup</b>"_s);
    EXPECT_EQ(text->textView()->font().pointSizeF(), 16);

    // An empty text counts as no text, so neither kind of view is created.
    EmailBodyWebView* nothing = show(QString(), false, u""_s);
    EXPECT_EQ(nothing->textView(), nullptr);
    EXPECT_EQ(nothing->webView(), nullptr);
    // The handler may not exist if no HTML body was shown in this process, which counts as 0. If
    // it does exist, pages of views destroyed by earlier tests must be gone from it.
    EXPECT_EQ(mailBodySchemeHandler() ? mailBodySchemeHandler()->pageCount() : 0, 0);
}

} // namespace
