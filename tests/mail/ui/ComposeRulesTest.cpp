#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "MailViewModelGraph.h"
#include "TestEnv.h"
#include "mail/ui/ComposeAttachmentFiles.h"
#include "mail/ui/ComposeContacts.h"
#include "mail/ui/ComposeDraftRules.h"
#include "mail/ui/ComposeDrafts.h"
#include "mail/ui/ReplyBody.h"
#include "platform/Characters.h"
#include "platform/TimeScale.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarno;
using namespace tarno::mail;
using namespace Qt::StringLiterals;

namespace {

EmailContact contact(const QString& email, std::optional<QString> name = std::nullopt)
{
    return EmailContact{std::move(name), email};
}

EmailMessage answered()
{
    EmailMessage m;
    m.id = QUuid::createUuid();
    m.subject = u"周报"_s;
    return m;
}

EmailAttachment attachment(const QString& name)
{
    EmailAttachment a;
    a.id = QUuid::createUuid();
    a.filename = name;
    a.mimeType = u"application/pdf"_s;
    a.size = 3;
    return a;
}

int sqliteCount(const QString& file, const QUuid& id)
{
    QProcess shell;
    shell.start(u"sqlite3"_s, {u"-batch"_s, file,
                               u"SELECT COUNT(*) FROM email_messages WHERE id = '"_s +
                                   id.toString(QUuid::WithoutBraces).toUpper() + u"'"_s});
    shell.waitForFinished(30000);
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed().toInt();
}

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 07777);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ComposeContacts, ParsesAsTyped)
{
    struct Case
    {
        QString text;
        QList<EmailContact> expected;
    };
    const QList<Case> cases{
        {u"张三 <zhang@example.com>"_s, {contact(u"zhang@example.com"_s, u"张三"_s)}},
        {u"<a@b.c>"_s, {contact(u"a@b.c"_s)}},
        {u"a@b.c,,b@c.d,"_s, {contact(u"a@b.c"_s), contact(u"b@c.d"_s)}},
        {u"Doe, John <j@d.e>"_s, {contact(u"Doe"_s), contact(u"j@d.e"_s, u"John"_s)}},
        {u"Name <a@b"_s, {contact(u"Name <a@b"_s)}},
        {u"x < a b >"_s, {contact(u" a b "_s, u"x"_s)}},
        {u"   "_s, {}},
        {u"\t\n"_s, {}},
        {u"\u3000李四\u3000<li@example.cn>\u3000"_s, {contact(u"li@example.cn"_s, u"李四"_s)}},
        {u"\ta@b.c\t"_s, {contact(u"a@b.c"_s)}},
        {u"🎉 派对 👍🏽 <party@example.com>"_s,
         {contact(u"party@example.com"_s, u"🎉 派对 👍🏽"_s)}},
        {u"<<a>>"_s, {contact(u"a"_s, u"<"_s)}},
        {u"Name <a@b <c@d>"_s, {contact(u"c@d"_s, u"Name <a@b"_s)}},
        {u"A <a@b> trailing"_s, {contact(u"a@b"_s, u"A"_s)}},
        {u"  <a@b>  , Bob <b@c>"_s, {contact(u"a@b"_s), contact(u"b@c"_s, u"Bob"_s)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseContacts(c.text), c.expected) << c.text.toStdString();
    EXPECT_EQ(addressFieldText({contact(u"a@b"_s, u"A"_s), contact(u"c@d"_s)}), u"a@b, c@d"_s);
    EXPECT_EQ(addressFieldText({}), QString());
}

TEST(ComposeDraftRules, ReplyDraftIdentity)
{
    const EmailMessage one = answered();
    const EmailMessage two = answered();
    const QUuid reply = composeDraftId(ComposeType::answering(ComposeType::Kind::reply, one));
    EXPECT_EQ(composeDraftId(ComposeType::answering(ComposeType::Kind::replyAll, one)), reply);
    EXPECT_EQ(composeDraftId(ComposeType::answering(ComposeType::Kind::forward, one)), reply);
    EXPECT_EQ(replyDraftId(one.id), reply);
    EXPECT_NE(composeDraftId(ComposeType::answering(ComposeType::Kind::reply, two)), reply);
    EXPECT_NE(reply, one.id);
    EXPECT_EQ(reply.version(), QUuid::Sha1);
    // A stored message's id is random: never the name-based kind.
    EXPECT_NE(one.id.version(), QUuid::Sha1);
    // New mail: a fresh id per window.
    EXPECT_NE(composeDraftId(ComposeType::newMail()), composeDraftId(ComposeType::newMail()));
}

TEST(ComposeDraftRules, TitlesAndKinds)
{
    const EmailMessage m = answered();
    EXPECT_EQ(ComposeType::answering(ComposeType::Kind::reply, m).title(), u"回复"_s);
    EXPECT_EQ(ComposeType::answering(ComposeType::Kind::replyAll, m).title(), u"回复全部"_s);
    EXPECT_EQ(ComposeType::answering(ComposeType::Kind::forward, m).title(), u"转发"_s);
    EXPECT_EQ(ComposeType::newMail().title(), u"新邮件"_s);
    EXPECT_EQ(ComposeType::answering(ComposeType::Kind::forward, m).replyType(),
              ReplyDraft::ReplyType::forward);
}

TEST(ComposeDraftRules, CanSendNeedsToAndSubject)
{
    struct Case
    {
        QString to, subject;
        bool expected;
    };
    const QList<Case> cases{
        {u"a@b"_s, u"Hi"_s, true},  {u"   "_s, u"Hi"_s, false},     {u"a@b"_s, u" \t "_s, false},
        {u"\n"_s, u"Hi"_s, false},  {u"a@b"_s, u"\r\n\t"_s, false}, {u"\u3000"_s, u"Hi"_s, false},
        {u" a "_s, u" x "_s, true}, {QString(), QString(), false},
    };
    for (const Case& c : cases) {
        ComposeFields f;
        f.to = c.to;
        f.subject = c.subject;
        EXPECT_EQ(canSend(f), c.expected) << c.to.toStdString() << "|" << c.subject.toStdString();
    }
    // Cc, Bcc and body may be empty.
    ComposeFields f{u"a@b"_s, {}, {}, u"s"_s, {}, {}};
    EXPECT_TRUE(canSend(f));
}

TEST(ComposeDraftRules, DraftHandedToTheViewModel)
{
    ComposeFields fields{
        u"张三 <z@e.com>, y@e.com"_s, u"c@e.com"_s, u"b@e.com"_s, u" 主题 "_s, u"正文\n"_s, u"<p>x</p>"_s};
    const EmailAttachment a1 = attachment(u"a.pdf"_s);
    const EmailAttachment a2 = attachment(u"b.pdf"_s);

    ReplyDraft composeDraft;
    composeDraft.attachments = {a1};
    composeDraft.replyType = ReplyDraft::ReplyType::forward;
    const ReplyDraft sent = newMailDraft(fields, composeDraft);
    EXPECT_EQ(sent.to, (QList<EmailContact>{contact(u"z@e.com"_s, u"张三"_s), contact(u"y@e.com"_s)}));
    EXPECT_EQ(sent.cc, QList<EmailContact>{contact(u"c@e.com"_s)});
    EXPECT_EQ(sent.bcc, QList<EmailContact>{contact(u"b@e.com"_s)});
    EXPECT_EQ(sent.subject, u" 主题 "_s);
    EXPECT_EQ(sent.body, u"正文\n"_s);
    EXPECT_EQ(sent.htmlBody, std::optional<QString>(u"<p>x</p>"_s));
    EXPECT_EQ(sent.attachments.size(), 1);
    EXPECT_EQ(sent.replyType, ReplyDraft::ReplyType::forward);

    const ReplyDraft none = newMailDraft(fields, std::nullopt);
    EXPECT_TRUE(none.attachments.isEmpty());
    EXPECT_EQ(none.replyType, ReplyDraft::ReplyType::reply);

    // Reply kinds: the attachments listed at the press, never the fresh draft's.
    ReplyDraft fresh;
    fresh.replyType = ReplyDraft::ReplyType::replyAll;
    fresh.attachments = {a1};
    const ComposeType type = ComposeType::answering(ComposeType::Kind::replyAll, answered());
    const ReplyDraft reply = replyKindDraft(fields, {a1, a2}, fresh, type);
    ASSERT_EQ(reply.attachments.size(), 2);
    EXPECT_EQ(reply.attachments[1].id, a2.id);
    EXPECT_EQ(reply.replyType, ReplyDraft::ReplyType::replyAll);
    EXPECT_EQ(replyKindDraft(fields, {}, std::nullopt,
                             ComposeType::answering(ComposeType::Kind::forward, answered()))
                  .replyType,
              ReplyDraft::ReplyType::forward);

    // The thread of the answered message stays with a reply, from the fresh
    // draft or else from the message; a forward starts none.
    fresh.inReplyTo = u"<fresh@e.com>"_s;
    EXPECT_EQ(replyKindDraft(fields, {}, fresh, type).inReplyTo, fresh.inReplyTo);
    EmailMessage parent = answered();
    parent.messageId = u"<parent@e.com>"_s;
    EXPECT_EQ(replyKindDraft(fields, {}, std::nullopt, ComposeType::answering(ComposeType::Kind::reply, parent))
                  .inReplyTo,
              parent.messageId);
    EXPECT_FALSE(replyKindDraft(fields, {}, std::nullopt, ComposeType::answering(ComposeType::Kind::forward, parent))
                     .inReplyTo);
    // So do the message's own References; a forward names the message it passes on.
    parent.references = {u"<root@e.com>"_s};
    EXPECT_EQ(replyKindDraft(fields, {}, std::nullopt, ComposeType::answering(ComposeType::Kind::reply, parent))
                  .references,
              parent.references);
    fresh.references = {u"<root@e.com>"_s, u"<mid@e.com>"_s};
    EXPECT_EQ(replyKindDraft(fields, {}, fresh, type).references, fresh.references);
    const ReplyDraft forward =
        replyKindDraft(fields, {}, std::nullopt, ComposeType::answering(ComposeType::Kind::forward, parent));
    EXPECT_EQ(forward.forwardedMessageId, parent.id);
    EXPECT_TRUE(forward.references.isEmpty());
}

// A forward of a mail with only HTML: the editor shows the HTML's text and
// the HTML goes out beside the body as long as it still says the same.
TEST(ComposeDraftRules, HtmlSentBesideAnEditedBody)
{
    const QString html = u"<br><br>---------- 转发邮件 ----------<br><div>Q3 <b>numbers</b>&nbsp;&amp; "
                         u"notes</div><p>line&#x2028;break</p>"_s;
    const QString shown = htmlShownText(html);
    EXPECT_EQ(
        shown.toStdString(),
        u"\n\n---------- 转发邮件 ----------\nQ3 numbers\u00a0& notes\nline\u2028break"_s.toStdString());
    // What the editor hands back of the shown text: its line separators as "\n".
    QString edited = shown;
    edited.replace(QChar::LineSeparator, u'\n');

    struct Case
    {
        const char* name;
        QString body;
        std::optional<QString> html;
        std::optional<QString> sent;
    };
    const QList<Case> cases{
        {"no HTML, none sent", shown, std::nullopt, std::nullopt},
        {"the body as shown keeps the HTML", shown, html, html},
        {"line breaks as the editor gives them back", edited, html, html},
        {"text typed in front goes in front, escaped", u"See <this> & that\nBob"_s + edited, html,
         u"See &lt;this&gt; &amp; that<br>Bob"_s + html},
        {"text typed behind goes behind", edited + u"\n\nThanks"_s, html, html + u"<br><br>Thanks"_s},
        {"the forwarded text edited: the body alone", QString(edited).replace(u"numbers"_s, u"figures"_s),
         html, std::nullopt},
        {"everything deleted: nothing of the HTML either", QString(), html, std::nullopt},
        {"an HTML body without text takes the whole body in front", u"Look"_s, u"<img src=\"cid:x\">"_s,
         u"Look<img src=\"cid:x\">"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(htmlBodyToSend(c.body, c.html), c.sent);
    }
}

TEST(ComposeDraftRules, DraftRecord)
{
    // 250 characters, 400 UTF-16 units: every fifth is an emoji with a skin tone.
    QString body;
    for (int i = 0; i < 250; ++i)
        body += (i % 5 == 4) ? u"👍🏽"_s : u"字"_s;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const QUuid draftId = replyDraftId(QUuid::createUuid());
    const QUuid account = QUuid::createUuid();
    ComposeFields fields{u"A <a@b>, c@d"_s, u"e@f"_s, {}, u"主题"_s, body, std::nullopt};
    const EmailMessage r =
        draftRecord(fields, draftId, account, u"me@x.com"_s, {attachment(u"r.pdf"_s)}, now);
    EXPECT_EQ(r.id, draftId);
    EXPECT_EQ(r.accountId, account);
    EXPECT_FALSE(r.folderId.has_value());
    EXPECT_FALSE(r.uid.has_value());
    EXPECT_EQ(r.from, contact(u"me@x.com"_s));
    EXPECT_EQ(r.to, (QList<EmailContact>{contact(u"a@b"_s, u"A"_s), contact(u"c@d"_s)}));
    EXPECT_EQ(r.textBody, std::optional<QString>(body));
    EXPECT_EQ(characterCount(r.preview), 200);
    EXPECT_TRUE(body.startsWith(r.preview));
    EXPECT_EQ(r.preview.size(), 320); // 160 single units and 40 four-unit emoji
    EXPECT_EQ(r.date, now);
    EXPECT_EQ(r.receivedDate, std::optional<QDateTime>(now));
    EXPECT_EQ(r.syncedAt, now);
    EXPECT_EQ(r.updatedAt, now);
    EXPECT_TRUE(r.isDraft);
    EXPECT_FALSE(r.isRead || r.hasAttachments || r.hasBeenReplied || r.isBodyLoaded);
    EXPECT_EQ(r.attachments.size(), 1);
    EXPECT_EQ(leadingCharacters(u"ab"_s, 200), u"ab"_s);

    EXPECT_FALSE(isDraftWorthSaving({u" "_s, u"cc@x"_s, u"bcc@x"_s, u"\n"_s, u"\t"_s, {}}));
    EXPECT_TRUE(isDraftWorthSaving({{}, {}, {}, {}, u"x"_s, {}}));
}

TEST(ComposeAttachments, MimeRuleWhereTheDatabaseMisses)
{
    struct Case
    {
        QString suffix, expected;
    };
    const QList<Case> cases{
        {u"PNG"_s, u"image/png"_s},
        {u"pdf"_s, u"application/pdf"_s},
        {u"JPeG"_s, u"image/jpeg"_s},
        {u"jpg"_s, u"image/jpeg"_s},
        {u"gif"_s, u"image/gif"_s},
        {u"txt"_s, u"text/plain"_s},
        {u"docx"_s, u"application/msword"_s},
        {u"doc"_s, u"application/msword"_s},
        {u"xlsx"_s, u"application/vnd.ms-excel"_s},
        {u"xls"_s, u"application/vnd.ms-excel"_s},
        {u"zip"_s, u"application/octet-stream"_s},
        {QString(), u"application/octet-stream"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mimeTypeForExtension(c.suffix), c.expected) << c.suffix.toStdString();

    const QString dir = test::TestEnv::home() + u"/mime"_s;
    writeFile(dir + u"/blob"_s, QByteArray("\x00\x01\x02\xff\xfe", 5));
    EXPECT_EQ(mimeTypeForFile(dir + u"/blob"_s), u"application/octet-stream"_s);
    writeFile(dir + u"/scan.PDF"_s, "%PDF-1.4\n%\xe2\xe3\n");
    EXPECT_EQ(mimeTypeForFile(dir + u"/scan.PDF"_s), u"application/pdf"_s);
    writeFile(dir + u"/shot.PNG"_s, QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(mimeTypeForFile(dir + u"/shot.PNG"_s), u"image/png"_s);
}

TEST(ComposeAttachments, IconsAndTooltip)
{
    struct Case
    {
        QString mime, icon;
    };
    const QList<Case> cases{
        {u"image/png"_s, u"photo"_s},
        {u"application/pdf"_s, u"doc.fill"_s},
        {u"text/html"_s, u"doc.text.fill"_s},
        {u"text/plain"_s, u"doc.text.fill"_s},
        {u"application/zip"_s, u"doc"_s},
        {u"application/pdfx"_s, u"doc"_s},
        {QString(), u"doc"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeAttachmentIconName(c.mime), c.icon) << c.mime.toStdString();

    EXPECT_EQ(polishToolTip(QString()), u"美化全文"_s);
    EXPECT_EQ(polishToolTip(u"👍🏽e\u0301"_s), u"美化选中文本（2 字符）"_s);
    EXPECT_EQ(polishToolTip(u"你好世界!"_s), u"美化选中文本（5 字符）"_s);
}

TEST(ComposeAttachments, CopiesAreDistinctAndPrivate)
{
    const QString home = test::TestEnv::home();
    const QByteArray first("first report\n");
    const QByteArray second(3 * 1024 * 1024 + 7, 'x');
    writeFile(home + u"/one/report.pdf"_s, first);
    writeFile(home + u"/two/report.pdf"_s, second);
    const QString root = composeAttachmentRoot();
    EXPECT_EQ(modeOf(root), 0700);

    auto a = copyAttachmentFile(home + u"/one/report.pdf"_s);
    auto b = copyAttachmentFile(home + u"/two/report.pdf"_s);
    ASSERT_TRUE(a.ok() && b.ok());
    const EmailAttachment& x = a.value();
    const EmailAttachment& y = b.value();
    EXPECT_NE(x.id, y.id);
    EXPECT_EQ(x.filename, u"report.pdf"_s);
    EXPECT_EQ(y.filename, u"report.pdf"_s);
    ASSERT_TRUE(x.localPath && y.localPath);
    EXPECT_NE(*x.localPath, *y.localPath);
    EXPECT_TRUE(x.localPath->startsWith(root + u'/'));
    EXPECT_EQ(QFileInfo(*x.localPath).fileName(), u"report.pdf"_s);
    EXPECT_EQ(x.size, first.size());
    EXPECT_EQ(y.size, second.size());
    EXPECT_EQ(x.mimeType, u"application/pdf"_s);
    EXPECT_FALSE(x.isInline);
    EXPECT_FALSE(x.contentId.has_value());
    for (const EmailAttachment* att : {&x, &y}) {
        EXPECT_EQ(modeOf(QFileInfo(*att->localPath).path()), 0700);
        EXPECT_EQ(modeOf(*att->localPath), 0600);
    }
    QFile copy(*y.localPath);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), second);
}

TEST(ComposeAttachments, UnusablePathsAreRefused)
{
    const QString home = test::TestEnv::home();
    QDir().mkpath(home + u"/a-folder"_s);
    const QString fifo = home + u"/a-fifo"_s;
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {home + u"/a-folder"_s, home + u"/missing.txt"_s, u"/dev/null"_s, fifo}) {
        auto r = copyAttachmentFile(path);
        ASSERT_FALSE(r.ok()) << path.toStdString();
        EXPECT_EQ(r.error().kind, AttachmentImportError::Kind::inaccessible);
    }
    // A name from outside is reduced to a safe base name for the copy.
    writeFile(home + u"/odd/..hidden"_s, "z");
    auto r = copyAttachmentFile(home + u"/odd/..hidden"_s);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().filename, u"..hidden"_s);
    EXPECT_EQ(QFileInfo(*r.value().localPath).fileName(), u"hidden"_s);
}

TEST(ComposeAttachments, CopiesGoWhenTheProgramQuits)
{
    const QString home = test::TestEnv::home();
    writeFile(home + u"/q/a.txt"_s, "a");
    auto r = copyAttachmentFile(home + u"/q/a.txt"_s);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(QFile::exists(*r.value().localPath));
    const QString root = composeAttachmentRoot();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_FALSE(QFile::exists(*r.value().localPath));
    EXPECT_FALSE(QDir(root).exists());
}

namespace {

// A store with one account, and a draft keeper over fields the test sets.
class ComposeDraftsTest : public ::testing::Test
{
protected:
    ComposeDraftsTest() : graph(credentials, u"drafts"_s)
    {
        platform::TimeScale::setFactor(0.01);
        account.id = QUuid::createUuid();
        account.emailAddress = u"me@example.com"_s;
        account.displayName = u"我"_s;
        account.serviceType = EmailServiceType::custom;
        account.isEnabled = true;
        graph.addAccount(account);
        selected = account;
    }
    ~ComposeDraftsTest() override { platform::TimeScale::setFactor(1.0); }

    std::unique_ptr<ComposeDrafts> makeDrafts(const QUuid& id)
    {
        ComposeDrafts::Sources sources;
        sources.fields = [this] { return fields; };
        sources.selectedAccount = [this] { return selected; };
        sources.attachments = [this] { return attachments; };
        return std::make_unique<ComposeDrafts>(
            *graph.store, id, sources, [] { return QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC); });
    }
    std::optional<EmailMessage> load(const QUuid& id)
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

    test::FakeCredentialStore credentials;
    test::MailViewModelGraph graph;
    EmailAccount account;
    std::optional<EmailAccount> selected;
    ComposeFields fields;
    QList<EmailAttachment> attachments;
};

} // namespace

TEST_F(ComposeDraftsTest, BurstOfEditsGivesOneSaveAfterTheLast)
{
    const QUuid id = replyDraftId(QUuid::createUuid());
    auto drafts = makeDrafts(id);
    QSignalSpy saves(drafts.get(), &ComposeDrafts::autoSaveStarted);
    test::LogCapture log;
    for (int i = 0; i < 5; ++i) {
        fields.body += u'x';
        drafts->scheduleAutoSave();
        QTest::qWait(5);
    }
    EXPECT_TRUE(drafts->isAutoSavePending());
    EXPECT_EQ(saves.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.matching({u"草稿已保存"_s}).isEmpty(); }, 10000));
    QTest::qWait(60);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(log.matching({u"草稿已保存"_s}).size(), 1);
    EXPECT_TRUE(log.contains(u"✅ [EmailStore] 草稿已保存: , draftId="_s +
                             id.toString(QUuid::WithoutBraces).toUpper()))
        << log.lines().join(u'\n').toStdString();
    const auto stored = load(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->textBody, std::optional<QString>(u"xxxxx"_s));
    EXPECT_EQ(stored->from.email, u"me@example.com"_s);
    EXPECT_FALSE(stored->folderId.has_value());
}

TEST_F(ComposeDraftsTest, PendingSaveIsDroppedOnCancel)
{
    const QUuid id = replyDraftId(QUuid::createUuid());
    auto drafts = makeDrafts(id);
    fields.body = u"typed just before Send"_s;
    drafts->scheduleAutoSave();
    drafts->cancelAutoSave();
    EXPECT_FALSE(drafts->isAutoSavePending());
    QTest::qWait(80);
    EXPECT_FALSE(load(id).has_value());
}

TEST_F(ComposeDraftsTest, NothingSavedWithoutAccountOrContent)
{
    const QUuid id = replyDraftId(QUuid::createUuid());
    auto drafts = makeDrafts(id);
    test::LogCapture log;
    fields.cc = u"cc@example.com"_s;
    fields.bcc = u"bcc@example.com"_s;
    fields.body = u"  \n"_s;
    ASSERT_TRUE(test::await([&](auto done) { drafts->saveCurrentDraft(done); }));
    fields.body = u"content"_s;
    selected.reset();
    ASSERT_TRUE(test::await([&](auto done) { drafts->saveCurrentDraft(done); }));
    EXPECT_FALSE(load(id).has_value());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
}

TEST_F(ComposeDraftsTest, SavedDraftIsRestoredAndDeleted)
{
    const QUuid id = replyDraftId(QUuid::createUuid());
    auto drafts = makeDrafts(id);
    fields = {u"张三 <z@example.com>, y@example.com"_s,
              u"c@example.com"_s,
              {},
              u"回复：周报"_s,
              u"好的"_s,
              u"<p>好的</p>"_s};
    EmailAttachment a = attachment(u"r.pdf"_s);
    attachments = {a};
    ASSERT_TRUE(test::await([&](auto done) { drafts->saveCurrentDraft(done); }));
    // Saved again: replaced, not doubled.
    fields.body = u"好的，收到"_s;
    ASSERT_TRUE(test::await([&](auto done) { drafts->saveCurrentDraft(done); }));
    const auto stored = load(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->to.size(), 2);
    EXPECT_EQ(stored->to[0].name, std::optional<QString>(u"张三"_s));
    EXPECT_EQ(stored->attachments.size(), 1);

    test::LogCapture log;
    auto again = makeDrafts(id);
    std::optional<EmailMessage> restored;
    again->loadStoredDraft([&](const EmailMessage& m) { restored = m; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored.has_value(); }, 30000));
    EXPECT_EQ(addressFieldText(restored->to), u"z@example.com, y@example.com"_s);
    EXPECT_EQ(restored->textBody, std::optional<QString>(u"好的，收到"_s));
    EXPECT_EQ(restored->htmlBody, std::optional<QString>(u"<p>好的</p>"_s));
    EXPECT_TRUE(log.contains(u"✅ [EmailComposeWindow] 草稿已加载: 回复：周报"_s))
        << log.lines().join(u'\n').toStdString();

    // The deletion ends even when the keeper is gone at once.
    bool deleted = false;
    again->deleteStoredDraft([&] { deleted = true; });
    again.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return deleted; }, 30000));
    EXPECT_FALSE(load(id).has_value());
    EXPECT_EQ(sqliteCount(graph.dbFile(), id), 0);
}
