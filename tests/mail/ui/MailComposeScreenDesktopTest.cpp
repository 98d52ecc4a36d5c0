// Writing mail through the real mail screen under Xvfb: the compose sheet
// over the view model's own operations and the mail fixture's SMTP sink.
#include "FakeCredentialStore.h"
#include "FakeHttpServer.h"
#include "MailServers.h"
#include "MailViewModelGraph.h"
#include "TestEnv.h"
#include "ai/AIProtocolType.h"
#include "ai/AIScenarioBinding.h"
#include "mail/store/EmailStore.h"
#include "mail/ui/EmailAccountViewModel.h"
#include "mail/ui/screens/ComposeActionsWiring.h"
#include "mail/ui/screens/EmailComposeWindowView.h"
#include "mail/ui/screens/EmailView.h"
#include "mail/ui/screens/SelectableTextEditor.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;
using namespace Qt::StringLiterals;

namespace {

// Searches the whole subtree under `parent`. A missing name or a child of another type adds a test
// failure, but the function still returns null: a helper with a return value cannot use ASSERT, so
// the caller goes on running.
template <class T> T* child(const QObject& parent, const QString& name)
{
    T* found = parent.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// Types as a keyboard would, one press and release per character, so that the widget's own key
// handling runs for Chinese text and emoji too. sendEvent delivers synchronously: the text is in
// the widget when this returns. Only the focus is set; the text goes in wherever the cursor
// already stands.
void typeText(QWidget* widget, const QString& text)
{
    widget->setFocus();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character outside the BMP is two UTF-16 units and has to arrive in one event. For "👍"
        // n is 2, mid() takes both halves, and i += 1 plus the loop's own ++i steps past the pair.
        const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
        const QString piece = text.mid(i, n);
        i += n - 1;
        // A line break goes in as the Return key with the text "\r", as a real key press does;
        // other characters carry key 0 and only their text.
        const bool newline = piece == u"\n"_s;
        const int key = newline ? int(Qt::Key_Return) : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, newline ? u"\r"_s : piece);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, piece);
        QApplication::sendEvent(widget, &release);
    }
}

// Creates the missing parent folders and replaces a file that is already there. The ASSERT leaves
// only this helper, so a failed open marks the test as failed without ending it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The sink's messages whose subject holds `tag`.
QJsonArray sentWith(const MailServers& servers, const QString& user, const QString& tag)
{
    QJsonArray mine;
    for (const QJsonValue& v : servers.spool(user)) {
        // Each header is a [name, value] pair. The name must be spelled exactly "Subject", while
        // the tag may stand anywhere in the value, so "Re: x fw-<tag>" is found by "fw-<tag>" as
        // well as by the tag alone.
        for (const QJsonValue& h : v.toObject().value(u"headers").toArray()) {
            if (h.toArray().at(0).toString() == u"Subject" && h.toArray().at(1).toString().contains(tag))
                mine.append(v);
        }
    }
    return mine;
}

// Sorted, so that a comparison does not depend on the order of delivery. Expected lists must
// therefore be written alphabetically: "zhang, li" typed in the To field is compared as li, zhang.
QStringList recipients(const QJsonValue& message)
{
    QStringList rcpt;
    for (const QJsonValue& r : message.toObject().value(u"rcpt").toArray())
        rcpt << r.toString();
    rcpt.sort();
    return rcpt;
}

// Pending layout and paint events run first, so that the picture shows the current state. Only the
// saving is checked; the image is compared with nothing.
void screenshot(QWidget* widget, const QString& name)
{
    QApplication::processEvents();
    EXPECT_TRUE(widget->grab().toImage().save(TestEnv::artifactsDir() + u"/mail-screen-"_s + name + u".png"_s));
}

// The mail servers are one shared instance, so each test takes a new user and its own tag.
// Subjects, bodies and the folder for files carry the tag, which is how a test finds its own mail
// again in the spool.
class MailComposeScreenTest : public ::testing::Test
{
protected:
    FakeCredentialStore credentials;
    MailServers& servers = MailServers::instance();
    QString user = MailServers::newUser();
    // Id128 gives 32 hex digits without braces or dashes; the first ten are enough to tell the
    // tests apart and can go into a path or a subject as they are.
    QString tag = QUuid::createUuid().toString(QUuid::Id128).left(10);
    // Built from `tag`, so it has to stay declared below it: members are initialised in the order
    // of their declaration.
    QString files = TestEnv::home() + u"/compose-files-"_s + tag;
    std::unique_ptr<MailViewModelGraph> graph;
    EmailAccount account;
    // The paths the next file choice hands over. A test fills it just before it opens the picker,
    // and the chooser empties it again.
    QStringList nextChoice;
    std::unique_ptr<EmailView> view;

    void SetUp() override
    {
        // The graph comes first, since the account's timestamps are taken from its clock value and
        // the account is then added to it.
        graph = std::make_unique<MailViewModelGraph>(credentials, tag);
        account = servers.account(user);
        account.displayName = u"测试账号"_s;
        account.createdAt = account.updatedAt = graph->now;
        // The password is filed under the account's id before the account is added, so it is there
        // from the first moment anything can ask for it. A test that wants a failing login
        // overwrites this entry.
        credentials.items.insert(account.id, u"secret"_s);
        graph->addAccount(account);
        // Two files with the same name but different contents in different folders: only the bytes
        // can show whether both were kept apart.
        writeFile(files + u"/x/report.pdf"_s, "%PDF-1.4 one");
        writeFile(files + u"/y/report.pdf"_s, "%PDF-1.4 two");
    }
    void TearDown() override
    {
        // The view's model was built over the graph's store and services, so the view has to go
        // before the graph.
        view.reset();
        graph.reset();
    }

    // Stands in for the file dialog. It calls back before it returns, so the attachments can be
    // checked right after the picker is shown. std::exchange leaves an empty list behind: a second
    // opening without a new `nextChoice` picks nothing.
    AttachmentFileChooser chooser()
    {
        return [this](QWidget*, std::function<void(const AttachmentChoice&)> chosen) {
            chosen(AttachmentChoice{std::exchange(nextChoice, {}), std::nullopt});
        };
    }

    // Returns once an account is selected, which the screen does by itself; it does not wait for
    // any mail. Credentials and seeded messages must be in place before the call. A failed ASSERT
    // ends only this helper, not the test.
    void openScreen()
    {
        auto vm = std::make_unique<EmailViewModel>(
            *graph->store, *graph->service, *graph->ai, *graph->notifications, *graph->background,
            *graph->preferences, *graph->images, [] { return QDateTime::currentDateTime(); });
        view = std::make_unique<EmailView>(std::move(vm), *graph->images, AvatarFetch{});
        view->setComposeServices(*graph->store, chooser());
        // A factory instead of one shared view model: whatever was typed at one opening of the
        // account sheet has no object to live on in until the next.
        view->setAccountViewModelFactory([this] {
            return std::make_unique<EmailAccountViewModel>(*graph->store, credentials, *graph->service,
                                                           *graph->defaults);
        });
        view->resize(1400, 860);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().selectedAccount().has_value(); }, 30000));
    }

    // Turns the store's asynchronous answer into a plain return value by running the event loop
    // until the callback has fired. Other pending work moves on meanwhile as well. No draft gives
    // nullopt; a timeout gives nullopt too, but also adds a failure.
    std::optional<EmailMessage> storedDraft(const QUuid& id)
    {
        std::optional<EmailMessage> found;
        bool done = false;
        QObject ctx;
        graph->store->loadDraft(id, &ctx, [&](std::optional<EmailMessage> m) {
            found = std::move(m);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
        return found;
    }

    // The compose window the sheet shows once "新邮件" is pressed.
    EmailComposeWindowView* pressNewMail()
    {
        // trigger() runs its slots before it returns, so the sheet and its flag are checked at
        // once, without waiting.
        view->newMailAction()->trigger();
        EXPECT_TRUE(view->composeSheet()->isVisible());
        EXPECT_TRUE(view->showComposeWindow());
        EmailComposeWindowView* w = view->composeWindow();
        EXPECT_NE(w, nullptr);
        // EXPECT_NE does not stop the function, hence the guard. The null is handed on, and the
        // callers check for it with ASSERT_NE before they use the window.
        if (w) {
            EXPECT_EQ(w->composeType().kind, ComposeType::Kind::newMail);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view->composeSheet()));
        }
        return w;
    }
};

} // namespace

// The window alone over the view model's real send.
TEST_F(MailComposeScreenTest, NewMailWithTwoSameNamedAttachmentsReachesTheSink)
{
    // Declared before the window, which works on a reference to it, so that the window is
    // destroyed first.
    auto vm = std::make_unique<EmailViewModel>(*graph->store, *graph->service, *graph->ai, *graph->notifications,
                                               *graph->background, *graph->preferences, *graph->images,
                                               [] { return QDateTime::currentDateTime(); });
    // There is no screen here to choose an account, so the test selects it by hand and waits until
    // it is loaded.
    vm->setSelectedAccountId(account.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->selectedAccount().has_value(); }, 30000));
    auto w = std::make_unique<EmailComposeWindowView>(*vm, ComposeType::newMail(), composeActions(*vm),
                                                      *graph->store, chooser());
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    typeText(child<QLineEdit>(*w, u"composeTo"_s), u"bob@example.com, carol@example.com"_s);
    typeText(child<QLineEdit>(*w, u"composeSubject"_s), u"报告 "_s + tag);
    typeText(child<SelectableTextEditor>(*w, u"composeBody"_s), u"请查收两份报告。"_s);
    nextChoice = {files + u"/x/report.pdf"_s, files + u"/y/report.pdf"_s};
    w->showAttachmentPicker();
    // Both are kept although they share a file name; a list keyed by name would hold only one.
    ASSERT_EQ(w->composeAttachments().size(), 2);

    // The spy is connected before the click, so that even a send that ends at once is recorded.
    QSignalSpy finished(w.get(), &EmailComposeWindowView::sendFinished);
    QTest::mouseClick(child<QPushButton>(*w, u"composeSend"_s), Qt::LeftButton);
    // A minute, because this is a real SMTP conversation and not a stub.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 60000));
    EXPECT_TRUE(finished.first().first().toBool()) << vm->errorMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));

    const QJsonArray sent = sentWith(servers, user, tag);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(recipients(sent[0]), (QStringList{u"bob@example.com"_s, u"carol@example.com"_s}));
    QList<QByteArray> attached;
    // The contents are compared byte for byte, decoded from the hex the sink reports, and in the
    // order in which the files were chosen.
    for (const QJsonValue& p : sent[0].toObject().value(u"parts").toArray()) {
        if (p.toObject().value(u"filename").toString() == u"report.pdf")
            attached << QByteArray::fromHex(p.toObject().value(u"hex").toString().toLatin1());
    }
    EXPECT_EQ(attached, (QList<QByteArray>{"%PDF-1.4 one", "%PDF-1.4 two"}));
    // The window is hidden but still owned by `w`, so its draft id can be read after the send. A
    // finished send must leave no draft under it.
    EXPECT_FALSE(storedDraft(w->draftId()).has_value());
}

TEST_F(MailComposeScreenTest, NewMailFromTheScreenIsSentOnceAndTheSheetCloses)
{
    openScreen();
    EmailComposeWindowView* w = pressNewMail();
    ASSERT_NE(w, nullptr);
    // Taken now because the screen destroys its window after the send, and the id is needed
    // afterwards to look for a leftover draft.
    const QUuid draftId = w->draftId();
    // One recipient with a display name and one without: the sink must see two bare addresses.
    typeText(child<QLineEdit>(*w, u"composeTo"_s), u"张三 <zhang@example.com>, li@example.com"_s);
    auto* subject = child<QLineEdit>(*w, u"composeSubject"_s);
    typeText(subject, u"周报 "_s + tag);
    // Return in Subject sends nothing and closes nothing.
    QTest::keyClick(subject, Qt::Key_Return);
    EXPECT_TRUE(view->composeSheet()->isVisible());
    typeText(child<SelectableTextEditor>(*w, u"composeBody"_s), u"本周进展顺利 👍"_s);

    QTest::mouseClick(child<QPushButton>(*w, u"composeSend"_s), Qt::LeftButton);
    // The click is handled synchronously and the event loop has not run since, so the progress
    // display must already be there before the network has had a chance to answer.
    EXPECT_TRUE(child<QWidget>(*w, u"composeSending"_s)->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->composeSheet()->isVisible(); }, 60000))
        << view->viewModel().errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(view->showComposeWindow());
    // The window object goes a little later than the sheet closes, so its disappearance is waited
    // for and not checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->composeWindow() == nullptr; }, 5000));

    const QJsonArray sent = sentWith(servers, user, tag);
    // Exactly one message: a Return in the subject or a doubled click handler would show up here
    // as a second one.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(recipients(sent[0]), (QStringList{u"li@example.com"_s, u"zhang@example.com"_s}));
    // One part holding the text is enough. The emoji is included to show that a surrogate pair
    // survives the editor, the encoding and the transport.
    bool bodySeen = false;
    for (const QJsonValue& p : sent[0].toObject().value(u"parts").toArray())
        bodySeen = bodySeen || p.toObject().value(u"text").toString().contains(u"本周进展顺利 👍"_s);
    EXPECT_TRUE(bodySeen);
    // Past the auto-save's 2 s: nothing saved it after the send.
    QTest::qWait(2500);
    EXPECT_FALSE(storedDraft(draftId).has_value()) << "a send right after typing leaves no draft";

    // The next opening is a fresh, empty window.
    EmailComposeWindowView* again = pressNewMail();
    // If this were still the old window, the To field would hold the earlier recipients.
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(child<QLineEdit>(*again, u"composeTo"_s)->text().isEmpty());
    // Esc in a field closes the window, and with it the sheet.
    QTest::keyClick(child<QLineEdit>(*again, u"composeSubject"_s), Qt::Key_Escape);
    EXPECT_FALSE(view->composeSheet()->isVisible());
    EXPECT_FALSE(view->showComposeWindow());
}

TEST_F(MailComposeScreenTest, ASendTheSinkRefusesKeepsTheWindowAndShowsTheError)
{
    // Replaces the password from SetUp, so the login for sending fails. It is done before the
    // screen opens; openScreen only needs a selected account, so it still succeeds.
    credentials.items.insert(account.id, u"wrong"_s);
    openScreen();
    EmailComposeWindowView* w = pressNewMail();
    ASSERT_NE(w, nullptr);
    typeText(child<QLineEdit>(*w, u"composeTo"_s), u"bob@example.com"_s);
    typeText(child<QLineEdit>(*w, u"composeSubject"_s), u"拒收 "_s + tag);
    typeText(child<SelectableTextEditor>(*w, u"composeBody"_s), u"正文"_s);

    QSignalSpy finished(w, &EmailComposeWindowView::sendFinished);
    QTest::mouseClick(child<QPushButton>(*w, u"composeSend"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 60000));
    EXPECT_FALSE(finished.first().first().toBool());
    // Gives a close that might be queued behind the signal time to happen, so that the checks
    // below do not pass merely because they come too early.
    QTest::qWait(500);
    EXPECT_TRUE(view->composeSheet()->isVisible());
    // The same object, not just some window: a rebuilt one would have lost what was typed.
    EXPECT_EQ(view->composeWindow(), w);
    auto* error = child<QLabel>(*w, u"composeError"_s);
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(error->text().isEmpty());
    // The label must name the cause, a failed authentication, and not merely show that something
    // went wrong.
    EXPECT_TRUE(error->text().contains(u"认证失败"_s)) << error->text().toStdString();
    EXPECT_EQ(child<QLineEdit>(*w, u"composeTo"_s)->text(), u"bob@example.com"_s);
    EXPECT_EQ(child<QLineEdit>(*w, u"composeSubject"_s)->text(), u"拒收 "_s + tag);
    // The send button is usable again, so that the user can retry without typing the message anew.
    EXPECT_TRUE(child<QPushButton>(*w, u"composeSend"_s)->isEnabled());
    EXPECT_TRUE(sentWith(servers, user, tag).isEmpty());

    // Closing the sheet from outside saves what was typed as a draft.
    const QUuid draftId = w->draftId();
    // reject() closes the dialog without going through the window's own buttons. The draft id was
    // read before it, while the window was certain to exist.
    view->composeSheet()->reject();
    EXPECT_FALSE(view->showComposeWindow());
    // The save runs asynchronously, so the store is asked again and again until the draft is
    // there; the next line then loads it once more to read its subject.
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedDraft(draftId).has_value(); }, 10000));
    EXPECT_EQ(storedDraft(draftId)->subject, u"拒收 "_s + tag);
}

TEST_F(MailComposeScreenTest, AccountManagementIsFreshAtEachOpeningAndDoneClosesTheSheet)
{
    openScreen();
    view->accountsAction()->trigger();
    ASSERT_TRUE(view->accountManagementSheet()->isVisible());
    EmailAccountManagementView* first = view->accountManagementView();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->showsEmptyState());
    ASSERT_EQ(first->viewModel().accounts().size(), 1);
    EXPECT_EQ(first->viewModel().accounts().first().id, account.id);
    // Leaves a half-filled form in the first view model, which the second opening must not show.
    first->viewModel().setEmailAddress(u"half@example.com"_s);
    // The button is looked up by its caption, so a changed caption makes the test stop at the
    // ASSERT below.
    QPushButton* done = nullptr;
    for (QPushButton* b : first->findChildren<QPushButton*>())
        if (b->text() == u"完成")
            done = b;
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_FALSE(view->accountManagementSheet()->isVisible());
    EXPECT_FALSE(view->showAccountManagement());
    // The old view has to be gone before the sheet opens again, otherwise the next lookup could
    // return the first one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->accountManagementView() == nullptr; }, 5000));

    // Reopened through the setter this time, whereas the first opening used the action; both ways
    // must build a fresh view.
    view->setShowAccountManagement(true);
    EmailAccountManagementView* second = view->accountManagementView();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->showsEmptyState());
    // A fresh view model: the first opening's half-filled form is gone.
    EXPECT_TRUE(second->viewModel().emailAddress().isEmpty());
    EXPECT_TRUE(view->accountManagementSheet()->isVisible());
    view->setShowAccountManagement(false);
    EXPECT_FALSE(view->accountManagementSheet()->isVisible());
}

TEST_F(MailComposeScreenTest, AReplyDraftIsKeptByCancelRestoredByReplyAllAndDeletedBySending)
{
    // The message is put on the server before the screen opens, so that the first sync can bring
    // it in.
    servers.seed(user, 1);
    openScreen();
    EmailViewModel& vm = view->viewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.messages().isEmpty(); }, 60000));
    // A copy, because the list it comes from may be replaced while the event loop runs during the
    // waits below.
    const EmailMessage original = vm.messages().first();

    view->openReply(original, ReplyDraft::ReplyType::reply);
    EmailComposeWindowView* w = view->composeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->composeType().kind, ComposeType::Kind::reply);
    ASSERT_TRUE(w->composeType().message.has_value());
    EXPECT_EQ(w->composeType().message->id, original.id);
    EXPECT_TRUE(child<QLineEdit>(*w, u"composeTo"_s)->text().contains(original.from.email));
    EXPECT_TRUE(child<QLineEdit>(*w, u"composeSubject"_s)->text().startsWith(u"Re: "_s));
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    // The body already holds the quoted message. The cursor goes to the start so that the answer
    // is typed above the quote and not somewhere inside it.
    body->moveCursor(QTextCursor::Start);
    typeText(body, u"回复 "_s + tag + u"\n"_s);
    const QUuid draftId = w->draftId();
    // The draft is a message of its own; saving it under the original's id would put the two in
    // conflict.
    EXPECT_NE(draftId, original.id);

    QPushButton* cancel = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == u"取消")
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(view->composeSheet()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedDraft(draftId).has_value(); }, 10000));
    EXPECT_TRUE(storedDraft(draftId)->textBody.value_or(QString()).contains(u"回复 "_s + tag));
    // The row as written to the database (the write may land just after the store answers).
    auto row = [&] {
        // Asks the database file itself through a separate sqlite3 process, so only what has
        // really been written counts. upper() on both sides makes the letter case of the stored id
        // irrelevant. The shell joins columns with "|", so a draft without a folder reads "1|1"; a
        // row that is not there yet gives an empty string.
        QProcess sql;
        sql.start(u"sqlite3"_s, {graph->dbFile(), u"SELECT is_draft, folder_id IS NULL FROM email_messages "
                                                    u"WHERE upper(id) = upper('%1')"_s.arg(draftId.toString(QUuid::WithoutBraces))});
        EXPECT_TRUE(sql.waitForFinished(10000));
        return QString::fromUtf8(sql.readAllStandardOutput()).trimmed();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !row().isEmpty(); }, 10000));
    EXPECT_EQ(row(), u"1|1"_s) << "a stored draft belongs to no folder";

    // Reply-all on the same message restores the text; sending deletes it.
    view->openReply(original, ReplyDraft::ReplyType::replyAll);
    EmailComposeWindowView* all = view->composeWindow();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->composeType().kind, ComposeType::Kind::replyAll);
    // Reply and reply-all on one message share one draft id, and that is how the text saved under
    // the first turns up in the second.
    EXPECT_EQ(all->draftId(), draftId);
    // The window opens before the store has delivered the draft, so the text is waited for.
    // Sending earlier could send the message without it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return child<SelectableTextEditor>(*all, u"composeBody"_s)->text().contains(u"回复 "_s + tag); },
        10000));
    QTest::mouseClick(child<QPushButton>(*all, u"composeSend"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->composeSheet()->isVisible(); }, 60000))
        << vm.errorMessage().value_or(QString()).toStdString();
    // The tag was typed into the body and not into the subject, so sentWith() would not find this
    // message; the parts of all spooled messages are searched instead.
    bool sentSeen = false;
    for (const QJsonValue& m : servers.spool(user))
        for (const QJsonValue& p : m.toObject().value(u"parts").toArray())
            sentSeen = sentSeen || p.toObject().value(u"text").toString().contains(u"回复 "_s + tag);
    EXPECT_TRUE(sentSeen);
    // The draft goes once the send's completion has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !storedDraft(draftId).has_value(); }, 10000));
    // The replied mark arrives in the list after the send. A list that does not hold the message
    // at the moment counts as "not yet" and is asked again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const EmailMessage& m : vm.messages())
                if (m.id == original.id)
                    return m.hasBeenReplied;
            return false;
        },
        10000));
}

// A mail with only an HTML body, answered and forwarded from the screen: the
// editor shows its text, the forward carries its HTML to the sink.
TEST_F(MailComposeScreenTest, AMailWithOnlyHtmlIsForwardedWithItsHtmlAndRepliedToWithItsText)
{
    // The <b> tags and the &amp; are there on purpose: they show whether markup is removed and
    // entities are decoded on the way to the editor, and whether the markup survives in the
    // forward.
    const QByteArray html = "<html><body><p>Quarterly <b>figures</b> " + tag.toUtf8() +
                            "</p><p>Second &amp; last</p></body></html>";
    const QString raw = files + u"/html-only.eml"_s;
    // Written with CRLF line ends and as a single text/html part, so that no plain-text
    // alternative exists that could be shown instead.
    writeFile(raw, "From: Alice <alice@example.com>\r\nTo: " + user.toUtf8() +
                       "\r\nSubject: HTML only\r\nDate: Mon, 5 Jan 2026 10:00:00 +0000\r\n"
                       "MIME-Version: 1.0\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n" +
                       html + "\r\n");
    servers.imap(user, {u"append"_s, u"INBOX"_s, raw});
    openScreen();
    EmailViewModel& vm = view->viewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.messages().isEmpty(); }, 60000));
    vm.selectMessage(vm.messages().first());
    // A listed message need not have its body yet; selecting it fetches the body, and the reply
    // must be built from the loaded version.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return vm.selectedMessage() && vm.selectedMessage()->isBodyLoaded; }, 30000));
    const EmailMessage original = *vm.selectedMessage();
    // The precondition of the whole test: with a text body present, the editor would not have to
    // derive its text from the HTML.
    ASSERT_FALSE(original.textBody.has_value());
    ASSERT_TRUE(original.htmlBody.has_value());
    // What "Quarterly <b>figures</b> <tag>" must become: the tags vanish and the single space
    // after them stays.
    const QString text = u"Quarterly figures "_s + tag;

    view->openReply(original, ReplyDraft::ReplyType::forward);
    EmailComposeWindowView* w = view->composeWindow();
    ASSERT_NE(w, nullptr);
    const QUuid draftId = w->draftId();
    const QString shown = child<SelectableTextEditor>(*w, u"composeBody"_s)->text();
    // Two empty lines come before the separator, leaving room to write above the forwarded mail.
    EXPECT_TRUE(shown.startsWith(u"\n\n---------- 转发邮件 ----------\n"_s + text)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"Second & last"_s)) << shown.toStdString();
    typeText(child<QLineEdit>(*w, u"composeTo"_s), u"dan@example.com"_s);
    auto* subject = child<QLineEdit>(*w, u"composeSubject"_s);
    // The suffixes "fw-" and "re-" before the tag let sentWith() tell this forward from the reply
    // sent later in the same test, for the same user.
    subject->setText(subject->text() + u" fw-"_s + tag);
    QTest::mouseClick(child<QPushButton>(*w, u"composeSend"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->composeSheet()->isVisible(); }, 60000))
        << vm.errorMessage().value_or(QString()).toStdString();
    const QJsonArray forwarded = sentWith(servers, user, u"fw-"_s + tag);
    ASSERT_EQ(forwarded.size(), 1);
    // Parts keyed by content type; of two parts with the same type the later one would win.
    QHash<QString, QString> parts;
    for (const QJsonValue& p : forwarded[0].toObject().value(u"parts").toArray())
        parts.insert(p.toObject().value(u"type").toString(), p.toObject().value(u"text").toString());
    // The bold markup is still there: the HTML part is built from the original HTML, not from the
    // text the editor shows.
    EXPECT_TRUE(parts.value(u"text/html"_s).contains(u"<b>figures</b> "_s + tag))
        << parts.value(u"text/html"_s).toStdString();
    EXPECT_TRUE(parts.value(u"text/html"_s).contains(u"---------- 转发邮件 ----------"_s));
    EXPECT_TRUE(parts.value(u"text/plain"_s).contains(text)) << parts.value(u"text/plain"_s).toStdString();
    // The forward's send has run to its end (its draft deletion) before the
    // reply opens under the same draft identity.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !vm.isSendingReply() && view->composeWindow() == nullptr; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !storedDraft(draftId).has_value(); }, 10000));

    view->openReply(original, ReplyDraft::ReplyType::reply);
    EmailComposeWindowView* r = view->composeWindow();
    ASSERT_NE(r, nullptr);
    const QString quoted = child<SelectableTextEditor>(*r, u"composeBody"_s)->text();
    // Every quoted line has "> " in front. The first follows the attribution line after an empty
    // line, and the second paragraph begins a quoted line of its own.
    EXPECT_TRUE(quoted.contains(u"Alice <alice@example.com> 写道：\n\n> "_s + text)) << quoted.toStdString();
    EXPECT_TRUE(quoted.contains(u"\n> Second & last"_s)) << quoted.toStdString();
    auto* replySubject = child<QLineEdit>(*r, u"composeSubject"_s);
    replySubject->setText(replySubject->text() + u" re-"_s + tag);
    QTest::mouseClick(child<QPushButton>(*r, u"composeSend"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->composeSheet()->isVisible(); }, 60000))
        << vm.errorMessage().value_or(QString()).toStdString();
    const QJsonArray replied = sentWith(servers, user, u"re-"_s + tag);
    ASSERT_EQ(replied.size(), 1);
    // Nobody typed this address; it was taken from the From header of the original, without the
    // name.
    EXPECT_EQ(recipients(replied[0]), QStringList{u"alice@example.com"_s});
    bool quoteSeen = false;
    // Only the plain-text part is searched, since the "> " marks belong to the quoting of plain
    // text.
    for (const QJsonValue& p : replied[0].toObject().value(u"parts").toArray())
        quoteSeen = quoteSeen || (p.toObject().value(u"type").toString() == u"text/plain" &&
                                  p.toObject().value(u"text").toString().contains(u"> "_s + text));
    EXPECT_TRUE(quoteSeen);
}

TEST_F(MailComposeScreenTest, PolishingASelectionChangesOnlyThatRangeAndScreenshots)
{
    FakeHttpServer provider;
    ASSERT_TRUE(provider.listen());
    // The chat is pointed at the local server before the screen opens. Whatever is requested there
    // gets the same answer, "Dear team".
    graph->bindChatTo(provider.baseUrl());
    provider.route(HttpMatch::any(), HttpReply::json(200, openAIReply(u"Dear team"_s)));

    openScreen();
    EmailComposeWindowView* w = pressNewMail();
    ASSERT_NE(w, nullptr);
    typeText(child<QLineEdit>(*w, u"composeTo"_s), u"bob@example.com"_s);
    typeText(child<QLineEdit>(*w, u"composeSubject"_s), u"润色 "_s + tag);
    auto* body = child<SelectableTextEditor>(*w, u"composeBody"_s);
    typeText(body, u"各位好，\n下周一开会。"_s);
    QTextCursor cursor(body->document());
    // Positions 0 to 4 cover the four characters of "各位好，". The line break at position 4 stays
    // outside, so the two lines must remain separate after the replacement.
    cursor.setPosition(0);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    body->setTextCursor(cursor);
    EXPECT_EQ(w->selectedText(), u"各位好，"_s);
    screenshot(view->composeSheet(), u"compose-window"_s);

    auto* menu = child<QMenu>(*w, u"composePolishMenu"_s);
    QAction* english = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == u"AI 英文邮件")
            english = a;
    ASSERT_NE(english, nullptr);
    // popup() returns at once, where exec() would block the test. The menu is opened only for its
    // picture; the action is triggered directly further down, after the menu is hidden.
    menu->popup(child<QToolButton>(*w, u"composePolish"_s)->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    screenshot(menu, u"polish-menu"_s);
    menu->hide();

    english->trigger();
    // The selection is replaced, while the line break and the second line stay as they were typed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->text() == u"Dear team\n下周一开会。"_s; }, 30000))
        << body->text().toStdString() << " / " << view->viewModel().errorMessage().value_or(QString()).toStdString();
    ASSERT_EQ(provider.requests().size(), 1);
    const QString sent = QString::fromUtf8(provider.requests().first().body);
    // Shows that the request carries Chinese characters unescaped. Without this, the next check
    // could pass simply because the second line was written as escapes.
    EXPECT_TRUE(sent.contains(u"各位好"_s));
    EXPECT_FALSE(sent.contains(u"下周一开会"_s)) << "only the selection goes to the provider";
    EXPECT_FALSE(w->selectedRange().has_value());

    // The compose sheet is closed before the account sheet opens, so only one of them is up when
    // the last picture is taken.
    view->setShowComposeWindow(false);
    view->accountsAction()->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->accountManagementSheet()));
    screenshot(view->accountManagementSheet(), u"account-list"_s);
    view->setShowAccountManagement(false);
}

TEST_F(MailComposeScreenTest, AForwardIsNotMarkedRepliedAndANoReplySenderCanOnlyBeForwarded)
{
    servers.seed(user, 1);
    openScreen();
    EmailViewModel& vm = view->viewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.messages().isEmpty(); }, 60000));
    EmailMessage original = vm.messages().first();

    // Only this copy is flagged. It keeps the id of the listed message, so the check at the end
    // can still find the row by `original.id`.
    EmailMessage noReply = original;
    noReply.isNoReply = true;
    for (ReplyDraft::ReplyType refused : {ReplyDraft::ReplyType::reply, ReplyDraft::ReplyType::replyAll}) {
        view->openReply(noReply, refused);
        EXPECT_FALSE(view->showComposeWindow());
        // Refusing means that no window is built at all, not that one is built and hidden.
        EXPECT_EQ(view->composeWindow(), nullptr);
        EXPECT_EQ(vm.errorMessage(), std::optional<QString>(u"这是一个 no-reply 邮箱，无法回复"_s));
    }
    // Clears the refusal, so that a message printed by a failing forward below really comes from
    // the forward.
    vm.setErrorMessage(std::nullopt);

    view->openReply(noReply, ReplyDraft::ReplyType::forward);
    EmailComposeWindowView* w = view->composeWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->composeType().kind, ComposeType::Kind::forward);
    typeText(child<QLineEdit>(*w, u"composeTo"_s), u"dan@example.com"_s);
    auto* subject = child<QLineEdit>(*w, u"composeSubject"_s);
    subject->setText(subject->text() + u" "_s + tag);
    QTest::mouseClick(child<QPushButton>(*w, u"composeSend"_s), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->composeSheet()->isVisible(); }, 60000))
        << vm.errorMessage().value_or(QString()).toStdString();
    const QJsonArray sent = sentWith(servers, user, tag);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(recipients(sent[0]), QStringList{u"dan@example.com"_s});
    // A short pause, so that a mark set just after the sheet closes would still be noticed.
    QTest::qWait(200);
    for (const EmailMessage& m : vm.messages()) {
        if (m.id == original.id) {
            EXPECT_FALSE(m.hasBeenReplied);
        }
    }
}
