/*
 * Drives the real web views from end to end: markdown or a finished page goes into a widget, the
 * engine lays it out or runs KaTeX, and the outcome comes back through the event loop. The tests
 * then compare the widget's state with values read from the page by script. The fixture gives each
 * test a window of its own and an emptied request log, while the log and the observer that fills
 * it serve the whole suite. The mirror and sample tests get their files from a local HTTP server.
 */
#include "FakeHttpServer.h"
#include "TestEnv.h"
#include "TestImages.h"
#include "TestPrinters.h"
#include "platform/DefaultsStore.h"
#include "richtext/CDNManager.h"
#include "richtext/KatexCoordinator.h"
#include "richtext/LatexPage.h"
#include "richtext/MarkdownParser.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/ExternalLinks.h"
#include "richtext/screens/ImagePreviewView.h"
#include "richtext/screens/KatexWebPage.h"
#include "richtext/screens/LatexBlockView.h"
#include "richtext/screens/LatexWebView.h"
#include "richtext/screens/MarkdownElementView.h"
#include "richtext/screens/NonScrollingWebView.h"
#include "richtext/screens/RichTextView.h"
#include "richtext/screens/RichTextWebView.h"
#include "richtext/screens/WebRequestGuard.h"

#include <QApplication>
#include <QPointer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace tarno::richtext;
using namespace Qt::StringLiterals;
using tarno::test::FakeHttpServer;
using tarno::test::HttpReply;

namespace {

// An upper limit, not a delay: the waits end as soon as their condition or signal arrives.
constexpr int renderWaitMs = 20000;

// The engine's browser side runs on this thread's event loop: waits keep
// the loop turning instead of sleeping between polls as QTest's do.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Asks done() before looking at the clock, so a condition that already holds costs no wait, and
// one that came true during the last spin still counts. A timeout merely returns false; the caller
// has to assert on it.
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

// Every request any page made, and whether the guard let it through.
struct RequestLog
{
    // Guards entries, so that the observer may append from another thread than the one that reads.
    QMutex mutex;
    QList<std::pair<QUrl, bool>> entries;

    void clear()
    {
        QMutexLocker lock(&mutex);
        entries.clear();
    }
    // Hands out a copy made under the lock, so callers can loop over it while further requests
    // come in.
    QList<std::pair<QUrl, bool>> all()
    {
        QMutexLocker lock(&mutex);
        return entries;
    }
};

// Built on first use and kept for the whole process, which is why SetUp() has to clear it.
RequestLog& requests()
{
    static RequestLog log;
    return log;
}

// The result of a script in a page, as JSON.
QJsonObject evaluate(QWebEnginePage* page, const QString& script)
{
    std::optional<QVariant> result;
    // The script is put inside JSON.stringify(), so it must be a single expression, and one that
    // yields an object. Anything else gives an empty QJsonObject, whose values read as 0, false or
    // empty text. The answer arrives asynchronously, hence the wait.
    page->runJavaScript(u"JSON.stringify("_s + script + u')', [&result](const QVariant& v) { result = v; });
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 5000));
    return QJsonDocument::fromJson(result.value_or(QVariant()).toString().toUtf8()).object();
}

// Mouse and wheel events are handled by a child widget inside the view, which it names as its
// focus proxy. Events sent to the view itself would not reach the page, so tests aim at this
// child, or at the first child found if no proxy is set.
QWidget* inputWidget(QWebEngineView* view)
{
    if (QWidget* proxy = view->focusProxy())
        return proxy;
    return view->findChild<QWidget*>();
}

class WebViews : public ::testing::Test
{
protected:
    // The observer is set once for the suite because it is static in the guard. It holds no
    // reference to a fixture, only to the shared log.
    static void SetUpTestSuite()
    {
        WebRequestGuard::setObserver([](const QUrl& url, bool allowed) {
            QMutexLocker lock(&requests().mutex);
            requests().entries.append({url, allowed});
        });
    }
    static void TearDownTestSuite() { WebRequestGuard::setObserver(nullptr); }

    void SetUp() override
    {
        requests().clear();
        window.resize(640, 480);
        layout = new QVBoxLayout(&window);
    }

    // Looks at the scheme and not at the allowed flag: even a request that the guard stopped fails
    // the test if it was for anything but embedded data or built-in resources. An empty log fails
    // too, as it would mean that the observer saw nothing. Addresses are cut to 120 characters
    // because data URLs carry whole pages.
    void expectNothingLeftTheMachine()
    {
        const auto all = requests().all();
        EXPECT_FALSE(all.isEmpty());
        for (const auto& [url, allowed] : all) {
            const QString scheme = url.scheme();
            EXPECT_TRUE(scheme == u"data" || scheme == u"qrc") << url.toString().left(120).toStdString();
        }
    }

    // Shows the markdown in the window and returns the formula block inside it. The text must
    // parse to exactly one element; otherwise the test is marked as failed and null comes back.
    // The window owns the new view, so callers do not delete it.
    LatexBlockView* showLatex(const QString& markdown)
    {
        const auto elements = MarkdownParser::parse(markdown);
        if (elements.size() != 1) {
            ADD_FAILURE() << "expected one element";
            return nullptr;
        }
        auto* view = new MarkdownElementView(elements.first(), false, &window);
        layout->addWidget(view);
        window.show();
        return view->findChild<LatexBlockView*>();
    }

    QWidget window;
    // Owned by window, which deletes it along with the widgets shown.
    QVBoxLayout* layout = nullptr;
};

TEST_F(WebViews, FormulaBlockRendersFromTheLocalCopy)
{
    LatexBlockView* block = showLatex(u"$$\na<b\n$$"_s);
    ASSERT_TRUE(block);
    // Before the first report the overlay covers a view of the starting height, 300.
    EXPECT_TRUE(block->isLoadingOverlayVisible());
    EXPECT_EQ(block->webView()->height(), 300);

    ASSERT_TRUE(waitUntil([&] { return !block->model().isLoading(); }, renderWaitMs));
    ASSERT_FALSE(block->model().renderError()) << block->model().renderError()->toStdString();
    EXPECT_FALSE(block->isLoadingOverlayVisible());

    // KaTeX keeps the TeX source in an annotation element. Reading it back as "a<b" shows that
    // escaping for HTML was undone by the parser and did not reach the formula. It is trimmed
    // because line breaks surround the code.
    const QJsonObject page =
        evaluate(block->webView()->page(), u"{ tex: document.querySelector('annotation').textContent, "
                                           u"height: document.querySelector('.katex').offsetHeight, "
                                           u"}"_s);
    // The code reached KaTeX as a formula, not as markup.
    EXPECT_EQ(page.value(u"tex"_s).toString().trimmed(), u"a<b"_s);
    // The inline style sheet found KaTeX's own fonts among the resources.
    EXPECT_TRUE(waitUntil(
        [&] {
            // Fonts load on their own after the formula is laid out, so the check is repeated
            // until it holds.
            return evaluate(block->webView()->page(), u"{ f: document.fonts.check('16px KaTeX_Main') }"_s)
                .value(u"f"_s)
                .toBool();
        },
        5000));
    const double reported = page.value(u"height"_s).toDouble();
    EXPECT_GT(reported, 0);
    // The view takes the larger of the reported height and 120: a formula 45 pixels high gets 120,
    // one of 130 gets 130.
    EXPECT_EQ(block->webView()->height(), qRound(std::max(reported, 120.0)));
    expectNothingLeftTheMachine();
}

TEST_F(WebViews, TallFormulaTakesTheReportedHeight)
{
    QString rows;
    // Fourteen matrix rows, numbered 0 to 13, make the formula taller than the 120 floor, so the
    // height seen below can only come from the report.
    for (int i = 0; i < 14; ++i)
        rows += QStringLiteral("%1 \\\\ ").arg(i);
    LatexBlockView* block = showLatex(u"$$\n\\begin{matrix} "_s + rows + u"\\end{matrix}\n$$"_s);
    ASSERT_TRUE(waitUntil([&] { return !block->model().isLoading(); }, renderWaitMs));
    ASSERT_FALSE(block->model().renderError());
    const QJsonObject page =
        evaluate(block->webView()->page(), u"{ height: document.querySelector('.katex').offsetHeight }"_s);
    const int reported = page.value(u"height"_s).toInt();
    EXPECT_GT(reported, 120);
    // offsetHeight is a whole number while the report may hold a fraction, so one pixel of
    // difference is allowed.
    EXPECT_NEAR(block->webView()->height(), reported, 1);
    EXPECT_NEAR(block->model().webViewHeight(), reported, 1);
}

TEST_F(WebViews, BrokenFormulaShowsTheErrorPanel)
{
    // \frac takes two arguments and gets one, which KaTeX rejects with a ParseError.
    LatexBlockView* block = showLatex(u"$$\n\\frac{1}\n$$"_s);
    ASSERT_TRUE(waitUntil([&] { return !block->model().isLoading(); }, renderWaitMs));
    ASSERT_TRUE(block->model().renderError());
    EXPECT_TRUE(block->model().renderError()->contains(u"ParseError"));
    // Lets events that are still queued run before the panel is looked up.
    QApplication::processEvents();
    auto* panel = block->findChild<QWidget*>(u"latexErrorPanel"_s);
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(block->findChild<QLabel*>(u"latexErrorTitle"_s)->text(), u"LaTeX 渲染失败"_s);
    EXPECT_EQ(block->findChild<QLabel*>(u"latexErrorMessage"_s)->text(), *block->model().renderError());
    EXPECT_EQ(block->findChild<AutoHeightTextView*>(u"latexErrorCode"_s)->toPlainText(), u"\\frac{1}"_s);
    EXPECT_FALSE(block->webView()); // torn down
}

TEST_F(WebViews, PanelGoneBeforeItsReport)
{
    LatexBlockView* block = showLatex(u"$$\nx^2\n$$"_s);
    ASSERT_TRUE(block);
    ASSERT_TRUE(block->model().isLoading());
    // A QPointer turns null when its widget is destroyed, so the check after the deletion does not
    // touch freed memory.
    const QPointer<QWidget> web(block->webView());
    // Destroys the block with its parent while the render is still under way, so its report would
    // find no receiver.
    delete block->parentWidget();
    EXPECT_TRUE(web.isNull()) << "the web view goes with its panel";

    // The next formula renders on the same engine; by its report any late
    // one of the panel that went has come and reached nothing.
    LatexBlockView* next = showLatex(u"$$\ny^2\n$$"_s);
    ASSERT_TRUE(next);
    ASSERT_TRUE(waitUntil([&] { return !next->model().isLoading(); }, renderWaitMs));
    EXPECT_FALSE(next->model().renderError());
    EXPECT_GT(next->webView()->height(), 0);
    EXPECT_EQ(window.findChildren<LatexBlockView*>().size(), 1);
}

TEST_F(WebViews, InlineFormulaPageSetsItsHeightAndOpensLinks)
{
    QList<QUrl> opened;
    // The opener replaces the real one, so no browser starts. The previous opener is kept and put
    // back at the end.
    const auto previous = setExternalLinkOpener([&opened](const QUrl& url) { opened.append(url); });
    const QString text =
        u"Energy $E=mc^2$ is **famous**, see [the page](https://example.com/emc) & <b>not markup</b>. "
        u"A second line of words so that the paragraph has to wrap at this narrow width."_s;
    auto* view = new RichTextView(text, false, &window);
    layout->addWidget(view);
    // Narrow enough for the paragraph to wrap, which makes its height exceed the starting 30.
    window.resize(320, 480);
    window.show();
    ASSERT_TRUE(view->usesWebView());
    auto* web = qobject_cast<RichTextWebView*>(view->renderer());
    EXPECT_EQ(web->height(), 30);
    QSignalSpy heightChanged(web, &RichTextWebView::heightChanged);
    ASSERT_TRUE(heightChanged.wait(renderWaitMs));

    QWebEnginePage* page = web->webView()->page();
    // Measured anew at each poll, because the text wraps differently when the layout changes the
    // width. Comparing against one early measurement could fail for good.
    auto contentHeight = [page] {
        return evaluate(page, u"{ h: document.getElementById('content').scrollHeight }"_s)
            .value(u"h"_s)
            .toInt();
    };
    // The view follows the page's height, also after the layout gave it its final width.
    EXPECT_TRUE(waitUntil([&] { return std::abs(web->height() - contentHeight()) <= 1; }, 5000));
    EXPECT_GT(web->height(), 30);
    // The markdown markers stay as typed, so "**famous**" is visible text, and the escaped <b>
    // must not have become an element.
    const QJsonObject content = evaluate(page, u"{ katex: document.querySelectorAll('.katex').length, "
                                               u"bold: document.body.innerText.indexOf('**famous**') >= 0, "
                                               u"markup: document.querySelectorAll('#content b').length }"_s);
    EXPECT_EQ(content.value(u"katex"_s).toInt(), 1);
    EXPECT_TRUE(content.value(u"bold"_s).toBool());
    EXPECT_EQ(content.value(u"markup"_s).toInt(), 0);

    // The link may wrap: click into the first of its line boxes.
    const QJsonObject link = evaluate(page, u"(function () { var r = document.querySelector('a')"
                                            u".getClientRects()[0]; return { x: r.left + r.width / 2, "
                                            u"y: r.top + r.height / 2 }; })()"_s);
    // Kept to show that the click opened the link outside and did not navigate the page itself.
    const QUrl before = page->url();

    // The rectangle is measured from the viewport's corner, which is also the widget's corner, so
    // the middle of the link's first line can be used as a widget position.
    QTest::mouseClick(inputWidget(web->webView()), Qt::LeftButton, {},
                      QPoint(qRound(link.value(u"x"_s).toDouble()), qRound(link.value(u"y"_s).toDouble())));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/emc"_s)});
    // Gives a navigation that should not happen time to show up before the address is compared.
    spin(100);
    EXPECT_EQ(page->url(), before);
    expectNothingLeftTheMachine();
    setExternalLinkOpener(previous);
}

TEST_F(WebViews, ShortInlineFormulaKeepsTheMinimumHeight)
{
    auto* view = new RichTextView(u"x $y^2$"_s, false, &window);
    layout->addWidget(view);
    window.show();
    auto* web = qobject_cast<RichTextWebView*>(view->renderer());
    QSignalSpy heightChanged(web, &RichTextWebView::heightChanged);
    // The signal must come even though the height ends at the 30 it started from; without it the
    // test could not tell a short page from one that never reported.
    ASSERT_TRUE(heightChanged.wait(renderWaitMs));
    EXPECT_EQ(web->height(), 30);
}

TEST_F(WebViews, WheelScrollsTheListAndClicksKeepTheFocus)
{
    auto* input = new QLineEdit(&window);
    layout->addWidget(input);
    auto* area = new QScrollArea(&window);
    // As a message list must: a click inside it leaves the focus where it is.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    area->setFixedHeight(200);
    // Has no parent yet; setWidget() below hands it to the scroll area.
    auto* content = new QWidget();
    auto* contentLayout = new QVBoxLayout(content);
    auto* web = new NonScrollingWebView(content);
    web->setFixedHeight(150);
    auto* page = new KatexWebPage(web);
    web->setPage(page);
    contentLayout->addWidget(web);
    auto* spacer = new QWidget(content);
    // With the web view's 150 this makes the content at least 950 high in an area of 200, so there
    // is something to scroll.
    spacer->setFixedHeight(800);
    contentLayout->addWidget(spacer);
    area->setWidget(content);
    layout->addWidget(area);
    window.show();
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    // The page is far taller than its view and could scroll by itself, which gives the later check
    // of scrollY its meaning.
    page->setHtml(u"<html><body style='margin:0'><div style='height:3000px'>tall</div></body></html>"_s);
    ASSERT_TRUE(loaded.wait(renderWaitMs));
    // The line edit can take the focus only once the window is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    input->setFocus();
    ASSERT_TRUE(waitUntil([&] { return input->hasFocus(); }, 2000));
    QTest::mouseClick(inputWidget(web), Qt::LeftButton, {}, QPoint(20, 20));
    // The engine handles the click asynchronously, so a stolen focus would show only after a
    // while.
    spin(300);
    EXPECT_TRUE(input->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), input);

    QWidget* target = inputWidget(web);
    const QPoint at(20, 20);
    // One notch of a wheel is 120, so -240 is two notches down. The event goes to the inner
    // widget, as a real one would, and must end up moving the area's scroll bar while the page
    // stays at 0.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    spin(200);
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(evaluate(page, u"{ y: window.scrollY }"_s).value(u"y"_s).toInt(), 0);

    // A view without a parent has nowhere to pass the wheel on to, and must cope with that.
    NonScrollingWebView orphan;
    QWheelEvent lone(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&orphan, &lone);
}

// Reads a file of the KaTeX distribution below the source folder. The bytes are served unchanged,
// as a single differing one would break the integrity check.
QByteArray readDist(const QString& relative)
{
    QFile f(tarno::test::TestEnv::sourceDir() + u"/.deps/katex/dist/"_s + relative);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
    return f.readAll();
}

TEST_F(WebViews, MirrorsServeOnlyFilesThatMatchTheirIntegrity)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // Leaves a mark if it ever runs, and defines the function the page waits for, so a tampered
    // extension that got through would be noticed in both ways.
    const QByteArray tampered = "window.__tampered = true; window.renderMathInElement = function () {};";
    for (const char* file : {"katex.min.css", "katex.min.js", "contrib/auto-render.min.js"}) {
        const QString name = QString::fromLatin1(file);
        // The page has another origin than the server, so the header is needed for the fetch to
        // succeed at all. The bad copies carry it too, which leaves their content as the reason
        // for the refusal.
        server.on("GET", u"/good/"_s + name,
                  HttpReply::text(200, readDist(name)).withHeader("Access-Control-Allow-Origin", "*"));
        server.on("GET", u"/bad/"_s + name,
                  HttpReply::text(200, name.endsWith(u".css") ? QByteArray("body{color:red}") : tampered)
                      .withHeader("Access-Control-Allow-Origin", "*"));
    }
    server.route(tarno::test::HttpMatch::prefix("GET", u"/good/fonts/"_s),
                 [](const tarno::test::HttpRequest& r) {
                     // Cuts off "/good/", six characters, so "/good/fonts/a.woff2" is read from
                     // "fonts/a.woff2".
                     return HttpReply::text(200, readDist(r.path().mid(6)))
                         .withHeader("Access-Control-Allow-Origin", "*");
                 });
    auto& store = tarno::platform::DefaultsStore::standard();
    const QString key = CDNManager::mirrorsSettingKey.toString();
    const AssetSource remote{std::nullopt, u"unused"_s};
    // The final true selects the China order, which tries the mirrors as listed; in the other
    // order two mirrors would be swapped.
    const KatexAssets allRemote{remote, remote, remote, true};

    auto render = [&](const QStringList& mirrors) {
        // Has to precede buildHTML(), which writes the current mirrors into the page.
        store.setStringList(key, mirrors);
        // A new page for each run, so no script or mark of the previous run is left in it.
        KatexWebPage page;
        KatexCoordinator coordinator;
        std::optional<std::pair<bool, QString>> report;
        coordinator.renderCompleteHandler = [&report](bool ok, std::optional<QString> message, auto, auto) {
            report = std::pair{ok, message.value_or(QString())};
        };
        // Connected before the page is loaded, so that an early report is not missed.
        connectCoordinator(&page, &coordinator, &page);
        page.setHtml(LatexPage::buildHTML(u"x^2"_s, false, false, allRemote), CDNManager::localBaseUrl());
        EXPECT_TRUE(waitUntil([&] { return report.has_value(); }, renderWaitMs));
        const bool tamperedRan =
            evaluate(&page, u"{ t: window.__tampered === true }"_s).value(u"t"_s).toBool();
        EXPECT_FALSE(tamperedRan);
        return report.value_or(std::pair{false, u"no report"_s});
    };

    const QString base = server.baseUrl().toString();
    const auto fallback = render({base + u"/bad/"_s, base + u"/good/"_s});
    EXPECT_TRUE(fallback.first) << fallback.second.toStdString();
    QStringList scripts;
    for (const auto& request : server.requests()) {
        // Fonts are requested by the style sheet at times that vary, so they are kept out of the
        // exact order compared below.
        if (!request.path().contains(u"/fonts/"))
            scripts.append(request.path());
    }
    // For each of the three files the bad mirror is asked first and the good one after it. The
    // next file is requested only when the one before has been accepted.
    EXPECT_EQ(scripts, (QStringList{u"/bad/katex.min.css"_s, u"/good/katex.min.css"_s, u"/bad/katex.min.js"_s,
                                    u"/good/katex.min.js"_s, u"/bad/contrib/auto-render.min.js"_s,
                                    u"/good/contrib/auto-render.min.js"_s}));

    // With no good mirror left the loader gives up, yet the page still reports. The message says
    // that the function is not loaded, so the tampered script that defines it did not run.
    const auto refused = render({base + u"/bad/"_s});
    EXPECT_FALSE(refused.first);
    EXPECT_EQ(refused.second, u"Error: renderMathInElement 未加载"_s);
    // The setting outlives the test, so it is removed to bring back the built-in mirrors.
    store.remove(key);
}

TEST_F(WebViews, SampleDocumentScreenshot)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.on("GET", u"/chart.png"_s,
              HttpReply::text(200, tarno::test::pngBytes(480, 240, QColor(0x2a, 0x6f, 0xdb))));
    const QString markdown =
        u"# Rendering sample\n"
        u"## Second level\n"
        u"A paragraph with *italic*, **bold**, `inline code` and a [link](https://example.com).\n"
        u"\n"
        u"Inline math: the area is $\\pi r^2$ and $a^2+b^2=c^2$.\n"
        u"\n"
        u"- first bullet\n- second bullet with **bold**\n\n"
        u"1. one\n2. two\n\n"
        u"- [x] done item\n- [ ] open item\n\n"
        u"> A quoted line\n"
        u"---\n"
        u"```python\ndef area(r):\n    return 3.14159 * r * r\n```\n"
        u"$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n"
        u"| Name | Value |\n|---|---|\n| alpha | 1 |\n| beta | 2 |\n\n"
        u"![chart]("_s +
        server.url(u"/chart.png"_s).toString() +
        u")\n"
        u"[Project page](https://example.com/project)\n"_s;
    const auto elements = MarkdownParser::parse(markdown);
    QSet<int> kinds;
    for (const auto& e : elements)
        kinds.insert(int(e.type.kind()));
    // Counts the distinct kinds, so the sample fails if part of it is parsed as something else and
    // a kind drops out of the picture.
    EXPECT_EQ(kinds.size(), 12);

    // Taller than the screen: the page sits in a scroll area, the shot is of the whole page.
    QScrollArea area;
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    for (const auto& element : elements)
        column->addWidget(new MarkdownElementView(element, false, content));
    area.setWidget(content);
    area.resize(760, 700);
    // A first size, needed because the pages wrap their text to the width they get and report
    // heights that depend on it. The final height is set once these are known.
    content->resize(720, 1200);
    area.show();

    const auto blocks = content->findChildren<LatexBlockView*>();
    const auto pages = content->findChildren<RichTextWebView*>();
    const auto images = content->findChildren<ImagePreviewView*>();
    ASSERT_EQ(blocks.size(), 1);
    ASSERT_EQ(pages.size(), 1);
    ASSERT_EQ(images.size(), 1);
    // Watched before the formula is waited for, since the paragraph may report during that wait.
    // That is why count() is asked first: wait() would look for a further signal and could run
    // into its limit.
    QSignalSpy pageHeight(pages.first(), &RichTextWebView::heightChanged);
    ASSERT_TRUE(waitUntil([&] { return !blocks.first()->model().isLoading(); }, renderWaitMs));
    EXPECT_FALSE(blocks.first()->model().renderError());
    ASSERT_TRUE(pageHeight.count() > 0 || pageHeight.wait(renderWaitMs));
    ASSERT_TRUE(waitUntil([&] { return !images.first()->isLoading(); }, 5000));
    spin(400);

    // All parts have their heights by now, so the layout can tell how tall a column 720 wide must
    // be. The spin after it lets the web views paint at their new places.
    content->resize(720, column->totalHeightForWidth(720));
    spin(300);
    // Grabs the content widget and not the area, so the parts scrolled out of sight are in the
    // picture as well.
    const QImage shot = content->grab().toImage();
    const QString path =
        QDir(tarno::test::TestEnv::artifactsDir()).filePath(u"richtext-sample-document.png"_s);
    ASSERT_TRUE(shot.save(path));
    // A rough check that the parts did not collapse; the picture itself is for looking at.
    EXPECT_GT(shot.height(), 900);
}

} // namespace
