/*
 * Checks the widgets that show parsed Markdown by building them from small sources and reading
 * back their fonts, colours, geometry, documents and menu actions. parseOne() turns a source into
 * a single element, pieces() splits a document into formatted runs, and Host shows a widget at a
 * fixed width where the layout matters. Tests that follow links install an opener that records
 * URLs and put the previous one back at the end. The clipboard is shared between tests too, so its
 * content on entry depends on what ran before. The stack tests drive a real scroll area and event
 * loop, and there the order of showing, scrolling and processing events decides what is built.
 */
#include "FakeHttpServer.h"
#include "TestImages.h"
#include "TestPrinters.h"
#include "platform/TimeScale.h"
#include "platform/screens/RoundedPanel.h"
#include "richtext/MarkdownParser.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/CheckboxItemView.h"
#include "richtext/screens/ExternalLinks.h"
#include "richtext/screens/ImagePreviewView.h"
#include "richtext/screens/LinkLabel.h"
#include "richtext/screens/MarkdownCodeBlockView.h"
#include "richtext/screens/MarkdownElementView.h"
#include "richtext/screens/MarkdownStackView.h"
#include "richtext/screens/RichTextNativeView.h"
#include "richtext/screens/RichTextView.h"
#include "richtext/screens/TableView.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarno::richtext;
using namespace Qt::StringLiterals;

namespace {

// Meant for sources that give exactly one element. EXPECT_EQ reports a wrong count but does not
// stop, so value() supplies an empty paragraph when nothing was parsed; of several elements the
// first is returned.
MarkdownElement parseOne(const QString& markdown)
{
    const auto elements = MarkdownParser::parse(markdown);
    EXPECT_EQ(elements.size(), 1) << markdown.toStdString();
    return elements.value(0, MarkdownElement{MarkdownElementType::paragraph(), {}, std::nullopt});
}

// A shown host of a fixed width, so layouts settle as on screen.
class Host
{
public:
    explicit Host(int width = 600)
    {
        window.setFixedWidth(width);
        layout = new QVBoxLayout(&window);
        // Without margins a lone widget gets the full width of the window, which tests compare
        // against as an exact number.
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // The layout makes the widget a child of the window, so the host deletes it and callers must
    // not. With the width fixed, adjustSize() can change only the height. Events are processed
    // before returning so that posted layout requests have been handled when the caller reads the
    // geometry.
    template <typename W> W* add(W* widget)
    {
        layout->addWidget(widget);
        window.show();
        window.adjustSize();
        QApplication::processEvents();
        return widget;
    }
    QWidget window;
    // Owned by the window it is installed on, so it is not deleted here.
    QVBoxLayout* layout;
};

// A run of characters that share one format, copied out so that it can be checked by index.
struct Piece
{
    QString text;
    QTextCharFormat format;
};

// Visits blocks and their fragments in document order. Text splits into fragments where its
// character format changes, so "plain **bold** end" is expected to give three entries. Block
// boundaries are not recorded.
QList<Piece> pieces(const QTextDocument& doc)
{
    QList<Piece> out;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            out.append({it.fragment().text(), it.fragment().charFormat()});
    }
    return out;
}

TEST(MarkdownElementView, HeadingStylesAndVerbatimText)
{
    // The sizes fall from 26 pixels at level one to 11 at level six, and eight hashes must look
    // like six.
    const struct
    {
        QString markdown;
        int pixelSize;
    } cases[] = {{u"# **Big**"_s, 26},  {u"## Two"_s, 22},     {u"### Three"_s, 17},     {u"#### Four"_s, 15},
                 {u"##### Five"_s, 13}, {u"###### Six"_s, 11}, {u"######## Eight"_s, 11}};
    for (const auto& c : cases) {
        MarkdownElementView view(parseOne(c.markdown), false);
        auto* heading = view.findChild<AutoHeightTextView*>(u"heading"_s);
        ASSERT_TRUE(heading);
        EXPECT_EQ(heading->font().pixelSize(), c.pixelSize) << c.markdown.toStdString();
        EXPECT_TRUE(heading->font().bold());
    }
    MarkdownElementView bold(parseOne(u"# **Big**"_s), true);
    auto* heading = bold.findChild<AutoHeightTextView*>(u"heading"_s);
    // A heading shows its source as it stands: the asterisks remain and are not turned into
    // formatting.
    EXPECT_EQ(heading->toPlainText(), u"**Big**"_s);
    EXPECT_EQ(heading->palette().color(QPalette::Text), QColor(Qt::white));

    // A different text goes in first, so the check below passes only if the action really wrote to
    // the clipboard.
    QApplication::clipboard()->setText(u"something else"_s);
    heading->menuItems().first().action();
    EXPECT_EQ(QApplication::clipboard()->text(), u"**Big**"_s);
    EXPECT_EQ(heading->menuItems().first().title, u"复制"_s);
}

// A text measured while hidden is laid out for the width it shows at, and
// measuring a shown one at another width leaves what shows as it is.
TEST(AutoHeightTextView, ShowsItsTextAtItsOwnWidthWhereverItWasMeasured)
{
    // 30 times 16 characters make 480, enough to wrap at each of the widths measured below.
    const QString text = QString(u"words that wrap "_s).repeated(30);
    Host host(300);
    auto* view = new AutoHeightTextView();
    view->setPlainText(text);
    // Measured before showing, at a third of the final width. This layout must not stick: the
    // height at 300 has to come out smaller.
    const int narrow = view->heightForWidth(100);
    host.add(view);
    QApplication::processEvents();
    ASSERT_EQ(view->width(), 300);
    // The page width tells which width the document is laid out for at the moment, so this
    // compares the layout with what is visible.
    EXPECT_EQ(view->document()->pageSize().width(), view->viewport()->width());
    EXPECT_EQ(view->height(), view->heightForWidth(300));
    EXPECT_LT(view->height(), narrow);

    EXPECT_GT(view->heightForWidth(150), view->height());
    EXPECT_EQ(view->document()->pageSize().width(), view->viewport()->width());
    EXPECT_EQ(view->document()->size().height(), view->height());

    // Hidden, measured at another width, shown again at its old size.
    view->hide();
    // The new text makes earlier measurements stale. The view is 300 wide both before and after
    // hiding, so a change of width cannot be what brings the right layout back.
    view->setPlainText(text + u"more"_s);
    view->heightForWidth(120);
    view->show();
    QApplication::processEvents();
    EXPECT_EQ(view->width(), 300);
    EXPECT_EQ(view->document()->pageSize().width(), view->viewport()->width());
}

// Where `position` of a laid-out text shows, in the view.
QPoint pointOf(AutoHeightTextView* view, int position)
{
    // A block's layout counts characters and coordinates from the block itself, so the block's
    // start is subtracted from the position and its top left corner added to the result. The point
    // lies at the left edge of the character, halfway up its line. No scroll offset is applied, so
    // it holds for an unscrolled view, and the text must be laid out already or there is no valid
    // line to ask.
    const QTextBlock block = view->document()->findBlock(position);
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const QPointF origin = view->document()->documentLayout()->blockBoundingRect(block).topLeft();
    return QPoint(qRound(origin.x() + line.cursorToX(position - block.position())),
                  qRound(origin.y() + line.y() + line.height() / 2));
}

// A text first shows without a browser; the browser it makes when the
// pointer moves over it paints the same pixels, and selects, opens links and
// copies as a text browser does.
TEST(AutoHeightTextView, MakesItsBrowserWhenThePointerMovesAndLooksTheSame)
{
    QList<QUrl> opened;
    // Recording the URLs keeps a click from starting a real browser. The setter returns the opener
    // it replaces, which has to go back in at the end because later tests share it.
    const auto previous = setExternalLinkOpener([&opened](const QUrl& url) { opened.append(url); });
    Host host(400);
    auto* rich =
        host.add(new RichTextView(u"first words, then [site](https://example.com/a) and **more**"_s, false));
    AutoHeightTextView* view = qobject_cast<RichTextNativeView*>(rich->renderer())->textView();
    QApplication::processEvents();
    ASSERT_FALSE(view->hasBrowser());
    // Grabbed before any pointer event, so this is the text as the view paints it without a
    // browser.
    const QImage painted = view->grab().toImage();

    QTest::mouseMove(view, QPoint(2, 2));
    ASSERT_TRUE(view->hasBrowser());
    QApplication::processEvents();
    EXPECT_EQ(view->browser()->geometry(), view->rect());
    // Both use the same document object, so positions found through the view are valid for the
    // browser's cursor as well.
    EXPECT_EQ(view->browser()->document(), view->document());
    EXPECT_EQ(view->grab().toImage(), painted);

    // Dragging over the first words selects them; the copy key copies them.
    QWidget* area = view->viewport();
    const int y = pointOf(view, 0).y();
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(0, y));
    // The drag goes through a halfway point, as a real one would, and ends at position 5, just
    // behind "first". The selection then covers positions 0 to 5.
    QTest::mouseMove(area, QPoint(pointOf(view, 5).x() / 2, y));
    QTest::mouseMove(area, pointOf(view, 5));
    QTest::mouseRelease(area, Qt::LeftButton, {}, pointOf(view, 5));
    EXPECT_EQ(view->browser()->textCursor().selectedText(), u"first"_s);
    QApplication::clipboard()->setText(u"old"_s);
    QTest::keyClick(view->browser(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), u"first"_s);

    // Searched in the shown text, where the link's brackets and target are gone: "site" starts at
    // 18, so the click goes to position 20, inside the word and away from its edges.
    const int link = int(view->toPlainText().indexOf(u"site"_s)) + 2;
    QTest::mouseClick(area, Qt::LeftButton, {}, pointOf(view, link));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/a"_s)});
    EXPECT_EQ(view->browser()->menuItems().size(), 1);
    setExternalLinkOpener(previous);
}

// A press that reaches the view before its browser is there is the
// browser's as well. The view reads as its text until then, and from then
// on its browser does, so that the text is read once.
TEST(AutoHeightTextView, APressBeforeAnyMoveSelectsToo)
{
    Host host(400);
    auto* view = new AutoHeightTextView();
    view->setPlainText(u"alpha beta gamma"_s);
    host.add(view);
    ASSERT_FALSE(view->hasBrowser());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), u"alpha beta gamma"_s);
    const int y = pointOf(view, 0).y();
    // The events go to the view itself this time, not to its viewport. The press has to create the
    // browser and also start the selection in it, and the drag to position 10 ends behind "alpha
    // beta" (5 + 1 + 4).
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(0, y));
    ASSERT_TRUE(view->hasBrowser());
    QTest::mouseMove(view, pointOf(view, 10));
    QTest::mouseRelease(view, Qt::LeftButton, {}, pointOf(view, 10));
    EXPECT_EQ(view->browser()->textCursor().selectedText(), u"alpha beta"_s);
    EXPECT_EQ(accessible->text(QAccessible::Value), QString());
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
    QAccessibleInterface* browser = QAccessible::queryAccessibleInterface(view->browser());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->text(QAccessible::Value), u"alpha beta gamma"_s);
}

TEST(RichTextView, NativeRunsAndStyles)
{
    RichTextView view(u"plain **bold** end"_s, false);
    // The casts to RichTextNativeView depend on this: with a web view as the renderer they would
    // give null.
    ASSERT_FALSE(view.usesWebView());
    auto* native = qobject_cast<RichTextNativeView*>(view.renderer());
    ASSERT_TRUE(native);
    const QList<Piece> p = pieces(*native->textView()->document());
    // A wrong count has to end the test here, because indexing a QList past its end is undefined.
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0].text, u"plain "_s);
    EXPECT_EQ(p[1].text, u"bold"_s);
    EXPECT_EQ(p[1].format.fontWeight(), QFont::Bold);
    EXPECT_NE(p[0].format.fontWeight(), QFont::Bold);
    for (const Piece& piece : p)
        EXPECT_EQ(piece.format.font().pixelSize(), 14);

    RichTextView code(u"run `make` now"_s, true);
    const QList<Piece> c =
        pieces(*qobject_cast<RichTextNativeView*>(code.renderer())->textView()->document());
    ASSERT_EQ(c.size(), 3);
    // The backticks are replaced by corner signs that belong to the same run as the code, so they
    // take its colour too.
    EXPECT_EQ(c[1].text, u"\u231Cmake\u231D"_s);
    EXPECT_EQ(c[1].format.foreground().color(), QColor(0xAF, 0x52, 0xDE));
    // The font asked for: which one fontconfig hands out for it, and whether
    // it is marked fixed-pitch, depends on the fonts installed.
    EXPECT_EQ(c[1].format.font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // The true passed above makes the plain text white, while the code keeps its purple.
    EXPECT_EQ(c[0].format.foreground().color(), QColor(Qt::white));

    // The copy item copies the text with its markers.
    qobject_cast<RichTextNativeView*>(view.renderer())->textView()->menuItems().first().action();
    EXPECT_EQ(QApplication::clipboard()->text(), u"plain **bold** end"_s);
}

TEST(RichTextView, NativeLinksOpenOnlyWhenTheyParse)
{
    QList<QUrl> opened;
    const auto previous = setExternalLinkOpener([&opened](const QUrl& url) { opened.append(url); });
    // Three kinds of target: one that opens, one with a space in its host that gets no anchor, and
    // a file URL that becomes an anchor but must not reach the opener.
    RichTextView view(
        u"see [site](https://example.com/a) or [bad](http://exa mple) or [file](file:///etc/passwd)"_s,
        false);
    auto* text = qobject_cast<RichTextNativeView*>(view.renderer())->textView();
    QStringList anchors;
    for (const Piece& piece : pieces(*text->document())) {
        if (piece.format.isAnchor())
            anchors.append(piece.format.anchorHref());
        // The link without an anchor is still drawn in link blue, so colour alone does not tell
        // whether a link can be followed.
        if (piece.text == u"bad" || piece.text == u"site") {
            EXPECT_EQ(piece.format.foreground().color(), QColor(0x00, 0x7A, 0xFF));
        }
    }
    EXPECT_EQ(anchors, (QStringList{u"https://example.com/a"_s, u"file:///etc/passwd"_s}));
    // Emitting the signal stands in for clicking. Both anchors are sent through it, and just the
    // https one may come out at the opener.
    for (const QString& anchor : anchors)
        Q_EMIT text->anchorClicked(QUrl(anchor));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/a"_s)});
    setExternalLinkOpener(previous);
}

TEST(MarkdownElementView, ListsNumberThemselves)
{
    Host host;
    // The numbers in the source, 7 and 9, are not shown: items are counted from 1 in the order
    // they appear.
    auto* numbered = host.add(new MarkdownElementView(parseOne(u"7. first\n9. second"_s), false));
    QStringList markers;
    for (auto* label : numbered->findChildren<QLabel*>(u"listMarker"_s))
        markers.append(label->text());
    EXPECT_EQ(markers, (QStringList{u"1."_s, u"2."_s}));

    // The indented item counts like the others, with a marker and a text view of its own, hence
    // three of each.
    auto* bullets = host.add(new MarkdownElementView(parseOne(u"- a\n  - nested\n- **b**"_s), false));
    markers.clear();
    for (auto* label : bullets->findChildren<QLabel*>(u"listMarker"_s))
        markers.append(label->text());
    EXPECT_EQ(markers, (QStringList{u"•"_s, u"•"_s, u"•"_s}));
    EXPECT_EQ(bullets->findChildren<RichTextView*>().size(), 3);

    // Built by hand to have no child list at all, not even an empty one. Such a list must neither
    // crash nor take up any height.
    auto* empty = host.add(new MarkdownElementView(
        MarkdownElement{MarkdownElementType::bulletList(), QString(), std::nullopt}, false));
    QApplication::processEvents();
    EXPECT_EQ(empty->height(), 0);
}

TEST(MarkdownElementView, QuoteRuleAndTransparentColours)
{
    Host host;
    auto* quote = host.add(new MarkdownElementView(parseOne(u"> quoted"_s), true));
    auto* bar = quote->findChild<tarno::RoundedPanel*>(u"quoteBar"_s);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->width(), 4);
    auto* text = quote->findChild<AutoHeightTextView*>(u"quoteText"_s);
    EXPECT_TRUE(text->font().italic());
    EXPECT_EQ(text->toPlainText(), u"quoted"_s);

    // The text behind the dashes takes no room: the view is 17 pixels high in all.
    auto* rule = host.add(new MarkdownElementView(parseOne(u"---- x"_s), false));
    QApplication::processEvents();
    EXPECT_EQ(rule->height(), 1 + 16);
}

TEST(CheckboxItemView, TicksOnlyInTheView)
{
    const auto element = parseOne(u"- [x] done\n- [ ] open"_s);
    MarkdownElementView view(element, false);
    const auto items = view.findChildren<CheckboxItemView*>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(items[0]->checkboxText(), u"done"_s);
    EXPECT_FALSE(items[1]->isChecked());
    items[1]->checkButton()->click();
    EXPECT_TRUE(items[1]->isChecked());
    items[1]->checkButton()->click();
    EXPECT_FALSE(items[1]->isChecked());
    // Clicking the box does not write to the parsed element, whose child keeps its source text
    // with the marker.
    EXPECT_EQ(view.element().children->at(1).content, u"[ ] open"_s);
}

// Runs its tests with the time factor at 0.01, so that timed feedback can end quickly. The factor
// is set through a static function and outlives a test, so TearDown() puts it back to 1.0; gtest
// calls that even when an ASSERT ended the body early.
class CodeBlock : public ::testing::Test
{
protected:
    void SetUp() override { tarno::platform::TimeScale::setFactor(0.01); }
    void TearDown() override { tarno::platform::TimeScale::setFactor(1.0); }
};

TEST_F(CodeBlock, HeaderBandAndCorners)
{
    MarkdownElementView python(parseOne(u"```python\nprint(1)\n```"_s), false);
    auto* block = python.findChild<MarkdownCodeBlockView*>();
    ASSERT_TRUE(block && block->headerBand() && block->copyButton());
    EXPECT_EQ(block->findChild<QLabel*>(u"codeLanguage"_s)->text(), u"Python"_s);
    // Below a header band the code has square corners; the block without a band further down
    // rounds them by 8 pixels.
    EXPECT_EQ(block->codeCornerRadius(), 0);

    // Each word gets a capital first letter and the rest in lower case, and a hyphen starts a new
    // word: SQL becomes Sql, objective-c becomes Objective-C.
    EXPECT_EQ(MarkdownCodeBlockView::capitalizedLanguage(u"SQL"_s), u"Sql"_s);
    EXPECT_EQ(MarkdownCodeBlockView::capitalizedLanguage(u"objective-c"_s), u"Objective-C"_s);

    MarkdownElementView bare(parseOne(u"```\nx\n```"_s), false);
    block = bare.findChild<MarkdownCodeBlockView*>();
    EXPECT_FALSE(block->headerBand());
    EXPECT_EQ(block->codeCornerRadius(), 8);

    // An empty language is not the same as none. Neither has a band, but the corner radius is 0
    // here and 8 for the fence without a language.
    MarkdownCodeBlockView empty(u"x"_s, u""_s, false, Qt::white, Qt::gray, Qt::black);
    EXPECT_FALSE(empty.headerBand());
    EXPECT_EQ(empty.codeCornerRadius(), 0);

    // The same source that gets a band above gets none when the second argument is true.
    MarkdownElementView dark(parseOne(u"```python\nprint(1)\n```"_s), true);
    EXPECT_FALSE(dark.findChild<MarkdownCodeBlockView*>()->headerBand());
}

TEST_F(CodeBlock, CopyShowsFeedbackThatEnds)
{
    // The second line is indented by four spaces, which must survive both in the view and on the
    // clipboard.
    const QString code = u"line one\n    line two"_s;
    MarkdownCodeBlockView block(code, u"sh"_s, false, Qt::white, Qt::gray, Qt::black);
    QApplication::clipboard()->setText(u"old"_s);
    EXPECT_EQ(block.copyButton()->toolTip(), u"复制代码"_s);
    block.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), code);
    EXPECT_TRUE(block.showCopySuccess());
    EXPECT_EQ(block.copyButton()->toolTip(), u"已复制"_s);
    // qWaitFor() keeps the event loop running, which the feedback needs in order to end. The 2000
    // milliseconds are an upper limit; the wait stops as soon as the flag drops.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !block.showCopySuccess(); }, 2000));
    EXPECT_EQ(block.copyButton()->toolTip(), u"复制代码"_s);
    EXPECT_EQ(block.codeView()->toPlainText(), code);
}

TEST_F(CodeBlock, LongLinesWrapInsideTheBox)
{
    Host host(300);
    // 400 letters without a space offer no word boundary, so they fit into 300 pixels only if
    // lines may break inside a word. More than three line heights and an empty horizontal scroll
    // range show that they do.
    auto* block = host.add(
        new MarkdownCodeBlockView(QString(400, u'x'), std::nullopt, false, Qt::white, Qt::gray, Qt::black));
    QApplication::processEvents();
    EXPECT_LE(block->width(), 300);
    EXPECT_GT(block->codeView()->height(), 3 * block->codeView()->fontMetrics().height());
    EXPECT_EQ(block->codeView()->horizontalScrollBar()->maximum(), 0);
}

TEST(TableView, RowsShareTheirOwnWidth)
{
    Host host(601);
    auto* table = host.add(new TableView({u"a"_s, u"b"_s, u"c"_s}, {{u"1"_s, u"2"_s}}, false));
    QApplication::processEvents();
    const auto cells = table->cells();
    ASSERT_EQ(cells.size(), 2);
    ASSERT_EQ(cells[0].size(), 3);
    ASSERT_EQ(cells[1].size(), 2);
    // Columns are not shared between rows: the header splits the width among its three cells,
    // about 200 each, and the shorter row below among its two, about 300 each. The tolerance of 3
    // pixels takes in rounding and the odd width of 601.
    EXPECT_NEAR(cells[0][0]->width(), 600 / 3, 3);
    EXPECT_NEAR(cells[1][0]->width(), 600 / 2, 3);
    EXPECT_EQ(cells[0][0]->font().weight(), QFont::DemiBold);

    cells[1][1]->menuItems().first().action();
    EXPECT_EQ(QApplication::clipboard()->text(), u"2"_s);

    // With no headers the grid has no header row, so the first body row is at index 0 and the size
    // is 1.
    TableView rowsOnly({}, {{u"x"_s}}, false);
    EXPECT_EQ(rowsOnly.cells().size(), 1);
}

TEST(TableView, CellsShowInlineFormattingAndCopyTheirSource)
{
    QList<QUrl> opened;
    const auto previous = setExternalLinkOpener([&opened](const QUrl& url) { opened.append(url); });
    Host host(600);
    const QString source = u"*b* **a** `c` [d](https://example.com/d) $x^2$"_s;
    auto* table = host.add(new TableView({u"**h**"_s}, {{source}}, false));
    QApplication::processEvents();
    AutoHeightTextView* header = table->cells()[0][0];
    AutoHeightTextView* cell = table->cells()[1][0];
    EXPECT_EQ(header->toPlainText(), u"h"_s);
    EXPECT_EQ(cell->toPlainText(), u"b a \u231Cc\u231D d x^2"_s) << "a formula stays text in a cell";

    auto formatAt = [cell](int position) {
        QTextCursor cursor(cell->document());
        // Without a selection charFormat() describes the character before the cursor, so the
        // cursor is put one place behind the character asked about.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    // Positions refer to the shown text: b is 0, a is 2, the corner sign 4, c 5 and d 8.
    EXPECT_TRUE(formatAt(0).fontItalic());
    EXPECT_EQ(formatAt(2).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(5).foreground().color(), QColor(0xAF, 0x52, 0xDE)) << "code in purple";
    EXPECT_EQ(formatAt(8).anchorHref(), u"https://example.com/d"_s);
    EXPECT_EQ(formatAt(8).font().pixelSize(), cell->font().pixelSize()) << "the cell's own size";

    // The copy gives back the whole source, including the asterisks, the link target and the
    // dollar signs that the cell does not show.
    cell->menuItems().first().action();
    EXPECT_EQ(QApplication::clipboard()->text(), source);
    Q_EMIT cell->anchorClicked(QUrl(u"https://example.com/d"_s));
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/d"_s)});
    setExternalLinkOpener(previous);
}

TEST(LinkLabel, OpensParsedTargetsAndCopies)
{
    QList<QUrl> opened;
    const auto previous = setExternalLinkOpener([&opened](const QUrl& url) { opened.append(url); });
    Host host;
    auto* view = host.add(new MarkdownElementView(parseOne(u"[Docs](https://example.com/docs)"_s), true));
    auto* link = view->findChild<LinkLabel*>();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(), u"Docs"_s);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0x00, 0x7A, 0xFF));
    EXPECT_TRUE(link->font().underline());
    // The label's text can be selected with the mouse as well, so a plain click has to open the
    // link and leave nothing selected.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.com/docs"_s)});
    EXPECT_FALSE(link->hasSelectedText());

    // Dragging across the label selects its text and opens nothing.
    EXPECT_TRUE(link->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(link->focusPolicy(), Qt::NoFocus) << "selecting leaves the keyboard where it is";
    const int y = link->height() / 2;
    // Starts one pixel inside the left edge and ends two before the right one, so the drag spans
    // the whole word without leaving the label.
    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(1, y));
    QTest::mouseMove(link, QPoint(link->width() / 2, y));
    QTest::mouseMove(link, QPoint(link->width() - 2, y));
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() - 2, y));
    EXPECT_EQ(link->selectedText(), u"Docs"_s);
    // Still the one URL from the click above: the release at the end of a drag must not count as a
    // click.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

    // A relative path is not handed to the opener, so calling open() leaves the count at 1.
    LinkLabel relative(u"Intro"_s, u"docs/intro.md"_s);
    relative.open();
    EXPECT_EQ(opened.size(), 1);
    setExternalLinkOpener(previous);
}

TEST(ImagePreviewView, ScalesFetchesAndFails)
{
    tarno::test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.on("GET", u"/wide.png"_s,
              tarno::test::HttpReply::text(200, tarno::test::pngBytes(800, 400, Qt::blue)));
    server.on("GET", u"/small.png"_s,
              tarno::test::HttpReply::text(200, tarno::test::pngBytes(50, 50, Qt::blue)));
    server.on("GET", u"/page"_s, tarno::test::HttpReply::text(404, "<html>Not found</html>"));

    Host host(600);
    // Loading is already under way when the constructor returns. The spy is attached before any
    // events are processed, so it does not miss the signal.
    auto* wide = new ImagePreviewView(server.url(u"/wide.png"_s).toString(), u"alt"_s, false);
    EXPECT_TRUE(wide->isLoading());
    QSignalSpy wideDone(wide, &ImagePreviewView::loadingFinished);
    host.add(wide);
    ASSERT_TRUE(wideDone.wait(5000));
    QApplication::processEvents();
    // 800 by 400 shrinks to 400 by 200 although the host is 600 wide, so the image is not simply
    // fitted to the available width. Its proportions are kept, and the layout reserves just those
    // 200 pixels of height.
    EXPECT_EQ(wide->imageRect().size(), QSize(400, 200));
    EXPECT_EQ(host.layout->totalHeightForWidth(600), 200);

    Host narrow(300);
    auto* small = new ImagePreviewView(server.url(u"/small.png"_s).toString(), QString(), false);
    QSignalSpy smallDone(small, &ImagePreviewView::loadingFinished);
    narrow.add(small);
    ASSERT_TRUE(smallDone.wait(5000));
    QApplication::processEvents();
    // 50 by 50 is enlarged to fill the narrow host. Together with the case above this fits a width
    // that is the smaller of 400 and what is available.
    EXPECT_EQ(small->imageRect().size(), QSize(300, 300));

    // The 404 reply carries HTML instead of an image. Loading must still finish with its signal,
    // leaving a null image and a visible message.
    auto* failed = new ImagePreviewView(server.url(u"/page"_s).toString(), QString(), false);
    QSignalSpy failedDone(failed, &ImagePreviewView::loadingFinished);
    host.add(failed);
    ASSERT_TRUE(failedDone.wait(5000));
    EXPECT_TRUE(failed->image().isNull());
    auto* text = failed->findChild<QLabel*>(u"imageFailure"_s);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), u"图片加载失败"_s);

    // A file URL is not loaded at all: the view is idle from the start and shows the alt text
    // where the failure message would be.
    auto* local = new ImagePreviewView(u"file:///etc/hostname"_s, u"logo"_s, false);
    host.add(local);
    EXPECT_FALSE(local->isLoading());
    EXPECT_EQ(local->findChild<QLabel*>(u"imageFailure"_s)->text(), u"logo"_s);
    // One request for each of the three http addresses, and none for the file URL.
    EXPECT_EQ(server.requests().size(), 3);
}

// A long answer in a scrolling list: the elements are built as they come
// into view, each keeps its view (and what the user did to it) from then on,
// and once all are built they lie one under the other, 12 pixels apart.
TEST(MarkdownStackView, BuildsWhatComesIntoViewAndKeepsIt)
{
    QString markdown = u"- [ ] first task\n\n"_s;
    for (int i = 0; i < 120; ++i)
        markdown +=
            QStringLiteral("## Part %1\n\nSome **text** of part %1 that wraps in a narrow list.\n\n").arg(i);
    markdown += u"The last words."_s;
    const QList<MarkdownElement> elements = MarkdownParser::parse(markdown);
    // One checkbox list, 120 headings, 120 paragraphs and the closing paragraph: 1 + 240 + 1 =
    // 242.
    ASSERT_EQ(elements.size(), 242);

    QScrollArea list;
    // The scroll area gives the stack its own width, so the texts wrap instead of scrolling
    // sideways. It also takes ownership of the stack in setWidget().
    list.setWidgetResizable(true);
    list.resize(320, 300);
    auto* stack = new MarkdownStackView(elements, false);
    list.setWidget(stack);
    list.show();
    QApplication::processEvents();

    ASSERT_NE(stack->elementView(0), nullptr);
    EXPECT_GT(stack->builtCount(), 1);
    EXPECT_LT(stack->builtCount(), 40) << "only the first screen and a margin";
    EXPECT_EQ(stack->elementView(elements.size() - 1), nullptr);
    // Remembered and ticked before any scrolling. If the view were thrown away and rebuilt later,
    // the pointer or the tick would differ at the end.
    MarkdownElementView* first = stack->elementView(0);
    auto* box = first->findChild<CheckboxItemView*>();
    ASSERT_TRUE(box);
    box->checkButton()->click();
    ASSERT_TRUE(box->isChecked());

    // Heights settle as views replace estimates: scroll until the end stays.
    QScrollBar* bar = list.verticalScrollBar();
    // Each round jumps to the current end and lets the stack build there, which may move the end
    // again. The test for 0 keeps the loop from stopping before the first jump while the range is
    // still empty, and 20 rounds are the limit if it does not settle.
    for (int i = 0; i < 20 && (bar->value() != bar->maximum() || bar->value() == 0); ++i) {
        bar->setValue(bar->maximum());
        QApplication::processEvents();
    }
    auto* last = stack->elementView(elements.size() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible());
    EXPECT_LT(stack->builtCount(), elements.size()) << "the middle was never in view";
    EXPECT_EQ(stack->elementView(0), first);
    EXPECT_TRUE(box->isChecked());
    // Mapped into the viewport's coordinates, because a view can be built and count as visible
    // while it is scrolled out of sight.
    const QRect lastInList(last->mapTo(list.viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(list.viewport()->rect().intersects(lastInList));

    // Steps of 100 pixels are smaller than the 300 pixel list, so the way back up does not jump
    // over elements. The limit of 200 steps ends the loop if some are still not built.
    for (int i = 0; i < 200 && stack->builtCount() < elements.size(); ++i) {
        bar->setValue(bar->value() - 100);
        QApplication::processEvents();
    }
    ASSERT_EQ(stack->builtCount(), elements.size());
    for (qsizetype i = 1; i < elements.size(); ++i) {
        const QRect above = stack->elementView(i - 1)->geometry();
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: an element at 0
        // with height 20 has its bottom at 19, and the next one starts at 19 + 1 + 12 = 32.
        EXPECT_EQ(stack->elementView(i)->y(), above.bottom() + 1 + MarkdownStackView::spacing) << i;
    }
    // The total height ends with the last element, with no spacing added below it.
    EXPECT_EQ(stack->heightForWidth(stack->width()),
              stack->elementView(elements.size() - 1)->geometry().bottom() + 1);
}

// What shows is built before the list first paints; the margin below it
// follows once it has painted, and nothing further down.
TEST(MarkdownStackView, BuildsTheMarginBelowTheViewAfterTheFirstPaint)
{
    QString markdown;
    for (int i = 0; i < 60; ++i)
        markdown += QStringLiteral("## Part %1\n\n").arg(i);
    const QList<MarkdownElement> elements = MarkdownParser::parse(markdown);
    ASSERT_EQ(elements.size(), 60);

    QScrollArea list;
    list.setWidgetResizable(true);
    list.resize(320, 300);
    auto* stack = new MarkdownStackView(elements, false);
    list.setWidget(stack);
    list.show();
    // The event loop has not run since show(), so the count read next is what was built up to that
    // point. Processing events before these lines would let the margin be built too.
    const int viewHeight = list.viewport()->height();
    const qsizetype shown = stack->builtCount();
    ASSERT_GT(shown, 0);
    // Every element built so far starts above the lower edge of the viewport, and the one after
    // them does not exist yet.
    for (qsizetype i = 0; i < shown; ++i)
        EXPECT_LT(stack->elementView(i)->y(), viewHeight) << i;
    EXPECT_EQ(stack->elementView(shown), nullptr);

    ASSERT_TRUE(QTest::qWaitFor([&] { return stack->builtCount() > shown; }, 2000));
    QApplication::processEvents();
    const qsizetype built = stack->builtCount();
    for (qsizetype i = 0; i < built; ++i)
        ASSERT_NE(stack->elementView(i), nullptr) << "built in order from the top: " << i;
    // The last element, with the gap below it, has to reach the end of the margin, while its top
    // may not lie beyond that end. The two checks together catch building too little as well as
    // too much.
    const QRect last = stack->elementView(built - 1)->geometry();
    EXPECT_GE(last.bottom() + MarkdownStackView::spacing, viewHeight + MarkdownStackView::buildMargin)
        << "the margin is built through";
    EXPECT_LE(last.top(), viewHeight + MarkdownStackView::buildMargin) << "and nothing beyond it";
    EXPECT_LT(built, elements.size());
}

TEST(MarkdownStackView, OutsideAScrollingViewBuildsEveryElement)
{
    Host host(400);
    // Heading, paragraph, list and rule make four elements; the two bullets belong to one list.
    // With no scroll area around the stack, none of them waits to come into view.
    auto* stack =
        host.add(new MarkdownStackView(MarkdownParser::parse(u"# A\n\nb\n\n- c\n- d\n\n---"_s), false));
    ASSERT_EQ(stack->builtCount(), 4);
    // findChildren() searches all levels, so this also shows that the list's items are not element
    // views themselves.
    EXPECT_EQ(stack->findChildren<MarkdownElementView*>().size(), 4);
    EXPECT_EQ(stack->elementView(2)->element().type.kind(), MarkdownElementType::Kind::bulletList);
    EXPECT_GE(stack->height(), stack->elementView(3)->geometry().bottom() + 1);
}

} // namespace
