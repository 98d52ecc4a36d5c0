/*
 * Drives the mail view model through writing and AI work: making reply and forward drafts,
 * handling their attachments, marking mail as replied, splitting and polishing bodies, analysing
 * messages and optimising HTML layout. A fixture builds the object graph for every test and points
 * the AI chat scenario at a local fake HTTP server, so a test chooses the answer and then reads
 * the prompts that arrived. The view model is built on first use, which lets a test put messages
 * in the store beforehand. Results are checked where they surface: the view model's state, the
 * captured log, the requests received and the rows in the database file. Most operations finish
 * through a callback, so the tests spin the event loop until it has run.
 */
#include "FakeCredentialStore.h"
#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "MailTestSupport.h"
#include "MailViewModelGraph.h"
#include "ai/AIProtocolType.h"
#include "ai/AIScenarioBinding.h"
#include "mail/store/EmailAIService.h"
#include "mail/ui/EmailViewModel.h"
#include "mail/ui/ReplyBody.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;
using Type = ReplyDraft::ReplyType;

namespace {

EmailContact contact(const QString& name, const QString& email)
{
    return EmailContact{name.isEmpty() ? std::nullopt : std::optional<QString>(name), email};
}

// Display strings let one comparison cover name, address and order, and keep a failed check
// readable.
QStringList shown(const QList<EmailContact>& list)
{
    QStringList out;
    for (const EmailContact& c : list)
        out.append(c.displayString());
    return out;
}

// The user message of a chat request the fake provider received.
QString prompt(const HttpRequest& request)
{
    // A body that is not JSON, or has no messages, gives an empty string. A check that some text
    // is absent from the prompt therefore proves something only beside one that other text is
    // present.
    const QJsonArray messages = QJsonDocument::fromJson(request.body).object().value(u"messages").toArray();
    return messages.isEmpty() ? QString() : messages.last().toObject().value(u"content").toString();
}

// Month and day have one digit and the minute is below ten, so the header shows which parts are
// padded: 3月5日, but 14:05.
const QDateTime kDate(QDate(2024, 3, 5), QTime(14, 5));
// Has to agree with kDate and with the sender set in received(). The line breaks at both ends
// belong to it: the leading pair separates the header from what the user types above it.
const QString kHeader = QStringLiteral("\n\n在 2024年3月5日 14:05，Alice <alice@example.com> 写道：\n\n");

// An account in the store with an inbox, no mail server; the AI chat
// scenario bound to the fake provider.
class EmailViewModelWritingTest : public ::testing::Test
{
protected:
    // Declared before graph, which is built from it, so it is destroyed after it.
    FakeCredentialStore credentials;
    std::unique_ptr<MailViewModelGraph> graph;
    FakeHttpServer server;
    EmailAccount account;
    EmailFolder inbox;
    // Some outcomes, such as a failed analysis, leave errorMessage empty and show only in the log.
    LogCapture logs;

    void SetUp() override
    {
        // A new random string for each test, so no two tests hand the graph the same one.
        graph = std::make_unique<MailViewModelGraph>(credentials, QUuid::createUuid().toString(QUuid::Id128));
        account.id = QUuid::createUuid();
        account.emailAddress = QStringLiteral("me@example.com");
        account.imapHost = QStringLiteral("127.0.0.1");
        account.imapPort = 9;
        account.createdAt = account.updatedAt = graph->now;
        graph->addAccount(account);
        inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);

        // A fatal failure here leaves SetUp at once, and gtest then skips the test body.
        ASSERT_TRUE(server.listen());
        graph->bindChatTo(server.baseUrl());
    }
    // Members are destroyed in reverse order, so server and logs would go before graph. Resetting
    // it here ends the graph while both still exist.
    void TearDown() override { graph.reset(); }

    // Builds the view model on the first call and returns the same one afterwards. The account is
    // selected on that first call only, so a test that clears the selection later keeps it
    // cleared.
    EmailViewModel& vm()
    {
        if (!graph->vm) {
            graph->makeViewModel();
            // Runs the event loop for a moment, so that events queued while the view model was
            // being made are handled before an account is selected.
            QTest::qWait(150);
            graph->vm->setSelectedAccountId(account.id);
        }
        return *graph->vm;
    }
    // A message in memory only; a test that needs it in the store saves it itself. Each call gives
    // a new id. The text has two lines, to show that each line is quoted and not just the first.
    EmailMessage received() const
    {
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.accountId = account.id;
        m.folderId = inbox.id;
        m.uid = 7;
        m.subject = QStringLiteral("Weekly");
        m.from = contact(QStringLiteral("Alice"), QStringLiteral("alice@example.com"));
        m.date = kDate;
        m.textBody = QStringLiteral("line one\nline two");
        return m;
    }
    // Messages in the store and on the list.
    QList<EmailMessage> held(int count)
    {
        QList<EmailMessage> list = MailViewModelGraph::messages(inbox, count, graph->now);
        for (EmailMessage& m : list) {
            // There is no mail server to load a body from, so it is filled in and marked as loaded
            // here.
            m.textBody = QStringLiteral("Body of ") + m.subject;
            m.isBodyLoaded = true;
        }
        // The save comes before the first use of the view model in this method, then the folder is
        // selected and the refresh awaited. The returned messages are thus the view model's own
        // copies and not the ones built above.
        graph->save(list, inbox);
        vm().setSelectedFolderId(inbox.id);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. Callers check
        // the size or take value(0), which gives a default message for an empty list.
        EXPECT_TRUE(await([&](auto done) { vm().updateMessages(false, done); }));
        return vm().messages();
    }
    void reply(const QString& text)
    {
        // Answers any request with the same text until another route for any request is set, as
        // the tests of failing providers do.
        server.route(HttpMatch::any(), HttpReply::json(200, openAIReply(text)));
    }
    // Runs one polish and waits for its callback. The result is the new body, or nullopt when the
    // polish was refused or failed; the reason is then in errorMessage. Selection and range are
    // separate arguments, so a test can pass one without the other.
    std::optional<QString> polish(bool replyDraft, const std::optional<QString>& selection = std::nullopt,
                                  std::optional<EmailViewModel::TextRange> range = std::nullopt)
    {
        // The outer optional tells whether the callback has run, the inner one is what it
        // delivered. A refusal is an engaged outer value holding nullopt, which ends the wait
        // below; a single optional would look as if nothing had arrived.
        std::optional<std::optional<QString>> out;
        auto done = [&](std::optional<QString> body) { out = std::move(body); };
        if (replyDraft)
            vm().polishReply(EmailPolishStyle::chineseBusiness, selection, range, done);
        else
            vm().polishCompose(EmailPolishStyle::chineseBusiness, selection, range, done);
        EXPECT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 10000));
        return out.value_or(std::nullopt);
    }
    // Queries the database file and not the store's memory, so the answer shows what has been
    // written. Columns come back joined by a bar, as in "1|1".
    QString sql(const QString& query) const { return sqliteShell(graph->dbFile(), query); }
};

// Each case takes a fresh message from received(), alters it and compares the whole draft, so a
// field that a case does not care about is still checked.
TEST_F(EmailViewModelWritingTest, ReplyAndForwardDrafts)
{
    struct Case
    {
        const char* name;
        // Applied to the message before the draft is made; none leaves it as received() built it.
        std::function<void(EmailMessage&)> change;
        Type type;
        QStringList to;
        QStringList cc;
        QString subject;
        QString body;
        // Engaged only where the draft has to carry HTML of its own; {} expects no HTML at all,
        // which differs from an empty string.
        std::optional<QString> html;
    };
    // Every line of the text gets its own "> " after the header.
    const QString quoted = kHeader + QStringLiteral("> line one\n> line two");
    const QString alice = QStringLiteral("Alice <alice@example.com>");
    const auto none = [](EmailMessage&) {};
    const QList<Case> cases{
        {"reply goes to the sender",
         none,
         Type::reply,
         {alice},
         {},
         QStringLiteral("Re: Weekly"),
         quoted,
         {}},
        {"reply goes to both Reply-To contacts",
         [](EmailMessage& m) {
             // The Reply-To contacts replace the sender, so Alice is missing from the expected To
             // list.
             m.replyTo = {contact({}, QStringLiteral("list@example.com")),
                          contact(QStringLiteral("Desk"), QStringLiteral("desk@example.com"))};
         },
         Type::reply,
         {QStringLiteral("list@example.com"), QStringLiteral("Desk <desk@example.com>")},
         {},
         QStringLiteral("Re: Weekly"),
         quoted,
         {}},
        {"Re: in other capitals gets a prefix",
         [](EmailMessage& m) { m.subject = QStringLiteral("RE: x"); },
         Type::reply,
         {alice},
         {},
         QStringLiteral("Re: RE: x"),
         quoted,
         {}},
        {"Re: followed by text gets none",
         [](EmailMessage& m) { m.subject = QStringLiteral("Re:x"); },
         Type::reply,
         {alice},
         {},
         QStringLiteral("Re:x"),
         quoted,
         {}},
        {"a blank before Re: gets a second prefix",
         [](EmailMessage& m) { m.subject = QStringLiteral(" Re: x"); },
         Type::reply,
         {alice},
         {},
         QStringLiteral("Re:  Re: x"),
         quoted,
         {}},
        {"an empty text body quotes one empty line",
         [](EmailMessage& m) { m.textBody = QString(); },
         Type::reply,
         {alice},
         {},
         QStringLiteral("Re: Weekly"),
         kHeader + QStringLiteral("> "),
         {}},
        {"no text body, no quote and no HTML",
         [](EmailMessage& m) {
             // A missing text body differs from the empty one above: empty still gives the header
             // and "> ", missing gives an empty body without a header. The HTML is not taken as a
             // substitute.
             m.textBody.reset();
             m.htmlBody = QStringLiteral("<p>only html</p>");
         },
         Type::reply,
         {alice},
         {},
         QStringLiteral("Re: Weekly"),
         QString(),
         {}},
        {"a forward of text and HTML keeps the text",
         [](EmailMessage& m) { m.htmlBody = QStringLiteral("<p>html</p>"); },
         Type::forward,
         {},
         {},
         QStringLiteral("Fw: Weekly"),
         QStringLiteral("\n\n---------- 转发邮件 ----------\nline one\nline two"),
         {}},
        {"a forward of HTML only",
         [](EmailMessage& m) {
             // With HTML alone the separator goes into the HTML, with <br> for line breaks, and
             // the text body stays empty. The subject shows that "Fwd:" does not count as an
             // existing "Fw:" prefix.
             m.textBody.reset();
             m.htmlBody = QStringLiteral("<p>html</p>");
             m.subject = QStringLiteral("Fwd: x");
         },
         Type::forward,
         {},
         {},
         QStringLiteral("Fw: Fwd: x"),
         QString(),
         QStringLiteral("<br><br>---------- 转发邮件 ----------<br><p>html</p>")},
        {"reply-all keeps the copied people in Cc and leaves out the own address in any capitals",
         [](EmailMessage& m) {
             m.to = {contact({}, QStringLiteral("Me@Example.COM")),
                     contact(QStringLiteral("Bob"), QStringLiteral("bob@example.com"))};
             m.cc = {contact(QStringLiteral("Carol"), QStringLiteral("carol@example.com")),
                     contact({}, QStringLiteral("ME@example.com"))};
         },
         Type::replyAll,
         {alice, QStringLiteral("Bob <bob@example.com>")},
         {QStringLiteral("Carol <carol@example.com>")},
         QStringLiteral("Re: Weekly"),
         quoted,
         {}},
        {"reply-all: one contact in To and Cc is addressed once, in To",
         [](EmailMessage& m) {
             m.to = {contact(QStringLiteral("Bob"), QStringLiteral("bob@example.com"))};
             m.cc = {contact(QStringLiteral("Bob"), QStringLiteral("BOB@example.com")),
                     contact({}, QStringLiteral("dan@example.com"))};
         },
         Type::replyAll,
         {alice, QStringLiteral("Bob <bob@example.com>")},
         {QStringLiteral("dan@example.com")},
         QStringLiteral("Re: Weekly"),
         quoted,
         {}},
        {"reply-all: a sender who copied itself, bare, is addressed once by its name",
         [](EmailMessage& m) {
             m.to = {contact({}, QStringLiteral("me@example.com"))};
             m.cc = {contact({}, QStringLiteral("Alice@example.com")),
                     contact({}, QStringLiteral("carol@example.com"))};
         },
         Type::replyAll,
         {alice},
         {QStringLiteral("carol@example.com")},
         QStringLiteral("Re: Weekly"),
         quoted,
         {}},
        {"reply-all: the Reply-To list stands for the sender",
         [](EmailMessage& m) {
             m.replyTo = {contact({}, QStringLiteral("list@example.com"))};
             m.to = {contact({}, QStringLiteral("LIST@example.com")), contact({}, QStringLiteral("dan@example.com"))};
             m.cc = {contact(QStringLiteral("Alice"), QStringLiteral("alice@example.com"))};
         },
         Type::replyAll,
         {QStringLiteral("list@example.com"), QStringLiteral("dan@example.com")},
         {alice},
         QStringLiteral("Re: Weekly"),
         quoted,
         {}},
        {"reply-all to one's own mail goes to its recipients, not back to oneself",
         [](EmailMessage& m) {
             // The sender equals the account's address apart from capitals, so the mail counts as
             // one's own. To and Cc are then taken over as they were, without the sender in front.
             m.from = contact({}, QStringLiteral("ME@EXAMPLE.COM"));
             m.to = {contact({}, QStringLiteral("dan@example.com"))};
             m.cc = {contact({}, QStringLiteral("erin@example.com"))};
             m.textBody.reset();
         },
         Type::replyAll,
         {QStringLiteral("dan@example.com")},
         {QStringLiteral("erin@example.com")},
         QStringLiteral("Re: Weekly"),
         QString(),
         {}},
        {"reply-all to a note to oneself still has a recipient",
         [](EmailMessage& m) {
             // Leaving out the own address would empty the list here, so it is kept once. The
             // expected spelling is the one in From, not the "Me@" in To.
             m.from = contact({}, QStringLiteral("me@example.com"));
             m.to = {contact({}, QStringLiteral("Me@example.com"))};
             m.textBody.reset();
         },
         Type::replyAll,
         {QStringLiteral("me@example.com")},
         {},
         QStringLiteral("Re: Weekly"),
         QString(),
         {}},
    };
    // An open compose draft for the first case to replace: making the reply draft has to drop it
    // and close its panel.
    vm().createComposeDraft();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmailMessage m = received();
        c.change(m);
        // Set again for each case, so that finding it false afterwards shows that createReplyDraft
        // reset it.
        vm().setShowCcBcc(true);
        vm().createReplyDraft(m, c.type);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(vm().replyDraft());
        const ReplyDraft& d = *vm().replyDraft();
        EXPECT_EQ(shown(d.to), c.to);
        EXPECT_EQ(shown(d.cc), c.cc);
        EXPECT_TRUE(d.bcc.isEmpty());
        EXPECT_EQ(d.subject, c.subject);
        EXPECT_EQ(d.body, c.body);
        EXPECT_EQ(d.htmlBody, c.html);
        EXPECT_TRUE(d.attachments.isEmpty());
        EXPECT_EQ(d.replyType, c.type);
        EXPECT_TRUE(vm().showReplyPanel());
        EXPECT_FALSE(vm().showComposePanel());
        EXPECT_FALSE(vm().showCcBcc());
        EXPECT_FALSE(vm().composeDraft());
    }

    // Without a selected account nothing changes.
    vm().createComposeDraft();
    // The compose draft was made while an account was still selected. The refused reply has to
    // leave that draft and its panel as they were.
    vm().setSelectedAccountId(std::nullopt);
    vm().createReplyDraft(received(), Type::reply);
    EXPECT_FALSE(vm().replyDraft());
    EXPECT_TRUE(vm().composeDraft());
    EXPECT_TRUE(vm().showComposePanel());
    EXPECT_FALSE(vm().showReplyPanel());

    // Switched on first; otherwise the last check would pass even if cancelDrafts left this flag
    // alone.
    vm().setShowCcBcc(true);
    vm().cancelDrafts();
    EXPECT_FALSE(vm().composeDraft());
    EXPECT_FALSE(vm().replyDraft());
    EXPECT_FALSE(vm().showComposePanel());
    EXPECT_FALSE(vm().showReplyPanel());
    EXPECT_FALSE(vm().showCcBcc());
}

// A forward carries the message's attachments under ids of its own, with
// the files already downloaded; one it cannot fetch stops the send with its
// name instead of a mail that goes without it.
TEST_F(EmailViewModelWritingTest, AForwardCarriesTheAttachmentsOrDoesNotGo)
{
    // This file really exists on disk, while gone.bin below is a path at which the test creates
    // nothing. The forward keeps the first path and drops the second.
    const QString kept = TestEnv::home() + QStringLiteral("/invoice.pdf");
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4");
    file.close();
    EmailMessage m = received();
    m.uid.reset(); // nothing can be fetched for it
    for (const auto& [name, path] : {std::pair{QStringLiteral("invoice.pdf"), std::optional(kept)},
                                     std::pair{QStringLiteral("data.bin"),
                                               std::optional(TestEnv::home() + QStringLiteral("/gone.bin"))}}) {
        EmailAttachment a;
        a.id = QUuid::createUuid();
        a.filename = name;
        a.mimeType = QStringLiteral("application/octet-stream");
        a.localPath = path;
        m.attachments.append(a);
    }
    m.hasAttachments = true;
    graph->save({m}, inbox);
    vm().createReplyDraft(m, Type::forward);
    ASSERT_TRUE(vm().replyDraft());
    // A copy, so the attachment ids of this first draft can be compared with those of the draft
    // made again below.
    ReplyDraft draft = *vm().replyDraft();
    EXPECT_EQ(draft.forwardedMessageId, m.id);
    ASSERT_EQ(draft.attachments.size(), 2);
    EXPECT_EQ(draft.attachments[0].filename, u"invoice.pdf");
    EXPECT_EQ(draft.attachments[0].localPath, kept);
    EXPECT_EQ(draft.attachments[1].filename, u"data.bin");
    EXPECT_FALSE(draft.attachments[1].localPath) << "a file that is gone is fetched again";
    EXPECT_NE(draft.attachments[0].id, m.attachments[0].id);
    EXPECT_NE(draft.attachments[1].id, m.attachments[1].id);
    // Made again (as the compose window does at Send), the ids stay.
    vm().createReplyDraft(m, Type::forward);
    EXPECT_EQ(vm().replyDraft()->attachments[1].id, draft.attachments[1].id);

    // A forward starts without recipients. One is set here so that an empty To list cannot be the
    // reason the send fails.
    draft.to = {contact({}, QStringLiteral("bob@example.com"))};
    vm().setReplyDraft(draft);
    // Empty until the callback runs; the result inside then tells success from failure.
    std::optional<EmailService::Result<void>> sent;
    vm().sendReply([&](EmailService::Result<void> r) { sent = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, 10000));
    ASSERT_FALSE(sent->ok());
    EXPECT_TRUE(sent->error().errorDescription().contains(QStringLiteral("data.bin")))
        << sent->error().errorDescription().toStdString();
    // The caller and the user get the same text: the error handed to the callback is also the one
    // shown.
    EXPECT_EQ(vm().errorMessage(), sent->error().errorDescription());
    EXPECT_TRUE(vm().replyDraft()) << "the draft stays for another try";
    EXPECT_FALSE(vm().isSendingReply());
    EXPECT_TRUE(logs.matching({QStringLiteral("开始发送邮件")}).isEmpty()) << "nothing went to the server";
}

TEST_F(EmailViewModelWritingTest, AttachmentsOfTheDrafts)
{
    EmailAttachment a;
    a.id = QUuid::createUuid();
    a.filename = QStringLiteral("a.pdf");
    // Same file name as a but another id, so the removal below shows that attachments are told
    // apart by id.
    EmailAttachment b = a;
    b.id = QUuid::createUuid();

    // Without a draft, adding does nothing; in particular it does not open one.
    vm().addReplyAttachment(a);
    vm().addComposeAttachment(a);
    EXPECT_FALSE(vm().replyDraft());
    EXPECT_FALSE(vm().composeDraft());

    vm().createReplyDraft(received(), Type::reply);
    vm().addReplyAttachment(a);
    // The same attachment may be added twice and is held twice, which makes three entries with b.
    // Removing a.id below drops both copies at once, from three to one.
    vm().addReplyAttachment(a);
    vm().addReplyAttachment(b);
    ASSERT_EQ(vm().replyDraft()->attachments.size(), 3);
    // Created after the additions, so it counts only the removals. Removing an unknown id still
    // signals once, though the list keeps its three entries.
    QSignalSpy changed(&vm(), &EmailViewModel::replyDraftChanged);
    vm().removeReplyAttachment(QUuid::createUuid());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(vm().replyDraft()->attachments.size(), 3);
    vm().removeReplyAttachment(a.id);
    ASSERT_EQ(vm().replyDraft()->attachments.size(), 1);
    EXPECT_EQ(vm().replyDraft()->attachments[0].id, b.id);

    // The mention test looks at the reply draft only.
    vm().createComposeDraft();
    ReplyDraft compose = *vm().composeDraft();
    compose.body = QStringLiteral("see the attachment");
    vm().setComposeDraft(compose);
    EXPECT_FALSE(vm().replyMentionsMissingAttachment());
    vm().addComposeAttachment(a);
    vm().removeComposeAttachment(a.id);
    EXPECT_TRUE(vm().composeDraft()->attachments.isEmpty());
}

TEST_F(EmailViewModelWritingTest, MarkingAsRepliedKeepsAReadMarkSavedMeanwhile)
{
    const QList<EmailMessage> list = held(2);
    ASSERT_EQ(list.size(), 2);
    // The read mark goes into the store after the list was loaded. Marking as replied has to build
    // on this newer record: writing back a copy from before it would set is_read to 0 again.
    EmailMessage stored = graph->store->messagesOf(inbox.id)[0];
    // Makes sure that the first message in the store and the first on the list are the same one
    // before the test relies on it.
    ASSERT_EQ(stored.id, list[0].id);
    stored.isRead = true;
    graph->store->updateMessage(stored);

    const QString row = QStringLiteral("SELECT has_been_replied, is_read FROM email_messages WHERE uid = %1;")
                            .arg(*list[0].uid);
    const QString marked = QStringLiteral("✅ [EmailViewModel] 邮件已标记为已回复: ") + list[0].subject;
    bool done = false;
    QString rowWhenDone;
    // The row is read inside the callback. Read after the wait, it could show a write that ended
    // later than the callback, and the order would go unchecked.
    vm().markAsReplied(list[0].id, [&] {
        done = true;
        rowWhenDone = sql(row);
    });
    // The event loop has not run since the call, so a line logged already would claim success
    // before the write was confirmed.
    EXPECT_FALSE(logs.contains(marked)) << "logged before the row was written";
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_TRUE(logs.contains(marked));
    EXPECT_EQ(rowWhenDone, QStringLiteral("1|1")) << "the line came before the write had ended";

    const QUuid missing = QUuid::createUuid();
    // Called without a callback. An unknown id gives a warning before the call returns, with the
    // id in capitals and without braces.
    vm().markAsReplied(missing);
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [EmailViewModel] 未找到要标记的邮件: ") +
                              missing.toString(QUuid::WithoutBraces).toUpper()));
}

TEST_F(EmailViewModelWritingTest, ARepliedMarkTheDatabaseRefusesIsLoggedAsAFailure)
{
    const QList<EmailMessage> list = held(1);
    ASSERT_EQ(list.size(), 1);
    // Makes the database reject just those updates that leave has_been_replied at 1. It is
    // installed after held() has saved the message, so the setup itself is unaffected.
    sql(QStringLiteral("CREATE TRIGGER refuse_replied BEFORE UPDATE ON email_messages "
                       "WHEN new.has_been_replied = 1 BEGIN SELECT RAISE(ABORT, 'replied refused'); END;"));
    // Clears what the setup may have left behind, so the log lines and the error checked below
    // come from this one call.
    logs.clear();
    vm().setErrorMessage(std::nullopt);
    // The callback has to come on failure too, or this wait would not succeed.
    EXPECT_TRUE(await([&](auto done) { vm().markAsReplied(list[0].id, done); }));
    EXPECT_EQ(logs.matching({QStringLiteral("邮件已标记为已回复")}), QStringList());
    const QStringList failed = logs.matching({QStringLiteral("❌ [EmailViewModel] 标记邮件失败: ")});
    ASSERT_EQ(failed.size(), 1) << logs.lines().join(u'\n').toStdString();
    // The database's own message has to reach the log line, as nothing is shown to the user:
    // errorMessage stays empty.
    EXPECT_TRUE(failed[0].contains(u"replied refused")) << failed[0].toStdString();
    EXPECT_FALSE(vm().errorMessage().has_value());
    EXPECT_EQ(
        sql(QStringLiteral("SELECT has_been_replied FROM email_messages WHERE uid = %1;").arg(*list[0].uid)),
        QStringLiteral("0"));
}

// When a quote is found, the user's part comes back trimmed and the quoted part begins at the
// marker, with the marker's own line breaks. Without one, the body is returned untouched and the
// quoted part is empty.
TEST_F(EmailViewModelWritingTest, SplittingAReplyBody)
{
    struct Case
    {
        const char* name;
        QString body;
        QString user;
        QString quoted;
    };
    // The cut need not fall at the earliest marker. In the second body "\n\nOn " stands first, yet
    // the cut is at "\n\n在 "; in the third, "\n\n在 y" stays with the user because the cut falls at
    // the original mail line. Where no marker matches, the first line that starts with > or |,
    // after any blanks, begins the quote. Lines are then joined again with "\n": "a\r\nb\r\n| c"
    // splits into a, empty, b, empty and "| c", which gives the user "a\n\nb" after trimming.
    const QList<Case> cases{
        {"the header of a reply", QStringLiteral("  Thanks!  ") + kHeader + QStringLiteral("> a"),
         QStringLiteral("Thanks!"), kHeader + QStringLiteral("> a")},
        {"the first marker of the list wins over an earlier one",
         QStringLiteral("Hi\n\nOn Monday\n\n在 2024 wrote"), QStringLiteral("Hi\n\nOn Monday"),
         QStringLiteral("\n\n在 2024 wrote")},
        {"original mail marker", QStringLiteral("x\n\n在 y\n\n--- 原始邮件 ---\nz"),
         QStringLiteral("x\n\n在 y"), QStringLiteral("\n\n--- 原始邮件 ---\nz")},
        {"From: marker", QStringLiteral("x\n\nFrom: a@b"), QStringLiteral("x"),
         QStringLiteral("\n\nFrom: a@b")},
        {"发件人: marker", QStringLiteral("x\n\n发件人: a"), QStringLiteral("x"),
         QStringLiteral("\n\n发件人: a")},
        {"a quote line and every line after it", QStringLiteral("one\ntwo\n  > three\nfour"),
         QStringLiteral("one\ntwo"), QStringLiteral("  > three\nfour")},
        {"a carriage return before a line feed gives an empty line", QStringLiteral("a\r\nb\r\n| c"),
         QStringLiteral("a\n\nb"), QStringLiteral("| c")},
        {"other Unicode line separators", QStringLiteral("a\u2029b\u2028\t>c\u0085d"), QStringLiteral("a\nb"),
         QStringLiteral("\t>c\nd")},
        {"a forward's own separator is no marker", QStringLiteral("\n\n---------- 转发邮件 ----------\ntext"),
         QStringLiteral("\n\n---------- 转发邮件 ----------\ntext"), QString()},
        {"no quote: the body untrimmed", QStringLiteral("  plain  \n"), QStringLiteral("  plain  \n"),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Static, so no view model is made for this test.
        const auto [user, quoted] = EmailViewModel::splitReplyBody(c.body);
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(quoted, c.quoted);
    }
}

TEST_F(EmailViewModelWritingTest, PolishingAReplySendsOnlyTheUsersPart)
{
    reply(QStringLiteral("尊敬的 Alice：\n感谢来信。"));
    vm().createReplyDraft(received(), Type::reply);
    ReplyDraft draft = *vm().replyDraft();
    // The body of a fresh reply is nothing but header and quoted lines; it is kept to build the
    // expected result.
    const QString quote = draft.body;
    draft.body = QStringLiteral("谢谢，收到 👍🏽") + draft.body;
    vm().setReplyDraft(draft);

    const std::optional<QString> body = polish(true);
    ASSERT_TRUE(body);
    // The answer is joined to the quote with two line breaks, and the quote starts with two of its
    // own, so four stand between them.
    EXPECT_EQ(*body, QStringLiteral("尊敬的 Alice：\n感谢来信。\n\n") + quote);
    EXPECT_EQ(vm().replyDraft()->body, *body);
    ASSERT_EQ(server.requests().size(), 1);
    const QString sent = prompt(server.requests()[0]);
    // The surrounding line breaks show that the user's text stands in the prompt on a line of its
    // own.
    EXPECT_TRUE(sent.contains(QStringLiteral("\n谢谢，收到 👍🏽\n"))) << sent.toStdString();
    // This word comes from the quote header, so its absence shows that the quote was left out of
    // the request.
    EXPECT_FALSE(sent.contains(QStringLiteral("写道"))) << sent.toStdString();
    EXPECT_FALSE(vm().isPolishingReply());
    EXPECT_FALSE(vm().errorMessage());
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [EmailViewModel] AI 美化回复成功")));
}

TEST_F(EmailViewModelWritingTest, PolishingASelection)
{
    reply(QStringLiteral("NEW"));
    vm().createReplyDraft(received(), Type::reply);
    ReplyDraft draft = *vm().replyDraft();
    const QString quote = draft.body;
    struct Case
    {
        const char* name;
        QString user; // before the quote
        // Location and length count UTF-16 units, as QString does. The emoji with its skin tone
        // takes four units, so "ab👍🏽cd" is 8 units long but only 5 characters.
        qsizetype location;
        qsizetype length;
        std::optional<QString> error; // none: polished
    };
    const QString intoQuote = QStringLiteral("不能美化引用内容，请只选择您撰写的部分");
    // The first range, 2 to 6, covers exactly the emoji. The second ends at unit 8, the end of the
    // user's part; compared directly with a boundary of 5 characters it would be refused. The
    // third ends one unit later, inside the quote's first line break, and is refused. The last
    // runs past the body and gets a different error from a range that touches the quote.
    const QList<Case> cases{
        {"inside the user's part", QStringLiteral("ab👍🏽cd"), 2, 4, std::nullopt},
        {"up to the end of the user's part", QStringLiteral("ab👍🏽cd"), 0, 8, std::nullopt},
        // The boundary counts characters, the range UTF-16 units.
        {"one unit into the quote header", QStringLiteral("ab👍🏽cd"), 0, 9, intoQuote},
        {"leading blank lines move the boundary towards the start", QStringLiteral("\n\nab"), 2, 2,
         intoQuote},
        {"outside the body", QStringLiteral("ab"), 1, 100000, QStringLiteral("选中范围无效")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because a successful polish changes the draft in the view
        // model.
        draft.body = c.user + quote;
        vm().setReplyDraft(draft);
        // The server keeps all requests of the test, so each case compares with the number before
        // it.
        const qsizetype requests = server.requests().size();
        const QString selected = draft.body.mid(c.location, c.length);
        // A blank selection means the whole user's part, so a placeholder stands in should a range
        // select nothing, which keeps the call a polish of a selection.
        const std::optional<QString> body = polish(true, selected.isEmpty() ? QStringLiteral("x") : selected,
                                                   EmailViewModel::TextRange{c.location, c.length});
        if (c.error) {
            EXPECT_FALSE(body);
            EXPECT_EQ(vm().errorMessage(), c.error);
            // A refused range must cost no request and leave the draft as it was.
            EXPECT_EQ(server.requests().size(), requests);
            EXPECT_EQ(vm().replyDraft()->body, draft.body);
        } else {
            ASSERT_TRUE(body);
            QString expected = draft.body;
            // Only the selected range is exchanged; the text around it and the quote stay as they
            // were.
            expected.replace(c.location, c.length, QStringLiteral("NEW"));
            EXPECT_EQ(*body, expected);
            ASSERT_EQ(server.requests().size(), requests + 1);
            EXPECT_TRUE(prompt(server.requests().last()).contains(u'\n' + selected + u'\n'));
            EXPECT_FALSE(vm().errorMessage());
        }
    }
    // A selection of blanks polishes the whole user's part.
    draft.body = QStringLiteral("hello") + quote;
    vm().setReplyDraft(draft);
    EXPECT_EQ(polish(true, QStringLiteral("  "), std::nullopt), QStringLiteral("NEW\n\n") + quote);
    // Only a quote: nothing to polish.
    draft.body = quote;
    vm().setReplyDraft(draft);
    EXPECT_FALSE(polish(true));
    EXPECT_EQ(vm().errorMessage(), QStringLiteral("没有可美化的内容（可能只有引用部分）"));
}

TEST_F(EmailViewModelWritingTest, PolishingANewMail)
{
    // No compose draft has been made yet, so the call is refused but still answers its callback.
    EXPECT_FALSE(polish(false));
    EXPECT_EQ(vm().errorMessage(), QStringLiteral("没有正在编写的邮件"));
    vm().createComposeDraft();
    ReplyDraft draft = *vm().composeDraft();
    // Line breaks, a space and a tab only: a body of blanks counts as empty.
    draft.body = QStringLiteral("\n \n\t\n");
    vm().setComposeDraft(draft);
    EXPECT_FALSE(polish(false));
    EXPECT_EQ(vm().errorMessage(), QStringLiteral("正文内容为空，无法美化"));
    draft.body = QStringLiteral("\n\n  please review  \n\n");
    vm().setComposeDraft(draft);
    // A selection that arrives without a range is refused, although the word does occur in the
    // body.
    EXPECT_FALSE(polish(false, QStringLiteral("review"), std::nullopt));
    EXPECT_EQ(vm().errorMessage(), QStringLiteral("选中范围无效"));
    // All three refusals happened before anything was sent.
    EXPECT_TRUE(server.requests().isEmpty());

    reply(QStringLiteral("Please review."));
    // With no selection the answer replaces the whole body, including the blank lines around the
    // old text. A new mail has no quote to put back.
    EXPECT_EQ(polish(false), QStringLiteral("Please review."));
    // The blanks around the text are trimmed before it goes into the prompt.
    EXPECT_TRUE(prompt(server.requests().last()).contains(QStringLiteral("\nplease review\n\n")));
    EXPECT_EQ(vm().composeDraft()->body, QStringLiteral("Please review."));

    server.route(HttpMatch::any(), HttpReply::json(500, QByteArrayLiteral("{\"error\":\"down\"}")));
    // Created after the successful polish, so its two signals are the flag going on and off in the
    // failing one. The flag has to fall on failure too.
    QSignalSpy busy(&vm(), &EmailViewModel::isPolishingComposeChanged);
    EXPECT_FALSE(polish(false));
    ASSERT_TRUE(vm().errorMessage());
    EXPECT_TRUE(vm().errorMessage()->startsWith(QStringLiteral("AI 美化失败: ")))
        << vm().errorMessage()->toStdString();
    EXPECT_EQ(busy.count(), 2);
    EXPECT_FALSE(vm().isPolishingCompose());
    // Still the text from the successful polish: a failed one leaves the body alone.
    EXPECT_EQ(vm().composeDraft()->body, QStringLiteral("Please review."));
    EXPECT_EQ(logs.matching({QStringLiteral("❌ [EmailViewModel] AI 美化新邮件失败: ")}).size(), 1);
}

TEST_F(EmailViewModelWritingTest, AnalysisAsksInOrderAndSavesOnceOntoTheLatestRecord)
{
    const EmailMessage m = held(1).value(0);
    ASSERT_FALSE(m.isRead);
    // The priority answer waits, and a read mark is saved meanwhile.
    server.route(HttpMatch::any(), [](const HttpRequest& r) {
        // The requests are told apart by a phrase in their prompt; whatever is neither tags nor
        // priority gets the summary answer.
        const QString p = prompt(r);
        if (p.contains(QStringLiteral("生成3-5个标签")))
            return HttpReply::json(200, openAIReply(QStringLiteral("工作,周报")));
        if (p.contains(QStringLiteral("判断其优先级"))) {
            HttpReply slow = HttpReply::json(200, openAIReply(QStringLiteral("high")));
            // Holds the second answer back long enough for the test to change the stored record
            // while the analysis is under way.
            slow.delay = std::chrono::milliseconds(400);
            return slow;
        }
        return HttpReply::json(200, openAIReply(QStringLiteral("每周进展摘要")));
    });
    bool done = false;
    // Drops the lines that held() caused, since saves are counted below.
    logs.clear();
    vm().analyzeMessage(m, [&] { done = true; });
    // The second request is the delayed one, so once it has arrived the analysis has started but
    // cannot have saved yet.
    ASSERT_TRUE(server.waitForRequests(2));
    // The analysis was given m, which is unread. If it saved that copy, this read mark would be
    // lost and the last column below would be 0.
    EmailMessage stored = graph->store->messagesOf(inbox.id)[0];
    stored.isRead = true;
    graph->store->updateMessage(stored);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));

    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_TRUE(prompt(server.requests()[0]).contains(QStringLiteral("生成3-5个标签")));
    EXPECT_TRUE(prompt(server.requests()[1]).contains(QStringLiteral("判断其优先级")));
    EXPECT_TRUE(prompt(server.requests()[2]).contains(QStringLiteral("摘要")));
    const QString row = QStringLiteral("SELECT ai_tags, ai_priority, ai_summary, is_read FROM email_messages "
                                       "WHERE uid = %1;")
                            .arg(*m.uid);
    // The answer "工作,周报" is split at the comma and stored as a JSON array. The closing 1 is the
    // read mark set meanwhile.
    const QString expected = QStringLiteral("[\"工作\",\"周报\"]|high|每周进展摘要|1");
    // Polled, since the row may be written after the callback has run.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sql(row) == expected; }, 10000)) << sql(row).toStdString();
    const EmailMessage shownCopy = vm().messages().value(0);
    EXPECT_EQ(shownCopy.aiTags, (QStringList{QStringLiteral("工作"), QStringLiteral("周报")}));
    EXPECT_EQ(shownCopy.aiPriority, EmailPriority::high);
    EXPECT_EQ(shownCopy.aiSummary, QStringLiteral("每周进展摘要"));
    EXPECT_EQ(logs.matching({QStringLiteral("🤖 [EmailViewModel] AI分析完成")}).size(), 1);
    // Two saves in all: the read mark and the analysis's one.
    EXPECT_EQ(logs.matching({QStringLiteral("[EmailStore] 更新内存中的邮件: ")}).size(), 2);

    // Everything present: no request at all.
    done = false;
    // Takes the message from the list, which now holds all three results; m still has none. The
    // request count therefore stays at three.
    vm().analyzeMessage(vm().messages()[0], [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(EmailViewModelWritingTest, AFailingSecondRequestSavesNothing)
{
    const EmailMessage m = held(1).value(0);
    server.route(HttpMatch::any(), [](const HttpRequest& r) {
        // Tags succeed and the priority request fails. The summary is then not asked for, which is
        // why two requests are expected below and not three.
        if (prompt(r).contains(QStringLiteral("判断其优先级")))
            return HttpReply::json(500, QByteArrayLiteral("{\"error\":\"down\"}"));
        return HttpReply::json(200, openAIReply(QStringLiteral("工作")));
    });
    bool done = false;
    vm().analyzeMessage(m, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(logs.matching({QStringLiteral("❌ [EmailViewModel] AI分析失败: ")}).size(), 1);
    // A failed analysis is only logged; the user sees no error.
    EXPECT_FALSE(vm().errorMessage());
    // The tag from the first answer is dropped as well: results are saved together or not at all.
    EXPECT_TRUE(vm().messages().value(0).aiTags.isEmpty());
    EXPECT_TRUE(graph->store->messagesOf(inbox.id)[0].aiTags.isEmpty());
    // Gives a stray write time to land. The absence of a change cannot be polled for, so the row
    // is read after a fixed wait.
    QTest::qWait(200);
    // coalesce accepts a column that was left NULL as well as one holding an empty value.
    EXPECT_EQ(
        sql(QStringLiteral("SELECT coalesce(ai_tags, '[]'), coalesce(ai_priority, '') FROM email_messages "
                           "WHERE uid = %1;")
                .arg(*m.uid)),
        QStringLiteral("[]|"));
}

TEST_F(EmailViewModelWritingTest, AILayout)
{
    const QList<EmailMessage> list = held(2);
    EmailMessage first = list[0];
    first.htmlBody = QStringLiteral("<p>👍🏽 hi</p>");
    EmailMessage second = list[1];
    second.htmlBody = QStringLiteral("<p>other</p>");
    // Has the same id as second, but no HTML, so the call below is refused before any request.
    EmailMessage textOnly = list[1];
    textOnly.htmlBody.reset();

    vm().toggleAIOptimizedLayout(textOnly);
    EXPECT_EQ(vm().errorMessage(), QStringLiteral("此邮件没有HTML内容可优化"));

    // The optimised length in the log follows from this answer: 4 for <h1>, 1 for the emoji, 3 for
    // " hi" and 5 for </h1> make 13.
    HttpReply slow = HttpReply::json(200, openAIReply(QStringLiteral("<h1>👍🏽 hi</h1>")));
    // Keeps the first request open, so that the second toggle finds the message still being
    // optimised.
    slow.delay = std::chrono::milliseconds(300);
    server.route(HttpMatch::any(), slow);
    vm().setSelectedMessageId(first.id);
    vm().toggleAIOptimizedLayout(first);
    // The error left by the text-only message is cleared when a new optimisation starts.
    EXPECT_FALSE(vm().errorMessage());
    EXPECT_TRUE(vm().optimizingMessageIds().contains(first.id));
    // A second toggle during the run is skipped with a warning. It neither cancels the run nor
    // sends another request, so the count below stays at one.
    vm().toggleAIOptimizedLayout(first);
    const QString idText = first.id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(logs.contains(
        QStringLiteral("⚠️ [EmailViewModel] 邮件正在优化中，跳过重复请求，邮件ID: ") +
        idText));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm().optimizingMessageIds().isEmpty(); }, 10000));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(vm().optimizedHTMLCache().value(first.id), QStringLiteral("<h1>👍🏽 hi</h1>"));
    // Characters, not UTF-16 units: "<p>👍🏽 hi</p>" is 11 characters.
    EXPECT_TRUE(logs.contains(QStringLiteral("📊 [EmailViewModel] 原始长度: 11, 优化后长度: 13")));

    // With a cached layout the toggle removes it and goes back to the original. This also empties
    // the cache, so the next toggle of this message asks the provider again.
    vm().toggleAIOptimizedLayout(first);
    EXPECT_FALSE(vm().optimizedHTMLCache().contains(first.id));
    EXPECT_TRUE(logs.contains(QStringLiteral("🔄 [EmailViewModel] 恢复原始排版，邮件ID: ") + idText));

    // A failure after moving to another message leaves errorMessage alone;
    // one for the message on screen reports.
    HttpReply failing = HttpReply::json(500, QByteArrayLiteral("{\"error\":\"down\"}"));
    // Leaves time to select another message before the failure arrives.
    failing.delay = std::chrono::milliseconds(200);
    server.route(HttpMatch::any(), failing);
    vm().toggleAIOptimizedLayout(first);
    // Selected after the request has started: what counts is the message on screen when the
    // failure comes in. The log gets its line either way.
    vm().setSelectedMessageId(second.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm().optimizingMessageIds().isEmpty(); }, 10000));
    EXPECT_FALSE(vm().errorMessage());
    EXPECT_EQ(logs.matching({QStringLiteral("❌ [EmailViewModel] AI排版优化失败，邮件ID: ") + idText}).size(),
              1);
    vm().toggleAIOptimizedLayout(second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm().optimizingMessageIds().isEmpty(); }, 10000));
    ASSERT_TRUE(vm().errorMessage());
    EXPECT_TRUE(vm().errorMessage()->startsWith(QStringLiteral("AI排版优化失败: ")));
    // Neither failure may leave an entry behind, and the earlier layout of the first message was
    // already removed.
    EXPECT_TRUE(vm().optimizedHTMLCache().isEmpty());
}

} // namespace
