// The chat page and its views on the offscreen platform, against a fake
// provider on 127.0.0.1; screenshots go to the artifacts folder.
#include "ChatTestFixture.h"
#include "RowListChecks.h"
#include "TestEnv.h"
#include "TestImages.h"
#include "TestPrinters.h"
#include "preferences/L10n.h"
#include "chat/AIChatViewModel.h"
#include "chat/screens/AIChatView.h"
#include "chat/screens/AttachmentView.h"
#include "chat/screens/ChatImagePreviewView.h"
#include "chat/screens/ChatInputView.h"
#include "chat/screens/ChatMessageListView.h"
#include "chat/screens/ChatMessageView.h"
#include "chat/screens/ChatSessionListView.h"
#include "chat/screens/ChatSessionRow.h"
#include "chat/screens/ChatTextEditor.h"
#include "chat/screens/ChatWindowView.h"
#include "chat/screens/CopyButtonView.h"
#include "chat/screens/VideoPlayerView.h"
#include "platform/AppPaths.h"
#include "platform/screens/LazyRowList.h"
#include "richtext/screens/MarkdownElementView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::chat;
using test::HttpMatch;
using test::HttpReply;

namespace {

// The picture is wider than it is high, so a check on 120 by 80 also notices swapped sides.
QString pngBase64(QColor color)
{
    return QString::fromLatin1(test::pngBytes(120, 80, color).toBase64());
}

ChatAttachment attachment(ChatMessageContentType type)
{
    return ChatAttachment::make(type);
}

// Sends the enter or leave event straight to the widget, so no real pointer has to move. Only the
// given widget gets it, not its children, and the events it causes are run before returning.
void hover(QWidget* widget, bool inside = true)
{
    if (inside) {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QEnterEvent enter(at, widget->mapTo(widget->window(), at), widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
    QApplication::processEvents();
}

// Adds a working profile, a default answer and small helpers to the shared chat fixture. The
// manager, service, preferences, store, server and clock come from that base, and view models
// built here all work on the same manager.
class ChatScreensTest : public test::ChatTestFixture
{
protected:
    void SetUp() override
    {
        // The clock and the profile are filled in before startChat runs. A test can move the clock
        // later, and what it creates after that carries the new time.
        clock = QDateTime::currentDateTime();
        profile.name = QStringLiteral("Fake");
        profile.apiKey = QStringLiteral("sk-test");
        profile.timeout = 5;
        ASSERT_NO_FATAL_FAILURE(startChat(0.05));
        // Any POST is answered with a short success, so tests that do not care about the reply
        // need no route. Those that need another answer clear the routes first and add their own.
        server.route(
            HttpMatch::prefix("POST", QStringLiteral("/")),
            HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"收到。"}}]})"));
    }

    // The view model keeps working on the fixture's manager, so what a test changes through the
    // manager shows up in views built on the model.
    std::unique_ptr<AIChatViewModel> makeViewModel()
    {
        return std::make_unique<AIChatViewModel>(*manager, service, preferences);
    }

    // Builds a plain text message stamped with the fixture's clock. Nothing is stored until the
    // caller hands it to addMessage; many tests set an error, a reasoning text or attachments
    // first.
    ChatMessage message(const ChatSession& session, ChatMessageRole role, const QString& content)
    {
        return ChatMessage::make(session.id, role, content, ChatMessageContentType::text, {}, clock);
    }

    // Pending events run first so that the picture shows the finished layout. A failed assertion
    // here marks the test as failed but leaves only this helper; the caller goes on.
    static void screenshot(QWidget& widget, const QString& name)
    {
        QApplication::processEvents();
        const QImage shot = widget.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(test::TestEnv::artifactsDir() + u'/' + name)) << name.toStdString();
    }

    // Sizes the widget before showing it, then waits for exposure and runs pending events, because
    // the tests read geometry and visibility right afterwards.
    static void show(QWidget& widget, QSize size)
    {
        widget.resize(size);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        QApplication::processEvents();
    }
};

// One session of the 1,000 the store holds changed, added or removed: the
// other rows stay the same widgets, a changed row is brought up to date in
// place with its hover, and the view stays on the row being read.
TEST_F(ChatScreensTest, AChangeToOneSessionOfAThousandKeepsTheOtherRows)
{
    // Fills the store to its limit, so that the later creation both adds a session and pushes out
    // the oldest one.
    for (int i = 0; i < ChatManager::maxSessions; ++i)
        manager->createSession(QStringLiteral("会话 %1").arg(i), QStringLiteral("qwen-max"));
    auto viewModel = makeViewModel();
    ChatSessionListView list(*viewModel, *manager);
    show(list, QSize(260, 520));
    LazyRowList* rows = list.list();
    EXPECT_LT(list.rows().size(), 100) << "rows beyond the view are not built yet";
    // Halfway down there are rows above and below the view, so a change at either end could move
    // the row being read if the list did not hold its place.
    rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum() / 2);
    QApplication::processEvents();
    const auto inView = [&](int below) { return test::rowInView(list.rows(), *rows, below); };
    // QPointer turns null when its widget is destroyed. This is how the end of the test tells a
    // row updated in place from one that was built again.
    QPointer<ChatSessionRow> renamed = inView(1);
    ASSERT_NE(renamed, nullptr);
    hover(renamed);
    struct Case
    {
        const char* name;
        // Makes the change and returns the widgets that are expected to go with it; any other row
        // missing afterwards is an error.
        std::function<QList<QWidget*>()> apply;
    };
    // The cases run in this order on one list and build on each other: 1,000 sessions after the
    // rename, still 1,000 after one comes and the oldest goes, 999 after the deletion.
    const std::vector<Case> cases = {
        {"changed",
         [&]() -> QList<QWidget*> {
             manager->updateSessionTitle(renamed->session().id, QStringLiteral("改过的标题"));
             return {};
         }},
        {"added",
         [&]() -> QList<QWidget*> {
             // The oldest session beyond the thousand goes, and its row.
             QWidget* oldest = rows->builtRow(rows->count() - 1);
             manager->createSession(QStringLiteral("新会话"), QStringLiteral("qwen-max"));
             return {oldest};
         }},
        {"removed",
         [&]() -> QList<QWidget*> {
             // Takes a different position from the renamed row, which must survive to the end.
             // What is reported as gone is the parent widget around the row, not the row itself.
             ChatSessionRow* row = inView(3);
             manager->deleteSession(row->session().id);
             return {row->parentWidget()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(inView(3), nullptr);
        // The snapshot has to be taken before apply runs, since it is what the rows are compared
        // with afterwards.
        const test::RowsSeen before = test::seeRows(*rows);
        test::expectRowsKept(*rows, before, c.apply());
    }
    ASSERT_FALSE(renamed.isNull()) << "the renamed session's row was built again";
    EXPECT_EQ(renamed->titleText(), QStringLiteral("改过的标题"));
    EXPECT_TRUE(renamed->isDeleteButtonActive()) << "the renamed row kept its hover";
    EXPECT_EQ(rows->count(), ChatManager::maxSessions - 1);
    // The new session went to the head of the list while the view stood in the middle, so its row
    // is read only after scrolling to the top.
    rows->showRow(0);
    ASSERT_FALSE(list.rows().isEmpty());
    EXPECT_EQ(list.rows().first()->titleText(), QStringLiteral("新会话"));
}

// The provider refuses the message the user typed and sent: the message
// says why beside its red mark.
TEST_F(ChatScreensTest, AFailedSendShowsItsReason)
{
    // The fixture's success route would otherwise still be there to answer the same POST.
    server.clearRoutes();
    server.route(HttpMatch::prefix("POST", QStringLiteral("/")), HttpReply::text(503, "overloaded"));
    auto viewModel = makeViewModel();
    ChatWindowView window(*viewModel, preferences, {});
    show(window, QSize(800, 600));
    QTest::keyClicks(window.inputView()->editor(), QStringLiteral("hello"));
    QTest::mouseClick(window.inputView()->sendButton(), Qt::LeftButton);
    // One row is expected, not two: a refused send leaves the user's message with its error and
    // adds no empty answer below it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<ChatMessageView*> rows = window.messageList()->rows();
            return rows.size() == 1 && rows[0]->footerState() == u"error";
        },
        10000));
    ChatMessageView* row = window.messageList()->rows().first();
    // Checked with ASSERT because the text comparison below dereferences the optional.
    ASSERT_TRUE(row->message().sendError);
    // The label is looked up by its object name, so renaming it in the view breaks this test and
    // the one on message rows.
    auto* reason = row->findChild<QLabel*>(QStringLiteral("sendErrorText"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reason->isVisible(); }, 3000));
    EXPECT_EQ(reason->text(), *row->message().sendError);
    EXPECT_TRUE(reason->text().contains(u"503")) << reason->text().toStdString();
    screenshot(window, QStringLiteral("chat-send-failed.png"));
}

// Walks one list from empty through three sessions, selection, a cancelled and a confirmed
// deletion, to a new session. The steps depend on each other, so a new one belongs where the
// session counts still fit.
TEST_F(ChatScreensTest, TheSessionListShowsItsRowsAndDeletesOnlyAfterConfirming)
{
    auto viewModel = makeViewModel();
    ChatSessionListView list(*viewModel, *manager);
    show(list, QSize(260, 520));
    EXPECT_TRUE(list.isShowingEmptyState());
    EXPECT_EQ(list.findChild<QLabel*>(QStringLiteral("sessionListEmptyText"))->text(), u"暂无会话");
    screenshot(list, QStringLiteral("chat-session-list-empty.png"));

    // The three sessions cover the choice of the second line: a summary wins over the preview, an
    // empty summary gives way to the preview, and a session without either has no second line.
    const ChatSession summarised =
        manager->createSession(QStringLiteral("有总结的会话"), QStringLiteral("qwen-max"));
    manager->addMessage(message(summarised, ChatMessageRole::user, QStringLiteral("第一条消息")));
    manager->updateSessionSummary(summarised.id, QStringLiteral("讨论了周末的安排和要准备的东西"));
    const ChatSession emptySummary =
        manager->createSession(QStringLiteral("空总结"), QStringLiteral("qwen-max"));
    manager->addMessage(message(emptySummary, ChatMessageRole::user, QStringLiteral("只有预览")));
    manager->updateSessionSummary(emptySummary.id, QString());
    // Moves the clock to the last minute of yesterday before the third session is created. Its row
    // must then read as yesterday, while the first two keep today's time.
    clock = QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59));
    // No title is given, so the session gets the default one, which the check on its beginning
    // relies on.
    const ChatSession fresh = manager->createSession(std::nullopt, QStringLiteral("qwen-flash"));
    QApplication::processEvents();

    ASSERT_FALSE(list.isShowingEmptyState());
    // Order follows creation and not the dates: the session created last comes first although its
    // clock time is a day earlier than that of the others.
    const QList<ChatSessionRow*> rows = list.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->session().id, fresh.id) << "newest created first";
    EXPECT_EQ(rows[2]->session().id, summarised.id);

    struct Expected
    {
        ChatSessionRow* row;
        QString kind;
        QString secondLine;
        QString count;
    };
    // Rows are listed from the bottom up, in the order the sessions were created.
    for (const Expected& e :
         {Expected{rows[2], QStringLiteral("summary"), QStringLiteral("讨论了周末的安排和要准备的东西"),
                   QStringLiteral("1")},
          Expected{rows[1], QStringLiteral("preview"), QStringLiteral("只有预览"), QStringLiteral("1")},
          Expected{rows[0], QString(), QString(), QString()}}) {
        EXPECT_EQ(e.row->secondLineKind(), e.kind) << e.row->titleText().toStdString();
        EXPECT_EQ(e.row->secondLineText(), e.secondLine);
        EXPECT_EQ(e.row->countText(), e.count) << "no count for a session without messages";
    }
    EXPECT_EQ(rows[0]->dateText(), u"昨天");
    EXPECT_TRUE(rows[0]->titleText().startsWith(u"新对话 "));
    // The hour may have one or two digits because the text comes from the time at which the test
    // runs.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}$")).match(rows[2]->dateText()).hasMatch())
        << rows[2]->dateText().toStdString() << ": today shows the time";
    screenshot(list, QStringLiteral("chat-session-list.png"));

    // Until the pointer is over the row, a click where the delete button sits
    // selects the row.
    ChatSessionRow* row = rows[1];
    // Makes sure that the row starts without hover, whatever happened to it before.
    hover(row, false);
    EXPECT_FALSE(row->isDeleteButtonActive());
    const QPoint where = row->deleteButton()->geometry().center();
    // QTest delivers the click below to the row it is given, without looking for a child at that
    // point. Only this check proves that a real click would miss the button.
    EXPECT_NE(row->childAt(where), row->deleteButton()) << "the hidden button lets clicks through";
    QTest::mouseClick(row, Qt::LeftButton, {}, where);
    EXPECT_EQ(viewModel->currentSessionId(), emptySummary.id);
    EXPECT_TRUE(row->isSelected());
    EXPECT_EQ(row->deleteConfirmation(), nullptr);

    hover(row);
    EXPECT_TRUE(row->isDeleteButtonActive());
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    // The confirmation does not block: the click has already returned, so its buttons can be
    // pressed from here. Before the click the accessor gave null.
    QMessageBox* alert = row->deleteConfirmation();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), u"删除会话");
    EXPECT_EQ(alert->informativeText(), u"确定要删除这个会话吗？此操作无法撤销。");
    alert->findChild<QPushButton*>(QStringLiteral("cancelDeleteButton"))->click();
    QApplication::processEvents();
    EXPECT_EQ(manager->sessions().size(), 3) << "cancel keeps the session";

    // Asking a second time must work after a cancel, so the row has to give a usable confirmation
    // again.
    QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
    ASSERT_NE(row->deleteConfirmation(), nullptr);
    row->deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton"))->click();
    QApplication::processEvents();
    EXPECT_EQ(manager->sessions().size(), 2);
    EXPECT_FALSE(manager->session(emptySummary.id).has_value());
    // The deleted session was the one selected by the click above. The selection must become empty
    // and not pass to a neighbour.
    EXPECT_FALSE(viewModel->currentSessionId().has_value()) << "the open session was closed";
    EXPECT_EQ(list.rows().size(), 2);

    // The new session appears at the head and is selected at once, without any further input.
    QTest::mouseClick(list.newSessionButton(), Qt::LeftButton);
    ASSERT_EQ(list.rows().size(), 3);
    EXPECT_EQ(list.rows().first()->session().id, viewModel->currentSessionId());
    EXPECT_TRUE(list.rows().first()->isSelected());
}

// A table drives one view per case through role, sending state, error, reasoning and attachments.
// Two further views then check the geometry of a user row and the update of an existing row.
TEST_F(ChatScreensTest, MessageRowsFollowTheRoleAndTheSendState)
{
    const ChatSession session = manager->createSession(QStringLiteral("行"), QStringLiteral("qwen-max"));
    // The last four fields are expectations. The avatar flag also stands for the copy button, and
    // an empty footer means that the row shows no sending state at all.
    struct Case
    {
        QString name;
        ChatMessageRole role;
        QString content;
        bool sending;
        std::optional<QString> error;
        std::optional<QString> thinking;
        QList<ChatAttachment> attachments;
        bool avatar;
        bool bubble;
        bool markdown;
        QString footer;
    };
    // Used by the case without text: such a row has attachments but no bubble, as there is nothing
    // to put in it.
    ChatAttachment image = attachment(ChatMessageContentType::image);
    image.base64Data = pngBase64(Qt::darkCyan);
    const QList<Case> cases = {
        {QStringLiteral("user text"),
         ChatMessageRole::user,
         QStringLiteral("你好"),
         false,
         {},
         {},
         {},
         true,
         true,
         false,
         QStringLiteral("sent")},
        {QStringLiteral("system text is never Markdown"),
         ChatMessageRole::system,
         QStringLiteral("**加粗** 与 # 标题"),
         false,
         {},
         {},
         {},
         false,
         true,
         false,
         QString()},
        {QStringLiteral("assistant answer"),
         ChatMessageRole::assistant,
         QStringLiteral("# 标题\n\n正文段落"),
         false,
         {},
         {},
         {},
         true,
         true,
         true,
         QString()},
        {QStringLiteral("sending hides the error"),
         ChatMessageRole::assistant,
         QStringLiteral("请稍等片刻"),
         true,
         QStringLiteral("错"),
         {},
         {},
         true,
         true,
         true,
         QStringLiteral("sending")},
        {QStringLiteral("failed user message"),
         ChatMessageRole::user,
         QStringLiteral("发不出去"),
         false,
         QStringLiteral("网络错误"),
         {},
         {},
         true,
         true,
         false,
         QStringLiteral("error")},
        {QStringLiteral("attachment only"),
         ChatMessageRole::assistant,
         QString(),
         false,
         {},
         {},
         {image},
         true,
         false,
         false,
         QString()},
        {QStringLiteral("reasoning"),
         ChatMessageRole::assistant,
         QStringLiteral("答案是四十二"),
         false,
         {},
         QStringLiteral("先想一想"),
         {},
         true,
         true,
         true,
         QString()},
    };
    // Every case gets its own view, so no state from an earlier message can leak into the checks.
    for (const Case& c : cases) {
        ChatMessage m = message(session, c.role, c.content);
        m.isSending = c.sending;
        m.sendError = c.error;
        m.thinking = c.thinking;
        m.attachments = c.attachments;
        // Only an assistant row is given a model name; the other roles pass none.
        ChatMessageView view(m, c.role == ChatMessageRole::assistant
                                    ? std::optional(QStringLiteral("qwen-max"))
                                    : std::nullopt);
        show(view, QSize(640, 200));
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(view.avatar() != nullptr, c.avatar);
        EXPECT_EQ(view.copyButton() != nullptr, c.avatar) << "the copy button sits under the avatar";
        EXPECT_EQ(view.bubble() != nullptr, c.bubble);
        // Only assistant text is parsed, and only when it is long enough. The answers in the table
        // have five characters or more, while the single character used further down stays plain.
        EXPECT_EQ(!view.parsedElements().isEmpty(), c.markdown);
        // One element view per parsed element, so an element that was parsed but not shown is
        // noticed too.
        EXPECT_EQ(view.findChildren<richtext::MarkdownElementView*>().size(), view.parsedElements().size());
        EXPECT_EQ(view.footerState(), c.footer);
        EXPECT_EQ(view.attachmentViews().size(), c.attachments.size());
        EXPECT_EQ(view.thinkingBox() != nullptr, c.thinking.has_value());
        EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("messageTime"))->text(), m.formattedTime());
        if (c.thinking) {
            EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("thinkingTitle"))->text(), u"思考过程");
            EXPECT_LT(view.thinkingBox()->y(), view.bubble()->y())
                << "the reasoning box sits above the bubble";
        }
        // A failed send says why, readable and to screen readers.
        auto* reason = view.findChild<QLabel*>(QStringLiteral("sendErrorText"));
        // Derived from the footer and not from the error: the case that is still sending carries
        // an error as well, and its reason must not be shown.
        const bool failed = c.footer == u"error";
        ASSERT_EQ(reason != nullptr, failed);
        if (failed) {
            EXPECT_TRUE(reason->isVisible());
            EXPECT_EQ(reason->text(), *c.error);
            EXPECT_EQ(reason->accessibleName(), *c.error);
        }
    }

    // A user row: the bubble at the leading side, the avatar at the trailing
    // edge, at least 60 points between them.
    ChatMessageView user(message(session, ChatMessageRole::user, QStringLiteral("短")), std::nullopt);
    show(user, QSize(640, 120));
    // Bubble and avatar are mapped into the row's coordinates first, since their own positions
    // count from whatever parent they have.
    const QRect bubble(user.bubble()->mapTo(&user, QPoint(0, 0)), user.bubble()->size());
    const QRect avatar(user.avatar()->mapTo(&user, QPoint(0, 0)), user.avatar()->size());
    // QRect::right is the last pixel inside, so an avatar flush with the edge of a row 640 wide
    // ends at 639.
    EXPECT_EQ(avatar.right(), user.width() - 1);
    EXPECT_GE(avatar.left() - bubble.right(), 60);
    EXPECT_LT(bubble.left(), 20);

    // A changed answer is parsed again; the same text is not.
    ChatMessage answer = message(session, ChatMessageRole::assistant, QStringLiteral("短"));
    // This row is never shown: parsing follows from the message alone and does not wait for the
    // view to appear.
    ChatMessageView row(answer, QStringLiteral("gpt-4o"));
    EXPECT_TRUE(row.parsedElements().isEmpty()) << "too short to parse: shown as plain text";
    EXPECT_NE(row.findChild<QWidget*>(QStringLiteral("messageText")), nullptr);
    answer.content = QStringLiteral("一段文字\n\n- 列表一\n- 列表二");
    // The paragraph and the whole list count as one element each, which gives two. The plain text
    // view has to make way for them in the same row.
    row.setMessage(answer);
    EXPECT_EQ(row.parsedElements().size(), 2);
}

// The table fixes how the parts of a name are weighed. The two VL names share an icon but not a
// colour, audio changes the icon and keeps the colour, vision in a GPT name changes neither, and
// an unknown name gets the general look.
TEST_F(ChatScreensTest, ModelBadgesFollowTheirNames)
{
    struct Case
    {
        QString model;
        QColor color;
        QString icon;
    };
    // Builds the expected colours from float components; the comparison is exact, so a component
    // that is off by a little already fails.
    const auto rgb = [](float r, float g, float b) { return QColor::fromRgbF(r, g, b); };
    const QList<Case> cases = {
        {QStringLiteral("qwen-vl-max"), rgb(0.8f, 0.4f, 1.0f), QStringLiteral("👁️")},
        {QStringLiteral("qwen-plus"), rgb(0.2f, 0.7f, 0.9f), QStringLiteral("✨")},
        {QStringLiteral("qwen2.5"), rgb(0.2f, 0.7f, 0.9f), QStringLiteral("✨")},
        {QStringLiteral("Qwen3-VL-Plus"), rgb(0.4f, 0.6f, 1.0f), QStringLiteral("👁️")},
        {QStringLiteral("qwen-audio-turbo"), rgb(0.2f, 0.7f, 0.9f), QStringLiteral("🎵")},
        {QStringLiteral("gpt-4o"), rgb(0.3f, 0.7f, 0.5f), QStringLiteral("🤖")},
        {QStringLiteral("gpt-3.5-turbo"), rgb(0.3f, 0.7f, 0.5f), QStringLiteral("🤖")},
        {QStringLiteral("gpt-4-vision"), rgb(0.3f, 0.7f, 0.5f), QStringLiteral("🤖")},
        {QStringLiteral("claude-3-opus-20240229"), rgb(0.9f, 0.5f, 0.2f), QStringLiteral("🧠")},
        {QStringLiteral("llama3.2"), rgb(0.5f, 0.5f, 0.9f), QStringLiteral("✨")},
    };
    // Both functions are static, so badges are checked without building a row. The name with
    // capitals shows that matching ignores case.
    for (const Case& c : cases) {
        EXPECT_EQ(ChatMessageView::modelBadgeColor(c.model), c.color) << c.model.toStdString();
        EXPECT_EQ(ChatMessageView::modelBadgeIcon(c.model), c.icon) << c.model.toStdString();
    }
}

// Follows one row through hidden, hovered, clicked and hidden again. The order matters, as the
// button takes clicks only while the pointer is over the row.
TEST_F(ChatScreensTest, TheCopyButtonCopiesTheStoredTextAndShowsSuccessForASecond)
{
    const ChatSession session = manager->createSession(QStringLiteral("复制"), QStringLiteral("qwen-max"));
    ChatMessage answer =
        message(session, ChatMessageRole::assistant, QStringLiteral("**粗体** 与 `代码`\n\n- 一"));
    // Set so that a copy which took in the reasoning would differ from the content and fail.
    answer.thinking = QStringLiteral("不要复制这段");
    ChatMessageView view(answer, QStringLiteral("qwen-max"));
    show(view, QSize(600, 240));
    CopyButtonView* copy = view.copyButton();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->toolTip(), u"复制消息");
    // A click on the button therefore does not take the keyboard focus away from where the user is
    // typing.
    EXPECT_EQ(copy->focusPolicy(), Qt::NoFocus);
    hover(&view, false);
    // The hover state may change some time after the event, so it is waited for and not read at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isHovered(); }, 1000));
    EXPECT_TRUE(copy->testAttribute(Qt::WA_TransparentForMouseEvents))
        << "hidden until the pointer is over the row";

    hover(&view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isHovered(); }, 1000));
    EXPECT_FALSE(copy->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Puts known text on the clipboard first; otherwise content left from elsewhere could hide a
    // copy that did nothing.
    QApplication::clipboard()->setText(QStringLiteral("旧内容"));
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), answer.content) << "the Markdown source, not the reasoning";
    EXPECT_FALSE(copy->showsSuccess()) << "the feedback comes in the next turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return copy->showsSuccess(); }, 1000));
    // The mark must go by itself within two seconds, with the pointer still over the row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !copy->showsSuccess(); }, 2000));

    hover(&view, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isHovered(); }, 1000));
    EXPECT_TRUE(copy->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Shows which source an attachment is drawn from: usable inline data first, then the address, then
// a placeholder or a file row. Types that are not shown take up no room.
TEST_F(ChatScreensTest, AttachmentsShowByTheirKind)
{
    // The text reply is reused for its bytes; its headers are replaced so that the picture is
    // served as image/png.
    HttpReply picture = HttpReply::text(200, test::pngBytes(120, 80, Qt::magenta));
    picture.headers = {{"Content-Type", "image/png"}};
    server.route(HttpMatch::exact("GET", QStringLiteral("/cat.png")), picture);
    using Content = AttachmentView::Content;
    const QString served = server.url(QStringLiteral("/cat.png")).toString();
    // Unset sources are part of each case: the view decides by what is missing as much as by the
    // type. Empty label and size texts mean that none is expected.
    struct Case
    {
        QString name;
        ChatMessageContentType type;
        std::optional<QString> url;
        std::optional<QString> data;
        std::optional<QString> fileName;
        std::optional<qint64> size;
        Content content;
        QString label;
        QString sizeText;
    };
    // The first two cases share the served address and differ only in their inline data, so the
    // request count at the end tells which of them used it. Sizes are decimal: 3400000 bytes read
    // as 3.4 MB, where steps of 1024 would give 3.2.
    const QList<Case> cases = {
        {QStringLiteral("inline image wins over its address"),
         ChatMessageContentType::image,
         served,
         pngBase64(Qt::green),
         {},
         {},
         Content::inlineImage,
         {},
         {}},
        {QStringLiteral("bad Base64 falls back to the address"),
         ChatMessageContentType::image,
         served,
         QStringLiteral("not base64!\n"),
         {},
         {},
         Content::loadedImage,
         {},
         {}},
        {QStringLiteral("neither"),
         ChatMessageContentType::image,
         {},
         {},
         {},
         {},
         Content::imagePlaceholder,
         {},
         {}},
        {QStringLiteral("audio without name"),
         ChatMessageContentType::audio,
         {},
         {},
         {},
         12345,
         Content::fileRow,
         preferences::localized(u"音频文件"),
         QStringLiteral("12 KB")},
        {QStringLiteral("audio with name"),
         ChatMessageContentType::audio,
         {},
         {},
         QStringLiteral("会议.m4a"),
         {},
         Content::fileRow,
         QStringLiteral("会议.m4a"),
         {}},
        {QStringLiteral("video without source"),
         ChatMessageContentType::video,
         {},
         {},
         {},
         3400000,
         Content::fileRow,
         preferences::localized(u"视频文件"),
         QStringLiteral("3.4 MB")},
        {QStringLiteral("video from an address"),
         ChatMessageContentType::video,
         QStringLiteral("http://127.0.0.1:9/clip.mp4"),
         {},
         {},
         {},
         Content::videoPlayer,
         {},
         {}},
        {QStringLiteral("text takes no space"),
         ChatMessageContentType::text,
         {},
         {},
         {},
         {},
         Content::nothing,
         {},
         {}},
        {QStringLiteral("mixed takes no space"),
         ChatMessageContentType::mixed,
         {},
         {},
         {},
         {},
         Content::nothing,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ChatAttachment a = attachment(c.type);
        a.url = c.url;
        a.base64Data = c.data;
        a.fileName = c.fileName;
        a.fileSize = c.size;
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* view = new AttachmentView(a, &host);
        layout->addWidget(view);
        show(host, QSize(420, 360));
        // A picture from an address arrives later, so the view passes through loadingImage. The
        // content counts as final once that state is left; other cases pass at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->content() != Content::loadingImage; }, 5000));
        EXPECT_EQ(view->content(), c.content);
        // A type without anything to show must hide the view itself, or the layout would still
        // leave a gap for it.
        EXPECT_EQ(view->isVisible(), c.content != Content::nothing);
        if (c.content == Content::imagePlaceholder) {
            EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("symbol:photo"))->parentWidget()->size(),
                      QSize(100, 100));
        }
        if (!c.label.isEmpty()) {
            EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("attachmentName"))->text(), c.label);
        }
        // The label exists only when the size is known. A missing one is read as empty text, so
        // both situations fit one comparison.
        auto* sizeLabel = view->findChild<QLabel*>(QStringLiteral("attachmentSize"));
        EXPECT_EQ(sizeLabel ? sizeLabel->text() : QString(), c.sizeText);
        if (c.content == Content::inlineImage || c.content == Content::loadedImage) {
            QWidget* image = view->findChild<QWidget*>(QStringLiteral("attachmentImage"));
            ASSERT_NE(image, nullptr);
            // The limit holds for each side separately, so a wide picture cannot escape it through
            // a small height.
            EXPECT_LE(image->width(), AttachmentView::maximumImageSide);
            EXPECT_LE(image->height(), AttachmentView::maximumImageSide);
        }
    }
    // Two cases carry the served address, yet one request is right: valid inline data must stop
    // the fetch. The video's address does not point to this server and cannot add to the count.
    EXPECT_EQ(server.requests().size(), 1) << "only the attachment without usable data was fetched";

    // A click on an inline image opens the preview sheet; its button closes it.
    ChatAttachment inlineImage = attachment(ChatMessageContentType::image);
    inlineImage.base64Data = pngBase64(Qt::blue);
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* view = new AttachmentView(inlineImage, &host);
    layout->addWidget(view);
    show(host, QSize(420, 360));
    // The click goes to the picture inside the attachment, since that is what opens the sheet.
    QTest::mouseClick(view->findChild<QWidget*>(QStringLiteral("attachmentImage")), Qt::LeftButton);
    ASSERT_NE(view->preview(), nullptr);
    EXPECT_EQ(view->preview()->size(), QSize(800, 600));
    // The sheet gets the picture in its own size and not the version scaled for the row.
    EXPECT_EQ(view->preview()->image().size(), QSize(120, 80));
    view->preview()->closeButton()->click();
    // The sheet may go some time after the click; the accessor must then give null again so that
    // the next click can open a new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->preview() == nullptr; }, 2000));
}

// Follows the temporary file from its creation to its removal. The view owns the copy, so the file
// must exist while the view does and no longer.
TEST_F(ChatScreensTest, AnInlineVideoPlaysFromAPrivateFileThatGoesWithTheView)
{
    const QByteArray bytes("not really a video, but bytes all the same");
    ChatAttachment video = attachment(ChatMessageContentType::video);
    video.base64Data = QString::fromLatin1(bytes.toBase64());
    // Declared outside the block because the path is needed after the view and its player are
    // gone.
    QString path;
    {
        // The host owns the view and the player, so leaving this block destroys them all and
        // triggers the removal checked at the end.
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* view = new AttachmentView(video, &host);
        layout->addWidget(view);
        // The kind of content is settled while the view is built, before it is shown and before
        // the file exists.
        EXPECT_EQ(view->content(), AttachmentView::Content::videoPlayer);
        auto* player = view->findChild<VideoPlayerView*>();
        ASSERT_NE(player, nullptr);
        EXPECT_EQ(player->size(), QSize(200, 200)) << "a spinner until the file is written";
        show(host, QSize(460, 360));
        // The file is written after the player has been built; a playing URL is the sign that it
        // is complete and may be read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return player->playingUrl().has_value(); }, 5000));
        path = player->playingUrl()->toLocalFile();
        EXPECT_TRUE(path.startsWith(platform::AppPaths::privateTempDir()));
        EXPECT_TRUE(path.endsWith(QStringLiteral(".mp4")));
        // The name is a UUID, so two views of the same video do not write to one file.
        EXPECT_TRUE(QUuid::fromString(QFileInfo(path).completeBaseName()).isNull() == false);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        // Neither the group nor others may read the copy, as it holds the content of a private
        // conversation.
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                  QFileDevice::Permissions());
        EXPECT_LE(player->width(), VideoPlayerView::maximumPlayerSize.width());
        // The player object stays absent after the file is ready, so showing a conversation with
        // many videos does not start one for each.
        EXPECT_EQ(player->player(), nullptr) << "nothing is loaded before play is pressed";
    }
    EXPECT_FALSE(QFile::exists(path)) << "the temporary copy goes with its view";
}

// Return has three meanings here: send, new line with Control, and a key for the input method
// while it composes. The test goes through them in one editor, then tries a second send while the
// first is running.
TEST_F(ChatScreensTest, ReturnSendsAndControlReturnStartsANewLine)
{
    // Without the delay the answer could arrive before the checks on the sending state are made.
    // 120 ms keeps the turn open long enough for them.
    server.clearRoutes();
    HttpReply slow =
        HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"好的"}}]})");
    slow.delay = std::chrono::milliseconds(120);
    server.route(HttpMatch::prefix("POST", QStringLiteral("/")), slow);
    auto viewModel = makeViewModel();
    ChatInputView input(*viewModel, {});
    show(input, QSize(600, 140));
    ChatTextEditor* editor = input.editor();
    EXPECT_FALSE(input.sendButton()->isEnabled()) << "nothing to send";
    EXPECT_FALSE(input.voiceButton()->isEnabled());
    EXPECT_EQ(input.voiceButton()->toolTip(), u"语音功能暂未支持");

    // Return on an empty editor still asks, and the view model says why not.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(input.errorText(), u"请输入消息内容");
    EXPECT_TRUE(manager->sessions().isEmpty());

    // Pasted styles are dropped.
    auto* styled = new QMimeData;
    styled->setHtml(QStringLiteral("<b style=\"color:red\">粗</b>"));
    styled->setText(QStringLiteral("粗"));
    QApplication::clipboard()->setMimeData(styled);
    editor->paste();
    EXPECT_EQ(editor->toPlainText(), u"粗");
    const QString html = editor->document()->toHtml();
    EXPECT_FALSE(html.contains(u"font-weight:700") || html.contains(u"#ff0000")) << "plain text only";
    // Starts the next part with an empty editor, since the expected texts below contain only what
    // is typed from here on.
    editor->clear();

    QTest::keyClicks(editor, QStringLiteral("ab"));
    EXPECT_EQ(viewModel->inputText(), u"ab");
    EXPECT_TRUE(input.sendButton()->isEnabled());
    // Places the cursor between the two letters, so the new line must go in at the cursor, giving
    // a, a line break and b, and not at the end.
    editor->moveCursor(QTextCursor::Left);
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), u"a\nb");
    EXPECT_EQ(viewModel->inputText(), u"a\nb");
    EXPECT_TRUE(manager->sessions().isEmpty()) << "Control+Return sends nothing";

    // While the input method composes, Return is its own.
    editor->moveCursor(QTextCursor::End);
    // A preedit text without a commit puts the editor into composition. These letters are only a
    // draft and must not reach the input text.
    QInputMethodEvent compose(QStringLiteral("ni"), {});
    QApplication::sendEvent(editor, &compose);
    EXPECT_TRUE(editor->isComposing());
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(manager->sessions().isEmpty());
    // The commit replaces the draft and ends the composition. The text checked below has neither
    // the draft nor an extra line break, so the earlier Return changed nothing.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(editor, &commit);
    EXPECT_FALSE(editor->isComposing());
    EXPECT_EQ(viewModel->inputText(), u"a\nb你");

    QTest::keyClick(editor, Qt::Key_Return);
    // Stops the test if no session was opened, because the current session id is dereferenced
    // below.
    ASSERT_EQ(manager->sessions().size(), 1) << "the first send opens a session";
    EXPECT_TRUE(viewModel->isSending());
    EXPECT_TRUE(editor->toPlainText().isEmpty()) << "the editor follows the emptied input";
    EXPECT_TRUE(input.isSendIndicatorShown());
    EXPECT_FALSE(input.attachButton()->isEnabled());

    // Typing goes on during a turn; only sending is held back. The refused text stays in the
    // editor for the user to send later.
    QTest::keyClicks(editor, QStringLiteral("again"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(manager->messagesOf(*viewModel->currentSessionId()).size(), 1)
        << "no second turn while one runs";
    EXPECT_EQ(editor->toPlainText(), u"again") << "the editor stays editable";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewModel->isSending(); }, 5000));
    const QList<ChatMessage> stored = manager->messagesOf(*viewModel->currentSessionId());
    // Two messages: the one sent and its answer. The text from the second attempt must not have
    // slipped in between.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].content, u"a\nb你");
    EXPECT_EQ(stored[1].content, u"好的");
    EXPECT_FALSE(input.isSendIndicatorShown());
    // Confirms on the server's side that the second Return did not start a request.
    EXPECT_EQ(server.requests().size(), 1);
}

// Separates three things that are easily mixed up: what is pending, what has a chip, and whether
// the strip is visible. A pending file that does not decode counts for the first and the last but
// gets no chip.
TEST_F(ChatScreensTest, TheStripShowsChipsForImagesThatDecode)
{
    const QString good = dir.filePath(QStringLiteral("good.png"));
    const QString bad = dir.filePath(QStringLiteral("bad.png"));
    {
        // The inner block closes both files, so their bytes are on disk before the view model
        // reads them.
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::pngBytes(120, 80, Qt::red));
        // It has a picture's extension but no picture inside, so it is accepted by name and fails
        // only on decoding.
        QFile junk(bad);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("these bytes are no image");
    }
    auto viewModel = makeViewModel();
    int asked = 0;
    // Stands in for the file dialog and answers at once with the good picture. It holds references
    // to the counter and the path, so both must live as long as the input view.
    ChatInputView input(*viewModel, [&](QWidget*, std::function<void(const QUrl&)> chosen) {
        ++asked;
        chosen(QUrl::fromLocalFile(good));
    });
    show(input, QSize(600, 220));
    EXPECT_FALSE(input.attachButton()->isEnabled());
    EXPECT_EQ(input.attachButton()->toolTip(), u"当前模型不支持附件");
    EXPECT_TRUE(input.attachmentStrip()->isHidden());

    // Moves to a model that takes images; the button and its tip must follow without a new view.
    viewModel->selectModel(QStringLiteral("qwen-vl-max"));
    EXPECT_TRUE(input.attachButton()->isEnabled());
    EXPECT_EQ(input.attachButton()->toolTip(), u"上传图片");
    QTest::mouseClick(input.attachButton(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(viewModel->pendingAttachments().size(), 1);
    // Goes in through the view model directly, as the chooser above can only return the good file.
    viewModel->addAttachment(QUrl::fromLocalFile(bad));
    ASSERT_EQ(viewModel->pendingAttachments().size(), 2) << "the content is not inspected";
    // The chip carries the id of its attachment, which links the remove button to the right
    // pending entry.
    EXPECT_EQ(input.chipAttachmentIds(), QList<QUuid>{viewModel->pendingAttachments().first().id});
    EXPECT_FALSE(input.attachmentStrip()->isHidden());
    EXPECT_EQ(input.attachmentStrip()->height(), 68);

    // Blank text alone could not be sent, as the last check of this test shows; here the pending
    // image makes the difference.
    QTest::keyClicks(input.editor(), QStringLiteral("  "));
    EXPECT_TRUE(input.sendButton()->isEnabled()) << "blank text with a pending image can go";
    screenshot(input, QStringLiteral("chat-input-attachments.png"));

    // Exactly one chip exists at this point, so looking up the button by name finds the right one.
    auto* remove = input.findChild<QToolButton*>(QStringLiteral("removeAttachmentButton"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    // Runs the work queued by the click before the chips are counted again.
    QApplication::processEvents();
    ASSERT_EQ(viewModel->pendingAttachments().size(), 1);
    EXPECT_TRUE(input.chipAttachmentIds().isEmpty());
    EXPECT_FALSE(input.attachmentStrip()->isHidden()) << "an attachment without a chip keeps the strip";
    EXPECT_TRUE(input.sendButton()->isEnabled());

    // A model without image support drops what is pending, including the file without a chip. Only
    // the two blanks are left, so there is nothing to send any more.
    viewModel->selectModel(QStringLiteral("qwen-max"));
    EXPECT_TRUE(viewModel->pendingAttachments().isEmpty());
    EXPECT_TRUE(input.attachmentStrip()->isHidden());
    EXPECT_FALSE(input.sendButton()->isEnabled());
}

// Starts without a provider, brings it back, changes the parameters, switches the model and takes
// the provider away again, all in one window. Later checks rely on the panel opened and the model
// chosen earlier.
TEST_F(ChatScreensTest, TheWindowWarnsWithoutAProviderAndWritesTheParameters)
{
    auto viewModel = makeViewModel();
    viewModel->createNewSession();
    int settingsShown = 0;
    ChatScreenHooks hooks;
    hooks.showSettings = [&] { ++settingsShown; };
    // The profiles are kept aside before they are cleared, to bring the same configuration back
    // later. Clearing comes before the window is built, so the warning must be right from the
    // start and not only after a change.
    const QList<ai::AIServiceProfile> profiles = preferences.aiServiceProfiles();
    preferences.setAiServiceProfiles({});
    ChatWindowView window(*viewModel, preferences, hooks);
    show(window, QSize(900, 600));
    EXPECT_TRUE(window.isUnconfigured());
    EXPECT_TRUE(window.warningBar()->isVisible());
    EXPECT_FALSE(window.modelPicker()->isEnabled());
    EXPECT_FALSE(window.parameterButton()->isEnabled());
    EXPECT_FALSE(window.inputView()->isEnabled());
    // The conversation stays readable without a provider; only the parts that would need one are
    // switched off.
    EXPECT_TRUE(window.messageList()->isEnabled());
    EXPECT_TRUE(window.messageList()->isShowingEmptyState());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("messageListEmptyText"))->text(), u"开始对话");
    EXPECT_EQ(window.titleLabel()->text(), viewModel->currentSession()->title);
    screenshot(window, QStringLiteral("chat-window-unconfigured.png"));

    QTest::mouseClick(window.openSettingsButton(), Qt::LeftButton);
    // The window only calls the hook, so the settings are shown by whoever supplied it.
    EXPECT_EQ(settingsShown, 1) << "the shell's one sheet, no second one built here";
    EXPECT_EQ(window.findChild<QDialog*>(), nullptr);

    // The checks follow without running the event loop in between, so the window has to react
    // within this call.
    preferences.setAiServiceProfiles(profiles);
    EXPECT_FALSE(window.isUnconfigured());
    EXPECT_FALSE(window.warningBar()->isVisible());
    EXPECT_TRUE(window.inputView()->isEnabled());
    EXPECT_TRUE(window.parameterButton()->isEnabled());

    EXPECT_FALSE(window.parameterPanel()->isVisible());
    QTest::mouseClick(window.parameterButton(), Qt::LeftButton);
    EXPECT_TRUE(window.parameterPanel()->isVisible());
    EXPECT_EQ(window.temperatureValue()->text(), u"0.70");
    EXPECT_EQ(window.topPValue()->text(), u"0.90");
    EXPECT_EQ(window.topKField()->placeholderText(), u"0=不设置");
    QSlider* temperature = window.temperatureSlider();
    // One slider step is 0.1: step 8 gives 0.80 and step 20 gives 2.00. The store is read directly
    // to prove that the value was written under its key; the fallback of -1 makes a missing key
    // fail.
    for (const auto& [step, shown] : {std::pair{8, u"0.80"}, std::pair{9, u"0.90"}, std::pair{20, u"2.00"}}) {
        temperature->setValue(step);
        EXPECT_EQ(window.temperatureValue()->text(), QStringView(shown));
        EXPECT_DOUBLE_EQ(store.doubleValue(QStringLiteral("chatTemperature")).value_or(-1), step / 10.0);
    }
    // Top P moves in steps of 0.05, half as large as those of the temperature: 19 * 0.05 = 0.95.
    window.topPSlider()->setValue(19);
    EXPECT_EQ(window.topPValue()->text(), u"0.95");
    EXPECT_DOUBLE_EQ(preferences.chatTopP(), 0.95);
    window.topKField()->setText(QStringLiteral("40"));
    // QLineEdit::setText does not emit editingFinished, so the end of the input is signalled by
    // hand; this signal is what makes the window take over the value.
    Q_EMIT window.topKField()->editingFinished();
    EXPECT_EQ(preferences.chatTopK(), 40);
    window.maxTokensField()->setText(QStringLiteral("zwei"));
    Q_EMIT window.maxTokensField()->editingFinished();
    EXPECT_EQ(preferences.chatMaxTokens(), 10240) << "text that is no number changes nothing";
    screenshot(window, QStringLiteral("chat-window-parameters.png"));

    // The picker's model is every answer's badge, old ones included.
    manager->addMessage(
        message(*viewModel->currentSession(), ChatMessageRole::assistant, QStringLiteral("旧回答")));
    // Lets the list take in the added message before its rows are read.
    QApplication::processEvents();
    ASSERT_EQ(window.messageList()->rows().size(), 1);
    EXPECT_EQ(window.messageList()->rows().first()->modelName(), viewModel->selectedModel());
    // Looked up by text, so the test does not depend on the order of the models in the picker.
    const int vl = window.modelPicker()->findText(QStringLiteral("qwen-vl-max"));
    ASSERT_GE(vl, 0);
    window.modelPicker()->setCurrentIndex(vl);
    // A combo box emits activated only for a choice by the user, not for setCurrentIndex, so the
    // signal is sent by hand after the index is set.
    Q_EMIT window.modelPicker()->activated(vl);
    EXPECT_EQ(viewModel->selectedModel(), u"qwen-vl-max");
    EXPECT_EQ(window.messageList()->rows().first()->modelName(), QStringLiteral("qwen-vl-max"));
    // The choice is also kept in the stored session and not only in the view model.
    EXPECT_EQ(manager->session(*viewModel->currentSessionId())->model, u"qwen-vl-max");

    // The panel stays open when the configuration goes; only its button is off.
    preferences.setAiServiceProfiles({});
    // The open panel and its sliders stay usable while the button that opened them is off.
    EXPECT_TRUE(window.parameterPanel()->isVisible());
    EXPECT_TRUE(window.temperatureSlider()->isEnabled());
    EXPECT_FALSE(window.parameterButton()->isEnabled());
}

// A reasoning model greys the temperature and Top P in place and says why;
// another model in the picker gives them back.
TEST_F(ChatScreensTest, ReasoningModelsGreyTheSamplingSlidersInPlace)
{
    // Changes a copy of the existing profile and makes it the only one, so the new session starts
    // with the reasoning model as its default.
    ai::AIServiceProfile reasoning = preferences.aiServiceProfiles().first();
    reasoning.protocolType = ai::AIProtocolType::openAI;
    reasoning.defaultModel = QStringLiteral("gpt-5");
    preferences.setAiServiceProfiles({reasoning});
    auto viewModel = makeViewModel();
    viewModel->createNewSession();
    ChatWindowView window(*viewModel, preferences, {});
    show(window, QSize(800, 600));
    QTest::mouseClick(window.parameterButton(), Qt::LeftButton);
    ASSERT_TRUE(window.parameterPanel()->isVisible());
    ASSERT_EQ(viewModel->selectedModel(), u"gpt-5");

    // Taken while the note is visible. The same rectangle is expected at the end, when the note is
    // gone, so showing or hiding it must not shift the sliders.
    const QRect sliderPlace = window.temperatureSlider()->geometry();
    EXPECT_FALSE(window.temperatureSlider()->isEnabled());
    EXPECT_FALSE(window.topPSlider()->isEnabled());
    // Greyed but still visible: the user can see that the settings exist and read why they have no
    // effect.
    EXPECT_TRUE(window.temperatureSlider()->isVisible());
    EXPECT_TRUE(window.topPSlider()->isVisible());
    // Only temperature and Top P are affected by this model; Top K stays open to changes.
    EXPECT_TRUE(window.topKField()->isEnabled());
    EXPECT_TRUE(window.samplingNote()->isVisible());
    EXPECT_EQ(window.samplingNote()->text(), preferences::localized(u"此模型不接受温度和 Top P"));
    // The tip sits on the widget around the slider and repeats the note word for word, so the two
    // must be changed together.
    EXPECT_EQ(window.temperatureSlider()->parentWidget()->toolTip(), window.samplingNote()->text());
    screenshot(window, QStringLiteral("chat-window-reasoning-model.png"));

    const int plain = window.modelPicker()->findText(QStringLiteral("qwen-max"));
    ASSERT_GE(plain, 0);
    // Setting the index alone would not reach the view model; the signal below stands for the
    // user's choice.
    window.modelPicker()->setCurrentIndex(plain);
    Q_EMIT window.modelPicker()->activated(plain);
    QApplication::processEvents();
    EXPECT_TRUE(window.temperatureSlider()->isEnabled());
    EXPECT_TRUE(window.topPSlider()->isEnabled());
    EXPECT_FALSE(window.samplingNote()->isVisible());
    EXPECT_TRUE(window.temperatureSlider()->parentWidget()->toolTip().isEmpty());
    EXPECT_EQ(window.temperatureSlider()->geometry(), sliderPlace) << "the sliders stay where they were";
}

// Checks which slice of a long conversation is built, and what happens to the scroll position when
// the list grows at the top, changes in place or grows at the bottom.
TEST_F(ChatScreensTest, TheListBuildsRowsAsItScrollsAndFollowsNewMessages)
{
    const ChatSession session = manager->createSession(QStringLiteral("长"), QStringLiteral("qwen-max"));
    for (int i = 0; i < 100; ++i)
        manager->addMessage(message(session, i % 2 ? ChatMessageRole::assistant : ChatMessageRole::user,
                                    QStringLiteral("第 %1 条").arg(i)));
    ChatMessageListView list;
    // The list is shown while empty and filled afterwards, so the batch is built for a view that
    // already has its size.
    show(list, QSize(600, 400));
    list.setMessages(session.id, manager->messagesOf(session.id), QStringLiteral("qwen-max"));
    QApplication::processEvents();
    // The range is half open, from the first built row up to but not including the second number.
    // With 100 messages, a second value of 100 therefore means that the last row is built.
    EXPECT_EQ(list.builtRange(), (std::pair<qsizetype, qsizetype>(0, ChatMessageListView::batchSize)))
        << "only the first rows are built";
    EXPECT_EQ(list.verticalScrollBar()->value(), 0) << "the first showing does not scroll";

    // Jumping to the end builds the last batch instead of everything in between: the range becomes
    // the final batchSize rows.
    list.scrollToNewest(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.isScrolledToBottom(); }, 2000));
    EXPECT_EQ(list.builtRange().second, 100);
    EXPECT_EQ(list.builtRange().first, 100 - ChatMessageListView::batchSize);

    // Near the top the earlier rows come in, and the ones in view stay put.
    ChatMessageView* anchor = list.rows().first();
    // With the bar at 0, this is also where the row appears in the view. If 500 pixels of earlier
    // rows come in above, y and the bar's value both grow by 500, and their difference must stay
    // the same.
    const int offset = anchor->y();
    list.verticalScrollBar()->setValue(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.builtRange().first < 70; }, 2000));
    // The position comes back once the new rows are laid out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.verticalScrollBar()->value() > 0; }, 2000));
    EXPECT_EQ(anchor->y() - list.verticalScrollBar()->value(), offset);

    // A new message scrolls to it; an edit in place does not scroll.
    const int middle = list.verticalScrollBar()->maximum() / 2;
    // Away from both ends, so a jump in either direction would show up in the value.
    list.verticalScrollBar()->setValue(middle);
    ChatMessage last = manager->messagesOf(session.id).last();
    last.content = QStringLiteral("改过的最后一条");
    manager->updateMessage(last);
    list.setMessages(session.id, manager->messagesOf(session.id), QStringLiteral("qwen-max"));
    // Gives an unwanted scroll time to happen; without the wait the check could pass before it
    // starts.
    QTest::qWait(50);
    EXPECT_EQ(list.verticalScrollBar()->value(), middle);
    // The edited message is found through its id, and its row must already carry the new text.
    EXPECT_EQ(list.rowFor(last.id)->message().content, last.content);

    // Set up before the message is added so that no signal can be missed. Since wait looks only at
    // signals that arrive while it waits, the scroll must finish after setMessages has returned.
    QSignalSpy scrolled(&list, &ChatMessageListView::scrolledToNewest);
    manager->addMessage(message(session, ChatMessageRole::user, QStringLiteral("新的一条")));
    list.setMessages(session.id, manager->messagesOf(session.id), QStringLiteral("qwen-max"));
    ASSERT_TRUE(scrolled.wait(3000));
    EXPECT_TRUE(list.isScrolledToBottom());
    EXPECT_EQ(list.builtRange().second, 101);
}

// Follows the page as the current session comes and goes, and leaves a realistic conversation in a
// screenshot on the way. The chat window exists only once there is a session to show.
TEST_F(ChatScreensTest, ThePageSwitchesBetweenItsEmptyStateAndTheChatWindow)
{
    AIChatView page(*manager, service, preferences, {});
    show(page, QSize(1100, 720));
    EXPECT_TRUE(page.isShowingEmptyState());
    EXPECT_EQ(page.chatWindow(), nullptr);
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("chatPageEmptyTitle"))->text(), u"开始新对话");
    EXPECT_EQ(page.createSessionButton()->text(), u"创建新会话");
    screenshot(page, QStringLiteral("chat-page-empty.png"));

    // Dragging the divider keeps the list between 200 and 300 points.
    EXPECT_EQ(page.sessionList()->width(), 250);
    // Handle 0 of a QSplitter lies before the first widget and is hidden; handle 1 is the divider
    // between the list and the page.
    QSplitterHandle* handle = page.splitter()->handle(1);
    // The move event is built by hand because it must report the left button as held down; without
    // that the splitter would not treat it as a drag.
    const auto drag = [&](int dx) {
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(dx, 0)),
                         handle->mapToGlobal(QPointF(from + QPoint(dx, 0))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(dx, 0));
        QApplication::processEvents();
    };
    // Dragging 200 left from 250 asks for 50 and stops at 200; dragging 400 right from there asks
    // for 600 and stops at 300.
    drag(-200);
    EXPECT_EQ(page.sessionList()->width(), 200);
    drag(400);
    EXPECT_EQ(page.sessionList()->width(), 300);
    // The splitter's own sizes must agree with the widget, or the next drag would start from a
    // different width than the one on screen.
    EXPECT_EQ(page.splitter()->sizes().first(), 300);

    QTest::mouseClick(page.createSessionButton(), Qt::LeftButton);
    ASSERT_NE(page.chatWindow(), nullptr);
    EXPECT_FALSE(page.isShowingEmptyState());
    // Remembered as the conversation to fill; a second session becomes the current one later.
    const QUuid id = *page.viewModel().currentSessionId();

    // A conversation with a reasoning box and an image.
    const ChatSession session = *manager->session(id);
    // Four messages cover the main looks of a row: a question with a picture, an answer with
    // reasoning, a table and code, a long paragraph, and a failed question. Their order matters,
    // as the rows are checked by index.
    ChatMessage question = message(session, ChatMessageRole::user, QStringLiteral("这张图里是什么颜色？"));
    ChatAttachment image = attachment(ChatMessageContentType::image);
    image.base64Data = pngBase64(QColor(255, 149, 0));
    image.fileName = QStringLiteral("colour.png");
    image.mimeType = QStringLiteral("image/png");
    question.attachments = {image};
    question.contentType = ChatMessageContentType::mixed;
    manager->addMessage(question);
    ChatMessage answer = message(
        session, ChatMessageRole::assistant,
        QStringLiteral("图里是一块**橙色**。\n\n| 通道 | 值 |\n|---|---|\n| R | 255 |\n| G | 149 |\n\n"
                       "```python\nprint(\"orange\")\n```"));
    // Only this answer has reasoning, so row 1 is the one that must show the box.
    answer.thinking = QStringLiteral("用户问颜色。图片是纯色的，RGB 约为 (255, 149, 0)，是橙色。");
    manager->addMessage(answer);
    ChatMessage more =
        message(session, ChatMessageRole::assistant,
                QStringLiteral("橙色介于红色和黄色之间，常见于水果、落叶和夕阳。它的色相大约是 35 度，"
                               "饱和度很高，因此在界面里常被用来提醒用户注意，比如警告和待办事项。"));
    manager->addMessage(more);
    ChatMessage failed = message(session, ChatMessageRole::user, QStringLiteral("再说详细一点"));
    failed.sendError = QStringLiteral("网络错误: Connection refused");
    manager->addMessage(failed);
    QApplication::processEvents();
    ChatWindowView* window = page.chatWindow();
    ASSERT_EQ(window->messageList()->rows().size(), 4);
    // Row 2 is the long paragraph without formatting. In a page 1100 wide with the list at 300
    // there is room for well over 500, so a narrow bubble can only come from a wrong size hint.
    QWidget* longAnswer = window->messageList()->rows()[2]->bubble();
    EXPECT_GT(longAnswer->width(), 500) << "a long answer wraps at the row's width, not at a narrow bubble";
    EXPECT_NE(window->messageList()->rows()[1]->thinkingBox(), nullptr);
    EXPECT_EQ(window->messageList()->rows()[0]->attachmentViews().size(), 1);
    EXPECT_EQ(window->messageList()->focusPolicy(), Qt::NoFocus);
    // Keeps the event loop running for a moment so that late layout and painting are in the
    // screenshot.
    QTest::qWait(300);
    screenshot(page, QStringLiteral("chat-conversation.png"));

    // Another session keeps the window; deleting the open one empties it.
    page.viewModel().createNewSession();
    // The same window object must serve the new session; a rebuilt one would lose its open panel
    // and its state.
    EXPECT_EQ(page.chatWindow(), window);
    EXPECT_TRUE(window->messageList()->isShowingEmptyState());
    page.viewModel().deleteSession(*page.viewModel().currentSessionId());
    EXPECT_TRUE(page.isShowingEmptyState());
    // Only the session that was open is gone; the first one, with its four messages, is still
    // listed.
    EXPECT_EQ(page.sessionList()->rows().size(), 1);
}

} // namespace

// Qt's own file panel (what the desktop shows without a portal) reports an
// accepted choice through filesSelected only.
TEST_F(ChatScreensTest, TheDefaultImageChooserHandsOnTheAcceptedFile)
{
    // The chooser makes its panel a child of this widget, which is how the test finds it and how
    // it is cleaned up.
    QWidget host;
    host.show();
    const QString file = dir.filePath(QStringLiteral("chosen.png"));
    // Writes a real picture to disk, as a file panel may refuse to accept a name that does not
    // exist.
    QImage(4, 4, QImage::Format_RGB32).save(file);
    QList<QUrl> chosen;
    // The call returns while the panel is open; the choice comes later through the callback, so
    // the list has to outlive the panel's answer.
    defaultImageFileChooser()(&host, [&](const QUrl& url) { chosen.append(url); });
    QFileDialog* panel = host.findChild<QFileDialog*>();
    ASSERT_NE(panel, nullptr);
    panel->selectFile(file);
    static_cast<QDialog*>(panel)->accept(); // QFileDialog::accept, reached as its base declares it
    // Exactly one call is expected, so a chooser that listened to two signals and reported the
    // file twice would fail here.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first(), QUrl::fromLocalFile(file));
}
