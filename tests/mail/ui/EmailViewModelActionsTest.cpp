// The detail pane's actions, attachments and remote-image choice against
// Dovecot, with the server checked from outside through imaplib.
#include "FakeCredentialStore.h"
#include "FakeHttpServer.h"
#include "MailServerCase.h"
#include "MailTestSupport.h"
#include "mail/ui/EmailViewModel.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// Drives view-model calls on a message and compares the places that must agree afterwards: the
// server's flags, the store's record, the shown list and the database row. The fixture opens the
// account's inbox and supplies readers for the server, the list and the row. A test copies a
// message, passes that copy to an action that reports completion through a done callback, and then
// reads. Database reads poll, because rows are written after the action returns. Other tests check
// the files saved for attachments, the remembered image choices, and which files count as running
// code.
QString upper(const QUuid& id)
{
    // QUuid prints lowercase hex. The queries wrap the id column in upper(), so with this side
    // uppercased too, the comparison holds whatever case the database stores.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Returns only the permission bits, so a regular file with st_mode 0100600 gives 0600. lstat does
// not follow a symbolic link, so a link would report its own mode and not its target's. A path
// that can't be read gives -1, which equals no real mode and fails the comparison.
int mode(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Fixture for the tests that need the mail server. The helpers read by folder and uid or by
// message id, never through the copy a test holds, so a stale copy cannot hide a missing change.
class EmailViewModelActionsTest : public MailServerCase
{
protected:
    FakeCredentialStore credentials;

    void SetUp() override
    {
        // The credential is keyed by the account's id and put in place here, before a test body
        // adds the account and anything can try to sign in with it.
        openGraph(credentials);
        credentials.items.insert(account.id, QStringLiteral("secret"));
    }
    // Asks the server directly for the flags of one INBOX message, so the answer does not depend
    // on what the view model or the store believes.
    QString flags(quint32 uid) const
    {
        return servers.imap(user, {QStringLiteral("flags"), QStringLiteral("INBOX"), QString::number(uid)});
    }
    // Searches the shown list by id and returns a copy, or nullopt when the message is not listed.
    // Callers must call it again after an action, since an earlier copy does not follow the list.
    std::optional<EmailMessage> listed(const EmailViewModel& vm, const QUuid& id) const
    {
        for (const EmailMessage& m : vm.messages()) {
            if (m.id == id)
                return m;
        }
        return std::nullopt;
    }
    // The account chosen in the sidebar and its inbox open, synced with
    // `count` messages.
    EmailFolder openInbox(EmailViewModel& vm, int count)
    {
        vm.selectAccount(account);
        // The checks in this helper are EXPECT and not ASSERT because gtest's ASSERT macros return
        // without a value and cannot be used in a function that returns one. A timeout is
        // therefore recorded and the helper carries on; callers assert the list size themselves.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return storedFolder(QStringLiteral("INBOX")).has_value(); }, 30000));
        const EmailFolder inbox = storedFolder(QStringLiteral("INBOX")).value_or(EmailFolder());
        // The store must hold the expected number of messages before the folder is opened, so the
        // sync started by selectFolder meets a filled folder.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return graph->store->messagesOf(inbox.id).size() == count; }, 30000));
        // Opening the folder syncs it once more; that sync clears
        // errorMessage as it starts, so it is waited for.
        auto lines = [&](const char* text) { return logs.matching({QString::fromUtf8(text)}).size(); };
        // Counted before selectFolder, so that the sync it starts can be told from those already
        // logged.
        const qsizetype started = lines("[EmailViewModel] 开始同步邮件");
        vm.selectFolder(inbox);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const qsizetype now = lines("[EmailViewModel] 开始同步邮件");
                // Two conditions on the log: a new sync has started, and there are as many
                // first-load lines as start lines. With one sync logged before, now must reach 2
                // and the first-load count must be 2 as well; at 2 against 1 the latest sync is
                // still under way.
                return now > started && lines("[EmailViewModel] 首次加载") == now &&
                       vm.messages().size() == count && !vm.isLoading();
            },
            30000));
        return inbox;
    }
    // The query's answer once it reads `expected`, or as it stands after
    // 10 s: the store writes a changed record to the database after the
    // action that changed it has returned.
    QString sqlReading(const QString& query, QStringView expected) const
    {
        QString answer;
        // The lambda stores each reading in answer, so after a timeout the last one is returned.
        // The bool is ignored on purpose: the caller compares the text, and a failure then prints
        // the actual row and not just "false".
        [[maybe_unused]] const bool read =
            QTest::qWaitFor([&] { return (answer = sql(query)) == expected; }, 10000);
        return answer;
    }
    // Reads the row as "starred|spam|deleted", so "0|1|0" is spam only. Both folder and uid are
    // needed, since IMAP uids are unique only within a mailbox. The expected text is what the
    // polling waits for; the caller still has to compare the result.
    QString rowFlags(const EmailFolder& folder, quint32 uid, QStringView expected) const
    {
        return sqlReading(QStringLiteral("SELECT is_starred, is_spam, is_deleted FROM email_messages WHERE "
                                         "upper(folder_id) = '%1' AND uid = %2;")
                              .arg(upper(folder.id))
                              .arg(uid),
                          expected);
    }
};

TEST_F(EmailViewModelActionsTest, StarSpamAndDeleteReachTheServerThenTheStoreThenTheList)
{
    servers.seed(user, 3);
    graph->addAccount(account);
    EmailViewModel& vm = graph->makeViewModel();
    const EmailFolder inbox = openInbox(vm, 3);
    ASSERT_EQ(vm.messages().size(), 3);
    // These copies are taken before the first action and are never refreshed, so each later call
    // passes the flags as they stood at the start.
    const EmailMessage starred = vm.messages()[0];
    const EmailMessage spam = vm.messages()[1];
    const EmailMessage doomed = vm.messages()[2];

    // Star, then star again from the pane's stale copy: the second press
    // flips the stored value, so both sides end unstarred.
    ASSERT_TRUE(await([&](auto done) { vm.toggleStar(starred, done); }));
    // Read without polling: the server has to be changed by the time done is called. Only the row
    // and the rebuilt list are given extra time.
    EXPECT_TRUE(flags(*starred.uid).contains(u"\\Flagged"));
    EXPECT_EQ(rowFlags(inbox, *starred.uid, u"1|0|0"), u"1|0|0");
    // The list follows at once, and again after the store's debounced rebuild.
    EXPECT_TRUE(listed(vm, starred.id).value_or(EmailMessage()).isStarred);
    // The copy still says unstarred. Flipping the copy's own value would star the message again;
    // flipping the stored value, now true, gives false, which the next checks expect in all three
    // places.
    ASSERT_TRUE(await([&](auto done) { vm.toggleStar(starred, done); }));
    EXPECT_FALSE(flags(*starred.uid).contains(u"\\Flagged"));
    EXPECT_EQ(rowFlags(inbox, *starred.uid, u"0|0|0"), u"0|0|0");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !listed(vm, starred.id).value_or(EmailMessage()).isStarred; }, 5000));

    // Spam stays in its folder with the keyword on the server.
    ASSERT_TRUE(await([&](auto done) { vm.markAsSpam(spam, done); }));
    EXPECT_TRUE(flags(*spam.uid).contains(u"$Junk")) << flags(*spam.uid).toStdString();
    EXPECT_EQ(rowFlags(inbox, *spam.uid, u"0|1|0"), u"0|1|0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return listed(vm, spam.id).value_or(EmailMessage()).isSpam; }, 5000));
    // The uids are still 1, 2 and 3, so marking as spam neither moved nor removed a message on the
    // server.
    EXPECT_EQ(servers.imap(user, {QStringLiteral("uids"), QStringLiteral("INBOX")}), QStringLiteral("1 2 3"));
    ASSERT_TRUE(await([&](auto done) { vm.unmarkSpam(spam, done); }));
    const QString cleared = flags(*spam.uid);
    EXPECT_TRUE(cleared.contains(u"$NotJunk")) << cleared.toStdString();
    // The keyword is matched together with the space or closing parenthesis that ends it, so a
    // longer keyword that merely begins with $Junk does not count.
    EXPECT_FALSE(cleared.contains(u"$Junk ") || cleared.contains(u"$Junk)")) << cleared.toStdString();
    EXPECT_EQ(rowFlags(inbox, *spam.uid, u"0|0|0"), u"0|0|0");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listed(vm, spam.id).value_or(EmailMessage()).isSpam; }, 5000));

    // Delete: marked on the server, gone from the list and the selection,
    // and it stays out after a rebuild and after a re-sync.
    vm.setSelectedMessageId(doomed.id);
    ASSERT_TRUE(await([&](auto done) { vm.deleteMessage(doomed, done); }));
    EXPECT_FALSE(vm.errorMessage());
    const QString undeleted =
        servers.imap(user, {QStringLiteral("search"), QStringLiteral("INBOX"), QStringLiteral("UNDELETED")});
    // The answer is split into whole uids, so that a uid is compared as a number of its own and
    // not as digits inside a longer one.
    EXPECT_FALSE(undeleted.split(u' ').contains(QString::number(*doomed.uid))) << undeleted.toStdString();
    EXPECT_EQ(rowFlags(inbox, *doomed.uid, u"0|0|1"), u"0|0|1");
    EXPECT_FALSE(listed(vm, doomed.id));
    EXPECT_FALSE(vm.selectedMessageId());
    // Rebuilds the list from what is held locally. If the deletion had been applied to the shown
    // list only, the message would come back here.
    ASSERT_TRUE(await([&](auto done) { vm.updateMessages(false, done); }));
    EXPECT_FALSE(listed(vm, doomed.id));
    // The deleted message is still on the server, only flagged, so a sync can meet it again. The
    // rebuild after the sync shows whether the local deleted mark survived: two of the three
    // seeded messages must remain.
    ASSERT_TRUE(await([&](auto done) { vm.syncMessages(false, inbox.id, true, done); }));
    ASSERT_TRUE(await([&](auto done) { vm.updateMessages(false, done); }));
    EXPECT_EQ(vm.messages().size(), 2);
    EXPECT_FALSE(listed(vm, doomed.id));
    EXPECT_EQ(rowFlags(inbox, *doomed.uid, u"0|0|1"), u"0|0|1");

    EXPECT_FALSE(vm.errorMessage());
    EXPECT_TRUE(logs.matching({QStringLiteral("LibEtPan 支持")}).isEmpty());
}

TEST_F(EmailViewModelActionsTest, RefusedActionsChangeNothing)
{
    servers.seed(user, 1);
    // This test never selects an account itself; it relies on the default one being chosen and
    // waits for that below.
    account.isDefault = true;
    graph->addAccount(account);
    // An account whose store knows its inbox only: no spam folder.
    const EmailFolder inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
    // The record is made by hand and not synced. It has to carry uid 1, the uid of the one message
    // seeded on the server, because the checks below use that number for both the row and the
    // server.
    QList<EmailMessage> held = MailViewModelGraph::messages(inbox, 1, graph->now);
    graph->save(held, inbox);
    EmailViewModel& vm = graph->makeViewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.selectedAccount().has_value(); }, 10000));
    const EmailMessage message = graph->store->messagesOf(inbox.id).value(0);
    ASSERT_EQ(message.uid, 1u);
    // A message the server never numbered (the store holds no copy).
    EmailMessage noUid = message;
    // A fresh id keeps this copy from matching the stored message. With the stored id, an action
    // could find the real record, and its uid, behind the missing one.
    noUid.id = QUuid::createUuid();
    noUid.uid.reset();

    // One refused action and the full error text it must leave. The action takes the done
    // callback, so that await can run the cases alike.
    struct Case
    {
        const char* name;
        std::function<void(EmailViewModel::Done)> action;
        QString error;
    };
    const QList<Case> cases = {
        {"spam without a spam folder", [&](auto done) { vm.markAsSpam(message, done); },
         QStringLiteral("操作失败: 配置无效: 找不到垃圾邮件文件夹")},
        {"star without a uid", [&](auto done) { vm.toggleStar(noUid, done); },
         QStringLiteral("操作失败: 配置无效: 邮件 UID 不存在")},
        {"delete without a uid", [&](auto done) { vm.deleteMessage(noUid, done); },
         QStringLiteral("删除失败: 配置无效: 邮件 UID 不存在")},
        {"not spam without a uid", [&](auto done) { vm.unmarkSpam(noUid, done); },
         QStringLiteral("操作失败: 配置无效: 邮件 UID 不存在")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three of the four cases share most of their wording and two expect the same text, so an
        // error left over from the case before could satisfy the next one.
        vm.setErrorMessage(std::nullopt);
        // A refusal must still call done; an action that returned early without it would leave its
        // caller waiting and fails here.
        ASSERT_TRUE(await(c.action));
        EXPECT_EQ(vm.errorMessage().value_or(QString()), c.error);
    }
    EXPECT_EQ(logs.matching({QStringLiteral("标记垃圾邮件失败: 配置无效: 找不到垃圾邮件文件夹")}).size(), 1);
    EXPECT_EQ(rowFlags(inbox, 1, u"0|0|0"), u"0|0|0");
    EXPECT_FALSE(flags(1).contains(u"$Junk"));

    // Without a selected account every action and the attachment check.
    vm.setSelectedAccountId(std::nullopt);
    vm.setErrorMessage(std::nullopt);
    // With no account selected, star and delete finish quietly: done is called, no error is shown
    // and the row stays as it was. The attachment preview below differs, since it has to report
    // that the folder can't be found.
    ASSERT_TRUE(await([&](auto done) { vm.toggleStar(message, done); }));
    ASSERT_TRUE(await([&](auto done) { vm.deleteMessage(message, done); }));
    EXPECT_FALSE(vm.errorMessage());
    EXPECT_EQ(rowFlags(inbox, 1, u"0|0|0"), u"0|0|0");
    // The attachment has no localPath, so the preview can't fall back on a saved file and has to
    // look for the message's folder.
    EmailAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.filename = QStringLiteral("a.txt");
    ASSERT_TRUE(await([&](auto done) { vm.previewAttachment(attachment, message, done); }));
    EXPECT_EQ(vm.errorMessage().value_or(QString()),
              QStringLiteral("打开附件失败: 配置无效: 无法找到邮件所在文件夹"));
    // Covers the whole test: each refusal above was decided locally, before a connection was
    // opened.
    EXPECT_TRUE(logs.matching({QStringLiteral("创建新的 IMAP 会话")}).isEmpty());
}

// A database that refuses every message write: each action, and the AI
// analysis's save, says so, and neither the shown list, the store nor the
// row changes.
TEST_F(EmailViewModelActionsTest, AStoreThatRefusesTheWriteIsShownAndChangesNothing)
{
    // A multipart message with a text body and one attachment, since the attachment case below
    // needs a part that can really be downloaded.
    const QByteArray raw =
        "From: Alice <alice@example.com>\r\nTo: " + user.toUtf8() +
        "\r\nSubject: Report\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n--XYZ\r\nContent-Type: "
        "text/plain; charset=UTF-8\r\n\r\nA report.\r\n--XYZ\r\nContent-Type: text/plain; "
        "name=\"report.txt\"\r\nContent-Disposition: attachment; filename=\"report.txt\"\r\n\r\n"
        "figures\r\n--XYZ--\r\n";
    QTemporaryFile eml;
    ASSERT_TRUE(eml.open());
    eml.write(raw);
    // The message is handed over by file name, so the buffered bytes have to be on disk before the
    // append. The temporary file lives until eml is destroyed at the end of the test.
    eml.flush();
    servers.imap(user, {QStringLiteral("append"), QStringLiteral("INBOX"), eml.fileName()});
    graph->addAccount(account);
    EmailViewModel& vm = graph->makeViewModel();
    const EmailFolder inbox = openInbox(vm, 1);
    ASSERT_EQ(vm.messages().size(), 1);
    // The attachment list is known only once the body has been loaded, and it reaches the store a
    // little later, hence the wait that follows.
    ASSERT_TRUE(await([&](auto done) { vm.loadMessageBody(vm.messages().value(0), done); }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return graph->store->messagesOf(inbox.id).value(0).attachments.size() == 1; }, 10000));
    const EmailMessage message = graph->store->messagesOf(inbox.id).value(0);
    // Waits until the message's own row is written. The triggers below would otherwise refuse that
    // first write too, and the cases would start from a missing row.
    ASSERT_EQ(rowFlags(inbox, *message.uid, u"0|0|0"), u"0|0|0");
    FakeHttpServer provider;
    ASSERT_TRUE(provider.listen());
    // Points the AI requests at the local server, so that the analysis gets its answer and can
    // fail only when its result is saved.
    graph->bindChatTo(provider.baseUrl());
    // An answer that serves as tags, priority and summary alike.
    provider.route(HttpMatch::any(), HttpReply::json(200, openAIReply(QStringLiteral("high"))));
    // Installed after the setup, so only the writes of the cases are refused. Inserts and updates
    // are both covered because a changed record may be saved either way; ABORT undoes the
    // statement and passes the text 'read-only' on as the error.
    sql(QStringLiteral(
        "CREATE TRIGGER refuse_insert BEFORE INSERT ON email_messages BEGIN SELECT RAISE(ABORT, "
        "'read-only'); END; CREATE TRIGGER refuse_update BEFORE UPDATE ON email_messages BEGIN "
        "SELECT RAISE(ABORT, 'read-only'); END;"));

    // The prefix names the action that failed; the rest of the message comes from the database and
    // is checked for the trigger's text.
    struct Case
    {
        const char* name;
        std::function<void(EmailViewModel::Done)> action;
        QString prefix;
    };
    const std::vector<Case> cases{
        {"star", [&](auto done) { vm.toggleStar(message, done); }, QStringLiteral("操作失败: ")},
        {"spam", [&](auto done) { vm.markAsSpam(message, done); }, QStringLiteral("操作失败: ")},
        {"delete", [&](auto done) { vm.deleteMessage(message, done); }, QStringLiteral("删除失败: ")},
        {"attachment path",
         [&](auto done) {
             // The download reports a result, while await expects a callback without arguments.
             // The result is dropped because the check is on the error shown.
             vm.downloadAttachment(message.attachments.value(0), message,
                                   [done](EmailService::Result<QString>) { done(); });
         },
         QStringLiteral("保存附件路径失败: ")},
        {"AI analysis", [&](auto done) { vm.analyzeMessage(message, done); },
         QStringLiteral("保存AI分析结果失败: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.setErrorMessage(std::nullopt);
        ASSERT_TRUE(await(c.action));
        const QString error = vm.errorMessage().value_or(QString());
        // Both halves matter: the prefix shows which action reported, and 'read-only' shows that
        // the trigger stopped it and not the server or the download.
        EXPECT_TRUE(error.startsWith(c.prefix) && error.contains(QStringLiteral("read-only")))
            << error.toStdString();
        ASSERT_TRUE(listed(vm, message.id)) << "still listed";
        // The shown list and the store are read separately, since a change rolled back in one
        // could linger in the other.
        const EmailMessage shown = *listed(vm, message.id);
        EXPECT_FALSE(shown.isStarred || shown.isSpam || shown.isDeleted);
        const EmailMessage held = graph->store->messagesOf(inbox.id).value(0);
        EXPECT_FALSE(held.isStarred || held.isSpam || held.isDeleted);
        EXPECT_FALSE(held.attachments.value(0).localPath);
        EXPECT_FALSE(shown.attachments.value(0).localPath);
        EXPECT_TRUE(held.aiTags.isEmpty() && !held.aiPriority && !held.aiSummary);
        EXPECT_TRUE(shown.aiTags.isEmpty() && !shown.aiPriority && !shown.aiSummary);
        // Gives a delayed rebuild of the list time to land, then looks again, so that a star
        // appearing late is caught.
        QTest::qWait(100);
        EXPECT_TRUE(listed(vm, message.id) && !listed(vm, message.id)->isStarred);
    }
    EXPECT_EQ(rowFlags(inbox, *message.uid, u"0|0|0"), u"0|0|0");
}

TEST_F(EmailViewModelActionsTest, AttachmentsGetPrivateFilesOfTheirOwnAndLaunchersAreNotOpened)
{
    // The two reports share a name but differ in text, filler and length, so swapped or
    // overwritten files show up when the contents are compared.
    const QByteArray first = QByteArray("%PDF-1.4 first report\n") + QByteArray(3000, 'a');
    const QByteArray second = QByteArray("%PDF-1.4 second report\n") + QByteArray(2000, 'b');
    const QByteArray launcher = "[Desktop Entry]\nType=Application\nName=x\nExec=touch /tmp/tarno-pwned\n";
    QByteArray raw = "From: Alice <alice@example.com>\r\nTo: " + user.toUtf8() +
                     "\r\nSubject: Reports\r\nDate: Mon, 01 Jan 2024 10:00:00 +0000\r\n"
                     "Message-ID: <reports@example.com>\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"XYZ\"\r\n\r\n"
                     "--XYZ\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nTwo reports.\r\n";
    // Appends one base64 part to raw. The order of the calls fixes the index of each attachment,
    // which contents[i] relies on below, and the calls must come before the closing boundary.
    auto part = [&](const QByteArray& name, const QByteArray& type, const QByteArray& bytes) {
        raw += "--XYZ\r\nContent-Type: " + type + "; name=\"" + name +
               "\"\r\nContent-Disposition: attachment; filename=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + bytes.toBase64() + "\r\n";
    };
    part("report.pdf", "application/pdf", first);
    part("report.pdf", "application/pdf", second);
    // The name climbs two directories. Only its last component, x.desktop, may be used for the
    // saved file.
    part("../../x.desktop", "application/octet-stream", launcher);
    raw += "--XYZ--\r\n";
    QTemporaryFile eml;
    ASSERT_TRUE(eml.open());
    eml.write(raw);
    eml.flush();
    servers.imap(user, {QStringLiteral("append"), QStringLiteral("INBOX"), eml.fileName()});

    graph->addAccount(account);
    EmailViewModel& vm = graph->makeViewModel();
    QStringList opened;
    // Replaces the opener with a recorder, so nothing is launched and the order of the paths can
    // be checked.
    vm.setFileOpener([&](const QString& path) { opened.append(path); });
    const EmailFolder inbox = openInbox(vm, 1);
    ASSERT_TRUE(await([&](auto done) { vm.loadMessageBody(vm.messages().value(0), done); }));
    const EmailMessage message = vm.messages().value(0);
    ASSERT_EQ(message.attachments.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return graph->store->messagesOf(inbox.id).value(0).attachments.size() == 3; }, 10000));

    // The store learns of a read mark after the pane took its copy; the
    // pane keeps passing that copy.
    EmailMessage read = graph->store->messagesOf(inbox.id).value(0);
    // The pane's copy, taken above, still says unread. Saving a localPath from that copy would
    // undo this mark, which the last check of the test looks for.
    read.isRead = true;
    graph->store->updateMessage(read);

    const QString base = platform::AppPaths::privateTempDir();
    // The directory two levels above base, where "../../x.desktop" would land if it were joined to
    // base unchanged. Canonical, so the ".." parts are resolved.
    const QString outside = QFileInfo(base + QStringLiteral("/../..")).canonicalFilePath();
    const QList<QByteArray> contents = {first, second, launcher};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        vm.setErrorMessage(std::nullopt);
        ASSERT_TRUE(await([&](auto done) { vm.previewAttachment(message.attachments[i], message, done); }));
        const EmailMessage after = listed(vm, message.id).value_or(message);
        const std::optional<QString> path = after.attachments[i].localPath;
        ASSERT_TRUE(path);
        // Each attachment gets a directory named by its own id. That keeps two files called
        // report.pdf apart without renaming either.
        EXPECT_EQ(QFileInfo(*path).absolutePath(),
                  base + u'/' + message.attachments[i].id.toString(QUuid::WithoutBraces));
        // 0700 on the directory and 0600 on the file: the owner alone can list or read them.
        EXPECT_EQ(mode(QFileInfo(*path).absolutePath()), 0700);
        EXPECT_EQ(mode(*path), 0600);
        QFile file(*path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), contents[i]);
        EXPECT_EQ(
            sqlReading(QStringLiteral("SELECT local_path FROM email_attachments WHERE upper(id) = '%1';")
                           .arg(upper(message.attachments[i].id)),
                       *path),
            *path);
    }
    // Three previews but two openings: the launcher was downloaded and saved, then held back.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened[0], opened[1]);
    EXPECT_EQ(QFileInfo(opened[0]).fileName(), QStringLiteral("report.pdf"));
    EXPECT_EQ(QFileInfo(opened[1]).fileName(), QStringLiteral("report.pdf"));
    // The launcher is saved under its base name and not handed over.
    EXPECT_TRUE(vm.errorMessage().value_or(QString()).startsWith(QStringLiteral("打开附件失败: ")));
    EXPECT_TRUE(QFile::exists(base + u'/' + message.attachments[2].id.toString(QUuid::WithoutBraces) +
                              QStringLiteral("/x.desktop")));
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/x.desktop")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/x.desktop")));
    EXPECT_FALSE(QFile::exists(base + QStringLiteral("/report.pdf")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/tarno-pwned")));
    // One session closed for each download, the launcher's included, so it is refused after the
    // download and not before.
    EXPECT_EQ(logs.matching({QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (downloadAttachment)")}).size(),
              3);
    EXPECT_EQ(logs.matching({QStringLiteral("📎 [EmailService] 附件下载完成: report.pdf")}).size(), 2);

    // A second preview opens the held file without a session.
    const qsizetype sessions = logs.matching({QStringLiteral("创建新的 IMAP 会话")}).size();
    // Taken afresh from the list, because the first copy has no localPaths and would cause another
    // download.
    const EmailMessage current = listed(vm, message.id).value_or(message);
    ASSERT_TRUE(await([&](auto done) { vm.previewAttachment(current.attachments[1], current, done); }));
    EXPECT_EQ(logs.matching({QStringLiteral("创建新的 IMAP 会话")}).size(), sessions);
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[2], opened[1]);
    vm.setErrorMessage(std::nullopt);
    // Already being on disk does not let the launcher through: the check applies to held files as
    // well as to new ones.
    ASSERT_TRUE(await([&](auto done) { vm.previewAttachment(current.attachments[2], current, done); }));
    EXPECT_EQ(opened.size(), 3);
    EXPECT_TRUE(vm.errorMessage().value_or(QString()).startsWith(QStringLiteral("打开附件失败: ")));

    // A file removed meanwhile is fetched again into the same place.
    QFile::remove(*current.attachments[0].localPath);
    ASSERT_TRUE(await([&](auto done) { vm.previewAttachment(current.attachments[0], current, done); }));
    ASSERT_EQ(opened.size(), 4);
    EXPECT_EQ(opened[3], opened[0]);
    QFile again(opened[3]);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // Two parts are named report.pdf; getting the first one's bytes back shows that the name alone
    // did not pick the part.
    EXPECT_EQ(again.readAll(), first);

    // Each save changed only its own localPath on the latest record.
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM email_attachments WHERE local_path IS NOT NULL;")),
              u"3");
    // Still 1 after several saves made from the pane's unread copy.
    EXPECT_EQ(sql(QStringLiteral("SELECT is_read FROM email_messages WHERE upper(folder_id) = '%1';")
                      .arg(upper(inbox.id))),
              u"1");
}

TEST_F(EmailViewModelActionsTest, AHeldFileOpensWithoutASessionAndAMissingPartIsAnError)
{
    servers.seed(user, 1);
    graph->addAccount(account);
    EmailViewModel& vm = graph->makeViewModel();
    QStringList opened;
    vm.setFileOpener([&](const QString& path) { opened.append(path); });
    openInbox(vm, 1);
    EmailMessage pane = vm.messages().value(0);
    EmailAttachment held;
    held.id = QUuid::createUuid();
    held.filename = QStringLiteral("notes.txt");
    // The attachment exists only in this local copy of the message; neither the server nor the
    // store knows it.
    pane.attachments = {held};

    // The plain message has no such part.
    ASSERT_TRUE(await([&](auto done) { vm.previewAttachment(held, pane, done); }));
    EXPECT_EQ(vm.errorMessage().value_or(QString()),
              QStringLiteral("打开附件失败: 解析错误: 未找到附件: notes.txt"));
    EXPECT_TRUE(opened.isEmpty());

    const QString file = TestEnv::home() + QStringLiteral("/notes-") + tag + QStringLiteral(".txt");
    {
        // The inner scope closes the file, so its bytes are written before the view model is given
        // the path.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("notes");
    }
    held.localPath = file;
    // The pane's list holds its own copy of the attachment, so it has to be set again after
    // localPath changes.
    pane.attachments = {held};
    const qsizetype sessions = logs.matching({QStringLiteral("创建新的 IMAP 会话")}).size();
    // Empty until the callback runs, which separates "not called yet" from "called with an error".
    std::optional<EmailService::Result<QString>> path;
    vm.downloadAttachment(held, pane, [&](EmailService::Result<QString> r) { path.emplace(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return path.has_value(); }, 30000));
    ASSERT_TRUE(path->ok());
    EXPECT_EQ(path->value(), file);
    EXPECT_EQ(logs.matching({QStringLiteral("创建新的 IMAP 会话")}).size(), sessions);
    // Returning a held file writes nothing back: the made-up attachment must not appear in the
    // stored message.
    EXPECT_TRUE(graph->store->messagesOf(*pane.folderId).value(0).attachments.isEmpty());
}

TEST_F(EmailViewModelActionsTest, RemoteImageChoicesRememberTheSenderOnly)
{
    graph->addAccount(account);
    EmailViewModel& vm = graph->makeViewModel();
    struct Case
    {
        const char* name;
        QString sender;
        bool show;
        bool remember;
        QHash<QString, bool> stored;
    };
    const QList<Case> cases = {
        {"not remembered", QStringLiteral("Bob@Example.com"), true, false, {}},
        {"remembered, lower-cased",
         QStringLiteral("Alice@Example.COM"),
         true,
         true,
         {{QStringLiteral("alice@example.com"), true}, {QStringLiteral("example.com"), true}}},
        {"refusal remembered",
         QStringLiteral("spam@ads.example"),
         false,
         true,
         {{QStringLiteral("spam@ads.example"), false}, {QStringLiteral("ads.example"), false}}},
        {"no domain", QStringLiteral("Local"), true, true, {{QStringLiteral("local"), true}}},
        {"nothing after @", QStringLiteral("odd@"), true, true, {{QStringLiteral("odd@"), true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, since the comparison is with the whole map and earlier entries
        // would break it.
        graph->images->setPreferences({});
        vm.setShowImages(false);
        EmailMessage m;
        m.id = QUuid::createUuid();
        m.from.email = c.sender;
        vm.setShowImages(m, c.show, c.remember);
        EXPECT_EQ(vm.showImages(), c.show);
        EXPECT_EQ(graph->images->preferences(), c.stored);
        // A choice made for one message must not turn on the general setting, whether or not it is
        // remembered.
        EXPECT_FALSE(graph->preferences->emailShowImages());
    }
    graph->defaults->flush();
    QFile defaults(TestEnv::home() + QStringLiteral("/vm-") + tag + QStringLiteral("/defaults.json"));
    // The file may not exist if nothing was written, which is fine; when it does exist it must not
    // contain the general setting's key.
    if (defaults.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(defaults.readAll().contains("emailShowImages"));
    }
}

} // namespace

namespace {

TEST(AttachmentKindTest, FilesThatRunCodeAreToldApartByNameTypeAndContent)
{
    // A file's name, bytes and declared type with the expected verdict. One sign is enough:
    // "readme.txt" is caught by its "#!" line, "package" by its declared type, "setup.sh" by its
    // name.
    struct Case
    {
        const char* name;
        QString fileName;
        QByteArray content;
        QString declared;
        bool runs;
    };
    // The first three are ordinary files that must stay openable. "Setup.EXE" and "Tool.AppImage"
    // need a match that ignores letter case. The ELF bytes are given with a length and a split
    // literal, because otherwise the E would be read as part of the hex escape.
    const QList<Case> cases = {
        {"pdf", QStringLiteral("report.pdf"), "%PDF-1.4\n", QStringLiteral("application/pdf"), false},
        {"text", QStringLiteral("notes.txt"), "hello\n", QStringLiteral("text/plain"), false},
        {"image", QStringLiteral("photo.png"), "\x89PNG\r\n\x1a\n", QStringLiteral("image/png"), false},
        {"launcher", QStringLiteral("x.desktop"), "[Desktop Entry]\n",
         QStringLiteral("application/octet-stream"), true},
        {"shell script", QStringLiteral("setup.sh"), "echo hi\n", QStringLiteral("text/plain"), true},
        {"script under another name", QStringLiteral("readme.txt"), "#!/bin/sh\nrm -rf ~\n",
         QStringLiteral("text/plain"), true},
        {"program under another name", QStringLiteral("cat.jpg"),
         QByteArray("\x7f"
                    "ELF\x02\x01\x01",
                    7),
         QStringLiteral("image/jpeg"), true},
        {"windows program", QStringLiteral("Setup.EXE"), "MZ\x90\x00",
         QStringLiteral("application/x-msdownload"), true},
        {"AppImage in capitals", QStringLiteral("Tool.AppImage"), "data",
         QStringLiteral("application/octet-stream"), true},
        {"declared installer", QStringLiteral("package"), "data", QStringLiteral("application/x-msi"), true},
        {"python", QStringLiteral("tool.py"), "print(1)\n", QStringLiteral("text/plain"), true},
    };
    const QString dir = TestEnv::home() + QStringLiteral("/kinds");
    QDir().mkpath(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + u'/' + c.fileName;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        // Closed before the check, so that the content is on disk when runsCode opens the path.
        f.close();
        // No execute bit is set, so the verdict cannot rest on permissions, which a saved
        // attachment would not have either.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        EXPECT_EQ(EmailViewModel::runsCode(path, c.declared), c.runs);
    }
}

} // namespace
