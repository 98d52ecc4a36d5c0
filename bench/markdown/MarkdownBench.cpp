// A 100,000-character answer (the parser's limit) shown as the chat shows
// it: the block parse, then the stack of element views laid out at the width
// of the chat's answer column inside a scrolling list of the default window.
// For reference, in the same runs: the parse alone, and Qt's own text
// layout of the same text at the same width.
#include "richtext/MarkdownParser.h"
#include "richtext/screens/MarkdownStackView.h"
#include "richtext/screens/WebEngineSetup.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QScrollArea>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <vector>

using tarno::richtext::MarkdownElement;
using tarno::richtext::MarkdownParser;
using tarno::richtext::MarkdownStackView;

namespace {

// The answer column of the default 800x600 window and the list's height.
constexpr int kWidth = 560;
// The height only decides how much of the list is visible at once. The wrapping, and with it the
// text layout, depends on the width.
constexpr int kHeight = 520;

// Builds one section of the test answer, with a heading, prose, lists, a task list, a quote, a
// code block, a formula and a table. The number n goes into most of these parts, so the formulas,
// links and code differ from one section to the next while the text stays the same from run to
// run.
QString section(int n)
{
    const QString words =
        QStringLiteral("The answer goes on with ordinary prose that wraps over several lines in the "
                       "chat, with a *little emphasis*, some **strong words** and `names()`. ");
    QString s;
    s += QStringLiteral("## Section %1: results and notes\n\n").arg(n);
    // The calls to arg bind tighter than the +, so only this literal is scanned for markers. The
    // first arg fills both places of %1 and the second fills %2: for n = 40 that is run 40 and 120
    // % 97 = 23 ms.
    s += QStringLiteral("The measured value in run %1 was **%2 ms**, which is *well within* the budget; see "
                        "[the report](https://example.com/report/%1) and the `parse()` call for details. ")
             .arg(n)
             .arg(n * 3 % 97) +
         words + words + u'\n';
    // The text before ends in a single newline, so in Markdown this continues the same paragraph.
    // The price range puts dollar signs that are not formulas right after real ones.
    s += QStringLiteral("The fit follows $y = a x^2 + b$ with $\\alpha = 0.%1$ and costs $5-$10 per hour. ")
             .arg(n) +
         words + words + words + words + words + words + words + QStringLiteral("\n\n");
    s += QStringLiteral("- first point with **bold** text and a longer explanation of what it means here\n"
                        "- second point with `code` and a few more words after it to make it realistic\n"
                        "- third point, plain, as the last one in this short list of findings\n\n");
    s += QStringLiteral("1. step one of the procedure, described in a full sentence\n"
                        "2. step two with a [link](https://example.com/%1) to the manual page\n\n")
             .arg(n);
    s += QStringLiteral("- [x] done task from the plan\n- [ ] open task for the next run\n\n");
    s += QStringLiteral("> A quoted remark about run %1 that someone made in the review.\n\n").arg(n);
    s += QStringLiteral("```python\ndef run_%1(x):\n    return x * %1 + 1\n```\n\n").arg(n);
    s += QStringLiteral("$$\n\\sum_{i=1}^{%1} i = \\frac{%1(%1+1)}{2}\n$$\n\n").arg(n);
    s += QStringLiteral("| Name | Value | Unit |\n|---|:-:|---|\n| alpha | %1 | ms |\n| beta | %2 | ms |\n\n")
             .arg(n)
             .arg(n * 2);
    return s;
}

// Adds whole sections until the text is long enough, then cuts it to exactly length characters.
// The cut can fall inside a section, so the last element may be incomplete markup.
QString document(qsizetype length)
{
    QString text;
    for (int n = 1; text.size() < length; ++n)
        text += section(n);
    text.truncate(length);
    return text;
}

// Takes a copy, so sorting leaves the caller's order alone. With an even count it returns the
// upper of the two middle values: for 30 runs, index 15, the sixteenth smallest. The vector must
// not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double elapsedMs(const QElapsedTimer& clock)
{
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Until no layout is pending: what a shown window does before it paints.
void settleLayouts()
{
    // Delivers only layout requests, to every receiver; other posted events stay queued. The
    // number of passes is fixed, with no check that nothing is left.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

int main(int argc, char** argv)
{
    // As in the program: the pages of formulas are web views.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking "
                                          "--disable-component-update --proxy-server=http://127.0.0.1:9");
    // Called after the flags are in the environment and before the QApplication exists; the flags
    // must be set before the web engine starts.
    tarno::richtext::prepareWebEngine();
    QApplication app(argc, argv);
    const QString text = document(MarkdownParser::longestText);
    const int runs = 30;

    QScrollArea list;
    // Lets the scroll area fit the stack to its viewport, so the stack wraps at the viewport's
    // width instead of keeping a size of its own.
    list.setWidgetResizable(true);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present the viewport's width does not change when the content grows past
    // the window, which would force a second layout.
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list.resize(kWidth, kHeight);
    list.show();
    // Read after show(), and smaller than kWidth by what the scroll bar and frame take. The plain
    // text layout below uses the same width.
    const int width = list.viewport()->width();

    std::vector<double> parseMs;
    std::vector<double> answerMs;
    std::vector<double> textLayoutMs;
    qsizetype elements = 0;
    qsizetype built = 0;
    int height = 0;
    // The first run starts the web engine and loads fonts: not counted.
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        // The parsed list is a temporary that is gone at the end of this statement, so the time
        // includes freeing it.
        elements = MarkdownParser::parse(text).size();
        const double parsed = elapsedMs(clock);

        clock.restart();
        // Parses again inside the timed span, which is why the result is printed as parse plus
        // layout. setWidget() takes ownership of the stack, and takeWidget() gives it back for the
        // delete below.
        auto* stack = new MarkdownStackView(MarkdownParser::parse(text), false);
        list.setWidget(stack);
        settleLayouts();
        const double answer = elapsedMs(clock);
        built = stack->builtCount();
        height = stack->height();
        delete list.takeWidget();
        // Runs between the two timed spans, so events left over from the stack are not charged to
        // the text layout.
        QCoreApplication::processEvents();

        clock.restart();
        QTextDocument plain;
        QFont font;
        font.setPixelSize(14);
        plain.setDefaultFont(font);
        plain.setPlainText(text);
        plain.setTextWidth(width);
        // QTextDocument lays out lazily; asking for the last block's rectangle forces the layout
        // of everything before it.
        plain.documentLayout()->blockBoundingRect(plain.lastBlock());
        const double textLayout = elapsedMs(clock);

        if (i == 0)
            continue;
        parseMs.push_back(parsed);
        answerMs.push_back(answer);
        textLayoutMs.push_back(textLayout);
    }

    std::printf("document: %lld characters, %lld lines, %lld elements\n", static_cast<long long>(text.size()),
                static_cast<long long>(text.count(u'\n') + 1), static_cast<long long>(elements));
    std::printf("shown at %d x %d: %lld element views built, answer %d pixels high\n", width, kHeight,
                static_cast<long long>(built), height);
    std::printf("parse: %.2f ms (median of %d, best %.2f ms)\n", median(parseMs), runs,
                *std::min_element(parseMs.begin(), parseMs.end()));
    std::printf("parse + layout: %.2f ms (median of %d, best %.2f ms)\n", median(answerMs), runs,
                *std::min_element(answerMs.begin(), answerMs.end()));
    std::printf("QTextDocument layout of the text: %.2f ms (median of %d)\n", median(textLayoutMs), runs);
    // The same medians once more on one line in a fixed order: answer, parse, text layout.
    std::printf("result: %.3f %.3f %.3f\n", median(answerMs), median(parseMs), median(textLayoutMs));
    return 0;
}
