#include "FakeCredentialStore.h"
#include "MailServerCase.h"
#include "NotifyLog.h"
#include "mail/ui/EmailViewModel.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

EmailContact to(const QString& email)
{
    return EmailContact{std::nullopt, email};
}

struct Step
{
    double progress;
    QString text;
    friend bool operator==(const Step&, const Step&) = default;
};

void PrintTo(const Step& s, std::ostream* os)
{
    *os << s.progress << " \"" << s.text.toStdString() << '"';
}

// The mail screen's view model over the SMTP sink of the mail fixture (its
// IMAP side points at a closed port) and the desktop fixture's notification
// daemon.
class EmailViewModelSendingTest : public MailServerCase
{
protected:
    FakeCredentialStore credentials;

    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariable("TARNO_TEST_NOTIFY_LOG").isEmpty());
        openGraph(credentials, QDBusConnection::sessionBus());
        account.imapHost = QStringLiteral("127.0.0.1");
        account.imapPort = 9;
        account.imapEncryption = EmailEncryption::none;
        credentials.items.insert(account.id, QStringLiteral("secret"));
        graph->addAccount(account);
        EmailViewModel& model = graph->makeViewModel();
        // The start-up folder listings (one for the first account list, one
        // after the start-up pause) fail against the closed port.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.errorMessage().has_value(); }, 10000));
        [[maybe_unused]] const bool both = QTest::qWaitFor(
            [&] { return logs.matching({QStringLiteral("加载文件夹失败")}).size() >= 2; }, 3000);
        QTest::qWait(100);
        model.setErrorMessage(std::nullopt);
        ASSERT_EQ(model.selectedAccountId(), account.id);
    }
    void TearDown() override
    {
        if (HasFailure() && qEnvironmentVariableIsSet("TARNO_TEST_DUMP_LOG"))
            fprintf(stderr, "%s\n", logs.lines().join(u'\n').toUtf8().constData());
        MailServerCase::TearDown();
    }

    EmailViewModel& vm() { return *graph->vm; }

    QString file(const QString& name, const QByteArray& bytes) const
    {
        const QString path = TestEnv::home() + u'/' + tag + u'-' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static EmailAttachment attachment(const QString& name, const QString& mime, const QString& path)
    {
        EmailAttachment a;
        a.id = QUuid::createUuid();
        a.filename = name;
        a.mimeType = mime;
        a.localPath = path;
        return a;
    }
    // Sends and waits for the outcome.
    EmailService::Result<void> send(bool compose)
    {
        auto out = std::make_shared<std::optional<EmailService::Result<void>>>();
        auto done = [out](EmailService::Result<void> r) { *out = std::move(r); };
        if (compose)
            vm().sendCompose(done);
        else
            vm().sendReply(done);
        EXPECT_TRUE(QTest::qWaitFor([&] { return out->has_value(); }, 60000));
        return out->value_or(EmailServiceError::parseError(QStringLiteral("no answer")));
    }
    ReplyDraft draft(const QString& subject) const
    {
        ReplyDraft d;
        d.to = {to(QStringLiteral("bob@example.com"))};
        d.subject = subject;
        d.body = QStringLiteral("Hello");
        return d;
    }
};

TEST_F(EmailViewModelSendingTest, ANewMailWithTwoAttachments)
{
    QByteArray pdf(70000, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(pdf.data()), pdf.size() / 4);
    const QByteArray notes = QByteArrayLiteral("第一行\r\nline two\n");
    const QString chinese = QStringLiteral("季度报告 %1.pdf").arg(tag);

    vm().createComposeDraft();
    ReplyDraft d = *vm().composeDraft();
    d.to = {to(QStringLiteral("bob@example.com")), to(QStringLiteral("carol@example.com"))};
    d.cc = {to(QStringLiteral("dan@example.com"))};
    d.bcc = {to(QStringLiteral("eve@example.com"))};
    d.subject = QStringLiteral("周报 ") + tag;
    d.body = QStringLiteral("见附件。");
    vm().setComposeDraft(d);
    vm().addComposeAttachment(
        attachment(chinese, QStringLiteral("application/pdf"), file(QStringLiteral("a.pdf"), pdf)));
    vm().addComposeAttachment(attachment(QStringLiteral("notes.txt"), QStringLiteral("text/plain"),
                                         file(QStringLiteral("n.txt"), notes)));
    vm().setShowCcBcc(true);

    QList<Step> steps;
    QStringList afterSuccess;
    bool succeeded = false;
    QObject ctx;
    QObject::connect(&vm(), &EmailViewModel::sendStatusTextChanged, &ctx, [&] {
        steps.append({vm().sendProgress(), vm().sendStatusText()});
        if (succeeded)
            afterSuccess << QStringLiteral("sendStatusText");
        succeeded = succeeded || vm().sendStatusText() == u"发送成功！";
    });
    const auto note = [&](const QString& name) {
        return [&, name] {
            if (succeeded)
                afterSuccess << name;
        };
    };
    QObject::connect(&vm(), &EmailViewModel::composeDraftChanged, &ctx, note(QStringLiteral("composeDraft")));
    QObject::connect(&vm(), &EmailViewModel::showComposePanelChanged, &ctx,
                     note(QStringLiteral("showComposePanel")));
    QObject::connect(&vm(), &EmailViewModel::showCcBccChanged, &ctx, note(QStringLiteral("showCcBcc")));
    QObject::connect(&vm(), &EmailViewModel::isSendingComposeChanged, &ctx,
                     note(QStringLiteral("isSendingCompose")));
    QObject::connect(&vm(), &EmailViewModel::sendProgressChanged, &ctx, note(QStringLiteral("sendProgress")));

    std::optional<EmailService::Result<void>> out;
    vm().sendCompose([&](EmailService::Result<void> r) { out = std::move(r); });
    // The first step is shown before the event loop turns.
    EXPECT_TRUE(vm().isSendingCompose());
    EXPECT_EQ(steps, (QList<Step>{{0.0, QStringLiteral("准备发送...")}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 60000));
    ASSERT_TRUE(out->ok()) << out->error().errorDescription().toStdString();

    EXPECT_EQ(steps, (QList<Step>{{0.0, QStringLiteral("准备发送...")},
                                  {0.1, QStringLiteral("正在连接邮件服务器...")},
                                  {0.3, QStringLiteral("正在准备附件 (2 个)...")},
                                  {0.5, QStringLiteral("正在发送邮件...")},
                                  {1.0, QStringLiteral("发送成功！")},
                                  {0.0, QString()}}));
    EXPECT_EQ(afterSuccess, (QStringList{QStringLiteral("composeDraft"), QStringLiteral("showComposePanel"),
                                         QStringLiteral("showCcBcc"), QStringLiteral("isSendingCompose"),
                                         QStringLiteral("sendProgress"), QStringLiteral("sendStatusText")}));
    EXPECT_FALSE(vm().composeDraft());
    EXPECT_FALSE(vm().showComposePanel());
    EXPECT_FALSE(vm().errorMessage());

    const QJsonArray spool = servers.spool(user);
    QJsonArray mine;
    for (const QJsonValue& v : spool) {
        for (const QJsonValue& h : v.toObject().value(u"headers").toArray()) {
            if (h.toArray().at(0).toString() == u"Subject" && h.toArray().at(1).toString().contains(tag))
                mine.append(v);
        }
    }
    ASSERT_EQ(mine.size(), 1);
    QStringList rcpt;
    for (const QJsonValue& r : mine[0].toObject().value(u"rcpt").toArray())
        rcpt << r.toString();
    rcpt.sort();
    EXPECT_EQ(rcpt, (QStringList{QStringLiteral("bob@example.com"), QStringLiteral("carol@example.com"),
                                 QStringLiteral("dan@example.com"), QStringLiteral("eve@example.com")}));
    QHash<QString, QByteArray> files;
    for (const QJsonValue& p : mine[0].toObject().value(u"parts").toArray()) {
        const QJsonObject part = p.toObject();
        if (part.value(u"filename").isString())
            files.insert(part.value(u"filename").toString(),
                         QByteArray::fromHex(part.value(u"hex").toString().toLatin1()));
    }
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files.value(chinese), pdf);
    EXPECT_EQ(files.value(QStringLiteral("notes.txt")), notes);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifyCalls(tag).isEmpty(); }, 10000));
    const QStringList posted = notifyCalls(tag);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(
        posted[0].contains(QStringLiteral("\"邮件已发送\" \"「周报 ") + tag + QStringLiteral("」已发送\"")))
        << posted[0].toStdString();
    EXPECT_TRUE(posted[0].contains(QStringLiteral("\"sound-name\": \"message-sent-email\"")))
        << posted[0].toStdString();
    EXPECT_FALSE(posted[0].contains(QStringLiteral("category"))) << posted[0].toStdString();
    EXPECT_FALSE(posted[0].contains(QStringLiteral("urgency"))) << posted[0].toStdString();
}

TEST_F(EmailViewModelSendingTest, ARefusedLoginKeepsTheReplyDraft)
{
    credentials.items.insert(account.id, QStringLiteral("wrong"));
    EmailMessage original;
    original.id = QUuid::createUuid();
    original.subject = QStringLiteral("Plan ") + tag;
    original.from = to(QStringLiteral("bob@example.com"));
    original.date = graph->now;
    original.textBody = QStringLiteral("Shall we?");
    vm().createReplyDraft(original, ReplyDraft::ReplyType::reply);
    vm().createComposeDraft();
    vm().createReplyDraft(original, ReplyDraft::ReplyType::reply);
    vm().setShowCcBcc(true);

    const EmailService::Result<void> sent = send(false);
    ASSERT_FALSE(sent.ok());
    ASSERT_TRUE(vm().errorMessage());
    EXPECT_TRUE(vm().errorMessage()->startsWith(QStringLiteral("认证失败: ")))
        << vm().errorMessage()->toStdString();
    EXPECT_EQ(*vm().errorMessage(), sent.error().errorDescription());
    EXPECT_TRUE(vm().replyDraft());
    EXPECT_TRUE(vm().showReplyPanel());
    EXPECT_TRUE(vm().showCcBcc());
    EXPECT_FALSE(vm().isSendingReply());
    EXPECT_EQ(vm().sendProgress(), 0.0);
    EXPECT_TRUE(vm().sendStatusText().isEmpty());

    const QString failed = QStringLiteral("\"邮件发送失败\" \"") + *vm().errorMessage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifyCalls(failed).isEmpty(); }, 10000));
    const QString line = notifyCalls(failed).first();
    EXPECT_TRUE(line.contains(QStringLiteral("\"sound-name\": \"dialog-error\""))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("\"urgency\": 2"))) << line.toStdString();
}

TEST_F(EmailViewModelSendingTest, AReplyToAllAddressesEachRecipientOnce)
{
    EmailMessage original;
    original.id = QUuid::createUuid();
    original.subject = QStringLiteral("Team ") + tag;
    original.from = to(QStringLiteral("alice@example.com"));
    original.to = {to(user.toUpper()), to(QStringLiteral("bob@example.com"))};
    original.cc = {to(QStringLiteral("carol@example.com")), to(QStringLiteral("dan@example.com"))};
    original.date = graph->now;
    original.textBody = QStringLiteral("Agenda?");
    original.messageId = QStringLiteral("<agenda-") + tag + QStringLiteral("@example.com>");
    vm().createReplyDraft(original, ReplyDraft::ReplyType::replyAll);
    ASSERT_TRUE(send(false).ok());

    QStringList rcpt;
    QHash<QString, QString> headers;
    for (const QJsonValue& v : servers.spool(user)) {
        const QJsonArray all = v.toObject().value(u"headers").toArray();
        const bool ours = std::any_of(all.begin(), all.end(), [this](const QJsonValue& h) {
            return h.toArray().at(0).toString() == u"Subject" && h.toArray().at(1).toString().contains(tag);
        });
        if (!ours)
            continue;
        for (const QJsonValue& r : v.toObject().value(u"rcpt").toArray())
            rcpt << r.toString();
        for (const QJsonValue& h : all)
            headers.insert(h.toArray().at(0).toString(), h.toArray().at(1).toString());
    }
    // The answer stays in the thread of the message it answers.
    EXPECT_EQ(headers.value(QStringLiteral("In-Reply-To")), *original.messageId);
    EXPECT_EQ(headers.value(QStringLiteral("References")), *original.messageId);
    rcpt.sort();
    EXPECT_EQ(rcpt, (QStringList{QStringLiteral("alice@example.com"), QStringLiteral("bob@example.com"),
                                 QStringLiteral("carol@example.com"), QStringLiteral("dan@example.com")}));
    EXPECT_FALSE(vm().replyDraft());
    EXPECT_FALSE(vm().showReplyPanel());
}

TEST_F(EmailViewModelSendingTest, AForwardCarriesTheMessagesAttachmentsAndThoseAddedToIt)
{
    EmailMessage original;
    original.id = QUuid::createUuid();
    original.subject = QStringLiteral("Files ") + tag;
    original.from = to(QStringLiteral("alice@example.com"));
    original.to = {to(user)};
    original.date = graph->now;
    original.textBody = QStringLiteral("Two files.");
    original.hasAttachments = true;
    original.attachments = {attachment(QStringLiteral("one.txt"), QStringLiteral("text/plain"),
                                       file(QStringLiteral("one.txt"), "first")),
                            attachment(QStringLiteral("two.txt"), QStringLiteral("text/plain"),
                                       file(QStringLiteral("two.txt"), "second"))};
    vm().createReplyDraft(original, ReplyDraft::ReplyType::forward);
    ASSERT_TRUE(vm().replyDraft());
    // A forward passes the message on with its attachments, and without
    // header lines of the forwarded mail.
    ASSERT_EQ(vm().replyDraft()->attachments.size(), 2);
    EXPECT_EQ(vm().replyDraft()->attachments[0].filename, QStringLiteral("one.txt"));
    EXPECT_EQ(vm().replyDraft()->attachments[1].filename, QStringLiteral("two.txt"));
    EXPECT_EQ(vm().replyDraft()->body, QStringLiteral("\n\n---------- 转发邮件 ----------\nTwo files."));
    EXPECT_EQ(vm().replyDraft()->subject, QStringLiteral("Fw: Files ") + tag);

    ReplyDraft d = *vm().replyDraft();
    d.to = {to(QStringLiteral("bob@example.com"))};
    vm().setReplyDraft(d);
    vm().addReplyAttachment(attachment(QStringLiteral("added.txt"), QStringLiteral("text/plain"),
                                       file(QStringLiteral("added.txt"), "added by the user")));
    ASSERT_TRUE(send(false).ok());

    QJsonArray mine;
    for (const QJsonValue& v : servers.spool(user)) {
        for (const QJsonValue& h : v.toObject().value(u"headers").toArray()) {
            if (h.toArray().at(0).toString() == u"Subject" && h.toArray().at(1).toString().contains(tag))
                mine.append(v);
        }
    }
    ASSERT_EQ(mine.size(), 1);
    QHash<QString, QByteArray> files;
    QString text;
    for (const QJsonValue& p : mine[0].toObject().value(u"parts").toArray()) {
        const QJsonObject part = p.toObject();
        if (part.value(u"filename").isString())
            files.insert(part.value(u"filename").toString(),
                         QByteArray::fromHex(part.value(u"hex").toString().toLatin1()));
        else if (part.value(u"type").toString() == u"text/plain")
            text = part.value(u"text").toString();
    }
    QStringList names = files.keys();
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("added.txt"), QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
    EXPECT_EQ(files.value(QStringLiteral("one.txt")), QByteArrayLiteral("first"));
    EXPECT_EQ(files.value(QStringLiteral("two.txt")), QByteArrayLiteral("second"));
    EXPECT_EQ(files.value(QStringLiteral("added.txt")), QByteArrayLiteral("added by the user"));
    EXPECT_TRUE(text.contains(QStringLiteral("---------- 转发邮件 ----------"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Two files."))) << text.toStdString();
}

TEST_F(EmailViewModelSendingTest, WithoutASelectedAccountTheSendFails)
{
    vm().createComposeDraft();
    vm().setComposeDraft(draft(QStringLiteral("No account ") + tag));
    vm().setSelectedAccountId(std::nullopt);
    QSignalSpy busy(&vm(), &EmailViewModel::isSendingComposeChanged);
    const EmailService::Result<void> sent = send(true);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().kind(), EmailServiceError::Kind::invalidConfiguration);
    EXPECT_EQ(vm().errorMessage(), QStringLiteral("配置无效: 未选择账号"));
    EXPECT_EQ(busy.count(), 2);
    EXPECT_TRUE(vm().composeDraft());
    EXPECT_EQ(vm().sendProgress(), 0.0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !notifyCalls(QStringLiteral("\"邮件发送失败\" \"配置无效: 未选择账号\"")).isEmpty(); },
        10000));
}

TEST_F(EmailViewModelSendingTest, RefusedDraftsSendAndPostNothing)
{
    const QString attachmentText =
        QStringLiteral("您提到了附件，但还没有添加任何附件。请添加附件后再发送，或修改邮件内容。");
    struct Case
    {
        const char* name;
        bool compose;
        std::optional<ReplyDraft> draft;
        QString error;
    };
    ReplyDraft ccOnly = draft(QStringLiteral("cc only ") + tag);
    ccOnly.cc = ccOnly.to;
    ccOnly.to.clear();
    ReplyDraft capitals = draft(QStringLiteral("capitals ") + tag);
    capitals.body = QStringLiteral("Please see the ATTACHMENT.");
    ReplyDraft subject = draft(QStringLiteral("附件 ") + tag);
    ReplyDraft replySubject = draft(QStringLiteral("reply 附件 ") + tag);
    const QList<Case> cases{
        {"no new mail", true, std::nullopt, QStringLiteral("编写草稿不存在")},
        {"no reply", false, std::nullopt, QStringLiteral("回复草稿不存在")},
        {"Cc but no To", true, ccOnly, QStringLiteral("请填写收件人")},
        {"ATTACHMENT in capitals in the body", true, capitals, attachmentText},
        {"附件 in the subject", true, subject, attachmentText},
        {"附件 in a reply's subject", false, replySubject, attachmentText},
    };
    vm().setErrorMessage(QStringLiteral("earlier"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm().cancelDrafts();
        if (c.compose)
            vm().setComposeDraft(c.draft);
        else
            vm().setReplyDraft(c.draft);
        QSignalSpy progress(&vm(), &EmailViewModel::sendProgressChanged);
        QSignalSpy status(&vm(), &EmailViewModel::sendStatusTextChanged);
        QSignalSpy busy(&vm(), c.compose ? &EmailViewModel::isSendingComposeChanged
                                         : &EmailViewModel::isSendingReplyChanged);
        const EmailService::Result<void> sent = send(c.compose);
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error().kind(), EmailServiceError::Kind::invalidConfiguration);
        EXPECT_EQ(sent.error().payload(), c.error);
        EXPECT_EQ(vm().errorMessage(), QStringLiteral("earlier"));
        EXPECT_EQ(progress.count() + status.count() + busy.count(), 0);
    }

    // A mention only in the HTML body goes out; its notification is the
    // only one of this test.
    ReplyDraft html = draft(QStringLiteral("html ") + tag);
    html.htmlBody = QStringLiteral("<p>附件 attachment</p>");
    vm().setComposeDraft(html);
    const EmailService::Result<void> sent = send(true);
    ASSERT_TRUE(sent.ok()) << sent.error().errorDescription().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifyCalls(tag).isEmpty(); }, 10000));
    QTest::qWait(200);
    const QStringList posted = notifyCalls(tag);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted[0].contains(QStringLiteral("「html ") + tag)) << posted[0].toStdString();
}

} // namespace
