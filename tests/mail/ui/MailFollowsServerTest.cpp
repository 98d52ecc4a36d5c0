// The mail screen's view model against Dovecot while a second client of the
// test's own (the fixture's imaplib tool) changes the same mailbox: what it
// expunges, moves or recreates leaves the store, the list and the badge.

#include "MailServerCase.h"
#include "MailTestSupport.h"
#include "NotifyLog.h"
#include "mail/transport/SecretServiceCredentialStore.h"
#include "mail/ui/EmailViewModel.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// Compares one folder across five readings: the server through the imaplib tool, the store's
// messages, the database rows, the list the view model shows, and the badge. A test picks its
// server, calls syncedAccount, changes the mailbox through imap(), sets off a sync and then asks
// eventuallyMatchesServer. UID lists are sorted before they are compared, so order plays no part,
// while a duplicate or a leftover makes them differ.
class MailFollowsServerTest : public MailServerCase
{
protected:
    platform::SecretStore secrets;
    // Built from `secrets`, so it has to stay declared after it: members are constructed in the
    // order they are declared.
    SecretServiceCredentialStore credentials{secrets};

    void SetUp() override
    {
        openGraph(credentials, QDBusConnection::sessionBus());
        // Stays empty until the callback runs, which keeps "no answer within the time" apart from
        // "answered, but not saved". Either one is fatal here, and a fatal failure in SetUp keeps
        // the test body from running.
        std::optional<bool> saved;
        QObject ctx;
        credentials.savePassword(account.id, QStringLiteral("secret"), &ctx,
                                 [&](EmailCredentialStore::SaveResult r) { saved = r.ok(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 60000));
        ASSERT_TRUE(*saved);
    }

    // An id as the database keeps it.
    static QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    // Changes only the port in `account`, so call it before syncedAccount stores that account.
    void useServer(const QString& portKey) { account.imapPort = servers.port(portKey); }

    QString imap(const QStringList& args) const { return servers.imap(user, args); }

    // The folder's UIDs on the server, ascending.
    QList<quint32> serverUIDs(const QString& folder) const
    {
        QList<quint32> out;
        // Empty parts are skipped so that an empty folder gives an empty list; otherwise the empty
        // answer would become a single UID 0.
        for (const QString& uid : imap({QStringLiteral("uids"), folder}).split(u' ', Qt::SkipEmptyParts))
            out << uid.toUInt();
        std::sort(out.begin(), out.end());
        return out;
    }
    // A message without a UID counts as 0. IMAP gives no message that UID, so such a message makes
    // the comparison with the server fail instead of dropping out of it.
    QList<quint32> heldUIDs(const EmailFolder& folder) const
    {
        QList<quint32> out;
        for (const EmailMessage& m : graph->store->messagesOf(folder.id))
            out << m.uid.value_or(0);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The UIDs of the folder's rows in the database, ascending.
    QString storedUIDs(const EmailFolder& folder) const
    {
        // The inner query does the ordering, and group_concat joins with one space, the same form
        // joined() makes, so the two can be compared as text.
        return sql(QStringLiteral("SELECT group_concat(uid, ' ') FROM (SELECT uid FROM email_messages WHERE "
                                  "upper(folder_id) = '%1' ORDER BY uid);")
                       .arg(upper(folder.id)));
    }
    // Writes a list the way storedUIDs does: {2, 5, 9} becomes "2 5 9", and an empty list an empty
    // string.
    static QString joined(const QList<quint32>& uids)
    {
        QStringList parts;
        for (quint32 uid : uids)
            parts << QString::number(uid);
        return parts.join(u' ');
    }
    qint64 serverUnseen(const QString& folder) const
    {
        return imap({QStringLiteral("search"), folder, QStringLiteral("UNSEEN")})
            .split(u' ', Qt::SkipEmptyParts)
            .size();
    }
    // Reads the unread count kept with the stored folder and does not count messages. A folder
    // that is not stored gives the count of a default EmailFolder, so check first that the folder
    // is there, as matchesServer does.
    qint64 badge(const QString& folder) const
    {
        return storedFolder(folder).value_or(EmailFolder{}).unreadCount;
    }

    EmailMessage held(const EmailFolder& folder, quint32 uid) const
    {
        for (const EmailMessage& m : graph->store->messagesOf(folder.id)) {
            if (m.uid == uid)
                return m;
        }
        // A function that returns a value cannot use the ASSERT macros, so this records a failure
        // and hands back an empty message; the test runs on and still ends as failed.
        ADD_FAILURE() << "uid " << uid << " is not held";
        return EmailMessage{};
    }

    // The account stored, a new view model on it, its folders listed and
    // the inbox synced until the store holds `count`.
    EmailViewModel& syncedAccount(qsizetype count)
    {
        graph->addAccount(account);
        EmailViewModel& vm = graph->makeViewModel();
        vm.selectAccount(account);
        // Only EXPECT works in a function that returns a reference, so a timeout does not stop the
        // test. Callers follow up with ASSERT_FALSE(HasFailure()) for that. The folder has to be
        // stored before its id can be used to count messages.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return storedFolder(QStringLiteral("INBOX")).has_value(); }, 30000));
        const EmailFolder inbox = storedFolder(QStringLiteral("INBOX")).value_or(EmailFolder{});
        // With a count of 0 this can hold at once, before anything was synced; the wait for
        // isLoading to clear is then what holds the test back.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return graph->store->messagesOf(inbox.id).size() == count; }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !vm.isLoading(); }, 30000));
        return vm;
    }

    // Whether the store, the database, the shown list and the badge hold
    // what the server holds in the folder.
    ::testing::AssertionResult matchesServer(EmailViewModel& vm, const QString& name) const
    {
        // Checks in turn the store, the database, the shown list and the badge, and reports the
        // first that differs, with the UIDs or counts in the message.
        const std::optional<EmailFolder> folder = storedFolder(name);
        if (!folder)
            return ::testing::AssertionFailure() << name.toStdString() << " is not stored";
        const QList<quint32> server = serverUIDs(name);
        if (heldUIDs(*folder) != server)
            return ::testing::AssertionFailure() << "held " << joined(heldUIDs(*folder)).toStdString()
                                                 << ", server " << joined(server).toStdString();
        if (storedUIDs(*folder) != joined(server))
            return ::testing::AssertionFailure() << "stored " << storedUIDs(*folder).toStdString();
        // The view model shows one folder at a time, so the list is compared only when this folder
        // is the selected one. For another folder, such as Archive while the inbox is open, the
        // check goes straight on to the badge.
        if (vm.selectedFolderId() == folder->id) {
            QList<quint32> shown;
            for (const EmailMessage& m : vm.messages())
                shown << m.uid.value_or(0);
            std::sort(shown.begin(), shown.end());
            if (shown != server)
                return ::testing::AssertionFailure() << "shown " << joined(shown).toStdString();
        }
        if (badge(name) != serverUnseen(name))
            return ::testing::AssertionFailure()
                   << "badge " << badge(name) << ", server " << serverUnseen(name);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult eventuallyMatchesServer(EmailViewModel& vm, const QString& name) const
    {
        // The server is asked once, before the wait, so the mailbox must already be in its final
        // state when this is called. The polled condition looks only at the store, the unread
        // count and the shown list; the database rows are compared afterwards, by matchesServer.
        const QList<quint32> server = serverUIDs(name);
        const qint64 unseen = serverUnseen(name);
        const bool settled = QTest::qWaitFor(
            [&] {
                const std::optional<EmailFolder> folder = storedFolder(name);
                if (!folder || heldUIDs(*folder) != server || folder->unreadCount != unseen)
                    return false;
                if (vm.selectedFolderId() != folder->id)
                    return true;
                QList<quint32> shown;
                for (const EmailMessage& m : vm.messages())
                    shown << m.uid.value_or(0);
                std::sort(shown.begin(), shown.end());
                return shown == server;
            },
            30000);
        ::testing::AssertionResult now = matchesServer(vm, name);
        // A match that comes only after the 30 seconds still counts as a failure. When
        // matchesServer finds a difference, its more precise message is returned instead.
        if (!settled && now)
            return ::testing::AssertionFailure() << "did not settle";
        return now;
    }
};

// On the fixture's usual server (QRESYNC offered) and on one over the same
// mailboxes that offers neither QRESYNC nor CONDSTORE.
class MailFollowsServerOnEachServer : public MailFollowsServerTest,
                                      public ::testing::WithParamInterface<const char*>
{
};

// The numbers given to the tool are UIDs, which are not reused. The inbox starts with 1 to 20; the
// first round leaves 11 to 20, the second 13 to 22, the swap 14 to 23, the two new mails 14 to 25,
// and the last step 15 to 26. Archive gets 1 to 5 and ends with 4 and 5. Each round builds on the
// one before, so changing one shifts the UIDs in those after it.
TEST_P(MailFollowsServerOnEachServer, ExpungedAndMovedMessagesLeaveTheStoreTheListAndTheBadge)
{
    useServer(QString::fromLatin1(GetParam()));
    servers.tool({QStringLiteral("seed"), user, QStringLiteral("INBOX"), QStringLiteral("20"),
                  QStringLiteral("--prefix"), tag + u' '});
    imap({QStringLiteral("create"), QStringLiteral("Archive")});
    EmailViewModel& vm = syncedAccount(20);
    ASSERT_FALSE(HasFailure());
    // syncedAccount waits only for the inbox. This full refresh brings in Archive too, which the
    // .value() calls below need to be stored.
    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));
    const EmailFolder inbox = storedFolder(QStringLiteral("INBOX")).value();
    const EmailFolder archive = storedFolder(QStringLiteral("Archive")).value();
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.messages().size() == 20 && !vm.isLoading(); }, 30000));

    // The user stars one here; one that goes has a downloaded attachment.
    ASSERT_TRUE(await([&](auto done) { vm.toggleStar(held(inbox, 20), done); }));
    // The directory is named with a new UUID, which is read back below as the attachment's id, so
    // that path and id agree. File and directory really exist, so their removal can be seen on
    // disk.
    const QString attachmentDir = TestEnv::home() + u'/' + tag + QStringLiteral("-files/") +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QDir().mkpath(attachmentDir));
    const QString attachmentFile = attachmentDir + QStringLiteral("/report.txt");
    {
        // The inner block closes the file, and so writes it out, before the message is updated to
        // point at it.
        QFile f(attachmentFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("report");
    }
    // UID 2 is among the 1:5 expunged below, so this message's attachment has to go with it.
    EmailMessage withFile = held(inbox, 2);
    EmailAttachment attachment;
    attachment.id = QUuid::fromString(QDir(attachmentDir).dirName());
    attachment.filename = QStringLiteral("report.txt");
    attachment.mimeType = QStringLiteral("text/plain");
    attachment.localPath = attachmentFile;
    withFile.attachments = {attachment};
    withFile.hasAttachments = true;
    ASSERT_TRUE(await([&](auto done) {
        graph->store->updateMessage(withFile, graph->vm.get(), [done](auto) { done(); });
    }));

    // Another client expunges five, MOVEs three and copies and expunges two.
    imap({QStringLiteral("expunge"), QStringLiteral("INBOX"), QStringLiteral("1:5")});
    imap({QStringLiteral("move"), QStringLiteral("INBOX"), QStringLiteral("6:8"), QStringLiteral("Archive")});
    imap({QStringLiteral("copy-expunge"), QStringLiteral("INBOX"), QStringLiteral("9:10"),
          QStringLiteral("Archive")});
    // Marks four of the remaining messages as read, so the badge is right only if changed flags
    // are taken over as well as removals.
    imap({QStringLiteral("store"), QStringLiteral("INBOX"), QStringLiteral("11:14"), QStringLiteral("+FLAGS"),
          QStringLiteral("\\Seen")});
    // Makes sure the other client's changes took effect before the app is judged by them: 20 - 5 -
    // 3 - 2 = 10.
    ASSERT_EQ(serverUIDs(QStringLiteral("INBOX")).size(), 10);

    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    EXPECT_TRUE(eventuallyMatchesServer(vm, QStringLiteral("INBOX")));
    EXPECT_TRUE(eventuallyMatchesServer(vm, QStringLiteral("Archive")));
    EXPECT_EQ(graph->store->messagesOf(archive.id).size(), 5);
    EXPECT_TRUE(held(inbox, 20).isStarred) << "starred here, kept";
    EXPECT_FALSE(QFile::exists(attachmentFile));
    EXPECT_FALSE(QDir(attachmentDir).exists());
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM email_attachments WHERE upper(message_id) = '%1';")
                      .arg(upper(withFile.id))),
              QStringLiteral("0"));

    // A second round goes by what vanished since the last check, where the
    // server says; a sync of the shown folder alone is enough.
    imap({QStringLiteral("expunge"), QStringLiteral("INBOX"), QStringLiteral("11:12")});
    // The moved messages get new UIDs in the inbox, 21 and 22. With 11 and 12 gone, it again holds
    // ten messages.
    imap({QStringLiteral("move"), QStringLiteral("Archive"), QStringLiteral("1:2"), QStringLiteral("INBOX")});
    // Cleared so that the log lines matched below come from this round and not from the refresh
    // before it.
    logs.clear();
    vm.selectFolder(inbox);
    EXPECT_TRUE(eventuallyMatchesServer(vm, QStringLiteral("INBOX")));
    EXPECT_TRUE(held(inbox, 20).isStarred);
    const QStringList reported = logs.matching({QStringLiteral("服务器报告 INBOX 自修改序号")});
    // The log line says the server reported what was deleted since a modification sequence. With
    // QRESYNC it must name 2 messages, UIDs 11 and 12; without it the line must not appear at all,
    // though the folder still has to match. The parameter is a const char*, so it is made a
    // std::string to compare the text and not the pointers.
    if (std::string(GetParam()) == "IMAPS_GOOD")
        EXPECT_TRUE(!reported.isEmpty() && reported.last().endsWith(QStringLiteral("删除了 2 封邮件")))
            << reported.join(u'\n').toStdString();
    else
        EXPECT_TRUE(reported.isEmpty());

    // One goes and one comes: the folder counts as many as before, only its
    // next UID tells them apart.
    const qsizetype count = serverUIDs(QStringLiteral("INBOX")).size();
    // UID 13 goes and Archive's UID 3 arrives as 23: ten messages before and after, while the next
    // UID moves from 23 to 24.
    imap({QStringLiteral("expunge"), QStringLiteral("INBOX"), QStringLiteral("13")});
    imap({QStringLiteral("move"), QStringLiteral("Archive"), QStringLiteral("3"), QStringLiteral("INBOX")});
    ASSERT_EQ(serverUIDs(QStringLiteral("INBOX")).size(), count);
    vm.selectFolder(inbox);
    EXPECT_TRUE(eventuallyMatchesServer(vm, QStringLiteral("INBOX")));

    // New mail alone: the new UIDs account for all the growth, so nothing
    // held is looked for; new mail beside one gone still finds the one.
    const auto newMail = [&](const QString& subject) {
        // The name is made of the tag and the subject, so each call needs a subject of its own to
        // get a file of its own.
        const QString path = TestEnv::home() + u'/' + tag + u'-' + subject + QStringLiteral(".eml");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("From: Li Lei <li@example.com>\r\nSubject: " + subject.toUtf8() +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nhi\r\n");
        // Closed before the append, as the tool reads the file from its path and would otherwise
        // miss what is still buffered.
        file.close();
        imap({QStringLiteral("append"), QStringLiteral("INBOX"), path});
    };
    newMail(QStringLiteral("first"));
    newMail(QStringLiteral("second"));
    logs.clear();
    vm.selectFolder(inbox);
    EXPECT_TRUE(eventuallyMatchesServer(vm, QStringLiteral("INBOX")));
    // With QRESYNC the server reports 0 deleted messages. Without it, the log must show a search
    // that found 2 messages, the new UIDs 24 and 25, where a search of the whole folder would find
    // 12.
    if (std::string(GetParam()) == "IMAPS_GOOD")
        EXPECT_FALSE(logs.matching({QStringLiteral("删除了 0 封邮件")}).isEmpty());
    else
        EXPECT_FALSE(logs.matching({QStringLiteral("[LibEtPan] 找到 2 封邮件")}).isEmpty())
            << logs.matching({QStringLiteral("[LibEtPan]")}).join(u'\n').toStdString();
    // The new mail becomes UID 26 while 14 goes, so the count stays at 12 although one message has
    // to be removed.
    newMail(QStringLiteral("third"));
    imap({QStringLiteral("expunge"), QStringLiteral("INBOX"), QStringLiteral("14")});
    vm.selectFolder(inbox);
    EXPECT_TRUE(eventuallyMatchesServer(vm, QStringLiteral("INBOX")));

    // What was held survives a restart as the server has it.
    graph->vm.reset();
    // The earlier view model is destroyed by now, so `vm` must not be used from here on, only
    // `again`.
    EmailViewModel& again = graph->makeViewModel();
    again.selectAccount(account);
    again.selectFolder(inbox);
    EXPECT_TRUE(eventuallyMatchesServer(again, QStringLiteral("INBOX")));
}

// Runs every TEST_P of this class once for each port key, including the one defined further down.
// The key picks the server through useServer and the expected log lines; the lambda turns it into
// the readable end of the test's name.
INSTANTIATE_TEST_SUITE_P(Servers, MailFollowsServerOnEachServer,
                         ::testing::Values("IMAPS_GOOD", "IMAPS_NOQRESYNC"), [](const auto& info) {
                             return std::string(info.param) == "IMAPS_GOOD" ? "WithQResync"
                                                                            : "WithoutQResync";
                         });

// UIDs alone cannot show the mistake looked for here. The old folder holds UIDs 1 to 6 and the new
// one 1 to 3, so dropping 4 to 6 and keeping the old rows 1 to 3 would pass the comparison with
// the server. The " old " and " new " in the subjects tell the messages apart.
TEST_P(MailFollowsServerOnEachServer, AChangedUIDValidityReadsTheFolderAgain)
{
    useServer(QString::fromLatin1(GetParam()));
    imap({QStringLiteral("create"), QStringLiteral("Work")});
    servers.tool({QStringLiteral("seed"), user, QStringLiteral("Work"), QStringLiteral("6"),
                  QStringLiteral("--prefix"), tag + QStringLiteral(" old ")});
    EmailViewModel& vm = syncedAccount(0);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));
    const EmailFolder work = storedFolder(QStringLiteral("Work")).value();
    ASSERT_EQ(graph->store->messagesOf(work.id).size(), 6);
    const QString validity = imap({QStringLiteral("uidvalidity"), QStringLiteral("Work")});

    // The folder is made anew: the same UIDs now name other messages.
    imap({QStringLiteral("delete"), QStringLiteral("Work")});
    imap({QStringLiteral("create"), QStringLiteral("Work")});
    servers.tool({QStringLiteral("seed"), user, QStringLiteral("Work"), QStringLiteral("3"),
                  QStringLiteral("--prefix"), tag + QStringLiteral(" new ")});
    // The test means something only if the server gave the recreated folder another UIDVALIDITY,
    // so this is checked before the app syncs.
    ASSERT_NE(imap({QStringLiteral("uidvalidity"), QStringLiteral("Work")}), validity);

    vm.selectFolder(work);
    EXPECT_TRUE(eventuallyMatchesServer(vm, QStringLiteral("Work")));
    for (const EmailMessage& m : graph->store->messagesOf(work.id))
        EXPECT_TRUE(m.subject.contains(QStringLiteral(" new "))) << m.subject.toStdString();
    // The same check in the database: no row of the folder may still carry an old subject.
    EXPECT_EQ(sql(QStringLiteral(
                      "SELECT count(*) FROM email_messages WHERE subject LIKE '%old%' AND upper(folder_id) "
                      "= '%1';")
                      .arg(upper(work.id))),
              QStringLiteral("0"));
}

// Only Projects/Alpha is created, which leaves Projects as a level in the folder tree and not a
// mailbox that can be opened. The refresh must store the child, leave out the parent, and log no
// failed folder selection.
TEST_F(MailFollowsServerTest, AContainerFolderIsNeitherListedNorSelected)
{
    imap({QStringLiteral("create"), QStringLiteral("Projects/Alpha")});
    EmailViewModel& vm = syncedAccount(0);
    ASSERT_FALSE(HasFailure());
    logs.clear();
    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));
    EXPECT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    EXPECT_TRUE(storedFolder(QStringLiteral("Projects/Alpha")).has_value());
    EXPECT_FALSE(storedFolder(QStringLiteral("Projects")).has_value());
    for (const EmailFolder& f : vm.folders())
        EXPECT_NE(f.name, QStringLiteral("Projects"));
    EXPECT_TRUE(logs.matching({QStringLiteral("选择文件夹成功: Projects/Alpha")}).size() >= 1);
    EXPECT_TRUE(logs.matching({QStringLiteral("选择文件夹成功: Projects\n")}).isEmpty());
    EXPECT_TRUE(logs.matching({QStringLiteral("选择文件夹失败")}).isEmpty())
        << logs.matching({QStringLiteral("选择文件夹失败")}).join(u'\n').toStdString();
}

TEST_F(MailFollowsServerTest, OpeningAMessageTheServerNoLongerHasSaysSoAndMarksNothing)
{
    servers.tool({QStringLiteral("seed"), user, QStringLiteral("INBOX"), QStringLiteral("3"),
                  QStringLiteral("--prefix"), tag + u' '});
    EmailViewModel& vm = syncedAccount(3);
    ASSERT_FALSE(HasFailure());
    const EmailFolder inbox = storedFolder(QStringLiteral("INBOX")).value();
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.messages().size() == 3 && !vm.isLoading(); }, 30000));
    // Taken before the expunge, so the test still has the message to open, as a user would whose
    // list is out of date.
    const EmailMessage gone = held(inbox, 2);
    // Has to start unread, or the later checks that nothing was marked as read would prove
    // nothing.
    ASSERT_FALSE(gone.isRead);
    imap({QStringLiteral("expunge"), QStringLiteral("INBOX"), QStringLiteral("2")});

    logs.clear();
    vm.selectMessage(gone);
    // The error appears in two places, on the message and on the screen as a whole, and each is
    // waited for separately. The text says the message is no longer on the server.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.bodyLoadError(gone.id).has_value(); }, 30000));
    EXPECT_EQ(vm.bodyLoadError(gone.id).value_or(QString()), QStringLiteral("邮件已不在服务器上"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return vm.errorMessage() == QStringLiteral("邮件已不在服务器上"); }, 30000))
        << vm.errorMessage().value_or(QString()).toStdString();
    // Marking as read could still follow after the error, so the test leaves half a second for it
    // before checking that the log has no such line. A missing message must not be logged as a
    // parse error (解析错误) either.
    QTest::qWait(500);
    EXPECT_TRUE(logs.matching({QStringLiteral("标记为已读成功")}).isEmpty());
    EXPECT_TRUE(logs.matching({QStringLiteral("解析错误")}).isEmpty());
    for (const EmailMessage& m : graph->store->messagesOf(inbox.id)) {
        if (m.id == gone.id) {
            EXPECT_FALSE(m.isRead);
        }
    }
    // Its row is either unread or gone with the message.
    const QString row =
        sql(QStringLiteral("SELECT is_read FROM email_messages WHERE upper(id) = '%1';").arg(upper(gone.id)));
    EXPECT_TRUE(row.isEmpty() || row == u"0") << row.toStdString();
}

// What changes while a refresh runs (once the folder list is in) and what
// the stored account then holds.
TEST_F(MailFollowsServerTest, ARefreshWritesOnlyItsOwnFieldsOntoTheAccountAsStoredThen)
{
    // One case stops the server in the middle of a refresh, so this test uses a server of its own
    // and leaves the shared one running.
    PrivateDovecot server(servers);
    ASSERT_TRUE(server.start());
    account.imapPort = server.imapsPort();
    servers.seed(user, 3);
    graph->addAccount(account);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = graph->makeViewModel();
    // The third column is 1 when a sync date is stored and 0 when it is not, so a row reads like
    // "服务器停了|error|0". A deleted account gives no row and so an empty string.
    const QString row =
        QStringLiteral("SELECT display_name, connection_status, last_sync_date IS NOT NULL FROM "
                       "email_accounts WHERE upper(id) = '%1';")
            .arg(upper(account.id));
    struct Case
    {
        const char* name;
        std::function<void()> duringRefresh;
        QString stored;
        std::optional<bool> failed; // none: either
    };
    // The cases run in order on the same account, each starting from what the last one left. The
    // deletion has to come last, since no account remains after it.
    const std::vector<Case> cases{
        {"edited meanwhile",
         [&] {
             EmailAccount edited = graph->store->accounts().value(0);
             edited.displayName = QStringLiteral("改过的名字");
             graph->store->updateAccount(edited, &vm, {});
         },
         QStringLiteral("改过的名字|connected|1"), false},
        {"every folder failing",
         [&] {
             EmailAccount edited = graph->store->accounts().value(0);
             edited.displayName = QStringLiteral("服务器停了");
             // The case before leaves a sync date behind. Clearing it here makes the expected 0
             // show that a refresh in which every folder fails writes no new date.
             edited.lastSyncDate.reset();
             graph->store->updateAccount(edited, &vm, {});
             server.stop();
         },
         QStringLiteral("服务器停了|error|0"), true},
        {"deleted meanwhile",
         [&] { graph->store->deleteAccount(graph->store->accounts().value(0), &vm, {}); }, QString(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool done = false;
        // Runs the case's change when progress reaches 0.3. The lambda refers to this round's `c`,
        // so it is disconnected before the loop moves on; otherwise an earlier case's change would
        // run again in the next refresh.
        const QMetaObject::Connection hook =
            QObject::connect(&vm, &EmailViewModel::syncProgressChanged, &vm, [&] {
                if (vm.syncProgress() == 0.3)
                    c.duringRefresh();
            });
        // `account` is the test's own copy and never gets the edits made in the store. A refresh
        // that wrote back the whole account it was given would therefore undo the new display
        // name, or bring a deleted account back.
        vm.refresh(account, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 120000));
        QObject::disconnect(hook);
        if (c.failed) {
            EXPECT_EQ(vm.syncStatus(), *c.failed ? u"同步失败" : u"同步完成");
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return sql(row) == c.stored; }, 10000)) << sql(row).toStdString();
        // Looks once more after a short pause, to catch a late write that would replace the
        // expected row or add a deleted one again.
        QTest::qWait(300);
        EXPECT_EQ(sql(row), c.stored);
        // Brings the stopped server back for the next case. An empty optional does not equal true,
        // so the deletion case skips this.
        if (c.failed == true) {
            ASSERT_TRUE(server.start());
        }
    }
    EXPECT_TRUE(graph->store->accounts().isEmpty());
}

// Mail that arrives while the screen stays as it is comes in through the
// background passes: one notification per new unread message, none for one
// read elsewhere, none again in later passes.
TEST_F(MailFollowsServerTest, BackgroundPassesNotifyEachNewUnreadMessageOnce)
{
    servers.seed(user, 3);
    imap({QStringLiteral("create"), QStringLiteral("Team")});
    servers.seed(user, 2, QStringLiteral("Team"));
    account.isDefault = true;
    graph->addAccount(account);
    ASSERT_FALSE(HasFailure());
    // Set before the background service starts; the waits below give its passes 30 to 60 seconds
    // to come round.
    platform::TimeScale::setFactor(0.01);
    EmailViewModel& vm = graph->makeViewModel();
    graph->background->start();
    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));
    const EmailFolder team = storedFolder(QStringLiteral("Team")).value();
    // The five seeded messages must be known, and one pass finished, before new mail is added, so
    // that only the later mail counts as new.
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph->store->messagesOf(team.id).size() == 2; }, 30000));
    const auto passes = [&] { return logs.matching({QStringLiteral("后台同步：本轮完成")}).size(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes() >= 1; }, 30000));

    const auto append = [&](const QString& folder, const QString& subject) {
        const QString path =
            TestEnv::home() + u'/' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".eml");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("From: Li Lei <li@example.com>\r\nTo: me@localhost\r\nSubject: " + subject.toUtf8() +
                   "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhi\r\n");
        file.close();
        imap({QStringLiteral("append"), folder, path});
    };
    append(QStringLiteral("INBOX"), tag + QStringLiteral(" 收件箱新邮件"));
    append(QStringLiteral("INBOX"), tag + QStringLiteral(" 别处读过"));
    // The inbox was seeded with UIDs 1 to 3, so the two appended messages are 4 and 5, and 5 is
    // the one marked as read elsewhere (别处读过).
    imap({QStringLiteral("store"), QStringLiteral("INBOX"), QStringLiteral("5"), QStringLiteral("+FLAGS"),
          QStringLiteral("\\Seen")});
    append(QStringLiteral("Team"), tag + QStringLiteral(" 团队新邮件"));
    // This also sets passes() back to zero, as it counts log lines. The limit of 2 below is
    // therefore counted from about when the mail arrived.
    logs.clear();

    ASSERT_TRUE(QTest::qWaitFor([&] { return notifyCalls(tag).size() >= 2; }, 60000))
        << notifyCalls(tag).size();
    EXPECT_LE(passes(), 2);
    const qsizetype after = passes();
    // Two more full passes go by before the notifications are counted, which gives a repeated one
    // the chance to show up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes() >= after + 2; }, 60000));
    const QStringList posted = notifyCalls(tag);
    EXPECT_EQ(posted.size(), 2) << posted.join(u'\n').toStdString();
    EXPECT_EQ(posted.filter(QStringLiteral("收件箱新邮件")).size(), 1);
    EXPECT_EQ(posted.filter(QStringLiteral("团队新邮件")).size(), 1);
    EXPECT_TRUE(posted.filter(QStringLiteral("别处读过")).isEmpty());
    // Two messages are synced in the inbox but only one is notified, as the one already read is
    // fetched without a notification. Finding each line exactly once also shows that later passes
    // do not report the same mail as new again.
    EXPECT_EQ(logs.matching({QStringLiteral("后台同步：文件夹 INBOX 同步了 2 封新邮件")}).size(), 1);
    EXPECT_EQ(logs.matching({QStringLiteral("后台同步：文件夹 Team 同步了 1 封新邮件")}).size(), 1);
    EXPECT_TRUE(logs.matching({QStringLiteral("代理未启用")}).filter(QStringLiteral("⚠️")).isEmpty());
}

} // namespace
