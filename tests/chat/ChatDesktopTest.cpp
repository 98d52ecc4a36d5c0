// The chat page in a real window under Xvfb: keys and clicks go through the
// X server, the provider is a fake OpenAI-compatible server on 127.0.0.1.
#include "ChatTestFixture.h"
#include "DesktopPointer.h"
#include "TestEnv.h"
#include "TestPrinters.h"
#include "chat/AIChatViewModel.h"
#include "chat/screens/AIChatView.h"
#include "chat/screens/ChatInputView.h"
#include "chat/screens/ChatMessageListView.h"
#include "chat/screens/ChatMessageView.h"
#include "chat/screens/ChatSessionListView.h"
#include "chat/screens/ChatSessionRow.h"
#include "chat/screens/ChatTextEditor.h"
#include "chat/screens/ChatWindowView.h"
#include "platform/TimeScale.h"
#include "richtext/screens/LatexBlockView.h"
#include "richtext/screens/LatexWebView.h"
#include "richtext/screens/RichTextView.h"
#include "richtext/screens/RichTextWebView.h"
#include "richtext/screens/TableView.h"
#include "richtext/screens/AutoHeightTextView.h"
#include "richtext/screens/KatexWebPage.h"
#include "richtext/screens/NonScrollingWebView.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::chat;
using test::HttpMatch;
using test::HttpReply;
using test::clickOn;
using test::moveTo;
using test::xdotool;

namespace {

// Each test gets its own chat set-up from the fixture, with one profile and one canned completion
// from the server. The helpers read back the two places a widget cannot show: the inside of a web
// page and the settings file.
class ChatDesktopTest : public test::ChatTestFixture
{
protected:
    void SetUp() override
    {
        profile.name = QStringLiteral("Fake OpenAI");
        profile.apiKey = QStringLiteral("sk-desktop");
        profile.timeout = 30;
        // An ASSERT that fails inside a called function only returns from that function; the
        // wrapper ends SetUp too, so no test runs on a half-started chat.
        ASSERT_NO_FATAL_FAILURE(startChat(0.1));
        // Each POST to this path gets the same complete, unstreamed answer. Its "**How**" gives
        // the renderer some Markdown to parse.
        server.route(HttpMatch::exact("POST", QStringLiteral("/v1/chat/completions")),
                     HttpReply::json(200,
                                     R"({"id":"c1","object":"chat.completion","choices":[{"index":0,)"
                                     R"("message":{"role":"assistant","content":"Hi! **How** can I help?"},)"
                                     R"("finish_reason":"stop"}]})"));
    }

    // The result of a script in a page, as JSON.
    static QJsonObject evaluate(QWebEnginePage* page, const QString& script)
    {
        // The script's result comes back through a callback, so the wait below has to run the
        // event loop. The optional tells "no answer yet" from an answer that is itself null.
        std::optional<QVariant> result;
        page->runJavaScript(QStringLiteral("JSON.stringify(") + script + u')',
                            [&result](const QVariant& v) { result = v; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        // The script must be one expression, since it becomes the argument of JSON.stringify;
        // there, braces read as an object literal. If no result comes, this yields an empty
        // object, so callers see 0, false or an empty string for a missing member.
        return QJsonDocument::fromJson(result.value_or(QVariant()).toString().toUtf8()).object();
    }

    QJsonObject defaultsOnDisk()
    {
        // The flush comes first so that the file holds the latest settings. The checks are EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(store.flush());
        QFile file(store.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

TEST_F(ChatDesktopTest, TypingSendsReturnsTheAnswerAndDeletingEmptiesThePage)
{
    AIChatView page(*manager, service, preferences, {});
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // xdotool types into whichever window has the X focus, so the page must be active before a key
    // is sent. "--sync" makes the command wait for the activation.
    ASSERT_TRUE(
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(page.winId())}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    ASSERT_TRUE(page.isShowingEmptyState());

    ASSERT_TRUE(clickOn(page.createSessionButton()));
    // There is no chat window until a session is open. The pointers taken here serve until that
    // session is deleted near the end of the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.chatWindow() != nullptr; }, 3000));
    ChatWindowView* window = page.chatWindow();
    ChatTextEditor* editor = window->inputView()->editor();
    EXPECT_NE(QApplication::focusWidget(), editor) << "the editor does not take the keyboard by itself";
    ASSERT_TRUE(clickOn(editor));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }, 3000));
    // The list refuses focus altogether, which is why the click below cannot take the keyboard
    // away from the editor.
    EXPECT_EQ(window->messageList()->focusPolicy(), Qt::NoFocus);

    // A click into the message list leaves the keyboard in the editor.
    ASSERT_TRUE(clickOn(window->messageList()));
    // There is no event to wait for when nothing should change, so a wrong focus change gets a
    // fixed 50 ms to show itself.
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), editor);

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                         QStringLiteral("hello there")}));
    // Waiting on the view model rather than the editor shows that the typed text also reached the
    // model that sends it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.viewModel().inputText() == u"hello there"; }, 3000))
        << page.viewModel().inputText().toStdString();

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->toPlainText() == u"hello there\n"; }, 3000))
        << editor->toPlainText().toStdString();
    // A request sent by mistake would need a moment to reach the server; without this pause the
    // empty list would prove little.
    QTest::qWait(100);
    EXPECT_TRUE(server.requests().isEmpty()) << "Control+Return does not send";
    EXPECT_TRUE(manager->messagesOf(*page.viewModel().currentSessionId()).isEmpty());

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                         QStringLiteral("second line")}));
    // Only the end is compared, as the new words follow the line break that Control+Return put in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->toPlainText().endsWith(u"second line"); }, 3000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(server.waitForRequests(1));
    // The question and its answer make two rows. Their contents and footers are read only once
    // both rows exist and sending is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->messageList()->rows().size() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.viewModel().isSending(); }, 5000));

    const QList<ChatMessageView*> rows = window->messageList()->rows();
    EXPECT_EQ(rows[0]->message().role, ChatMessageRole::user);
    // The line break inside the text is kept, and the Return that sent the message adds none.
    EXPECT_EQ(rows[0]->message().content, u"hello there\nsecond line");
    EXPECT_EQ(rows[0]->footerState(), u"sent");
    EXPECT_EQ(rows[1]->message().role, ChatMessageRole::assistant);
    EXPECT_EQ(rows[1]->message().content, u"Hi! **How** can I help?");
    EXPECT_FALSE(rows[1]->parsedElements().isEmpty()) << "the answer is rendered";
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), editor);

    // What the server received is checked apart from what the page shows. The body carries just
    // the user's message, with no system text and no trace of the answer.
    const test::HttpRequest request = server.requests().first();
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-desktop");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("content")).toString(),
              u"hello there\nsecond line");
    EXPECT_DOUBLE_EQ(body.value(QStringLiteral("temperature")).toDouble(), 0.7);
    // The profile's own model, offered first, not a built-in name its server would refuse.
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), u"fake-model");
    EXPECT_EQ(window->modelPicker()->itemText(0), u"fake-model");
    EXPECT_EQ(window->modelPicker()->currentText(), u"fake-model");
    // Gives the rows time to finish laying out and painting before the picture is taken. The
    // picture is saved for people to look at and is compared with nothing.
    QTest::qWait(200);
    page.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/chat-desktop-conversation.png"));

    // A click on the temperature slider's groove moves it and writes through.
    ASSERT_TRUE(clickOn(window->parameterButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->parameterPanel()->isVisible(); }, 2000));
    QSlider* slider = window->temperatureSlider();
    const int before = slider->value();
    // The click lands 4 pixels from the right end and half-way down, so it must raise the value;
    // the wait needs a value strictly above the old one.
    ASSERT_TRUE(clickOn(slider, QPoint(slider->width() - 4, slider->height() / 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() > before; }, 2000));
    // The slider counts in tenths: a value of 15 means a temperature of 1.5, and the label shows
    // it as "1.50".
    const double chosen = slider->value() / 10.0;
    EXPECT_DOUBLE_EQ(preferences.chatTemperature(), chosen);
    EXPECT_EQ(window->temperatureValue()->text(), QString::asprintf("%.2f", chosen));
    // A missing key reads as -1, which cannot be mistaken for a temperature that was really
    // stored.
    EXPECT_DOUBLE_EQ(defaultsOnDisk().value(QStringLiteral("chatTemperature")).toDouble(-1), chosen);

    // Deleting the open session through its row brings the empty page back.
    ChatSessionRow* row = page.sessionList()->rows().value(0);
    ASSERT_NE(row, nullptr);
    // The pointer has to rest on the row first: the test clicks the delete button only after the
    // hover has made it active.
    ASSERT_TRUE(moveTo(row));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isDeleteButtonActive(); }, 2000));
    ASSERT_TRUE(clickOn(row->deleteButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->deleteConfirmation() != nullptr; }, 2000));
    QMessageBox* alert = row->deleteConfirmation();
    // The confirmation is a window of its own and must be on the screen before a click sent
    // through the X server can hit its button.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    auto* remove = alert->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(clickOn(remove));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isShowingEmptyState(); }, 3000));
    EXPECT_EQ(page.chatWindow(), nullptr);
    EXPECT_TRUE(page.sessionList()->isShowingEmptyState());
    EXPECT_TRUE(manager->sessions().isEmpty());
    // The whole map is empty: the session's entry is gone, not merely its messages.
    EXPECT_TRUE(manager->messages().isEmpty());
}

TEST_F(ChatDesktopTest, AnAnswerShowsBoldTableCellsAndTypesetFormulasInTheBubble)
{
    // The formula panel's time-out at its real length: the first page starts the web engine.
    platform::TimeScale::setFactor(1.0);
    // The conversation is put straight into the manager, so the page shows it without a request to
    // the server.
    const ChatSession session = manager->createSession(std::nullopt, QStringLiteral("fake-model"));
    manager->addMessage(ChatMessage::make(session.id, ChatMessageRole::user, QStringLiteral("讲讲质能方程"),
                                          ChatMessageContentType::text));
    // The answer holds four cases: a table with a bold cell, a formula block of its own, a
    // paragraph with two inline formulas, and a paragraph followed by "$$" lines with no blank
    // line between, so that they stay part of it.
    manager->addMessage(ChatMessage::make(
        session.id, ChatMessageRole::assistant,
        QStringLiteral("| 名称 | 含义 |\n|---|---|\n| **质能方程** | 质量与能量等价 |\n\n"
                       "$$\nE = mc^2\n$$\n\n"
                       "其中 $c$ 是光速，而 $E=mc^2$ 很有名。\n\n"
                       "积分写作：\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n"),
        ChatMessageContentType::text));

    AIChatView page(*manager, service, preferences, {});
    page.resize(800, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.viewModel().selectSession(*manager->session(session.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.chatWindow() != nullptr; }, 3000));
    ChatWindowView* window = page.chatWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->messageList()->rows().size() == 2; }, 3000));
    ChatMessageView* answer = window->messageList()->rows().at(1);
    QWidget* bubble = answer->bubble();
    ASSERT_NE(bubble, nullptr);

    // The bold cell reads as its words, drawn bold.
    auto* table = bubble->findChild<richtext::TableView*>();
    ASSERT_NE(table, nullptr);
    // Row 0 is the header, so row 1, column 0 is the first cell of the body.
    richtext::AutoHeightTextView* cell = table->cells().at(1).at(0);
    EXPECT_EQ(cell->toPlainText(), u"质能方程");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(cell);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Value), u"质能方程");
    QTextCursor inCell(cell->document());
    // A cursor reports the format of the character before it, so position 1 reads the first
    // character of the cell.
    inCell.setPosition(1);
    EXPECT_EQ(inCell.charFormat().fontWeight(), QFont::Bold);

    // The formula block, and the "$$" lines a paragraph took in, are typeset as display formulas.
    auto* block = bubble->findChild<richtext::LatexBlockView*>();
    ASSERT_NE(block, nullptr);
    // The end of loading does not by itself mean success, so the error is checked before the page
    // is asked anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !block->model().isLoading(); }, 20000));
    ASSERT_FALSE(block->model().renderError()) << block->model().renderError()->toStdString();
    // KaTeX keeps the TeX source in the annotation element of its MathML, so this tells which
    // formula was typeset and not merely that one was.
    EXPECT_EQ(evaluate(block->webView()->page(), QStringLiteral("{ tex: document.querySelector('annotation')"
                                                                ".textContent.trim() }"))
                  .value(QStringLiteral("tex"))
                  .toString(),
              u"E = mc^2");

    // Text views that draw natively are skipped. The checks below rely on the order found here:
    // the inline paragraph first, the one with the display formula second.
    QList<richtext::RichTextWebView*> pages;
    for (richtext::RichTextView* text : bubble->findChildren<richtext::RichTextView*>()) {
        if (text->usesWebView())
            pages.append(qobject_cast<richtext::RichTextWebView*>(text->renderer()));
    }
    ASSERT_EQ(pages.size(), 2) << "the inline-formula paragraph and the one holding a display formula";
    for (richtext::RichTextWebView* web : pages) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Each poll is a full round trip into the page. A page that has not typeset yet
                // counts 0 and is asked again.
                return evaluate(web->page(), QStringLiteral("{ n: document.querySelectorAll('.katex').length }"))
                           .value(QStringLiteral("n"))
                           .toInt() > 0;
            },
            20000));
    }
    const QJsonObject inlinePage =
        evaluate(pages[0]->page(), QStringLiteral("{ n: document.querySelectorAll('.katex').length, "
                                                  "size: getComputedStyle(document.body).fontSize, "
                                                  "family: getComputedStyle(document.body).fontFamily }"));
    // "$c$" and "$E=mc^2$" make one formula each, hence 2.
    EXPECT_EQ(inlinePage.value(QStringLiteral("n")).toInt(), 2);
    EXPECT_EQ(inlinePage.value(QStringLiteral("size")).toString(), u"14px") << "the size of the native text";
    EXPECT_TRUE(inlinePage.value(QStringLiteral("family")).toString().contains(QApplication::font().family()));
    const QJsonObject displayPage = evaluate(
        pages[1]->page(), QStringLiteral("{ display: document.querySelectorAll('.katex-display').length, "
                                         "raw: document.body.innerText.indexOf('$$') >= 0 }"));
    // One formula is set in display style, and no "$$" is left as visible text.
    EXPECT_EQ(displayPage.value(QStringLiteral("display")).toInt(), 1);
    EXPECT_FALSE(displayPage.value(QStringLiteral("raw")).toBool());

    // The formula paragraph sits on the bubble's own colour, not on a strip of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages[0]->height() > 0 && pages[0]->isVisible(); }, 3000));
    // A web view can have its size and be visible before its content is painted, so the colours
    // are sampled a little later.
    QTest::qWait(300);
    const QImage shot = bubble->grab().toImage();
    // The picture is of the bubble alone, so the view's position is mapped into the bubble's
    // coordinates.
    const QRect area(pages[0]->mapTo(bubble, QPoint(0, 0)), pages[0]->size());
    // One sample lies 6 pixels left of the web view, on the bubble itself. The other lies just
    // inside the view's top right corner, away from the start of the text.
    const QColor fill = shot.pixelColor(area.left() - 6, area.center().y());
    const QColor under = shot.pixelColor(area.right() - 4, area.top() + 3);
    // The differences of the three channels are added up: 3 in each gives 9 and passes, 4 in each
    // gives 12 and fails.
    EXPECT_LE(std::abs(fill.red() - under.red()) + std::abs(fill.green() - under.green()) +
                  std::abs(fill.blue() - under.blue()),
              9)
        << "bubble " << fill.name().toStdString() << ", behind the formula text " << under.name().toStdString();
    // Were the bubble itself white, a white page behind the text would pass the comparison above;
    // this rules that out.
    EXPECT_NE(under, QColor(Qt::white));
    page.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/chat-desktop-rich-answer.png"));
}

} // namespace
