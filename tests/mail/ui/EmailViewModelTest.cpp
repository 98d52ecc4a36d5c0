#include "mail/ui/EmailViewModel.h"

#include "FakeCredentialStore.h"
#include "LogCapture.h"
#include "MailViewModelGraph.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

bool newestFirst(const QList<EmailMessage>& list)
{
    for (qsizetype i = 1; i < list.size(); ++i) {
        if (list[i - 1].date < list[i].date)
            return false;
    }
    return true;
}

qsizetype countLines(const LogCapture& logs, const QString& fragment)
{
    return logs.matching({fragment}).size();
}

// An account in the store with a few folders; no server behind it (the
// fake credential store has no password, so a sync fails at once).
class EmailViewModelTest : public ::testing::Test
{
protected:
    FakeCredentialStore credentials;
    const QString graphName = QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<MailViewModelGraph> graph;
    EmailAccount account;
    EmailFolder inbox;
    EmailFolder trash;
    EmailFolder empty;
    LogCapture logs;

    void SetUp() override
    {
        graph = std::make_unique<MailViewModelGraph>(credentials, graphName);
        account.id = QUuid::createUuid();
        account.emailAddress = QStringLiteral("me@localhost");
        account.imapHost = QStringLiteral("127.0.0.1");
        account.imapPort = 9;
        account.isDefault = false;
        account.createdAt = account.updatedAt = graph->now;
        graph->addAccount(account);
        inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
        trash = graph->addFolder(account.id, QStringLiteral("Trash"), EmailFolderType::trash);
        empty = graph->addFolder(account.id, QStringLiteral("Empty"));
    }
    void TearDown() override { graph.reset(); }

    EmailViewModel& vm()
    {
        if (!graph->vm) {
            graph->makeViewModel();
            // The follow-ups of start-up settle first.
            QTest::qWait(150);
        }
        return *graph->vm;
    }
    void rebuild(bool loadMore = false)
    {
        ASSERT_TRUE(await([&](auto done) { vm().updateMessages(loadMore, done); }));
    }
    // `count` inbox messages saved out of date order, `perDate` of each
    // date, every `deletedEvery`th one deleted.
    void saveShuffledInbox(int count, int perDate, int deletedEvery)
    {
        QList<EmailMessage> list = MailViewModelGraph::messages(inbox, count, graph->now);
        for (qsizetype i = 0; i < list.size(); ++i) {
            list[i].date = graph->now.addSecs(-60 * ((i * 7919) % count / perDate));
            list[i].isDeleted = i % deletedEvery == 0;
        }
        graph->save(list, inbox);
    }
    // What a stable newest-first sort of the inbox the store holds shows.
    QList<QUuid> wholeSortOfInbox() const
    {
        QList<EmailMessage> list = graph->store->messagesOf(inbox.id);
        list.removeIf([](const EmailMessage& m) { return m.isDeleted; });
        std::stable_sort(list.begin(), list.end(),
                         [](const EmailMessage& a, const EmailMessage& b) { return a.date > b.date; });
        QList<QUuid> ids;
        for (const EmailMessage& m : list)
            ids << m.id;
        return ids;
    }
    QList<QUuid> shownIds()
    {
        QList<QUuid> ids;
        for (const EmailMessage& m : vm().messages())
            ids << m.id;
        return ids;
    }
};

TEST_F(EmailViewModelTest, ListAssembly)
{
    const QList<EmailMessage> held = MailViewModelGraph::messages(inbox, 450, graph->now);
    QList<EmailMessage> shuffled = held;
    std::reverse(shuffled.begin(), shuffled.begin() + 225);
    graph->save(shuffled, inbox);
    graph->save(MailViewModelGraph::messages(trash, 100, graph->now.addSecs(-30), 1), trash);

    struct Case
    {
        const char* name;
        std::optional<QUuid> folder;
        int page;
        bool loadMore;
        bool hasMoreBefore;
        qsizetype count;
        bool hasMoreAfter;
    };
    const QList<Case> cases{
        {"450 held, page 0", inbox.id, 0, false, true, 200, true},
        {"450 held, page 2", inbox.id, 2, false, true, 450, false},
        {"empty folder", empty.id, 0, false, true, 0, false},
        {"load-more keeps the flag", inbox.id, 2, true, true, 450, true},
        {"all mail: 450 + 100, page 0", std::nullopt, 0, false, false, 200, true},
        {"all mail: page 2 of 550", std::nullopt, 2, false, false, 550, false},
    };
    vm().setSelectedAccountId(account.id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm().setSelectedFolderId(c.folder);
        vm().setCurrentPage(c.page);
        vm().setHasMoreMessages(c.hasMoreBefore);
        rebuild(c.loadMore);
        EXPECT_EQ(vm().messages().size(), c.count);
        EXPECT_EQ(vm().hasMoreMessages(), c.hasMoreAfter);
        EXPECT_TRUE(newestFirst(vm().messages()));
    }

    // All mail includes the trash like any other folder.
    vm().setSelectedFolderId(std::nullopt);
    vm().setCurrentPage(2);
    rebuild();
    const auto inTrash = std::count_if(vm().messages().begin(), vm().messages().end(),
                                       [&](const EmailMessage& m) { return m.folderId == trash.id; });
    EXPECT_EQ(inTrash, 100);

    // Without an account the all-mail view is empty.
    vm().setSelectedAccountId(std::nullopt);
    vm().setHasMoreMessages(true);
    rebuild();
    EXPECT_TRUE(vm().messages().isEmpty());
    EXPECT_FALSE(vm().hasMoreMessages());
}

// Paging on in a folder appends each page to the shown list, and the list
// is always what a stable newest-first sort of the held messages gives:
// equal dates in the store's order, deleted ones left out, and a newer
// message that arrives between two pages in its place.
TEST_F(EmailViewModelTest, EachPageAppendsToTheListInTheOrderOfAWholeSort)
{
    saveShuffledInbox(1000, 5, 97);
    vm().setSelectedAccountId(account.id);
    vm().setSelectedFolderId(inbox.id);
    vm().setCurrentPage(0);
    rebuild();
    EXPECT_FALSE(vm().messagesAppendedFrom());
    ASSERT_EQ(shownIds(), wholeSortOfInbox().mid(0, 200));

    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        const QUuid firstShown = vm().messages().first().id;
        vm().setCurrentPage(page);
        rebuild(true);
        EXPECT_EQ(vm().messagesAppendedFrom(), page * 200);
        EXPECT_EQ(vm().messages().first().id, firstShown);
        EXPECT_EQ(shownIds(), wholeSortOfInbox().mid(0, (page + 1) * 200));
    }

    // A message newer than all arrives: it leads the list from then on.
    EmailMessage newest = MailViewModelGraph::messages(inbox, 1, graph->now.addSecs(3600), 5000).first();
    graph->save({newest}, inbox);
    // The rebuild the store's change asks for lands first.
    QTest::qWait(300);
    vm().setCurrentPage(3);
    rebuild(true);
    EXPECT_EQ(vm().messages().first().id, newest.id);
    EXPECT_EQ(shownIds(), wholeSortOfInbox().mid(0, 800));

    vm().setCurrentPage(9);
    rebuild(true);
    EXPECT_EQ(vm().messagesAppendedFrom(), 800);
    EXPECT_EQ(shownIds(), wholeSortOfInbox());
    EXPECT_EQ(vm().messages().size(), 1001 - 11);

    // Selecting the folder shows its first page at once, in the same order.
    vm().selectFolder(inbox);
    EXPECT_EQ(shownIds(), wholeSortOfInbox().mid(0, 200));
}

// A folder larger than what start-up holds pages on from the database: each
// page read from it is appended, and the list is always the first part of
// the whole stable sort, across equal dates at the pages' borders and past
// deleted messages.
TEST_F(EmailViewModelTest, PagesReadFromTheDatabaseFollowTheShownOnes)
{
    saveShuffledInbox(2600, 7, 101);
    // Opened again: start-up holds only the folder's first thousand.
    graph.reset();
    graph = std::make_unique<MailViewModelGraph>(credentials, graphName);
    ASSERT_LT(graph->store->messagesOf(inbox.id).size(), 2600);

    vm().setSelectedAccountId(account.id);
    vm().selectFolder(inbox);
    QTest::qWait(300);
    int rounds = 0;
    while (vm().hasMoreMessages() && rounds++ < 40) {
        vm().setErrorMessage(std::nullopt);
        vm().loadMoreMessages();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm().isLoadingMore(); }, 30000));
        if (vm().errorMessage() && vm().messages().size() >= 2600 - 26)
            break; // everything read; the closed port ends the paging
    }
    ASSERT_EQ(graph->store->messagesOf(inbox.id).size(), 2600);
    EXPECT_EQ(shownIds(), wholeSortOfInbox());
}

// The all-mail list pages the same way: each page of the merge of every
// folder is appended to the shown list while the folders only grew, and the
// list is always the stable newest-first sort of all of them, folder after
// folder for equal dates. A message changed in the store, or a newer one,
// makes the next page merge the list whole again.
TEST_F(EmailViewModelTest, AllMailPagesAppendInTheOrderOfAWholeMerge)
{
    for (const EmailFolder* folder : {&inbox, &trash}) {
        QList<EmailMessage> held = MailViewModelGraph::messages(*folder, 400, graph->now, folder == &trash ? 401 : 1);
        for (qsizetype i = 0; i < held.size(); ++i) {
            held[i].date = graph->now.addSecs(-60 * ((i * 7919) % 400 / 4)); // equal dates across folders
            held[i].isDeleted = i % 89 == 0;
        }
        graph->save(held, *folder);
    }
    const auto wholeMerge = [&] {
        QList<EmailMessage> all = graph->store->messagesOf(inbox.id) + graph->store->messagesOf(trash.id) +
                                  graph->store->messagesOf(empty.id);
        all.removeIf([](const EmailMessage& m) { return m.isDeleted; });
        std::stable_sort(all.begin(), all.end(),
                         [](const EmailMessage& a, const EmailMessage& b) { return a.date > b.date; });
        return all;
    };
    const auto ids = [](const QList<EmailMessage>& list) {
        QList<QUuid> out;
        for (const EmailMessage& m : list)
            out << m.id;
        return out;
    };
    vm().setSelectedAccountId(account.id);
    vm().setSelectedFolderId(std::nullopt);
    vm().setCurrentPage(0);
    rebuild();
    EXPECT_FALSE(vm().messagesAppendedFrom());
    ASSERT_EQ(ids(vm().messages()), ids(wholeMerge()).mid(0, 200));

    for (int page = 1; page <= 2; ++page) {
        SCOPED_TRACE(page);
        vm().setCurrentPage(page);
        rebuild(true);
        EXPECT_EQ(vm().messagesAppendedFrom(), page * 200);
        EXPECT_EQ(ids(vm().messages()), ids(wholeMerge()).mid(0, (page + 1) * 200));
    }

    // A shown message read in the store: the next page, asked for before the
    // store's change is seen, is merged whole and shows the store's copy.
    EmailMessage read = vm().messages()[5];
    ASSERT_FALSE(read.isRead);
    read.isRead = true;
    graph->store->updateMessage(read);
    vm().setCurrentPage(3);
    rebuild(true);
    EXPECT_FALSE(vm().messagesAppendedFrom());
    EXPECT_EQ(ids(vm().messages()), ids(wholeMerge()).mid(0, 800));
    EXPECT_TRUE(vm().messages()[5].isRead);

    // A message newer than all arrives in the trash: it leads from then on.
    EmailMessage newest = MailViewModelGraph::messages(trash, 1, graph->now.addSecs(3600), 5000).first();
    graph->save({newest}, trash);
    QTest::qWait(300);
    vm().setCurrentPage(4);
    rebuild(true);
    EXPECT_EQ(vm().messages().first().id, newest.id);
    EXPECT_EQ(ids(vm().messages()), ids(wholeMerge()));
}

TEST_F(EmailViewModelTest, BodiesCarryOverAndDeletedMessagesStayOut)
{
    QList<EmailMessage> list = MailViewModelGraph::messages(inbox, 10, graph->now);
    list[7].isDeleted = true;
    list[8].isDeleted = true;
    graph->save(list, inbox);
    vm().setSelectedAccountId(account.id);
    vm().setSelectedFolderId(inbox.id);
    rebuild();
    ASSERT_EQ(vm().messages().size(), 8);
    for (const EmailMessage& m : vm().messages())
        EXPECT_FALSE(m.isDeleted) << m.subject.toStdString();

    // The shown copy of message 0 has a body; the store's copy does not but
    // is read now. Message 1's new copy brings a body of its own.
    EmailMessage shownCopy = vm().messages()[0];
    shownCopy.textBody = QStringLiteral("shown body");
    shownCopy.htmlBody = QStringLiteral("<p>shown</p>");
    shownCopy.isBodyLoaded = true;
    shownCopy.bodyCachedAt = graph->now;
    shownCopy.containsRemoteResources = true;
    shownCopy.preview = QStringLiteral("shown preview");
    vm().replaceMessageInList(shownCopy);
    EmailMessage other = vm().messages()[1];
    other.textBody = QStringLiteral("old body");
    other.isBodyLoaded = true;
    vm().replaceMessageInList(other);

    EmailMessage stored = graph->store->messagesOf(inbox.id)[0];
    ASSERT_EQ(stored.id, shownCopy.id);
    stored.isRead = true;
    graph->store->updateMessage(stored);
    EmailMessage storedOther = graph->store->messagesOf(inbox.id)[1];
    storedOther.textBody = QStringLiteral("new body");
    graph->store->updateMessage(storedOther);
    // A deleted mark made later drops the message at the next rebuild.
    EmailMessage gone = graph->store->messagesOf(inbox.id)[2];
    gone.isDeleted = true;
    graph->store->updateMessage(gone);
    rebuild();

    ASSERT_EQ(vm().messages().size(), 7);
    const EmailMessage& kept = vm().messages()[0];
    EXPECT_EQ(kept.textBody, u"shown body");
    EXPECT_EQ(kept.htmlBody, u"<p>shown</p>");
    EXPECT_TRUE(kept.isBodyLoaded);
    EXPECT_EQ(kept.bodyCachedAt, graph->now);
    EXPECT_TRUE(kept.containsRemoteResources);
    EXPECT_EQ(kept.preview, u"shown preview");
    EXPECT_TRUE(kept.isRead);
    EXPECT_EQ(vm().messages()[1].textBody, u"new body");
    EXPECT_FALSE(vm().messages()[1].isBodyLoaded);
    EXPECT_TRUE(logs.contains(QStringLiteral("🔄 [EmailViewModel] 保留邮件正文: ") + kept.subject));
}

TEST_F(EmailViewModelTest, ARebuildThatReadTheStoreBeforeAReplacementKeepsTheReplacedCopy)
{
    graph->save(MailViewModelGraph::messages(inbox, 10, graph->now), inbox);
    vm().setSelectedAccountId(account.id);
    vm().setSelectedFolderId(inbox.id);
    rebuild();
    EmailMessage shownCopy = vm().messages()[0];
    ASSERT_FALSE(shownCopy.isRead);
    shownCopy.isRead = true;

    // The rebuild reads the store as it starts; the replacement comes after.
    bool done = false;
    vm().updateMessages(false, [&] { done = true; });
    vm().replaceMessageInList(shownCopy);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_TRUE(vm().messages()[0].isRead);

    // A rebuild started after it shows the store's copy again.
    rebuild();
    EXPECT_FALSE(vm().messages()[0].isRead);
}

TEST_F(EmailViewModelTest, StoreChangesAreDebouncedIntoOneRebuild)
{
    vm();
    const QString line = QStringLiteral("执行防抖后的邮件列表更新");
    QTest::qWait(200);
    logs.clear();
    for (int i = 0; i < 5; ++i) {
        graph->store->notifyChange();
        QTest::qWait(10);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return countLines(logs, line) >= 1; }, 2000));
    QTest::qWait(120);
    EXPECT_EQ(countLines(logs, line), 1);
    graph->store->notifyChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return countLines(logs, line) >= 2; }, 2000));
    QTest::qWait(120);
    EXPECT_EQ(countLines(logs, line), 2);
}

TEST_F(EmailViewModelTest, RemoteImageChoiceFollowsTheSelectedMessage)
{
    graph->images->setPreferences({{QStringLiteral("boss@example.com"), true},
                                   {QStringLiteral("example.com"), false},
                                   {QStringLiteral("nodomain"), true}});
    graph->preferences->setEmailShowImages(false);
    struct Case
    {
        QString sender;
        bool shown;
    };
    const QList<Case> cases{
        {QStringLiteral("boss@example.com"), true},       // the address beats its domain
        {QStringLiteral("BOSS@Example.COM"), true},       // capitals match
        {QStringLiteral("other@example.com"), false},     // the domain
        {QStringLiteral("NoDomain"), true},               // no "@": the address only
        {QStringLiteral("someone@elsewhere.org"), false}, // the general setting
    };
    QList<EmailMessage> list = MailViewModelGraph::messages(inbox, int(cases.size()), graph->now);
    for (qsizetype i = 0; i < cases.size(); ++i)
        list[i].from.email = cases[i].sender;
    vm().setMessages(list);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].sender.toStdString());
        vm().setSelectedMessageId(list[i].id);
        EXPECT_EQ(vm().showImages(), cases[i].shown);
    }
    graph->preferences->setEmailShowImages(true);
    vm().setSelectedMessageId(QUuid::createUuid());
    EXPECT_TRUE(vm().showImages());
}

TEST_F(EmailViewModelTest, SelectingFolders)
{
    graph->save(MailViewModelGraph::messages(inbox, 350, graph->now), inbox);
    vm().setSelectedAccountId(account.id);
    const QString syncLine = QStringLiteral("📥 [EmailViewModel] 开始同步邮件: ");
    logs.clear();

    QElapsedTimer clock;
    clock.start();
    vm().selectFolder(inbox);
    EXPECT_EQ(vm().messages().size(), 200);
    EXPECT_TRUE(newestFirst(vm().messages()));
    EXPECT_FALSE(vm().isLoading());
    EXPECT_EQ(countLines(logs, syncLine), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return countLines(logs, syncLine) == 1; }, 5000));
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(logs.matching({syncLine}).first(),
              syncLine + QStringLiteral("INBOX, loadMore: false, limit: 200"));
    // No password: the sync fails with the transport's text and clears the flags.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm().errorMessage().has_value(); }, 5000));
    EXPECT_EQ(vm().errorMessage(), u"认证失败: 密码未找到");
    EXPECT_FALSE(vm().isLoading());

    // An uncached folder keeps the list on screen while it loads.
    const QList<EmailMessage> before = vm().messages();
    vm().selectFolder(empty);
    EXPECT_TRUE(vm().isLoading());
    EXPECT_EQ(vm().messages().size(), before.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm().isLoading(); }, 5000));
    EXPECT_TRUE(vm().messages().isEmpty());

    // Two selections within 100 ms both ask for the second; the later request joins the
    // running sync unless that one has already ended.
    QTest::qWait(300);
    logs.clear();
    vm().selectFolder(empty);
    vm().selectFolder(trash);
    const QString joinLine = QStringLiteral("文件夹 Trash 正在同步");
    const auto trashSyncs = [&] {
        return countLines(logs, syncLine + QStringLiteral("Trash")) + countLines(logs, joinLine);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return trashSyncs() >= 2; }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(trashSyncs(), 2);
    EXPECT_GE(countLines(logs, syncLine + QStringLiteral("Trash")), 1);
    EXPECT_EQ(countLines(logs, syncLine + QStringLiteral("Empty")), 0);
}

TEST_F(EmailViewModelTest, ARebuildForThePreviousSelectionDoesNotOverwriteTheNewOne)
{
    graph->save(MailViewModelGraph::messages(inbox, 30, graph->now), inbox);
    graph->save(MailViewModelGraph::messages(trash, 5, graph->now), trash);
    vm().setSelectedAccountId(account.id);
    vm().setSelectedFolderId(inbox.id);
    bool oldDone = false;
    vm().updateMessages(false, [&] { oldDone = true; });
    vm().selectFolder(trash);
    ASSERT_EQ(vm().messages().size(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return oldDone; }, 5000));
    EXPECT_EQ(vm().messages().size(), 5);
    EXPECT_EQ(vm().messages().first().folderId, trash.id);
}

TEST_F(EmailViewModelTest, AFailedFolderListingIsReported)
{
    const QList<EmailFolder> before = graph->store->folders().value(account.id);
    ASSERT_TRUE(await([&](auto done) { vm().loadFolders(account, done); }));
    EXPECT_EQ(vm().errorMessage(), u"加载文件夹失败: 认证失败: 密码未找到");
    EXPECT_FALSE(vm().isLoadingFolders());
    EXPECT_EQ(graph->store->folders().value(account.id).size(), before.size());
}

TEST_F(EmailViewModelTest, HeldBodyFreshness)
{
    vm().setSelectedAccountId(account.id);
    vm().setSelectedFolderId(inbox.id);
    struct Case
    {
        const char* name;
        std::optional<qint64> cachedSecondsAgo;
        bool fetches;
    };
    const qint64 week = 7 * 86400;
    const QList<Case> cases{
        {"seven days to the second", week, false},
        {"one second more", week + 1, true},
        {"no timestamp", std::nullopt, false},
        {"a year without timestamp", std::nullopt, false},
    };
    // A winter date, so that no daylight-saving change lies in the week.
    graph->now = QDateTime(QDate(2026, 1, 20), QTime(12, 0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmailMessage m = MailViewModelGraph::messages(inbox, 1, graph->now).first();
        m.textBody = QStringLiteral("held body");
        if (c.cachedSecondsAgo)
            m.bodyCachedAt = graph->now.addSecs(-*c.cachedSecondsAgo);
        vm().setMessages({m});
        vm().setErrorMessage(std::nullopt);
        logs.clear();
        ASSERT_TRUE(await([&](auto done) { vm().loadMessageBody(m, done); }));
        if (c.fetches) {
            EXPECT_EQ(countLines(logs, QStringLiteral("正文缓存已过期")), 1);
            EXPECT_EQ(countLines(logs, QStringLiteral("开始加载邮件正文")), 1);
            // No password here: the fetch fails and the record stays as it was.
            ASSERT_TRUE(QTest::qWaitFor([&] { return vm().errorMessage().has_value(); }, 5000));
            EXPECT_EQ(vm().errorMessage(), u"加载正文失败: 认证失败: 密码未找到");
            EXPECT_FALSE(vm().messages()[0].isBodyLoaded);
        } else {
            EXPECT_EQ(countLines(logs, QStringLiteral("开始加载邮件正文")), 0);
            EXPECT_EQ(countLines(logs, QStringLiteral("使用本地正文缓存")), 1);
            EXPECT_TRUE(vm().messages()[0].isBodyLoaded);
            EXPECT_EQ(vm().messages()[0].bodyCachedAt, m.bodyCachedAt);
        }
    }
}

TEST_F(EmailViewModelTest, AllMailLoadMoreEndsOnceEverythingHeldIsShown)
{
    graph->save(MailViewModelGraph::messages(inbox, 120, graph->now), inbox);
    graph->save(MailViewModelGraph::messages(trash, 100, graph->now.addSecs(-20)), trash);
    vm().setSelectedAccountId(account.id);
    vm().showAllMail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm().messages().size() == 200; }, 5000));
    int calls = 0;
    while (vm().hasMoreMessages() && calls < 10) {
        vm().loadMoreMessages();
        ++calls;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm().isLoadingMore(); }, 10000));
    }
    EXPECT_FALSE(vm().hasMoreMessages());
    EXPECT_LE(calls, 3);
    EXPECT_EQ(vm().messages().size(), 220);
    logs.clear();
    vm().loadMoreMessages();
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "📄 [EmailViewModel] loadMoreMessages 跳过：isLoadingMore=false, hasMoreMessages=false")));
}

// A server that takes connections and never greets: each session waits
// until the test drops its connection.
TEST_F(EmailViewModelTest, ASyncEndingBesideALoadMoreLeavesTheFlagToTheLoadMore)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            held.append(socket);
    });
    account.imapPort = silent.serverPort();
    {
        std::optional<bool> ok;
        QObject ctx;
        graph->store->updateAccount(account, &ctx, [&](EmailStore::DbOutcome r) { ok = r.ok(); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.has_value(); }, 10000));
    }
    credentials.items.insert(account.id, QStringLiteral("secret"));
    graph->save(MailViewModelGraph::messages(inbox, 30, graph->now), inbox);
    vm().setSelectedAccountId(account.id);
    vm().selectFolder(inbox);
    // The selection's own sync comes 100 ms later: let it connect and fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, 10000));
    held.takeFirst()->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm().isLoading(); }, 10000));

    // The load-more reads the database, then waits on the server.
    vm().loadMoreMessages();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, 10000));
    // A foreground sync starts beside it and fails first.
    vm().syncMessages(false, std::nullopt, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 2; }, 10000));
    held.takeLast()->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return countLines(logs, QStringLiteral("加载邮件失败")) >= 2; }, 10000));
    EXPECT_TRUE(vm().isLoadingMore()) << "the load-more still runs";
    logs.clear();
    vm().loadMoreMessages();
    EXPECT_EQ(countLines(logs, QStringLiteral("loadMoreMessages 跳过：isLoadingMore=true")), 1);
    QTest::qWait(100);
    EXPECT_EQ(held.size(), 1) << "no second load-more asked the server";

    held.takeFirst()->abort();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm().isLoadingMore(); }, 10000));
    qDeleteAll(held);
}

TEST_F(EmailViewModelTest, DestroyingTheViewModelDropsItsWork)
{
    graph->save(MailViewModelGraph::messages(inbox, 30, graph->now), inbox);
    vm().setSelectedAccountId(account.id);
    vm().selectFolder(inbox);
    vm().loadMessageBody(graph->store->messagesOf(inbox.id).first());
    vm().loadMoreMessages();
    graph->vm.reset();
    logs.clear();
    QTest::qWait(400);
    EXPECT_EQ(countLines(logs, QStringLiteral("[EmailViewModel]")), 0)
        << logs.lines().join(u'\n').toStdString();
}

} // namespace
