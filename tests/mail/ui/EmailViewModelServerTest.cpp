/*
 * Drives an EmailViewModel against a running IMAP server and compares what it shows with the
 * in-memory store, the database rows, the server's own flags, the spool of sent mail and the log
 * of desktop notifications. The fixture first opens the object graph and saves the account's
 * password; its helpers then seed or append mail, select the account and wait until the store
 * holds an expected number of messages. Results arrive through the event loop, so nearly every
 * step is a timed wait on a condition, and a fixed pause stands where the test must show that
 * nothing more happens. Helpers that return a value cannot use ASSERT, so the tests that call them
 * check HasFailure() before relying on the result.
 */
#include "MailServerCase.h"
#include "MailTestSupport.h"
#include "NotifyLog.h"
#include "mail/transport/SecretServiceCredentialStore.h"
#include "mail/ui/EmailViewModel.h"
#include "platform/SecretStore.h"
#include "platform/TimeScale.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

// QUuid prints lower-case hex, while the queries compare against upper(column). With both sides in
// capitals and without braces, a row matches whatever case the column was written in.
QString upper(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Looks only at neighbours, which is enough for a whole list. Equal dates count as ordered, and a
// list of no or one message passes, so callers check the size separately.
bool newestFirst(const QList<EmailMessage>& list)
{
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (list[i - 1].date < list[i].date)
            return false;
    }
    return true;
}

// An element that is not a string becomes an empty string instead of being dropped, so the result
// has as many entries as the array and a comparison with an expected list still notices it.
QStringList strings(const QJsonArray& array)
{
    QStringList out;
    for (const QJsonValue& v : array)
        out << v.toString();
    return out;
}

// Passes IMAP between the program and Dovecot's plain port on 127.0.0.1 and
// counts the header fetches the program sends.
class CountingImapProxy final : public QObject
{
public:
    // Each accepted client gets its own upstream socket, and bytes are copied both ways unchanged.
    // Everything runs on signals, so traffic flows only while the test's event loop turns, for
    // example inside qWaitFor.
    explicit CountingImapProxy(quint16 target) : m_target(target)
    {
        // No port is given, so the system picks a free one; port() tells which, and the account
        // must be pointed at it afterwards.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // drained until it returns null.
            while (QTcpSocket* client = m_server.nextPendingConnection()) {
                // A pending socket is born as a child of the server object. Taking it over ties
                // its life to the proxy, like that of its upstream partner, to which the lambdas
                // below hold a plain pointer.
                client->setParent(this);
                auto* upstream = new QTcpSocket(this);
                // The connect is asynchronous. What the client sends before it completes is
                // buffered by the TCP socket and goes out once the connection stands.
                upstream->connectToHost(QHostAddress::LocalHost, m_target);
                // Shared by the handler's calls for this one connection: it holds the start of a
                // command whose line end has not come yet. Two connections never mix their halves.
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, pending] {
                    const QByteArray bytes = client->readAll();
                    *pending += bytes;
                    // TCP may cut a command anywhere, so only complete lines are examined and the
                    // rest waits. If "a1 UID FET" arrives first and "CH 1:9 (ENVELOPE)\r\n" after
                    // it, the first call finds no line end and the second counts one fetch.
                    for (qsizetype end; (end = pending->indexOf("\r\n")) >= 0; pending->remove(0, end + 2)) {
                        const QByteArray line = pending->left(end).toUpper();
                        // Both words are needed: a UID FETCH that asks only for flags or a body
                        // has no ENVELOPE and is not counted. The line was put in capitals above,
                        // so the client's spelling does not matter.
                        if (line.contains(" UID FETCH ") && line.contains("ENVELOPE"))
                            ++headerFetches;
                    }
                    // The chunk goes on exactly as it came, complete line or not. Sending only
                    // finished lines would hold back data the server is waiting for.
                    upstream->write(bytes);
                });
                QObject::connect(upstream, &QTcpSocket::readyRead, this,
                                 [client, upstream] { client->write(upstream->readAll()); });
                // A close on either side is passed to the other. disconnectFromHost lets written
                // data drain first, and on a socket that is already closed it does nothing, so the
                // two connections do not chase each other.
                QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                QObject::connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Totals the header fetches of all connections made through the proxy, so a duplicate sync
    // shows up even when it opens a connection of its own.
    int headerFetches = 0;

private:
    QTcpServer m_server;
    quint16 m_target;
};

// Holds what the server tests share beyond the base case: a credential store over the secret
// service, and helpers that bring the account and its inbox into a known state.
class EmailViewModelServerTest : public MailServerCase
{
protected:
    // Must stay above credentials, which is built with a reference to it: members are constructed
    // in the order they are declared and destroyed in reverse.
    platform::SecretStore secrets;
    SecretServiceCredentialStore credentials{secrets};

    void SetUp() override
    {
        // Without this variable there is no notification log to read, and a test that expects no
        // notifications would prove nothing. It ends the setup before anything is opened.
        ASSERT_FALSE(qEnvironmentVariable("TARNO_TEST_NOTIFY_LOG").isEmpty());
        openGraph(credentials, QDBusConnection::sessionBus());
        // Empty means no answer yet, false means the save failed. The two asserts below thus tell
        // a timeout from a refusal. The callback writes to this local, which is why the function
        // waits here.
        std::optional<bool> saved;
        QObject ctx;
        credentials.savePassword(account.id, QStringLiteral("secret"), &ctx,
                                 [&](EmailCredentialStore::SaveResult r) { saved = r.ok(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 60000));
        ASSERT_TRUE(*saved);
    }
    // Counts over the log as it stands, so a test either clears the log before the step it watches
    // or takes the count before and compares afterwards.
    qsizetype lines(const QString& fragment) const { return logs.matching({fragment}).size(); }

    // The default account with `seeded` messages on the server and its
    // inbox in the store, nothing cached; the program's waits 100 times faster.
    EmailFolder defaultAccountInbox(int seeded)
    {
        servers.seed(user, seeded);
        account.isDefault = true;
        graph->addAccount(account);
        platform::TimeScale::setFactor(0.01);
        // The folder is put in directly because no view model has selected the account, so nothing
        // has listed the server's folders yet.
        return graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
    }
    // Starts the background passes, from a cleared log, and waits for the first to end.
    bool firstPassEnds()
    {
        // Cleared before the start, so that the completion line awaited below can only come from a
        // pass that ran after it.
        logs.clear();
        graph->background->start();
        // At least one rather than exactly one: with the shortened waits a second pass may already
        // have finished when the condition is next polled.
        return QTest::qWaitFor([&] { return lines(QStringLiteral("后台同步：本轮完成")) >= 1; }, 30000);
    }

    // The spooled message the user sent whose subject holds `fragment`, as
    // Python's mail parser read it; empty when there is none.
    QJsonObject sentWithSubject(const QString& fragment) const
    {
        // Returns the first match in spool order, so the fragment has to single out the message.
        // Callers use the test's tag, and where one test sends several replies, the full "Re: ..."
        // subject.
        for (const QJsonValue& v : servers.spool(user)) {
            // Each header is a pair, name at index 0 and value at index 1.
            for (const QJsonValue& h : v.toObject().value(u"headers").toArray()) {
                if (h.toArray().at(0).toString() == u"Subject" && h.toArray().at(1).toString().contains(fragment))
                    return v.toObject();
            }
        }
        return {};
    }
    // Sends the reply draft and waits for the outcome.
    static ::testing::AssertionResult sentReply(EmailViewModel& vm)
    {
        // Separates three endings: still empty after 60 seconds, false with the view model's error
        // text as the failure message, and true. Returning an AssertionResult lets the calling
        // test's own ASSERT_TRUE stop it.
        std::optional<bool> sent;
        vm.sendReply([&](EmailService::Result<void> r) { sent = r.ok(); });
        if (!QTest::qWaitFor([&] { return sent.has_value(); }, 60000))
            return ::testing::AssertionFailure() << "the send did not end";
        if (!*sent)
            return ::testing::AssertionFailure() << vm.errorMessage().value_or(QString()).toStdString();
        return ::testing::AssertionSuccess();
    }
    // The value of a header of a spooled message.
    static QString header(const QJsonObject& mail, const QString& name)
    {
        // Header names are compared without regard to case, as mail defines them. The first
        // occurrence wins, and a missing header gives an empty string, which then fails the
        // comparison with the expected value.
        for (const QJsonValue& h : mail.value(u"headers").toArray()) {
            if (h.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
                return h.toArray().at(1).toString();
        }
        return {};
    }

    // Appends one raw message to the user's inbox.
    void appendToInbox(const QString& name, const QByteArray& raw)
    {
        // The name becomes the file's name, so a second append under the same name overwrites the
        // first file; the server has its own copy by then.
        const QString path = TestEnv::home() + u'/' + name + QStringLiteral(".eml");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(raw);
        // Closing flushes the buffered bytes. The tool below opens the file by its path and would
        // otherwise read a short or empty message.
        file.close();
        // Appended messages take the next UID of the inbox, which some tests count on when they
        // address a message by number.
        servers.imap(user, {QStringLiteral("append"), QStringLiteral("INBOX"), path});
    }

    // The account selected in a new view model; the folders are stored and
    // the inbox synced in the background until the store holds `count`.
    EmailFolder selectedInbox(EmailViewModel*& vm, qsizetype count)
    {
        graph->addAccount(account);
        vm = &graph->makeViewModel();
        vm->selectAccount(account);
        // EXPECT, since ASSERT works only in functions returning void. After a timeout the
        // function goes on with an empty folder, and the caller's HasFailure() check stops the
        // test.
        EXPECT_TRUE(QTest::qWaitFor([&] { return storedFolder(QStringLiteral("INBOX")).has_value(); }, 30000));
        const EmailFolder inbox = storedFolder(QStringLiteral("INBOX")).value_or(EmailFolder{});
        // The wait is for exactly this many, so count must be what the first sync stores and not
        // what the server has: with 240 or 650 messages on the server it is 200.
        EXPECT_TRUE(QTest::qWaitFor([&] { return graph->store->messagesOf(inbox.id).size() == count; }, 30000));
        return inbox;
    }

    // The inbox of one message shown and that message opened, its body in.
    EmailFolder openedOnlyMessage(EmailViewModel*& vm)
    {
        const EmailFolder inbox = selectedInbox(vm, 1);
        vm->selectFolder(inbox);
        EXPECT_TRUE(QTest::qWaitFor([&] { return vm->messages().size() == 1 && !vm->isLoading(); }, 30000));
        // The wait above only records a failure, so the list may still be empty here; without this
        // return the next line would index past its end.
        if (vm->messages().size() != 1)
            return inbox;
        vm->selectMessage(vm->messages()[0]);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return vm->selectedMessage() && vm->selectedMessage()->isBodyLoaded; }, 30000));
        return inbox;
    }

    // 240 messages in the inbox, every third read and every seventh
    // starred, and the newest 200 synced.
    EmailFolder syncedFlaggedInbox(EmailViewModel*& vm)
    {
        // On a fresh inbox the UIDs run from 1 to 240, so a message is read when its UID divides
        // by 3 and starred when it divides by 7. The first page then holds UIDs 41 to 240.
        return syncedInbox(vm, QStringLiteral("240"),
                           {QStringLiteral("--seen-every"), QStringLiteral("3"), QStringLiteral("--flagged-every"),
                            QStringLiteral("7")});
    }
    // The store's copy of the folder's message with this UID.
    EmailMessage heldMessage(const EmailFolder& folder, quint32 uid) const
    {
        for (const EmailMessage& m : graph->store->messagesOf(folder.id)) {
            if (m.uid == uid)
                return m;
        }
        // The default message returned below is only a placeholder. Without the recorded failure,
        // a check such as "is not read" could pass on a message that is missing.
        ADD_FAILURE() << "uid " << uid << " is not held";
        return EmailMessage{};
    }
    // Another client's UID STORE in the inbox: how "+FLAGS" or "-FLAGS".
    void storeOnServer(quint32 uid, const char* how, const char* flag)
    {
        servers.imap(user, {QStringLiteral("store"), QStringLiteral("INBOX"), QString::number(uid),
                            QString::fromLatin1(how), QString::fromLatin1(flag)});
    }

    // The account's inbox seeded (seed's arguments after the count), the
    // account selected in a new view model, and its first page synced.
    EmailFolder syncedInbox(EmailViewModel*& vm, const QString& count, const QStringList& seedOptions)
    {
        // The tag goes in front of each subject, so a wrong notification for a seeded message
        // would be found by notifyCalls(tag). Callers that expect silence depend on this.
        servers.tool(QStringList{QStringLiteral("seed"), user, QStringLiteral("INBOX"), count} + seedOptions +
                     QStringList{QStringLiteral("--prefix"), tag + u' '});
        // Needs a seeded count of at least 200; with fewer messages the store would never reach
        // this number and the wait would run out.
        return selectedInbox(vm, 200);
    }
};

// Pages through a folder larger than several pages: the first 200 come from the sync, the rest
// through loadMoreMessages, and at the end the list and the database must each hold all 650 once.
// The seed shuffles the messages, so arrival order and date order differ and sorting is really
// tested.
TEST_F(EmailViewModelServerTest, PagingAFolderOf650)
{
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = syncedInbox(
        model, QStringLiteral("650"), {QStringLiteral("--days-apart"), QStringLiteral("1"), QStringLiteral("--shuffle")});
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    EXPECT_GE(sql(QStringLiteral("SELECT COUNT(*) FROM email_folders WHERE upper(account_id) = '%1';")
                      .arg(upper(account.id)))
                  .toInt(),
              5);
    // What was on the server before the account was added is no new mail.
    QTest::qWait(500);
    // Nothing signals that a notification will not come, so the test pauses before looking.
    EXPECT_EQ(notifyCalls(tag).size(), 0);

    const QString firstLoad = QStringLiteral("📄 [EmailViewModel] 首次加载：返回 200 封，可能还有更多");
    // The same line may already stand in the log from the sync that filled the store, so the wait
    // below looks for a further one.
    const qsizetype loadsBefore = lines(firstLoad);
    vm.selectFolder(inbox);
    // Checked without a wait: the stored messages must show at once, before the server has
    // answered.
    EXPECT_EQ(vm.messages().size(), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(firstLoad) > loadsBefore && !vm.isLoading(); }, 30000));
    ASSERT_EQ(vm.messages().size(), 200);
    EXPECT_TRUE(newestFirst(vm.messages()));
    // Messages a day apart make any 200 of them span at least 199 days, so the last one must lie
    // well beyond 100 days back.
    EXPECT_LT(vm.messages().last().date, graph->now.addDays(-100));
    EXPECT_TRUE(vm.hasMoreMessages());
    // The rebuild after the save's store change leaves the paging state.
    QTest::qWait(300);
    EXPECT_TRUE(vm.hasMoreMessages());

    int calls = 0;
    // 450 messages remain after the first page. The cap of 12 calls turns a hasMoreMessages that
    // never becomes false into a failed check instead of an endless loop.
    while (vm.hasMoreMessages() && calls < 12) {
        vm.loadMoreMessages();
        ++calls;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isLoadingMore(); }, 60000));
        ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    }
    EXPECT_FALSE(vm.hasMoreMessages());
    ASSERT_EQ(vm.messages().size(), 650);
    EXPECT_TRUE(newestFirst(vm.messages()));
    // A repeated UID collapses in the set and messages without a UID share the single entry 0, so
    // either case leaves fewer than 650.
    QSet<quint32> uids;
    for (const EmailMessage& m : vm.messages())
        uids.insert(m.uid.value_or(0));
    EXPECT_EQ(uids.size(), 650);
    // The database follows the store with a delay, hence the wait. "650|650" means as many
    // distinct UIDs as rows: no message was written twice under another id.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return sql(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT uid) FROM email_messages WHERE "
                                      "upper(folder_id) = '%1';")
                           .arg(upper(inbox.id))) == u"650|650";
        },
        30000));
    // With the end reached, one more call must be turned away. The log line is there as soon as
    // the call returns, so no wait is needed.
    logs.clear();
    vm.loadMoreMessages();
    EXPECT_EQ(lines(QStringLiteral("loadMoreMessages 跳过")), 1);

    // Older pages and a second selection notify nothing more.
    QTest::qWait(500);
    EXPECT_EQ(notifyCalls(tag).size(), 0);
    const qsizetype loadsNow = lines(firstLoad);
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(firstLoad) > loadsNow && !vm.isLoading(); }, 30000));
    QTest::qWait(500);
    EXPECT_EQ(notifyCalls(tag).size(), 0);

    // The all-mail view pages to its end too.
    vm.showAllMail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.messages().size() >= 200; }, 10000));
    calls = 0;
    while (vm.hasMoreMessages() && calls < 12) {
        vm.loadMoreMessages();
        ++calls;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isLoadingMore(); }, 30000));
    }
    EXPECT_FALSE(vm.hasMoreMessages());
    // At least, because this view is not limited to the one folder tested above.
    EXPECT_GE(vm.messages().size(), 650);
}

// What another client read and starred shows as read and starred, the
// badge is the server's unseen count, later changes on the server come with
// a refresh, and the user's own changes stay.
TEST_F(EmailViewModelServerTest, ReadAndStarredStateFollowsTheServer)
{
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = syncedFlaggedInbox(model);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    const auto held = [&](quint32 uid) { return heldMessage(inbox, uid); };
    // Covers exactly the first page. Flags are checked right after the first sync, before any
    // refresh, so they must have come with the headers.
    for (quint32 uid = 41; uid <= 240; ++uid) {
        const EmailMessage m = held(uid);
        ASSERT_EQ(m.isRead, uid % 3 == 0) << uid;
        ASSERT_EQ(m.isStarred, uid % 7 == 0) << uid;
    }
    // The search prints the matching numbers separated by spaces; skipping empty parts makes an
    // empty answer count as zero.
    const auto serverUnseen = [&] {
        return servers.imap(user, {QStringLiteral("search"), QStringLiteral("INBOX"), QStringLiteral("UNSEEN")})
            .split(u' ', Qt::SkipEmptyParts)
            .size();
    };
    const auto badge = [&] { return storedFolder(QStringLiteral("INBOX")).value_or(EmailFolder{}).unreadCount; };
    // Of 240 messages, 80 have a UID divisible by 3 and are read, which leaves 160. The store
    // holds only UIDs 41 to 240, of which 133 are unread, so a badge counted from local messages
    // would show 133.
    ASSERT_EQ(serverUnseen(), 160);
    EXPECT_TRUE(QTest::qWaitFor([&] { return badge() == 160; }, 30000)) << badge();

    // Another client changes four messages; the user stars and reads two.
    storeOnServer(239, "+FLAGS", "\\Seen");
    storeOnServer(237, "-FLAGS", "\\Seen");
    storeOnServer(235, "+FLAGS", "\\Flagged");
    storeOnServer(238, "-FLAGS", "\\Flagged");
    // 230 is not divisible by 7, so the toggle sets its star; 232 is not divisible by 3, so it was
    // unread. Both calls are awaited, so the refresh that follows starts after they have ended.
    ASSERT_TRUE(await([&](auto done) { vm.toggleStar(held(230), done); }));
    ASSERT_TRUE(await([&](auto done) { vm.markAsRead(held(232), done); }));
    ASSERT_FALSE(vm.errorMessage()) << vm.errorMessage()->toStdString();
    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));

    EXPECT_TRUE(held(239).isRead);
    EXPECT_FALSE(held(237).isRead);
    EXPECT_TRUE(held(235).isStarred);
    EXPECT_FALSE(held(238).isStarred);
    EXPECT_TRUE(held(230).isStarred) << "starred here, kept through the refresh";
    EXPECT_TRUE(held(232).isRead);
    // 160, less 239 read elsewhere, plus 237 made unread, less 232 read here, gives 159. Star
    // changes do not touch the count.
    EXPECT_EQ(serverUnseen(), 159);
    EXPECT_TRUE(QTest::qWaitFor([&] { return badge() == 159; }, 30000)) << badge();
    // Rows come in UID order: 230 unread and starred, 237 neither, 239 read and not starred.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return sql(QStringLiteral("SELECT is_read, is_starred FROM email_messages WHERE upper(folder_id) = "
                                      "'%1' AND uid IN (230, 237, 239) ORDER BY uid;")
                           .arg(upper(inbox.id))) == u"0|1\n0|0\n1|0";
        },
        30000));

    // New mail read elsewhere before the sync notifies nobody.
    const auto append = [&](const QString& name, const QString& subject) {
        appendToInbox(name + tag, "From: Li Lei <li@example.com>\r\nTo: me@localhost\r\nSubject: " +
                                      subject.toUtf8() + "\r\nDate: " +
                                      QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                                      "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhi\r\n");
    };
    // The inbox held UIDs 1 to 240, so this message becomes 241 and the next line can address it.
    // It must be marked before selectFolder starts the sync, or it would arrive as unread new
    // mail.
    append(QStringLiteral("read-"), tag + QStringLiteral(" 已在别处读过"));
    storeOnServer(241, "+FLAGS", "\\Seen");
    append(QStringLiteral("unread-"), tag + QStringLiteral(" 还没读"));
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifyCalls(tag).size() >= 1; }, 30000));
    // Leaves time for a second notification after the first; the size check would otherwise run
    // before the unwanted one could appear.
    QTest::qWait(1000);
    const QStringList posted = notifyCalls(tag);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted.first().contains(QStringLiteral("还没读"))) << posted.first().toStdString();
    EXPECT_TRUE(held(241).isRead);
}

// Messages older than the newest 200 that a sync fetches again: what
// another client changed on them shows after a refresh too.
TEST_F(EmailViewModelServerTest, FlagsOutsideTheFetchedWindowFollowTheServer)
{
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = syncedFlaggedInbox(model);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.messages().size() == 200 && !vm.isLoading(); }, 30000));
    // The first page ends at UID 41. Only after this older page is in the store are the UIDs
    // changed below held at all, and they lie outside the newest 200.
    vm.loadMoreMessages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph->store->messagesOf(inbox.id).size() == 240; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isLoadingMore(); }, 30000));
    const auto held = [&](quint32 uid) { return heldMessage(inbox, uid); };
    // The starting state follows the seed: 5 is unread, 9 is read (3 x 3). Checking it first makes
    // sure the later values are real changes. In the same way 10 starts without a star and 14 with
    // one.
    ASSERT_FALSE(held(5).isRead);
    ASSERT_TRUE(held(9).isRead);

    storeOnServer(5, "+FLAGS", "\\Seen");
    storeOnServer(9, "-FLAGS", "\\Seen");
    storeOnServer(10, "+FLAGS", "\\Flagged");
    storeOnServer(14, "-FLAGS", "\\Flagged");
    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));

    EXPECT_TRUE(QTest::qWaitFor([&] { return held(5).isRead; }, 10000)) << "marked \\Seen elsewhere";
    EXPECT_FALSE(held(9).isRead);
    EXPECT_TRUE(held(10).isStarred);
    EXPECT_FALSE(held(14).isStarred);
    // 3 and 7 were not changed by anyone. They guard against a refresh that resets flags on the
    // older messages across the board.
    EXPECT_TRUE(held(3).isRead) << "left as it was";
    EXPECT_TRUE(held(7).isStarred);
    EXPECT_EQ(graph->store->messagesOf(inbox.id).size(), 240) << "flags only: nothing added";
    // Each row is UID, read, starred. Only the changed flag moves: 14 loses its star and stays
    // unread, as 14 is not divisible by 3. On a timeout the query runs again to print what was
    // found.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return sql(QStringLiteral("SELECT uid, is_read, is_starred FROM email_messages WHERE upper(folder_id) = "
                                      "'%1' AND uid IN (5, 9, 10, 14) ORDER BY uid;")
                           .arg(upper(inbox.id))) == u"5|1|0\n9|0|0\n10|0|1\n14|0|0";
        },
        30000))
        << sql(QStringLiteral("SELECT uid, is_read, is_starred FROM email_messages WHERE upper(folder_id) = '%1' AND "
                              "uid IN (5, 9, 10, 14) ORDER BY uid;")
                   .arg(upper(inbox.id)))
               .toStdString();
}

// The account added while the mail screen shows: its folders are listed
// and its inbox fetched once, though the screen and the account list both
// ask for it.
TEST_F(EmailViewModelServerTest, AddingAnAccountSyncsTheInboxOnce)
{
    servers.seed(user, 40);
    // Takes the server's plain port, since the proxy has to read the commands in clear text to
    // count them.
    CountingImapProxy proxy(quint16(servers.port(QStringLiteral("IMAP_GOOD"))));
    account.imapHost = QStringLiteral("127.0.0.1");
    account.imapPort = proxy.port();
    // Set together with the proxy's address before the account is added. With encryption the proxy
    // would see no IMAP lines and count zero.
    account.imapEncryption = EmailEncryption::none;
    EmailViewModel& vm = graph->makeViewModel();
    // As the mail screen does on an account change.
    QObject::connect(&vm, &EmailViewModel::selectedAccountIdChanged, &vm, [&vm] {
        vm.showAllMail();
        if (const auto selected = vm.selectedAccount())
            vm.loadFolders(*selected);
    });
    logs.clear();
    // The test selects no account itself: adding it leads the view model to change its selection,
    // which fires the handler above. That gives the two requests for the same inbox, which must
    // end in one fetch.
    graph->addAccount(account);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto inbox = storedFolder(QStringLiteral("INBOX"));
            return inbox && graph->store->messagesOf(inbox->id).size() == 40;
        },
        30000));
    // The store is full after the first fetch. A second one would begin later, so the counts are
    // taken only after this pause.
    QTest::qWait(1500);
    EXPECT_EQ(proxy.headerFetches, 1);
    EXPECT_EQ(lines(QStringLiteral("开始同步邮件: INBOX")), 1);
    EXPECT_EQ(lines(QStringLiteral("断开 IMAP 连接 (fetchFolders)")), 1);
}

// Draws the line between old and new mail: 300 messages that were there before the first sync stay
// silent, even through a full refresh, and one appended afterwards is announced exactly once.
TEST_F(EmailViewModelServerTest, OnlyMailAfterTheFirstSyncIsNewMail)
{
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = syncedInbox(model, QStringLiteral("300"), {});
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    // A manual refresh of every folder afterwards finds nothing new either.
    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));
    QTest::qWait(1000);
    EXPECT_EQ(notifyCalls(tag).size(), 0);
    // The log must give the reason for the silence, so that the zero above is not merely a
    // notification still on its way.
    EXPECT_GE(lines(QStringLiteral("📭 [EmailViewModel] 文件夹 INBOX 首次同步，200 封已有邮件不发送新邮件通知")), 1);

    const QString subject = tag + QStringLiteral(" 新到的邮件");
    appendToInbox(QStringLiteral("new-") + tag,
                  "From: Han Meimei <han@example.com>\r\nTo: me@localhost\r\nSubject: " + subject.toUtf8() +
                      "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                      "\r\nMessage-ID: <new-" + tag.toUtf8() +
                      "@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nhi\r\n");
    // Selecting the folder is what makes the view model fetch the appended message; nothing polls
    // the server here.
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifyCalls(tag).size() >= 1; }, 30000));
    QTest::qWait(1000);
    const QStringList posted = notifyCalls(tag);
    ASSERT_EQ(posted.size(), 1);
    // The log quotes each argument, so this checks the sender as the title directly followed by
    // the subject as the text.
    EXPECT_TRUE(posted.first().contains(QStringLiteral("\"Han Meimei <han@example.com>\" \"") + subject + u'"'))
        << posted.first().toStdString();
}

// Switches between two messages several times and checks after each switch that the opened one is
// still read with its body in the database. A later store of the header-only copy would wipe the
// body or the read mark.
TEST_F(EmailViewModelServerTest, OpeningAnUnreadMessageMarksItSeenAndKeepsItsBody)
{
    servers.seed(user, 3);
    graph->addAccount(account);
    EmailViewModel& vm = graph->makeViewModel();
    vm.selectAccount(account);
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedFolder(QStringLiteral("INBOX")).has_value(); }, 30000));
    const EmailFolder inbox = *storedFolder(QStringLiteral("INBOX"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph->store->messagesOf(inbox.id).size() == 3; }, 30000));
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.messages().size() == 3 && !vm.isLoading(); }, 30000));

    // Copies, because the list is rebuilt as bodies and read marks come in. Only the ids are used
    // to find the messages again.
    const EmailMessage first = vm.messages()[0];
    const EmailMessage second = vm.messages()[1];
    ASSERT_FALSE(first.isRead);
    ASSERT_EQ(first.preview, first.subject);
    const QString row = QStringLiteral("SELECT is_read, is_body_loaded, text_body FROM email_messages WHERE "
                                       "upper(folder_id) = '%1' AND uid = %2;")
                            .arg(upper(inbox.id))
                            .arg(*first.uid);
    // The inbox was empty before the seed, so message n has UID n and its text can be told from
    // the UID. Only the start of the row is compared, as a line end may follow the text.
    const QString expected = QStringLiteral("1|1|Body of message %1.").arg(*first.uid);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The message is looked up in the present list instead of reusing first, whose copy still
        // says unread and without a body.
        for (const EmailMessage& m : vm.messages()) {
            if (m.id == first.id)
                vm.selectMessage(m);
        }
        EXPECT_EQ(vm.selectedMessageId(), first.id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sql(row).startsWith(expected); }, 30000))
            << sql(row).toStdString();
        const auto shown = vm.selectedMessage();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(shown->textBody && shown->textBody->startsWith(QStringLiteral("Body of message")));
        // Known by its headers, the message's preview was its subject; the
        // body now gives the list its text.
        EXPECT_TRUE(shown->preview.startsWith(QStringLiteral("Body of message"))) << shown->preview.toStdString();
        for (const EmailMessage& m : vm.messages()) {
            if (m.id == second.id)
                vm.selectMessage(m);
        }
        // Moving to the other message must not disturb the row of the first. The pause gives late
        // writes a chance to land before the row is read again.
        QTest::qWait(300);
        EXPECT_TRUE(sql(row).startsWith(expected)) << sql(row).toStdString();
    }
    // Asks the server itself, so a read mark kept only locally does not pass.
    EXPECT_TRUE(
        servers.imap(user, {QStringLiteral("flags"), QStringLiteral("INBOX"), QString::number(*first.uid)})
            .contains(QStringLiteral("\\Seen")));
    EXPECT_FALSE(vm.errorMessage());
}

// Builds a multipart message with a text and a base64 PDF part, opens it, and expects name, type,
// size and the inline mark to be known from the opened message without downloading the attachment.
TEST_F(EmailViewModelServerTest, OpeningAMessageListsItsAttachments)
{
    appendToInbox(QStringLiteral("with-attachment"),
                  "From: a@example.com\r\nTo: me@localhost\r\nSubject: with attachment\r\n"
                  "Date: Mon, 5 Jan 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\nsee the file\r\n"
                  "--b\r\nContent-Type: application/pdf\r\n"
                  "Content-Disposition: attachment; filename=\"r.pdf\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n");
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = openedOnlyMessage(model);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    ASSERT_TRUE(vm.selectedMessage());
    const EmailMessage opened = *vm.selectedMessage();
    EXPECT_EQ(opened.textBody, u"see the file");
    EXPECT_TRUE(opened.hasAttachments);
    ASSERT_EQ(opened.attachments.size(), 1);
    EXPECT_EQ(opened.attachments[0].filename, u"r.pdf");
    EXPECT_EQ(opened.attachments[0].mimeType, u"application/pdf");
    // The size is that of the decoded file: 12 base64 characters without padding make 9 bytes.
    EXPECT_EQ(opened.attachments[0].size, 9);
    EXPECT_FALSE(opened.attachments[0].isInline);
    // The store keeps them, with the read mark.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // value(0) gives a default message while the list is empty, so the condition is simply
            // false until the store has caught up.
            const auto stored = graph->store->messagesOf(inbox.id).value(0);
            return stored.isRead && stored.attachments.size() == 1;
        },
        30000));
}

// An attached message is listed by its subject, opens as the bytes it came
// in and goes on in a forward as an attached message.
TEST_F(EmailViewModelServerTest, AnAttachedMessageOpensAndIsForwardedAsAMessage)
{
    // Ends in its own line break. The further one placed before the closing boundary belongs to
    // the boundary under MIME rules, so the extracted file must equal these bytes exactly, last
    // line break included.
    const QByteArray inner = "From: Alice <alice@example.com>\r\nSubject: Quote 2026-01\r\n"
                             "Content-Type: text/plain; charset=utf-8\r\n\r\nthe original quote\r\n";
    const QString subject = tag + QStringLiteral(" 转发的报价");
    appendToInbox(QStringLiteral("attached-") + tag,
                  "From: Bob <bob@example.com>\r\nTo: " + user.toUtf8() + "\r\nSubject: " + subject.toUtf8() +
                      "\r\nDate: Mon, 5 Jan 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                      "--b\r\nContent-Type: text/plain\r\n\r\nsee the quote\r\n"
                      "--b\r\nContent-Type: message/rfc822\r\n\r\n" +
                      inner + "\r\n--b--\r\n");
    EmailViewModel* model = nullptr;
    openedOnlyMessage(model);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    ASSERT_TRUE(vm.selectedMessage());
    const EmailMessage opened = *vm.selectedMessage();
    EXPECT_EQ(opened.textBody, u"see the quote");
    ASSERT_EQ(opened.attachments.size(), 1);
    // The part names no file, so the name is made from the inner message's subject plus ".eml".
    EXPECT_EQ(opened.attachments[0].filename, u"Quote 2026-01.eml");
    EXPECT_EQ(opened.attachments[0].mimeType, u"message/rfc822");
    std::optional<EmailService::Result<QString>> downloaded;
    vm.downloadAttachment(opened.attachments[0], opened,
                          [&](EmailService::Result<QString> path) { downloaded.emplace(path); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloaded.has_value(); }, 30000));
    ASSERT_TRUE(*downloaded);
    QFile file(downloaded->value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), inner);

    vm.createReplyDraft(opened, ReplyDraft::ReplyType::forward);
    ASSERT_TRUE(vm.replyDraft());
    ReplyDraft draft = *vm.replyDraft();
    // The recipient is filled in on a copy, and the copy is handed back through setReplyDraft;
    // changing the local draft alone would not reach the view model.
    draft.to = {EmailContact{std::nullopt, QStringLiteral("carol@example.com")}};
    vm.setReplyDraft(draft);
    ASSERT_TRUE(sentReply(vm));
    const QJsonObject mail = sentWithSubject(tag);
    ASSERT_FALSE(mail.isEmpty());
    QStringList seen;
    // Flattens each part to "type filename subject text" with empty fields left empty. The
    // attached message has no text of its own and so ends in a space, and its inner text part
    // shows three spaces where filename and subject are missing.
    for (const QJsonValue& p : mail.value(u"parts").toArray()) {
        const QJsonObject part = p.toObject();
        seen << part.value(u"type").toString() + u' ' + part.value(u"filename").toString() + u' ' +
                    part.value(u"subject").toString() + u' ' + part.value(u"text").toString().trimmed();
    }
    // Python's parser finds the message, and its text inside it.
    EXPECT_TRUE(seen.contains(QStringLiteral("message/rfc822 Quote 2026-01.eml Quote 2026-01 ")))
        << seen.join(u'\n').toStdString();
    EXPECT_TRUE(seen.contains(QStringLiteral("text/plain   the original quote"))) << seen.join(u'\n').toStdString();
}

// A message without a Date keeps the date it was first stored with: a later
// sync does not move it to the top of the list.
TEST_F(EmailViewModelServerTest, AMessageWithoutADateKeepsItsDateAcrossSyncs)
{
    appendToInbox(QStringLiteral("dateless-") + tag,
                  "From: a@example.com\r\nTo: me@localhost\r\nSubject: " + tag.toUtf8() +
                      " undated\r\nMessage-ID: <dateless-" + tag.toUtf8() +
                      "@example.com>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nno date\r\n");
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = selectedInbox(model, 1);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    const EmailMessage first = graph->store->messagesOf(inbox.id).value(0);
    // The row reads "date|synced_at", which the section() calls below take apart: field 0 must
    // stay, field 1 must move.
    const QString row =
        QStringLiteral("SELECT date, synced_at FROM email_messages WHERE upper(id) = '%1';").arg(upper(first.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sql(row).isEmpty(); }, 30000));
    const QString firstRow = sql(row);
    QString previous = firstRow;

    // Starts at 2 because selectedInbox already ran the first sync.
    for (int sync = 2; sync <= 3; ++sync) {
        SCOPED_TRACE(sync);
        QTest::qWait(1100); // each sync a later "now"
        ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));
        // Waits for synced_at to change. Only then has the message really been stored again, and
        // an unchanged date means something.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sql(row).section(u'|', 1) != previous.section(u'|', 1); }, 30000))
            << "the sync stored the message again";
        previous = sql(row);
        EXPECT_EQ(previous.section(u'|', 0, 0), firstRow.section(u'|', 0, 0));
        const EmailMessage again = graph->store->messagesOf(inbox.id).value(0);
        EXPECT_EQ(again.id, first.id);
        EXPECT_EQ(again.date, first.date);
        EXPECT_GT(again.syncedAt, first.syncedAt);
    }
}

// The copied recipients of a fetched message are kept, so a reply to all
// reaches them; the user's own address, in other capitals, is left out.
TEST_F(EmailViewModelServerTest, AReplyToAllOfAFetchedMessageReachesItsCopiedRecipients)
{
    const QString subject = tag + QStringLiteral(" 周会安排");
    // The user's address is written in capitals, so leaving it out of the reply needs a comparison
    // that ignores case. One copied person has an encoded name and the other a bare address, which
    // covers both forms.
    appendToInbox(QStringLiteral("cc-") + tag,
                  "From: Alice Example <alice@example.com>\r\nTo: " + user.toUpper().toUtf8() +
                      ", Bob <bob@example.com>\r\nCc: =?UTF-8?B?5p2O5Zub?= <carol@example.com>, dan@example.com\r\n"
                      "Subject: " + subject.toUtf8() + "\r\nDate: " +
                      QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() + "\r\nMessage-ID: <cc-" +
                      tag.toUtf8() + "@example.com>\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: text/plain; charset=UTF-8\r\n\r\nWho comes?\r\n");
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = selectedInbox(model, 1);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    const EmailMessage fetched = graph->store->messagesOf(inbox.id).first();
    // Both contacts are expected with the address alone; the encoded name of the first is not
    // kept.
    EXPECT_EQ(fetched.cc, (QList<EmailContact>{{std::nullopt, QStringLiteral("carol@example.com")},
                                               {std::nullopt, QStringLiteral("dan@example.com")}}));
    // The database keeps them too.
    const QString row = QStringLiteral("SELECT cc_contacts FROM email_messages WHERE upper(id) = '%1';")
                            .arg(upper(fetched.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sql(row).contains(QStringLiteral("dan@example.com")); }, 30000))
        << sql(row).toStdString();
    EXPECT_TRUE(sql(row).contains(QStringLiteral("carol@example.com")));

    vm.createReplyDraft(fetched, ReplyDraft::ReplyType::replyAll);
    ASSERT_TRUE(sentReply(vm));
    const QJsonObject mail = sentWithSubject(tag);
    ASSERT_FALSE(mail.isEmpty());
    // These are the envelope recipients, the addresses the mail is really delivered to. They are
    // sorted because their order carries no meaning; the user's own address would show as a fifth
    // entry.
    QStringList rcpt = strings(mail.value(u"rcpt").toArray());
    rcpt.sort();
    EXPECT_EQ(rcpt, (QStringList{QStringLiteral("alice@example.com"), QStringLiteral("bob@example.com"),
                                 QStringLiteral("carol@example.com"), QStringLiteral("dan@example.com")}));
    // Each keeps the role the original gave them: the copied people stay copied.
    const QJsonObject addresses = mail.value(u"addresses").toObject();
    EXPECT_EQ(strings(addresses.value(u"to").toArray()),
              (QStringList{QStringLiteral("alice@example.com"), QStringLiteral("bob@example.com")}));
    EXPECT_EQ(strings(addresses.value(u"cc").toArray()),
              (QStringList{QStringLiteral("carol@example.com"), QStringLiteral("dan@example.com")}));
}

// A forward passes the message on whole: both attachments reach the
// recipient byte for byte, the one opened before and the one never opened.
TEST_F(EmailViewModelServerTest, AForwardDeliversBothAttachmentsByteExact)
{
    // 37 and 256 share no factor, so the bytes run through all 256 values before repeating, and
    // 3000 of them include zeros, carriage returns and line feeds. Any text conversion on the way
    // would change them.
    QByteArray binary;
    for (int i = 0; i < 3000; ++i)
        binary.append(char((i * 37) % 256));
    const QByteArray invoice = QByteArrayLiteral("%PDF-1.4\n%\xe2\xe3\xcf\xd3\ninvoice 2026-12\n");
    const QString subject = tag + QStringLiteral(" 发票");
    appendToInbox(QStringLiteral("fwd-") + tag,
                  "From: Alice <alice@example.com>\r\nTo: " + user.toUtf8() + "\r\nSubject: " + subject.toUtf8() +
                      "\r\nDate: " + QDateTime::currentDateTimeUtc().toString(Qt::RFC2822Date).toUtf8() +
                      "\r\nMessage-ID: <fwd-" + tag.toUtf8() +
                      "@example.com>\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                      "--b\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nthe invoice and the data\r\n"
                      "--b\r\nContent-Type: application/pdf\r\n"
                      "Content-Disposition: attachment; filename=\"invoice.pdf\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n" +
                      invoice.toBase64() +
                      "\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                      "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
                      "Content-Transfer-Encoding: base64\r\n\r\n" +
                      binary.toBase64() + "\r\n--b--\r\n");
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = openedOnlyMessage(model);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    ASSERT_TRUE(vm.selectedMessage());
    ASSERT_EQ(vm.selectedMessage()->attachments.size(), 2);
    // The invoice was opened before; the data never was.
    const EmailMessage opened = *vm.selectedMessage();
    std::optional<bool> downloaded;
    // Only the first attachment is downloaded. The forward then has to cope with one file that is
    // already on disk and one that must still be fetched.
    vm.downloadAttachment(opened.attachments[0], opened,
                          [&](EmailService::Result<QString> path) { downloaded = path.ok(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return downloaded.has_value(); }, 30000));
    ASSERT_TRUE(*downloaded);
    // The local path reaches the store after the callback. Waiting for it here makes sure the
    // draft made below finds the file as already present.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return graph->store->messagesOf(inbox.id).value(0).attachments.value(0).localPath.has_value(); },
        30000));

    vm.createReplyDraft(*vm.selectedMessage(), ReplyDraft::ReplyType::forward);
    ASSERT_TRUE(vm.replyDraft());
    ReplyDraft draft = *vm.replyDraft();
    QStringList names;
    for (const EmailAttachment& a : draft.attachments)
        names << a.filename;
    EXPECT_EQ(names, (QStringList{QStringLiteral("invoice.pdf"), QStringLiteral("data.bin")}));
    EXPECT_TRUE(draft.attachments[0].localPath.has_value());
    // Every draft attachment is compared with every original one. With a shared id, storing the
    // draft's attachment would replace the one belonging to the received message.
    for (const EmailAttachment& a : draft.attachments) {
        for (const EmailAttachment& o : opened.attachments)
            EXPECT_NE(a.id, o.id) << "the draft's rows must not take over the message's";
    }
    // Sent at once: the data may still be on its way.
    draft.to = {EmailContact{std::nullopt, QStringLiteral("bob@example.com")}};
    vm.setReplyDraft(draft);
    ASSERT_TRUE(sentReply(vm));

    const QJsonObject mail = sentWithSubject(tag);
    ASSERT_FALSE(mail.isEmpty());
    QHash<QString, QByteArray> parts;
    for (const QJsonValue& p : mail.value(u"parts").toArray()) {
        const QJsonObject part = p.toObject();
        // The text part has no filename and is skipped. The content comes as hex, so it can be
        // compared byte for byte, and the size check below rules out extra files.
        if (part.value(u"filename").isString())
            parts.insert(part.value(u"filename").toString(),
                         QByteArray::fromHex(part.value(u"hex").toString().toLatin1()));
    }
    EXPECT_EQ(parts.size(), 2);
    EXPECT_EQ(parts.value(QStringLiteral("invoice.pdf")), invoice);
    EXPECT_EQ(parts.value(QStringLiteral("data.bin")), binary);
}

// The thread chain of the answered message goes on in the reply: its
// References, then its Message-ID; a parent that only names its own parent
// in In-Reply-To counts that as its chain.
TEST_F(EmailViewModelServerTest, AReplyCarriesTheWholeThreadInItsReferences)
{
    const QByteArray t = tag.toUtf8();
    // Message n is dated 10 - n seconds ago, so the three lie 9, 8 and 7 seconds back, in thread
    // order and never in the future.
    const auto message = [&](int n, const QByteArray& threadHeaders) {
        return "From: Alice <alice@example.com>\r\nTo: " + user.toUtf8() + "\r\nSubject: " + t + " thread " +
               QByteArray::number(n) + "\r\nDate: " +
               QDateTime::currentDateTimeUtc().addSecs(n - 10).toString(Qt::RFC2822Date).toUtf8() +
               "\r\nMessage-ID: <t" + QByteArray::number(n) + "-" + t + "@example.com>\r\n" + threadHeaders +
               "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\nmessage " +
               QByteArray::number(n) + "\r\n";
    };
    const QByteArray id1 = "<t1-" + t + "@example.com>";
    const QByteArray id2 = "<t2-" + t + "@example.com>";
    const QByteArray id3 = "<t3-" + t + "@example.com>";
    appendToInbox(QStringLiteral("t1-") + tag, message(1, ""));
    appendToInbox(QStringLiteral("t2-") + tag, message(2, "In-Reply-To: " + id1 + "\r\n"));
    // The References header is folded over two lines, so reading it correctly also means joining
    // the continuation line.
    appendToInbox(QStringLiteral("t3-") + tag,
                  message(3, "In-Reply-To: " + id2 + "\r\nReferences: " + id1 + "\r\n " + id2 + "\r\n"));
    EmailViewModel* model = nullptr;
    const EmailFolder inbox = selectedInbox(model, 3);
    ASSERT_FALSE(HasFailure());
    EmailViewModel& vm = *model;
    // Compares the end of the subject because the tag stands in front. If nothing matches, an
    // empty message comes back and the checks on it fail.
    const auto bySubject = [&](const QString& end) {
        for (const EmailMessage& m : graph->store->messagesOf(inbox.id)) {
            if (m.subject.endsWith(end))
                return m;
        }
        return EmailMessage{};
    };
    const EmailMessage third = bySubject(QStringLiteral("thread 3"));
    EXPECT_EQ(third.references, (QList<QString>{QString::fromUtf8(id1), QString::fromUtf8(id2)}));
    // The database keeps the chain.
    const QString row = QStringLiteral("SELECT reference_ids FROM email_messages WHERE upper(id) = '%1';")
                            .arg(upper(third.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sql(row).contains(QString::fromUtf8(id2)); }, 30000)) << sql(row).toStdString();

    // Message 3 has References, so its reply carries id1, id2 and then id3. Message 2 has only
    // In-Reply-To id1, which stands in for its chain, so its reply carries id1 and id2.
    const struct
    {
        QString answered;
        QString references;
        QString inReplyTo;
    } cases[] = {
        {QStringLiteral("thread 3"), QString::fromUtf8(id1 + ' ' + id2 + ' ' + id3), QString::fromUtf8(id3)},
        {QStringLiteral("thread 2"), QString::fromUtf8(id1 + ' ' + id2), QString::fromUtf8(id2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answered.toStdString());
        vm.createReplyDraft(bySubject(c.answered), ReplyDraft::ReplyType::reply);
        ASSERT_TRUE(sentReply(vm));
        // The full subject is searched, since after the second round the spool holds two replies
        // with the same tag.
        const QJsonObject mail = sentWithSubject(QStringLiteral("Re: ") + tag + u' ' + c.answered);
        ASSERT_FALSE(mail.isEmpty());
        EXPECT_EQ(header(mail, QStringLiteral("References")), c.references);
        EXPECT_EQ(header(mail, QStringLiteral("In-Reply-To")), c.inReplyTo);
    }
}

// Deletes a folder between the listing and its sync. The refresh must record the error, still sync
// the other folders, and end with its progress complete and its loading flag down.
TEST_F(EmailViewModelServerTest, RefreshGoesOnPastAFolderThatFails)
{
    servers.seed(user, 5);
    servers.imap(user, {QStringLiteral("create"), QStringLiteral("Gone")});
    graph->addAccount(account);
    EmailViewModel& vm = graph->makeViewModel();
    vm.setSelectedAccountId(account.id);

    QList<double> progress;
    QStringList statuses;
    QObject::connect(&vm, &EmailViewModel::syncProgressChanged, &vm, [&] {
        progress.append(vm.syncProgress());
        // The folder disappears once the list was fetched.
        if (vm.syncProgress() == 0.3)
            servers.imap(user, {QStringLiteral("delete"), QStringLiteral("Gone")});
    });
    QObject::connect(&vm, &EmailViewModel::syncStatusChanged, &vm, [&] { statuses.append(vm.syncStatus()); });
    ASSERT_TRUE(await([&](auto done) { vm.refresh(account, done); }, 120000));

    // INBOX, Sent, Drafts, Trash, Junk and the vanished folder.
    ASSERT_EQ(progress.size(), 7) << progress.size();
    EXPECT_EQ(progress[0], 0.3);
    // The six folders share the remaining 0.7: the first brings progress to about 0.417, the third
    // to 0.65 and the last to 1.0. The small tolerance allows for rounding.
    for (int i = 1; i < 7; ++i)
        EXPECT_NEAR(progress[i], i / 6.0 * 0.7 + 0.3, 1e-9);
    EXPECT_TRUE(statuses.contains(QStringLiteral("已获取 6 个文件夹")));
    EXPECT_EQ(statuses.last(), u"同步失败");
    EXPECT_TRUE(vm.errorMessage());
    EXPECT_TRUE(vm.errorMessage()->contains(QStringLiteral("选择文件夹失败")))
        << vm.errorMessage()->toStdString();
    EXPECT_FALSE(vm.isLoading());
    EXPECT_TRUE(lines(QStringLiteral("同步文件夹失败: Gone")) == 1);
    const auto inbox = storedFolder(QStringLiteral("INBOX"));
    ASSERT_TRUE(inbox);
    EXPECT_EQ(graph->store->messagesOf(inbox->id).size(), 5);
    EXPECT_TRUE(storedFolder(QStringLiteral("Junk")));
    // The date of the last sync is stored even though one folder failed.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !sql(QStringLiteral("SELECT last_sync_date FROM email_accounts WHERE upper(id) = '%1';")
                            .arg(upper(account.id)))
                        .isEmpty();
        },
        10000));
    // Status and progress are cleared two seconds later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.syncStatus().isEmpty(); }, 5000));
    EXPECT_EQ(vm.syncProgress(), 0.0);
    EXPECT_EQ(notifyCalls(tag).size(), 0); // the seeded subjects do not carry the tag
}

// Points the account at a port nobody listens on and expects the connection error as a readable
// text, with both loading flags down again afterwards.
TEST_F(EmailViewModelServerTest, AServerThatIsDownReportsTheTransportsText)
{
    // Listening for a moment makes the system hand out a free port; closing it again leaves a port
    // that refuses connections.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    account.imapHost = QStringLiteral("127.0.0.1");
    account.imapEncryption = EmailEncryption::none;
    account.imapPort = port;
    graph->addAccount(account);
    // No folder list can be fetched from a server that is down, so the inbox is entered by hand.
    const EmailFolder inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
    EmailViewModel& vm = graph->makeViewModel();
    vm.setSelectedAccountId(account.id);
    // Choosing the account may start work that fails as well. That error gets time to arrive and
    // is cleared, so the one awaited below comes from selecting the folder.
    QTest::qWait(300);
    vm.setErrorMessage(std::nullopt);
    vm.selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.errorMessage().has_value(); }, 30000));
    EXPECT_EQ(*vm.errorMessage(), QStringLiteral("连接失败: 无法连接到服务器"));
    EXPECT_FALSE(vm.isLoading());
    EXPECT_FALSE(vm.isLoadingMore());
}

// Dovecot stopped while a message is opened: the body load ends with its
// error in place of the body, and nothing tries again by itself; once the
// server is back, the retry loads the body.
TEST_F(EmailViewModelServerTest, ABodyThatFailedLoadsOnRetryOnceTheServerIsBack)
{
    // A server process of its own, which the test can stop and start while the shared one keeps
    // running. The account's port is taken from it once it is up.
    PrivateDovecot server(servers);
    ASSERT_TRUE(server.start());
    account.imapPort = server.imapsPort();
    servers.seed(user, 1);
    EmailViewModel* vm = nullptr;
    const EmailFolder inbox = selectedInbox(vm, 1);
    vm->selectFolder(inbox);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->messages().size() == 1 && !vm->isLoading(); }, 30000));
    const EmailMessage listed = vm->messages()[0];
    ASSERT_FALSE(listed.isBodyLoaded);

    // Stopped only after the message is listed, so its headers are known and just the body is
    // missing. The old error is cleared next, so that any error seen below belongs to this
    // attempt.
    server.stop();
    vm->setErrorMessage(std::nullopt);
    vm->selectMessage(listed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->bodyLoadError(listed.id).has_value(); }, 30000));
    EXPECT_EQ(*vm->bodyLoadError(listed.id), QStringLiteral("加载正文失败: 连接失败: 无法连接到服务器"));
    ASSERT_TRUE(vm->errorMessage());
    // The body's failure or the read mark's, whichever came last; the prefix once either way.
    EXPECT_EQ(vm->errorMessage()->count(QStringLiteral("连接失败")), 1) << vm->errorMessage()->toStdString();
    ASSERT_TRUE(vm->selectedMessage());
    EXPECT_FALSE(vm->selectedMessage()->isBodyLoaded);

    ASSERT_TRUE(server.start());
    QTest::qWait(300);
    // The server is reachable again, yet the error must remain, which shows that nothing has
    // retried unasked.
    EXPECT_TRUE(vm->bodyLoadError(listed.id)) << "no attempt of its own";
    vm->retryMessageBody(listed.id);
    // Checked without a wait: the retry removes the old error as it starts, not when it succeeds.
    EXPECT_FALSE(vm->bodyLoadError(listed.id)) << "loading again";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return vm->selectedMessage() && vm->selectedMessage()->isBodyLoaded; }, 30000))
        << vm->bodyLoadError(listed.id).value_or(QString()).toStdString();
    EXPECT_EQ(vm->selectedMessage()->textBody.value_or(QString()), QStringLiteral("Body of message 1."));
    EXPECT_FALSE(vm->bodyLoadError(listed.id));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto stored = graph->store->messagesOf(inbox.id);
            return !stored.isEmpty() && stored[0].isBodyLoaded;
        },
        10000));
}

// Gives the background pass a folder of 1200 stored messages, one of 800 and one of 20, and reads
// from the log which of them it passes over, which it looks at and which it tops up from the
// server.
TEST_F(EmailViewModelServerTest, BackgroundLoopTopsUpSmallFolders)
{
    servers.seed(user, 30);
    account.isDefault = true;
    graph->addAccount(account);
    const EmailFolder inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
    const EmailFolder big = graph->addFolder(account.id, QStringLiteral("Big"));
    const EmailFolder mid = graph->addFolder(account.id, QStringLiteral("Mid"));
    // The pass reports a start date derived from the oldest stored message, so that date is fixed
    // here. The inbox starts 19 minutes later, which puts its 20th message on it if they lie a
    // minute apart.
    const QDateTime oldest = graph->now.addDays(-40);
    graph->save(MailViewModelGraph::messages(big, 1200, graph->now), big);
    graph->save(MailViewModelGraph::messages(mid, 800, graph->now), mid);
    graph->save(MailViewModelGraph::messages(inbox, 20, oldest.addSecs(19 * 60), 100000), inbox);

    platform::TimeScale::setFactor(0.01);
    graph->makeViewModel();
    ASSERT_TRUE(firstPassEnds());
    const QStringList pass = logs.matching(
        {QStringLiteral("后台同步"), QStringLiteral("IMAP 会话"), QStringLiteral("断开 IMAP 连接")});
    // Further passes may already be in the log because the waits are shortened, so only the lines
    // up to the first completion are kept. If that line were missing, the cut would be empty and
    // the counts below would fail.
    const qsizetype end = pass.indexOf(QStringLiteral("🔄 [EmailViewModel] 后台同步：本轮完成"));
    const QStringList first = pass.mid(0, end + 1);
    // The server is asked for mail from 365 days before the oldest stored message, written in
    // local time.
    const QString since = oldest.toLocalTime().addDays(-365).toString(Qt::ISODate);
    const QStringList expected{
        QStringLiteral("🔄 [EmailViewModel] 后台同步：开始检查 3 个文件夹..."),
        QStringLiteral("🔄 [EmailViewModel] 后台同步：文件夹 INBOX 当前有 20 封，尝试加载更多..."),
        QStringLiteral("🔄 [EmailViewModel] 后台同步：文件夹 INBOX 邮件较少，从服务器同步更多..."),
        QStringLiteral("🔄 [EmailViewModel] 后台同步：文件夹 INBOX since=") + since,
        QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (syncMessages)"),
        QStringLiteral("🔄 [EmailViewModel] 后台同步：文件夹 INBOX 同步了 30 封新邮件"),
        QStringLiteral("🔄 [EmailViewModel] 后台同步：文件夹 Mid 当前有 800 封，尝试加载更多..."),
    };
    for (const QString& line : expected)
        EXPECT_EQ(first.count(line), 1) << line.toStdString() << "\n" << first.join(u'\n').toStdString();
    // One server fetch, for the small folder; nothing for the big one.
    EXPECT_EQ(first.filter(QStringLiteral("创建新的 IMAP 会话")).size(), 1);
    // The 1200-message folder is not mentioned at all. The 800-message one is looked at, as the
    // expected lines show, but causes no server sync.
    EXPECT_TRUE(first.filter(QStringLiteral("Big")).isEmpty());
    EXPECT_TRUE(first.filter(QStringLiteral("Mid 邮件较少")).isEmpty());

    // The passes are the program's: they go on over the account the screen
    // showed once the screen is gone, and end only with the program's loop.
    graph->vm.reset();
    logs.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(QStringLiteral("后台同步：本轮完成")) >= 1; }, 30000));
    EXPECT_EQ(lines(QStringLiteral("后台同步：开始检查 3 个文件夹...")), 1);
    // Destroying the loop has to come before the log is cleared, or a last line could slip in
    // between. At a factor of 0.01 the 1.5 seconds below stand for 150 seconds of the program's
    // waiting.
    graph->background.reset();
    logs.clear();
    QTest::qWait(1500);
    EXPECT_EQ(lines(QStringLiteral("后台同步")), 0);
}

// A screen closed while its sync of a folder runs leaves the folder to the
// next: a new screen's sync of it ends, and so does the next pass over it.
TEST_F(EmailViewModelServerTest, AScreenClosedDuringItsSyncLeavesTheFolderFree)
{
    const EmailFolder inbox = defaultAccountInbox(5);
    // The view model is destroyed right after the call, before the event loop turns again, so the
    // sync is cut off in the middle. If it left the folder marked as busy, the next sync would
    // never run.
    graph->makeViewModel().syncMessages(false, inbox.id, false);
    graph->vm.reset();

    EmailViewModel& next = graph->makeViewModel();
    // The awaited callback shows that the second sync ends and is not held up by the first; the
    // message count shows that it did the work.
    ASSERT_TRUE(await([&](auto done) { next.syncMessages(false, inbox.id, false, done); }, 30000));
    EXPECT_EQ(graph->store->messagesOf(inbox.id).size(), 5);
    graph->vm.reset();
    ASSERT_TRUE(firstPassEnds());
    // This line is written when a pass asks the server for the folder, so finding it means the
    // folder was not skipped as busy.
    EXPECT_EQ(lines(QStringLiteral("后台同步：文件夹 INBOX since=")), 1);
}

// Before any mail screen has been open, the passes walk the default account.
TEST_F(EmailViewModelServerTest, BackgroundPassesWalkTheDefaultAccountBeforeAnyScreen)
{
    // No view model is made in this test, so the passes can only learn which account to walk from
    // its default mark.
    const EmailFolder inbox = defaultAccountInbox(4);
    ASSERT_TRUE(firstPassEnds());
    EXPECT_EQ(lines(QStringLiteral("后台同步：开始检查 1 个文件夹...")), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return graph->store->messagesOf(inbox.id).size() == 4; }, 10000));
}

TEST_F(EmailViewModelServerTest, BackgroundLoopIsSilentWithoutAnAccount)
{
    platform::TimeScale::setFactor(0.01);
    logs.clear();
    graph->makeViewModel();
    graph->background->start();
    QTest::qWait(1500);
    EXPECT_EQ(lines(QStringLiteral("后台同步")), 0);
}

} // namespace
