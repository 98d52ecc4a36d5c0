#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "MailViewModelGraph.h"
#include "TestEnv.h"
#include "mail/ui/ComposeDraftRules.h"
#include "mail/ui/screens/ComposeActionsWiring.h"
#include "mail/ui/screens/EmailComposeWindowView.h"
#include "mail/ui/screens/SelectableTextEditor.h"
#include "platform/TimeScale.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace Qt::StringLiterals;

namespace {

struct Report
{
    QString text;
    std::optional<TextRange> range;
};

Report lastReport(SelectableTextEditor& editor, const std::function<void()>& act)
{
    Report report;
    bool seen = false;
    auto connection = QObject::connect(&editor, &SelectableTextEditor::selectionReported, &editor,
                                       [&](const QString& text, std::optional<TextRange> range) {
                                           report = {text, range};
                                           seen = true;
                                       });
    act();
    QObject::disconnect(connection);
    EXPECT_TRUE(seen);
    return report;
}

// Types any text, a character at a time (QTest::keyClicks takes ASCII only).
void typeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
        const QString piece = text.mid(i, n);
        i += n - 1;
        const int key = piece == u"\n"_s ? int(Qt::Key_Return) : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, piece == u"\n"_s ? u"\r"_s : piece);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, piece);
        QApplication::sendEvent(widget, &release);
    }
}

void screenshot(QWidget* widget, const QString& name)
{
    QApplication::processEvents();
    EXPECT_TRUE(
        widget->grab().toImage().save(test::TestEnv::artifactsDir() + u"/mail-"_s + name + u".png"_s));
}

void select(SelectableTextEditor& editor, int from, int to)
{
    QTextCursor cursor(editor.document());
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

} // namespace

TEST(SelectableTextEditor, ReportsSelectionsInUtf16Units)
{
    SelectableTextEditor editor;
    editor.setText(u"hello world"_s);
    Report r = lastReport(editor, [&] { select(editor, 6, 11); });
    EXPECT_EQ(r.text, u"world"_s);
    EXPECT_EQ(r.range, (TextRange{6, 5}));

    editor.setText(u"😀ab"_s);
    r = lastReport(editor, [&] { select(editor, 3, 4); });
    EXPECT_EQ(r.text, u"b"_s);
    EXPECT_EQ(r.range, (TextRange{3, 1}));

    r = lastReport(editor, [&] { select(editor, 1 + 1, 2); });
    EXPECT_TRUE(r.text.isEmpty());
    EXPECT_FALSE(r.range.has_value());

    // A keystroke that leaves a bare caret reports none, and the edit goes out.
    QString edited;
    QObject::connect(&editor, &SelectableTextEditor::textEdited, &editor,
                     [&](const QString& t) { edited = t; });
    r = lastReport(editor, [&] { typeText(&editor, u"c"_s); });
    EXPECT_FALSE(r.range.has_value());
    EXPECT_EQ(edited, editor.text());

    // Line breaks read as "\n", and a selection over one is plain text too.
    editor.setText(u"ab\ncd"_s);
    r = lastReport(editor, [&] { select(editor, 1, 4); });
    EXPECT_EQ(r.text, u"b\nc"_s);
    // No-break spaces survive.
    editor.setText(u"a\u00a0b"_s);
    EXPECT_EQ(editor.text(), u"a\u00a0b"_s);
}

TEST(SelectableTextEditor, OutsideUpdates)
{
    QWidget window;
    auto* editor = new SelectableTextEditor(&window);
    auto* other = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QString edits;
    QObject::connect(editor, &SelectableTextEditor::textEdited, editor,
                     [&](const QString& t) { edits += t; });
    editor->setText(u"hello world"_s);
    EXPECT_TRUE(edits.isEmpty()) << "an outside change is not an edit";
    QTextCursor caret(editor->document());
    caret.setPosition(4);
    editor->setTextCursor(caret);
    editor->setText(u"hello world"_s);
    EXPECT_EQ(editor->textCursor().position(), 4);
    EXPECT_FALSE(editor->textCursor().hasSelection());

    // Shortened within the selection: clamped to the new end.
    select(*editor, 6, 11);
    editor->setText(u"hello wo"_s);
    EXPECT_EQ(editor->textCursor().selectionStart(), 6);
    EXPECT_EQ(editor->textCursor().selectionEnd(), 8);
    EXPECT_EQ(editor->selectedText(), u"wo"_s);
    // Shortened below the start: the selection is left to the editor.
    select(*editor, 6, 8);
    editor->setText(u"hi"_s);
    EXPECT_LE(editor->textCursor().selectionEnd(), 2);

    editor->setFocus();
    typeText(editor, u"x"_s);
    ASSERT_TRUE(editor->hasFocus());
    editor->setText(u"replaced from outside"_s);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_FALSE(other->hasFocus());

    EXPECT_EQ(editor->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(editor->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(editor->document()->documentMargin(), 8);
    EXPECT_EQ(editor->font().pointSizeF(), 13);
}

namespace {

// The view-model operations the window calls, done here the way the mail
// view model does them, with the sends answered by the test.
struct FakeOperations
{
    explicit FakeOperations(EmailViewModel& vm) : vm(vm) {}

    ComposeActions actions()
    {
        ComposeActions a;
        a.createReplyDraft = [this](const EmailMessage& m, ReplyDraft::ReplyType type) {
            ++createdReplyDrafts;
            vm.setReplyDraft(preparedReply(m, type));
        };
        auto send = [this](bool reply) {
            return [this, reply](ComposeActions::SendDone done) {
                sent.append(reply ? vm.replyDraft().value_or(ReplyDraft{})
                                  : vm.composeDraft().value_or(ReplyDraft{}));
                reply ? vm.setIsSendingReply(true) : vm.setIsSendingCompose(true);
                vm.setSendProgress(0.5);
                vm.setSendStatusText(u"正在发送邮件..."_s);
                pendingSend = std::move(done);
            };
        };
        a.sendCompose = send(false);
        a.sendReply = send(true);
        a.markAsReplied = [this](const EmailMessage& m, std::function<void()> done) {
            marked.append(m.id);
            done();
        };
        auto polish = [this](EmailPolishStyle style, std::optional<QString> text,
                             std::optional<TextRange> range, ComposeActions::PolishDone done) {
            polishCalls.append({style, text, range});
            vm.setIsPolishingCompose(true);
            pendingPolish = std::move(done);
        };
        a.polishCompose = polish;
        a.polishReply = polish;
        a.addComposeAttachment = [this](const EmailAttachment& att) {
            edit(false, [&](auto& l) { l.append(att); });
        };
        a.addReplyAttachment = [this](const EmailAttachment& att) {
            edit(true, [&](auto& l) { l.append(att); });
        };
        a.removeComposeAttachment = [this](const QUuid& id) {
            edit(false, [&](auto& l) { l.removeIf([&](const EmailAttachment& x) { return x.id == id; }); });
        };
        a.removeReplyAttachment = [this](const QUuid& id) {
            edit(true, [&](auto& l) { l.removeIf([&](const EmailAttachment& x) { return x.id == id; }); });
        };
        return a;
    }

    static ReplyDraft preparedReply(const EmailMessage& m, ReplyDraft::ReplyType type)
    {
        ReplyDraft d;
        if (type != ReplyDraft::ReplyType::forward)
            d.to = {m.from};
        if (type == ReplyDraft::ReplyType::replyAll)
            d.cc = {EmailContact{u"Cc Person"_s, u"cc@example.com"_s}};
        d.subject = (type == ReplyDraft::ReplyType::forward ? u"Fw: "_s : u"Re: "_s) + m.subject;
        d.body = u"\n\n> "_s + m.textBody.value_or(QString());
        d.replyType = type;
        return d;
    }

    void edit(bool reply, const std::function<void(QList<EmailAttachment>&)>& change)
    {
        std::optional<ReplyDraft> d = reply ? vm.replyDraft() : vm.composeDraft();
        if (!d)
            return;
        change(d->attachments);
        reply ? vm.setReplyDraft(d) : vm.setComposeDraft(d);
    }

    void succeed(bool reply)
    {
        vm.setSendProgress(1.0);
        vm.setSendStatusText(u"发送成功！"_s);
        std::exchange(pendingSend, {})(std::nullopt);
        QTimer::singleShot(platform::TimeScale::scaled(500), &vm, [this, reply] {
            reply ? vm.setReplyDraft(std::nullopt) : vm.setComposeDraft(std::nullopt);
            reply ? vm.setIsSendingReply(false) : vm.setIsSendingCompose(false);
            vm.setSendProgress(0);
            vm.setSendStatusText(QString());
        });
    }

    struct PolishCall
    {
        EmailPolishStyle style;
        std::optional<QString> text;
        std::optional<TextRange> range;
    };

    EmailViewModel& vm;
    QList<ReplyDraft> sent;
    QList<QUuid> marked;
    QList<PolishCall> polishCalls;
    int createdReplyDrafts = 0;
    ComposeActions::SendDone pendingSend;
    ComposeActions::PolishDone pendingPolish;
};

class ComposeWindowTest : public ::testing::Test
{
protected:
    ComposeWindowTest() : graph(credentials, u"compose"_s), vm(graph.makeViewModel()), ops(vm)
    {
        platform::TimeScale::setFactor(0.01);
        account.id = QUuid::createUuid();
        account.emailAddress = u"me@example.com"_s;
        account.displayName = u"我"_s;
        account.serviceType = EmailServiceType::custom;
        account.isEnabled = true;
        graph.addAccount(account);
        vm.setSelectedAccountId(account.id);
        original.id = QUuid::createUuid();
        original.accountId = account.id;
        original.subject = u"周报"_s;
        original.from = EmailContact{u"王五"_s, u"wang@example.com"_s};
        original.textBody = u"本周进展"_s;
    }
    ~ComposeWindowTest() override { platform::TimeScale::setFactor(1.0); }

    std::unique_ptr<EmailComposeWindowView> open(const ComposeType& type)
    {
        auto window = std::make_unique<EmailComposeWindowView>(vm, type, ops.actions(), *graph.store,
                                                               [this](QWidget*, auto chosen) {
                                                                   chosen(AttachmentChoice{nextChoice, {}});
                                                               });
        window->show();
        return window;
    }
    template <class T> static T* child(QWidget& w, const QString& name)
    {
        T* found = w.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    std::optional<EmailMessage> storedDraft(const QUuid& id)
    {
        std::optional<EmailMessage> found;
        bool done = false;
        QObject ctx;
        graph.store->loadDraft(id, &ctx, [&](std::optional<EmailMessage> m) {
            found = std::move(m);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return found;
    }
    QString sqlite(const QString& sql)
    {
        QProcess shell;
        shell.start(u"sqlite3"_s, {u"-batch"_s, graph.dbFile(), sql});
        shell.waitForFinished(30000);
        return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
    }
    // Lets the 2 s save (20 ms here) and the store's write happen.
    void settle() { QTest::qWait(150); }

    test::FakeCredentialStore credentials;
    test::MailViewModelGraph graph;
    EmailViewModel& vm;
    FakeOperations ops;
    EmailAccount account;
    EmailMessage original;
    QStringList nextChoice;
};

} // namespace

TEST_F(ComposeWindowTest, NewMailStartsEmptyAndSendsWhatIsTyped)
{
    auto w = open(ComposeType::newMail());
    EXPECT_EQ(w->windowTitle(), u"新邮件"_s);
    ASSERT_TRUE(vm.composeDraft().has_value()) << "an empty compose draft for the attachments and the polish";
    EXPECT_GE(w->minimumWidth(), 600);
    auto* send = child<QPushButton>(*w, u"composeSend"_s);
    for (QPushButton* b : w->findChildren<QPushButton*>())
        EXPECT_FALSE(b->autoDefault() || b->isDefault()) << b->text().toStdString();
    EXPECT_FALSE(send->isEnabled());

    auto* to = child<QLineEdit>(*w, u"composeTo"_s);
    auto* subject = child<QLineEdit>(*w, u"composeSubject"_s);
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    EXPECT_GE(body->minimumHeight(), 300);
    to->setText(u" \t"_s);
    subject->setText(u"主题"_s);
    EXPECT_FALSE(send->isEnabled());
    typeText(to, u"张三 <zhang@example.com>, li@example.com"_s);
    EXPECT_TRUE(send->isEnabled());
    body->setFocus();
    typeText(body, u"你好"_s);

    // Return in a field sends nothing.
    subject->setFocus();
    QTest::keyClick(subject, Qt::Key_Return);
    QTest::keyClick(to, Qt::Key_Enter);
    EXPECT_TRUE(ops.sent.isEmpty());
    EXPECT_TRUE(w->isVisible());

    // Sent at once after typing: the save due 20 ms later is dropped.
    QTest::mouseClick(send, Qt::LeftButton);
    ASSERT_EQ(ops.sent.size(), 1);
    const ReplyDraft& sent = ops.sent.first();
    ASSERT_EQ(sent.to.size(), 2);
    EXPECT_EQ(sent.to[0].name, std::optional<QString>(u"张三"_s));
    EXPECT_EQ(sent.subject, u"主题"_s);
    EXPECT_EQ(sent.body, u"你好"_s);
    EXPECT_FALSE(send->isEnabled()) << "disabled from the press until the send ends";
    EXPECT_FALSE(w->isAutoSavePending());
    EXPECT_TRUE(child<QWidget>(*w, u"composeSending"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(*w, u"composeStatus"_s)->text(), u"正在发送邮件..."_s);

    ops.succeed(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
    settle();
    EXPECT_FALSE(storedDraft(w->draftId()).has_value());
}

TEST_F(ComposeWindowTest, FailedSendKeepsTheWindowAndShowsTheError)
{
    auto w = open(ComposeType::newMail());
    child<QLineEdit>(*w, u"composeTo"_s)->setText(u"a@example.com"_s);
    child<QLineEdit>(*w, u"composeSubject"_s)->setText(u"s"_s);
    auto* send = child<QPushButton>(*w, u"composeSend"_s);
    test::LogCapture log;
    w->sendEmail();
    ASSERT_TRUE(ops.pendingSend);
    std::exchange(ops.pendingSend, {})(u"SMTP 服务器拒绝了邮件"_s);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(vm.errorMessage(), std::optional<QString>(u"SMTP 服务器拒绝了邮件"_s));
    EXPECT_FALSE(vm.isSendingCompose());
    EXPECT_EQ(vm.sendProgress(), 0.0);
    EXPECT_TRUE(vm.sendStatusText().isEmpty());
    EXPECT_TRUE(send->isEnabled());
    EXPECT_FALSE(child<QWidget>(*w, u"composeSending"_s)->isVisible());
    auto* error = child<QLabel>(*w, u"composeError"_s);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), u"SMTP 服务器拒绝了邮件"_s);
    EXPECT_EQ(child<QLineEdit>(*w, u"composeTo"_s)->text(), u"a@example.com"_s);
    EXPECT_TRUE(log.contains(u"❌ [EmailComposeWindow] 发送失败: SMTP 服务器拒绝了邮件"_s));
}

TEST_F(ComposeWindowTest, SendRefusedAtOnce)
{
    ComposeActions actions = ops.actions();
    actions.sendCompose = [](ComposeActions::SendDone done) { done(u"请填写收件人"_s); };
    EmailComposeWindowView w(vm, ComposeType::newMail(), actions, *graph.store, {});
    w.show();
    child<QLineEdit>(w, u"composeTo"_s)->setText(u"a@example.com"_s);
    child<QLineEdit>(w, u"composeSubject"_s)->setText(u"s"_s);
    w.sendEmail();
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(child<QPushButton>(w, u"composeSend"_s)->isEnabled());
    EXPECT_EQ(child<QLabel>(w, u"composeError"_s)->text(), u"请填写收件人"_s);
    EXPECT_EQ(vm.errorMessage(), std::optional<QString>(u"请填写收件人"_s));
}

TEST_F(ComposeWindowTest, TheViewModelsRefusalShowsInTheWindowAsItIs)
{
    struct Case
    {
        const char* name;
        ComposeType::Kind kind;
        QString subject;
        QString body;
    };
    const QList<Case> cases{
        {"reply speaking of an attachment in its body", ComposeType::Kind::reply, u"Re: 周报"_s, u"见附件"_s},
        {"forward with one in its subject", ComposeType::Kind::forward, u"Fw: Attachment list"_s, u"x"_s},
    };
    const QString reminder = u"您提到了附件，但还没有添加任何附件。请添加附件后再发送，或修改邮件内容。"_s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.setErrorMessage(std::nullopt);
        vm.createReplyDraft(original, c.kind == ComposeType::Kind::forward ? ReplyDraft::ReplyType::forward
                                                                             : ReplyDraft::ReplyType::reply);
        // The view model's own operations, as the mail screen wires them.
        EmailComposeWindowView w(vm, ComposeType::answering(c.kind, original), composeActions(vm), *graph.store,
                                 {});
        w.resize(600, 500);
        w.show();
        child<QLineEdit>(w, u"composeTo"_s)->setText(u"wang@example.com"_s);
        child<QLineEdit>(w, u"composeSubject"_s)->setText(c.subject);
        child<SelectableTextEditor>(w, u"composeBody"_s)->setPlainText(c.body);
        w.sendEmail();
        auto* error = child<QLabel>(w, u"composeError"_s);
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), reminder);
        EXPECT_EQ(error->accessibleName(), reminder);
        // In sight, not under the form's fold.
        const QRect shown(error->mapTo(&w, QPoint(0, 0)), error->size());
        EXPECT_TRUE(w.rect().contains(shown)) << shown.y() << " in " << w.height();
        EXPECT_FALSE(vm.isSendingReply());
        EXPECT_TRUE(child<QPushButton>(w, u"composeSend"_s)->isEnabled());
        EXPECT_EQ(vm.errorMessage(), std::optional<QString>(u"配置无效: "_s + reminder));
    }
}

TEST_F(ComposeWindowTest, NoSelectedAccountSendsNothing)
{
    vm.setSelectedAccountId(std::nullopt);
    auto w = open(ComposeType::newMail());
    child<QLineEdit>(*w, u"composeTo"_s)->setText(u"a@example.com"_s);
    child<QLineEdit>(*w, u"composeSubject"_s)->setText(u"s"_s);
    const std::optional<ReplyDraft> before = vm.composeDraft();
    test::LogCapture log;
    w->sendEmail();
    EXPECT_TRUE(ops.sent.isEmpty());
    EXPECT_EQ(vm.composeDraft()->subject, before->subject) << "no draft written into the view model";
    EXPECT_TRUE(log.contains(u"❌ [EmailComposeWindow] 没有选中账号"_s));
    w->reject();
    settle();
    EXPECT_FALSE(storedDraft(w->draftId()).has_value());
}

TEST_F(ComposeWindowTest, ReplyIsPrefilledSavedOnCancelRestoredAndDeletedBySend)
{
    ops.actions().createReplyDraft(original, ReplyDraft::ReplyType::replyAll);
    auto w = open(ComposeType::answering(ComposeType::Kind::replyAll, original));
    EXPECT_EQ(w->windowTitle(), u"回复全部"_s);
    auto* to = child<QLineEdit>(*w, u"composeTo"_s);
    auto* cc = child<QLineEdit>(*w, u"composeCc"_s);
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    EXPECT_EQ(to->text(), u"wang@example.com"_s) << "the bare address, the name dropped";
    EXPECT_EQ(cc->text(), u"cc@example.com"_s);
    EXPECT_FALSE(cc->isVisible()) << "Cc stays hidden until asked for";
    EXPECT_EQ(child<QLineEdit>(*w, u"composeSubject"_s)->text(), u"Re: 周报"_s);
    EXPECT_EQ(body->text(), u"\n\n> 本周进展"_s);

    QTest::mouseClick(child<QPushButton>(*w, u"composeShowCcBcc"_s), Qt::LeftButton);
    EXPECT_TRUE(cc->isVisible());
    body->setFocus();
    body->moveCursor(QTextCursor::Start);
    typeText(body, u"收到"_s);
    QTest::mouseClick(child<QPushButton>(*w, u"composeCancel"_s), Qt::LeftButton);
    EXPECT_FALSE(w->isVisible());
    settle();
    const auto saved = storedDraft(w->draftId());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->textBody, std::optional<QString>(u"收到\n\n> 本周进展"_s));
    EXPECT_EQ(
        sqlite(u"SELECT is_draft || ',' || ifnull(folder_id, 'NULL') FROM email_messages WHERE id = '"_s +
               w->draftId().toString(QUuid::WithoutBraces).toUpper() + u"'"_s),
        u"1,NULL"_s);
    const QUuid draftId = w->draftId();
    w.reset();

    // A reply to the same message finds it.
    ops.actions().createReplyDraft(original, ReplyDraft::ReplyType::reply);
    auto again = open(ComposeType::answering(ComposeType::Kind::reply, original));
    EXPECT_EQ(again->draftId(), draftId);
    QSignalSpy restored(again.get(), &EmailComposeWindowView::storedDraftLoaded);
    ASSERT_TRUE(restored.wait(5000));
    auto* body2 = child<SelectableTextEditor>(*again, u"composeBody"_s);
    EXPECT_EQ(body2->text(), u"收到\n\n> 本周进展"_s);

    QSignalSpy finished(again.get(), &EmailComposeWindowView::sendFinished);
    again->sendEmail();
    EXPECT_EQ(ops.createdReplyDrafts, 3) << "a fresh reply draft at the send";
    ASSERT_EQ(ops.sent.size(), 1);
    EXPECT_EQ(ops.sent[0].body, u"收到\n\n> 本周进展"_s);
    EXPECT_EQ(ops.sent[0].replyType, ReplyDraft::ReplyType::reply);
    EXPECT_EQ(ops.sent[0].cc.size(), 1) << "the restored Cc is sent though hidden";
    ops.succeed(true);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    EXPECT_EQ(ops.marked, QList<QUuid>{original.id});
    EXPECT_FALSE(storedDraft(draftId).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again->isVisible(); }, 5000));
    settle();
    EXPECT_FALSE(storedDraft(draftId).has_value()) << "closing after the success saves nothing";
}

TEST_F(ComposeWindowTest, ReplyWithoutPreparedDraftSendsTheTypedBodyAndLeavesNoDraft)
{
    vm.setReplyDraft(std::nullopt);
    auto w = open(ComposeType::answering(ComposeType::Kind::reply, original));
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    child<QLineEdit>(*w, u"composeTo"_s)->setText(u"wang@example.com"_s);
    child<QLineEdit>(*w, u"composeSubject"_s)->setText(u"Re: 周报"_s);
    body->setFocus();
    typeText(body, u"只有我写的"_s);
    QSignalSpy finished(w.get(), &EmailComposeWindowView::sendFinished);
    w->sendEmail();
    ASSERT_EQ(ops.sent.size(), 1);
    EXPECT_EQ(ops.sent[0].body, u"只有我写的"_s);
    EXPECT_EQ(body->text(), u"只有我写的"_s);
    EXPECT_FALSE(w->isAutoSavePending()) << "the prepared draft's body never reached the editor";
    ops.succeed(true);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    settle();
    settle();
    EXPECT_FALSE(storedDraft(w->draftId()).has_value());
}

TEST_F(ComposeWindowTest, SendFinishesAfterTheWindowIsGone)
{
    ops.actions().createReplyDraft(original, ReplyDraft::ReplyType::reply);
    auto w = open(ComposeType::answering(ComposeType::Kind::reply, original));
    const QUuid draftId = w->draftId();
    ASSERT_TRUE(test::await([&](auto done) { w->saveCurrentDraft(done); }));
    ASSERT_TRUE(storedDraft(draftId).has_value());
    w->sendEmail();
    ASSERT_TRUE(ops.pendingSend);
    vm.setSendStatusText(u"发送成功！"_s);
    w.reset();
    std::exchange(ops.pendingSend, {})(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storedDraft(draftId).has_value(); }, 5000));
    EXPECT_EQ(ops.marked, QList<QUuid>{original.id});
}

TEST_F(ComposeWindowTest, ForwardIsNotMarkedReplied)
{
    ops.actions().createReplyDraft(original, ReplyDraft::ReplyType::forward);
    auto w = open(ComposeType::answering(ComposeType::Kind::forward, original));
    EXPECT_EQ(w->windowTitle(), u"转发"_s);
    child<QLineEdit>(*w, u"composeTo"_s)->setText(u"x@example.com"_s);
    QSignalSpy finished(w.get(), &EmailComposeWindowView::sendFinished);
    w->sendEmail();
    ASSERT_EQ(ops.sent.size(), 1);
    EXPECT_EQ(ops.sent[0].replyType, ReplyDraft::ReplyType::forward);
    ops.succeed(true);
    ASSERT_TRUE(finished.count() > 0 || finished.wait(5000));
    EXPECT_TRUE(ops.marked.isEmpty());
}

// A forward lists the forwarded message's attachments where the user can
// take one off before sending.
TEST_F(ComposeWindowTest, AForwardShowsTheMessagesAttachmentsToRemove)
{
    for (const QString& name : {u"发票.pdf"_s, u"报表.xlsx"_s}) {
        const QString path = test::TestEnv::home() + u'/' + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
        file.close();
        EmailAttachment a;
        a.id = QUuid::createUuid();
        a.filename = name;
        a.mimeType = name.endsWith(u".pdf") ? u"application/pdf"_s : u"application/vnd.ms-excel"_s;
        a.size = 2048;
        a.localPath = path;
        original.attachments.append(a);
    }
    vm.createReplyDraft(original, ReplyDraft::ReplyType::forward);
    EmailComposeWindowView w(vm, ComposeType::answering(ComposeType::Kind::forward, original), composeActions(vm),
                             *graph.store, {});
    w.resize(800, 600);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const auto rows = [&] {
        QStringList names;
        for (QWidget* row : w.findChildren<QWidget*>(u"composeAttachmentRow"_s))
            names << row->accessibleName();
        return names;
    };
    EXPECT_EQ(rows(), (QStringList{u"发票.pdf"_s, u"报表.xlsx"_s}));
    screenshot(&w, u"compose-forward-attachments"_s);
    w.findChildren<QToolButton*>(u"composeRemoveAttachment"_s).last()->click();
    QApplication::processEvents();
    EXPECT_EQ(rows(), QStringList{u"发票.pdf"_s});
    ASSERT_TRUE(vm.replyDraft());
    ASSERT_EQ(vm.replyDraft()->attachments.size(), 1);
    EXPECT_EQ(vm.replyDraft()->attachments[0].filename, u"发票.pdf"_s);
}

// A mail with only an HTML body: the reply quotes its text, the forward shows
// its text and sends its HTML, with what the user typed in front of it, also
// after the draft was put away and restored.
TEST_F(ComposeWindowTest, AMailWithOnlyHtmlIsShownAsTextAndItsHtmlSent)
{
    original.textBody.reset();
    original.htmlBody = u"<p>本周<b>进展</b></p><p>第二段 &amp; 结尾</p>"_s;
    original.date = QDateTime(QDate(2024, 3, 5), QTime(14, 5));

    vm.createReplyDraft(original, ReplyDraft::ReplyType::reply);
    ASSERT_TRUE(vm.replyDraft());
    auto reply = open(ComposeType::answering(ComposeType::Kind::reply, original));
    const QString quote =
        u"\n\n在 2024年3月5日 14:05，王五 <wang@example.com> 写道：\n\n> 本周进展\n> 第二段 & 结尾"_s;
    EXPECT_EQ(child<SelectableTextEditor>(*reply, u"composeBody"_s)->text().toStdString(),
              quote.toStdString());
    QSignalSpy replied(reply.get(), &EmailComposeWindowView::sendFinished);
    reply->sendEmail();
    ASSERT_EQ(ops.sent.size(), 1);
    EXPECT_EQ(ops.sent[0].body, quote);
    EXPECT_FALSE(ops.sent[0].htmlBody.has_value());
    ops.succeed(true);
    ASSERT_TRUE(replied.count() > 0 || replied.wait(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reply->isVisible(); }, 5000));
    reply.reset();
    settle();

    vm.createReplyDraft(original, ReplyDraft::ReplyType::forward);
    ASSERT_TRUE(vm.replyDraft() && vm.replyDraft()->htmlBody);
    const QString prepared = *vm.replyDraft()->htmlBody;
    const QString shown = u"\n\n---------- 转发邮件 ----------\n本周进展\n第二段 & 结尾"_s;
    auto w = open(ComposeType::answering(ComposeType::Kind::forward, original));
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    EXPECT_EQ(body->text().toStdString(), shown.toStdString());
    child<QLineEdit>(*w, u"composeTo"_s)->setText(u"x@example.com"_s);
    body->setFocus();
    body->moveCursor(QTextCursor::Start);
    typeText(body, u"请看 <下文>"_s);
    QTest::mouseClick(child<QPushButton>(*w, u"composeCancel"_s), Qt::LeftButton);
    settle();
    const auto saved = storedDraft(w->draftId());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->textBody, std::optional<QString>(u"请看 <下文>"_s + shown));
    EXPECT_EQ(saved->htmlBody, std::optional<QString>(prepared));
    w.reset();

    vm.createReplyDraft(original, ReplyDraft::ReplyType::forward);
    auto again = open(ComposeType::answering(ComposeType::Kind::forward, original));
    QSignalSpy restored(again.get(), &EmailComposeWindowView::storedDraftLoaded);
    ASSERT_TRUE(restored.wait(5000));
    again->sendEmail();
    ASSERT_EQ(ops.sent.size(), 2);
    EXPECT_EQ(ops.sent[1].body, u"请看 <下文>"_s + shown);
    EXPECT_EQ(ops.sent[1].htmlBody, std::optional<QString>(u"请看 &lt;下文&gt;"_s + prepared));
}

TEST_F(ComposeWindowTest, BurstOfTypingGivesOneSave)
{
    auto w = open(ComposeType::newMail());
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    body->setFocus();
    test::LogCapture log;
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(body, Qt::Key_A);
    EXPECT_TRUE(w->isAutoSavePending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.matching({u"草稿已保存"_s}).isEmpty(); }, 5000));
    settle();
    EXPECT_EQ(log.matching({u"草稿已保存"_s}).size(), 1);
    EXPECT_EQ(storedDraft(w->draftId())->textBody, std::optional<QString>(u"aaaaa"_s));
}

TEST_F(ComposeWindowTest, AttachmentsAreCopiedListedAndRemoved)
{
    const QString home = test::TestEnv::home();
    for (const QString& dir : {u"/a"_s, u"/b"_s}) {
        QDir().mkpath(home + dir);
        QFile f(home + dir + u"/report.pdf"_s);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 " + dir.toUtf8());
    }
    auto w = open(ComposeType::newMail());
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    body->setFocus();
    typeText(body, u"见附件"_s);

    test::LogCapture log;
    nextChoice = {home + u"/a/report.pdf"_s, home + u"/missing.pdf"_s, home + u"/b/report.pdf"_s};
    QTest::mouseClick(child<QPushButton>(*w, u"composeAttach"_s), Qt::LeftButton);
    EXPECT_TRUE(
        log.contains(u"⚠️ [EmailComposeWindow] 无法访问文件: "_s + home + u"/missing.pdf"_s));
    const QList<EmailAttachment> list = w->composeAttachments();
    ASSERT_EQ(list.size(), 2);
    EXPECT_NE(*list[0].localPath, *list[1].localPath);
    EXPECT_EQ(list[0].mimeType, u"application/pdf"_s);
    EXPECT_EQ(body->text(), u"见附件"_s) << "adding an attachment keeps what was typed";
    EXPECT_EQ(w->findChildren<QWidget*>(u"composeAttachmentRow"_s).size(), 2);
    EXPECT_TRUE(child<QWidget>(*w, u"composeAttachments"_s)->isVisible());
    EXPECT_NE(w->findChild<QLabel*>(u"symbol:doc.fill"_s), nullptr);

    QList<QToolButton*> removes = w->findChildren<QToolButton*>(u"composeRemoveAttachment"_s);
    ASSERT_EQ(removes.size(), 2);
    QTest::mouseClick(removes[1], Qt::LeftButton);
    ASSERT_EQ(w->composeAttachments().size(), 1);
    EXPECT_EQ(w->composeAttachments()[0].id, list[0].id);
    EXPECT_TRUE(QFile::exists(*list[1].localPath)) << "the copy stays until the program quits";

    child<QLineEdit>(*w, u"composeTo"_s)->setText(u"a@example.com"_s);
    child<QLineEdit>(*w, u"composeSubject"_s)->setText(u"报告"_s);
    w->sendEmail();
    ASSERT_EQ(ops.sent.size(), 1);
    EXPECT_EQ(ops.sent[0].attachments.size(), 1);
}

TEST_F(ComposeWindowTest, PolishMenu)
{
    auto w = open(ComposeType::newMail());
    auto* menuButton = child<QToolButton>(*w, u"composePolish"_s);
    auto* menu = child<QMenu>(*w, u"composePolishMenu"_s);
    EXPECT_EQ(menuButton->popupMode(), QToolButton::InstantPopup);
    QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0]->text(), u"AI 中文润色"_s);
    EXPECT_EQ(items[1]->text(), u"AI 英文邮件"_s);
    EXPECT_TRUE(items[2]->isSeparator());
    EXPECT_EQ(items[3]->text(), u"翻译成中文并美化"_s);
    EXPECT_EQ(items[4]->text(), u"翻译成英文并美化"_s);
    EXPECT_FALSE(menuButton->isEnabled());

    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    body->setFocus();
    typeText(body, u"  \n"_s);
    EXPECT_FALSE(menuButton->isEnabled()) << "blank body";
    body->setText(QString());
    typeText(body, u"hello world, bye"_s);
    EXPECT_TRUE(menuButton->isEnabled());
    EXPECT_EQ(menuButton->toolTip(), u"美化全文"_s);
    select(*body, 6, 11);
    EXPECT_EQ(menuButton->toolTip(), u"美化选中文本（5 字符）"_s);

    items[1]->trigger();
    ASSERT_EQ(ops.polishCalls.size(), 1);
    EXPECT_EQ(ops.polishCalls[0].style, EmailPolishStyle::englishBusiness);
    EXPECT_EQ(ops.polishCalls[0].text, std::optional<QString>(u"world"_s));
    EXPECT_EQ(ops.polishCalls[0].range, (TextRange{6, 5}));
    EXPECT_EQ(vm.composeDraft()->body, u"hello world, bye"_s) << "the body is copied into the draft first";
    EXPECT_FALSE(menuButton->isVisible());
    EXPECT_TRUE(child<QWidget>(*w, u"polishBusy"_s)->isVisible());
    EXPECT_FALSE(items[0]->isEnabled());

    std::exchange(ops.pendingPolish, {})(u"hello WORLD, bye"_s);
    vm.setIsPolishingCompose(false);
    EXPECT_EQ(body->text(), u"hello WORLD, bye"_s);
    EXPECT_TRUE(w->selectedText().isEmpty());
    EXPECT_FALSE(w->selectedRange().has_value());
    EXPECT_TRUE(menuButton->isVisible());
    EXPECT_EQ(menuButton->toolTip(), u"美化全文"_s);

    // A bare caret polishes the whole body; the view model's new body flows back.
    body->moveCursor(QTextCursor::End);
    items[0]->trigger();
    ASSERT_EQ(ops.polishCalls.size(), 2);
    EXPECT_FALSE(ops.polishCalls[1].text.has_value());
    std::optional<ReplyDraft> d = vm.composeDraft();
    d->body = u"您好，世界。"_s;
    vm.setComposeDraft(d);
    EXPECT_EQ(body->text(), u"您好，世界。"_s);
    std::exchange(ops.pendingPolish, {})(std::nullopt);
    vm.setIsPolishingCompose(false);
    EXPECT_EQ(body->text(), u"您好，世界。"_s);
}

TEST_F(ComposeWindowTest, EscAndTheCloseButtonSaveTheDraft)
{
    for (const bool escape : {true, false}) {
        EmailMessage message = original;
        message.id = QUuid::createUuid();
        ops.actions().createReplyDraft(message, ReplyDraft::ReplyType::reply);
        auto w = open(ComposeType::answering(ComposeType::Kind::reply, message));
        auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
        body->setFocus();
        body->moveCursor(QTextCursor::Start);
        typeText(body, escape ? u"esc"_s : u"close"_s);
        if (escape) {
            child<QLineEdit>(*w, u"composeSubject"_s)->setFocus();
            QTest::keyClick(child<QLineEdit>(*w, u"composeSubject"_s), Qt::Key_Escape);
        } else {
            w->close();
        }
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(w->isAutoSavePending());
        settle();
        const auto saved = storedDraft(w->draftId());
        ASSERT_TRUE(saved) << (escape ? "Esc" : "close button");
        EXPECT_TRUE(saved->textBody->startsWith(escape ? u"esc"_s : u"close"_s));
    }
}

TEST_F(ComposeWindowTest, Screenshots)
{
    const QString home = test::TestEnv::home();
    QDir().mkpath(home + u"/shots"_s);
    QFile f(home + u"/shots/季度报告.pdf"_s);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(240 * 1024, 'x'));
    f.close();
    ops.actions().createReplyDraft(original, ReplyDraft::ReplyType::reply);
    auto w = open(ComposeType::answering(ComposeType::Kind::reply, original));
    w->resize(720, 760);
    nextChoice = {f.fileName()};
    w->showAttachmentPicker();
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    body->setFocus();
    body->moveCursor(QTextCursor::Start);
    typeText(body, u"王总，周报已收到，下周一前给您回复。"_s);
    screenshot(w.get(), u"compose-window"_s);
    auto* menu = child<QMenu>(*w, u"composePolishMenu"_s);
    menu->popup(w->mapToGlobal(QPoint(400, 40)));
    screenshot(menu, u"compose-polish-menu"_s);
    menu->hide();
}
