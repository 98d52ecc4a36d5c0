/*
 * Checks the state behind rendered rich text without opening a web view. A script message is read
 * into a report, the coordinator passes reports and load failures to one handler, and the LaTeX
 * model turns such an outcome into a height or an error. Further tables cover splitting a
 * paragraph into runs, checkbox markers and the addresses that may be opened outside. Only the
 * timeout test lets an event loop turn; the others are plain synchronous calls.
 */
#include "TestPrinters.h"
#include "richtext/CheckboxItem.h"
#include "richtext/KatexCoordinator.h"
#include "richtext/LatexBlockViewModel.h"
#include "richtext/LinkPolicy.h"
#include "richtext/MarkdownParser.h"
#include "richtext/RenderReport.h"
#include "richtext/TextComponent.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace tarno::richtext;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

TEST(RenderReport, ReadsTheScriptMessage)
{
    struct Case
    {
        const char* name;
        QString messageName;
        QVariant body;
        std::optional<RenderReport> expected;
    };
    // Height is a double and width an int on purpose: the expected width of 300.0 shows that both
    // number types are accepted.
    const QVariantMap full{{u"status"_s, u"success"_s}, {u"height"_s, 40.5}, {u"width"_s, 300}};
    // Two kinds of bad input are told apart. A wrong handler name, a body that is no dictionary or
    // a status that is no text gives no report at all; a height sent as the text "40" costs just
    // the height, and the report itself stands.
    const QList<Case> cases{
        {"success", u"renderComplete"_s, full, RenderReport{true, std::nullopt, 40.5, 300.0}},
        {"json_object", u"renderComplete"_s, QVariant(QJsonObject::fromVariantMap(full)),
         RenderReport{true, std::nullopt, 40.5, 300.0}},
        {"no_width", u"renderComplete"_s, QVariantMap{{u"status"_s, u"success"_s}, {u"height"_s, 12}},
         RenderReport{true, std::nullopt, 12.0, std::nullopt}},
        {"height_not_a_number", u"renderComplete"_s,
         QVariantMap{{u"status"_s, u"success"_s}, {u"height"_s, u"40"_s}},
         RenderReport{true, std::nullopt, std::nullopt, std::nullopt}},
        {"error", u"renderComplete"_s, QVariantMap{{u"status"_s, u"error"_s}, {u"message"_s, u"Boom"_s}},
         RenderReport{false, u"Boom"_s, std::nullopt, std::nullopt}},
        {"error_without_message", u"renderComplete"_s, QVariantMap{{u"status"_s, u"error"_s}},
         RenderReport{false, u"Unknown JavaScript error"_s, std::nullopt, std::nullopt}},
        {"status_not_text", u"renderComplete"_s, QVariantMap{{u"status"_s, 1}}, std::nullopt},
        {"body_not_dictionary", u"renderComplete"_s, QVariant(u"success"_s), std::nullopt},
        {"other_handler", u"other"_s, full, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto report = RenderReport::fromScriptMessage(c.messageName, c.body);
        // Both sides agree on presence from here on, so once report holds a value, c.expected can
        // be dereferenced too.
        ASSERT_EQ(report.has_value(), c.expected.has_value()) << c.name;
        if (!report)
            continue;
        EXPECT_EQ(report->success, c.expected->success) << c.name;
        EXPECT_EQ(report->message, c.expected->message) << c.name;
        EXPECT_EQ(report->height, c.expected->height) << c.name;
        EXPECT_EQ(report->width, c.expected->width) << c.name;
    }
}

TEST(KatexCoordinator, CallsTheHandlerOncePerReport)
{
    KatexCoordinator coordinator;
    QStringList calls;
    coordinator.renderCompleteHandler = [&calls](bool ok, std::optional<QString> message,
                                                 std::optional<double> h, std::optional<double>) {
        // Absent values are written as "-" and -1 to keep them visible: a success with height 55
        // and no message becomes "1 - 55".
        calls.append(QStringLiteral("%1 %2 %3").arg(ok).arg(message.value_or(u"-"_s)).arg(h.value_or(-1)));
    };
    // A status of 3 is not text, so no report arises and the handler stays silent; that is why
    // four calls leave three entries below.
    coordinator.didReceiveScriptMessage(u"renderComplete"_s, QVariantMap{{u"status"_s, 3}});
    coordinator.didFailNavigation(u"net::ERR"_s);
    coordinator.webContentProcessDidTerminate();
    coordinator.didReceiveScriptMessage(u"renderComplete"_s,
                                        QVariantMap{{u"status"_s, u"success"_s}, {u"height"_s, 55}});
    EXPECT_EQ(calls, (QStringList{u"0 WebView failed to load: net::ERR -1"_s,
                                  u"0 Web content process terminated -1"_s, u"1 - 55"_s}));
    // Calling an empty std::function would throw, so the coordinator has to check for a handler
    // first.
    coordinator.renderCompleteHandler = nullptr;
    coordinator.webContentProcessDidTerminate(); // reaches nothing
}

TEST(LatexBlockViewModel, HeightsAndFailures)
{
    LatexBlockViewModel model(u"x^2"_s);
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.webViewHeight(), 300);
    EXPECT_TRUE(model.startRenderingIfNeeded());
    EXPECT_FALSE(model.startRenderingIfNeeded()); // already rendering this code

    model.handleRenderComplete(true, std::nullopt, 40);
    EXPECT_FALSE(model.isLoading());
    // The reported 40 is raised to the floor of 120, while the 300 reported next is taken as it
    // is.
    EXPECT_EQ(model.webViewHeight(), 120);
    EXPECT_TRUE(model.isSuccessfullyRendered());
    model.handleRenderComplete(true, std::nullopt, 300);
    EXPECT_EQ(model.webViewHeight(), 300);
    // Once rendered, the same code is not started again, and the refused start must not bring the
    // loading state back.
    EXPECT_FALSE(model.startRenderingIfNeeded());
    EXPECT_FALSE(model.isLoading());

    // Success without a height counts as a failure, with a general text because the report carries
    // no message.
    model.handleRenderComplete(true, std::nullopt, std::nullopt);
    EXPECT_EQ(model.renderError(), std::optional(u"Unknown rendering error"_s));
    EXPECT_FALSE(model.isSuccessfullyRendered());
    model.handleRenderComplete(false, u"ParseError: KaTeX parse error"_s, std::nullopt);
    EXPECT_EQ(model.renderError(), std::optional(u"ParseError: KaTeX parse error"_s));
    // A failed panel stays failed for the same code.
    EXPECT_FALSE(model.startRenderingIfNeeded());
    EXPECT_TRUE(model.renderError());
}

TEST(LatexBlockViewModel, EmptyFormulaStillRenders)
{
    // An empty code must still differ from "nothing started yet", or the first start would be
    // refused.
    LatexBlockViewModel model(QString{});
    EXPECT_TRUE(model.startRenderingIfNeeded());
}

TEST(LatexBlockViewModel, ARenderThatNeverReportsTimesOut)
{
    LatexBlockViewModel model(u"x"_s, 30ms);
    QSignalSpy changed(&model, &LatexBlockViewModel::changed);
    ASSERT_TRUE(model.startRenderingIfNeeded());
    // wait() turns the event loop, which the 30 ms limit needs to expire; 2000 ms is merely the
    // upper bound for a slow machine.
    ASSERT_TRUE(changed.wait(2000));
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.renderError(), std::optional(u"Rendering timed out"_s));

    // A report in time stops the clock.
    LatexBlockViewModel quick(u"y"_s, 30ms);
    ASSERT_TRUE(quick.startRenderingIfNeeded());
    quick.handleRenderComplete(true, std::nullopt, 150);
    // Created after the report, so the change made by the report itself is not counted. Waiting
    // 100 ms, over three times the limit, shows that no timeout follows.
    QSignalSpy quickChanged(&quick, &LatexBlockViewModel::changed);
    EXPECT_FALSE(quickChanged.wait(100));
    EXPECT_TRUE(quick.isSuccessfullyRendered());
}

QString describe(const QList<TextComponent>& runs)
{
    QStringList out;
    for (const TextComponent& r : runs) {
        // Indexed by the numeric value of the run's type, so this order must match the enum and a
        // new type needs a name here.
        static const char* names[] = {"text", "bold", "italic", "code", "link"};
        out.append(QString::fromLatin1(names[int(r.type)]) + u'(' + r.content +
                   (r.url.isEmpty() ? QString() : u'|' + r.url) + u')');
    }
    return out.join(u' ');
}

TEST(TextComponent, RunsBetweenSegments)
{
    // Markers vanish from the runs, and the text between them keeps its spaces. The formula in the
    // last row comes out as an ordinary text run without its dollar signs.
    const struct
    {
        QString text;
        QString expected;
    } cases[] = {
        {u"plain"_s, u"text(plain)"_s},
        {u"a **b** c"_s, u"text(a ) bold(b) text( c)"_s},
        {u"`x` and [l](https://h)"_s, u"code(x) text( and ) link(l|https://h)"_s},
        {u"*i*$y+1$"_s, u"italic(i) text(y+1)"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe(TextComponent::build(c.text, MarkdownParser::parseInlineFormatting(c.text))),
                  c.expected)
            << c.text.toStdString();
}

TEST(CheckboxItem, StartsFromItsContent)
{
    // The marker is cut off only when a space follows the bracket. Being checked does not depend
    // on that space: "[x]word" is checked, yet keeps its whole text.
    const struct
    {
        QString content;
        bool checked;
        QString text;
    } cases[] = {
        {u"[x] word"_s, true, u"word"_s},  {u"[X] word"_s, true, u"word"_s},
        {u"[ ] word"_s, false, u"word"_s}, {u"[x]word"_s, true, u"[x]word"_s},
        {u"[]word"_s, false, u"[]word"_s}, {u"[ ]word"_s, false, u"[ ]word"_s},
        {u"plain"_s, false, u"plain"_s},
    };
    for (const auto& c : cases) {
        const CheckboxItem item = CheckboxItem::fromContent(c.content);
        EXPECT_EQ(item.isChecked, c.checked) << c.content.toStdString();
        EXPECT_EQ(item.checkboxText, c.text) << c.content.toStdString();
    }
}

TEST(LinkPolicy, OnlyWebAndMailLeaveTheProgram)
{
    for (const QString& ok : {u"https://example.com/a"_s, u"http://x.example"_s, u"mailto:a@b.example"_s})
        EXPECT_TRUE(isExternallyOpenable(*linkURL(ok))) << ok.toStdString();
    // A row passes if linkURL() gives nothing or if its result is then refused, so the table does
    // not fix which of the two steps turns an address away.
    for (const QString& no : {u"file:///etc/passwd"_s, u"javascript:alert(1)"_s, u"docs/intro.md"_s,
                              u"qrc:/WebLibs/katex/x"_s, u"https://"_s, u"smb://host/share"_s})
        EXPECT_FALSE(linkURL(no) && isExternallyOpenable(*linkURL(no))) << no.toStdString();
    // Here linkURL() itself must refuse: a space in the host makes the address invalid, and empty
    // text is no link.
    EXPECT_FALSE(linkURL(u"http://exa mple.com"_s));
    EXPECT_FALSE(linkURL(QString()));
}

} // namespace
