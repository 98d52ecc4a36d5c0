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
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::chat;
using test::HttpMatch;
using test::HttpReply;
using test::clickOn;
using test::moveTo;
using test::xdotool;

namespace {

class ChatDesktopTest : public test::ChatTestFixture
{
protected:
    void SetUp() override
    {
        profile.name = QStringLiteral("Fake OpenAI");
        profile.apiKey = QStringLiteral("sk-desktop");
        profile.timeout = 30;
        ASSERT_NO_FATAL_FAILURE(startChat(0.1));
        server.route(HttpMatch::exact("POST", QStringLiteral("/v1/chat/completions")),
                     HttpReply::json(200,
                                     R"({"id":"c1","object":"chat.completion","choices":[{"index":0,)"
                                     R"("message":{"role":"assistant","content":"Hi! **How** can I help?"},)"
                                     R"("finish_reason":"stop"}]})"));
    }

    QJsonObject defaultsOnDisk()
    {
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
    ASSERT_TRUE(
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(page.winId())}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    ASSERT_TRUE(page.isShowingEmptyState());

    ASSERT_TRUE(clickOn(page.createSessionButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.chatWindow() != nullptr; }, 3000));
    ChatWindowView* window = page.chatWindow();
    ChatTextEditor* editor = window->inputView()->editor();
    EXPECT_NE(QApplication::focusWidget(), editor) << "the editor does not take the keyboard by itself";
    ASSERT_TRUE(clickOn(editor));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }, 3000));
    EXPECT_EQ(window->messageList()->focusPolicy(), Qt::NoFocus);

    // A click into the message list leaves the keyboard in the editor.
    ASSERT_TRUE(clickOn(window->messageList()));
    QTest::qWait(50);
    EXPECT_EQ(QApplication::focusWidget(), editor);

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                         QStringLiteral("hello there")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.viewModel().inputText() == u"hello there"; }, 3000))
        << page.viewModel().inputText().toStdString();

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->toPlainText() == u"hello there\n"; }, 3000))
        << editor->toPlainText().toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(server.requests().isEmpty()) << "Control+Return does not send";
    EXPECT_TRUE(manager->messagesOf(*page.viewModel().currentSessionId()).isEmpty());

    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"),
                         QStringLiteral("second line")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->toPlainText().endsWith(u"second line"); }, 3000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->messageList()->rows().size() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.viewModel().isSending(); }, 5000));

    const QList<ChatMessageView*> rows = window->messageList()->rows();
    EXPECT_EQ(rows[0]->message().role, ChatMessageRole::user);
    EXPECT_EQ(rows[0]->message().content, u"hello there\nsecond line");
    EXPECT_EQ(rows[0]->footerState(), u"sent");
    EXPECT_EQ(rows[1]->message().role, ChatMessageRole::assistant);
    EXPECT_EQ(rows[1]->message().content, u"Hi! **How** can I help?");
    EXPECT_FALSE(rows[1]->parsedElements().isEmpty()) << "the answer is rendered";
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), editor);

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
    QTest::qWait(200);
    page.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/chat-desktop-conversation.png"));

    // A click on the temperature slider's groove moves it and writes through.
    ASSERT_TRUE(clickOn(window->parameterButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->parameterPanel()->isVisible(); }, 2000));
    QSlider* slider = window->temperatureSlider();
    const int before = slider->value();
    ASSERT_TRUE(clickOn(slider, QPoint(slider->width() - 4, slider->height() / 2)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return slider->value() > before; }, 2000));
    const double chosen = slider->value() / 10.0;
    EXPECT_DOUBLE_EQ(preferences.chatTemperature(), chosen);
    EXPECT_EQ(window->temperatureValue()->text(), QString::asprintf("%.2f", chosen));
    EXPECT_DOUBLE_EQ(defaultsOnDisk().value(QStringLiteral("chatTemperature")).toDouble(-1), chosen);

    // Deleting the open session through its row brings the empty page back.
    ChatSessionRow* row = page.sessionList()->rows().value(0);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(moveTo(row));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isDeleteButtonActive(); }, 2000));
    ASSERT_TRUE(clickOn(row->deleteButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->deleteConfirmation() != nullptr; }, 2000));
    QMessageBox* alert = row->deleteConfirmation();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
    auto* remove = alert->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton"));
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(clickOn(remove));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.isShowingEmptyState(); }, 3000));
    EXPECT_EQ(page.chatWindow(), nullptr);
    EXPECT_TRUE(page.sessionList()->isShowingEmptyState());
    EXPECT_TRUE(manager->sessions().isEmpty());
    EXPECT_TRUE(manager->messages().isEmpty());
}

} // namespace
