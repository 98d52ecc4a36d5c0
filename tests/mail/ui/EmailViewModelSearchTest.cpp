// The mail screen's search against Dovecot: when the server is asked, which
// folders, how hits the store holds are merged, and which run publishes.
#include "FakeCredentialStore.h"
#include "MailServerCase.h"
#include "mail/ui/EmailViewModel.h"
#include "platform/TimeScale.h"

#include <QSignalSpy>

#include <QTimer>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;

namespace {

const QString kServerSearch = QStringLiteral("🔌 [EmailService] 断开 IMAP 连接 (searchMessages)");

class EmailViewModelSearchTest : public MailServerCase
{
protected:
    FakeCredentialStore credentials;

    void SetUp() override
    {
        openGraph(credentials);
        account.isDefault = true;
        credentials.items.insert(account.id, QStringLiteral("secret"));
    }
    qsizetype lines(const QString& text) const { return logs.matching({text}).size(); }

    // The folder open and its sync done (that sync rebuilds the list).
    void open(EmailViewModel& vm, const EmailFolder& folder)
    {
        const QString start = QStringLiteral("[EmailViewModel] 开始同步邮件");
        const qsizetype started = lines(start);
        vm.selectFolder(folder);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const qsizetype now = lines(start);
                return now > started && !vm.isLoading() &&
                       lines(QStringLiteral("[EmailViewModel] 首次加载")) == now;
            },
            30000));
    }
    // One run's publication that satisfies `until`.
    template <class Until> QList<EmailMessage> search(EmailViewModel& vm, const QString& query, Until until)
    {
        vm.search(query);
        EXPECT_TRUE(QTest::qWaitFor([&] { return until(vm.searchResults()); }, 180000)) << query.toStdString();
        return vm.searchResults();
    }
    static QStringList subjects(const QList<EmailMessage>& list)
    {
        QStringList out;
        for (const EmailMessage& m : list)
            out.append(m.subject);
        return out;
    }
};

TEST_F(EmailViewModelSearchTest, TheServerIsAskedForFewLocalHitsAndThreeCharacters)
{
    graph->addAccount(account);
    const EmailFolder inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
    QList<EmailMessage> held = MailViewModelGraph::messages(inbox, 24, graph->now, 1000);
    for (int i = 0; i < 19; ++i)
        held[i].subject = QStringLiteral("Zebrafish ") + QString::number(i);
    held[19].subject = QStringLiteral("zebra lone");
    held[20].subject = QStringLiteral("👍🏽👍🏽 thumbs");
    held[21].subject = QStringLiteral("plain");
    held[21].from.name = QStringLiteral("Quokka Keeper");
    held[22].subject = QStringLiteral("plain");
    held[22].textBody = QStringLiteral("the wombat hides in the body");
    held[23].subject = QStringLiteral("plain");
    held[23].htmlBody = QStringLiteral("<p>platypus</p>");
    held[23].to = {EmailContact{QStringLiteral("Echidna"), QStringLiteral("echidna@example.com")}};
    graph->save(held, inbox);
    EmailViewModel& vm = graph->makeViewModel();
    open(vm, inbox);
    ASSERT_EQ(vm.messages().size(), 24);

    struct Case
    {
        const char* name;
        QString query;
        qsizetype hits;
        bool server;
    };
    const QList<Case> cases = {
        {"two characters, one hit", QStringLiteral("lo"), 1, false},
        {"two graphemes in eight code units", QStringLiteral("👍🏽👍🏽"), 1, false},
        {"twenty local hits", QStringLiteral("ZEBRA"), 20, false},
        {"nineteen local hits", QStringLiteral("zebrafish"), 19, true},
        {"by the sender's name", QStringLiteral("quokka"), 1, true},
        {"by the text body", QStringLiteral("wombat"), 1, true},
        {"not by the HTML body", QStringLiteral("platypus"), 0, true},
        {"not by a recipient", QStringLiteral("echidna"), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.search(QString());
        ASSERT_TRUE(vm.searchResults().isEmpty());
        const qsizetype before = lines(kServerSearch);
        QSignalSpy published(&vm, &EmailViewModel::searchResultsChanged);
        const QList<EmailMessage> found = search(vm, c.query, [&](const QList<EmailMessage>& r) {
            return published.count() > 0 && r.size() == c.hits &&
                   (!c.server || lines(kServerSearch) > before);
        });
        EXPECT_EQ(found.size(), c.hits) << subjects(found).join(u',').toStdString();
        EXPECT_EQ(lines(kServerSearch) - before, c.server ? 1 : 0);
        for (qsizetype i = 1; i < found.size(); ++i)
            EXPECT_GE(found[i - 1].date, found[i].date);
    }
    EXPECT_FALSE(vm.errorMessage());
}

// Chinese queries find the loaded messages whose subject, sender or body
// holds them; the server is asked from three characters as the user counts
// them, and its answer adds to the local hits without losing them.
TEST_F(EmailViewModelSearchTest, ChineseQueriesFindLoadedMessagesWithOrWithoutTheServer)
{
    graph->addAccount(account);
    const EmailFolder inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
    QList<EmailMessage> held = MailViewModelGraph::messages(inbox, 6, graph->now, 2000);
    held[0].subject = QStringLiteral("关于预算的讨论");
    held[1].subject = QStringLiteral("公司搬迁通知");
    held[2].subject = QStringLiteral("科技周刊 第255期");
    held[3].from.name = QStringLiteral("新办公室筹备组");
    held[4].textBody = QStringLiteral("各位同事：\r\n新办公室的预算已经批准。\r\n");
    graph->save(held, inbox);
    EmailViewModel& vm = graph->makeViewModel();
    open(vm, inbox);
    ASSERT_EQ(vm.messages().size(), 6);

    struct Case
    {
        QString query;
        QStringList subjects;
        bool server;
    };
    const QList<Case> cases = {
        {QStringLiteral("预算"), {held[0].subject, held[4].subject}, false},
        {QStringLiteral("搬迁"), {held[1].subject}, false},
        {QStringLiteral("新办公室"), {held[3].subject, held[4].subject}, true},
        {QStringLiteral("科技周刊"), {held[2].subject}, true},
        {QStringLiteral("第255期"), {held[2].subject}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        vm.search(QString());
        const qsizetype before = lines(kServerSearch);
        QSignalSpy published(&vm, &EmailViewModel::searchResultsChanged);
        const QList<EmailMessage> found = search(vm, c.query, [&](const QList<EmailMessage>& r) {
            return published.count() > 0 && r.size() == c.subjects.size() &&
                   (!c.server || lines(kServerSearch) > before);
        });
        EXPECT_EQ(subjects(found), c.subjects);
        EXPECT_EQ(lines(kServerSearch) - before, c.server ? 1 : 0);
        EXPECT_EQ(vm.searchResultsQuery(), c.query);
    }
    EXPECT_FALSE(vm.errorMessage());
}

// The shown list is rebuilt again and again while a search is at the
// server (bodies saved, read marks, the debounced updates): the run still
// publishes, the server is asked once, and the rebuilt list is searched again.
TEST_F(EmailViewModelSearchTest, AListRebuiltDuringTheServerPassStillGetsItsResults)
{
    servers.tool({QStringLiteral("seed"), user, QStringLiteral("INBOX"), QStringLiteral("1"), QStringLiteral("--prefix"),
                  QStringLiteral("kiwi ")});
    graph->addAccount(account);
    const EmailFolder inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
    QList<EmailMessage> held = MailViewModelGraph::messages(inbox, 5, graph->now, 5000);
    held[0].subject = QStringLiteral("kiwi one");
    held[1].subject = QStringLiteral("kiwi two");
    graph->save(held, inbox);
    EmailViewModel& vm = graph->makeViewModel();
    open(vm, inbox);
    // The five held and the server's one, which the folder's sync brought in.
    ASSERT_EQ(vm.messages().size(), 6);

    QTimer churn;
    QObject::connect(&churn, &QTimer::timeout, &vm, [&] { vm.setMessages(vm.messages()); });
    churn.start(20);
    const qsizetype before = lines(kServerSearch);
    vm.setSearchText(QStringLiteral("kiwi"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.searchResults().size() == 3; }, 60000))
        << subjects(vm.searchResults()).join(u',').toStdString();
    // Still rebuilt: the results stay, and the server is not asked again.
    QTest::qWait(500);
    churn.stop();
    EXPECT_EQ(vm.searchResults().size(), 3) << subjects(vm.searchResults()).join(u',').toStdString();
    EXPECT_EQ(vm.messages().size(), 6) << "setting the list to itself keeps it";
    EXPECT_EQ(lines(kServerSearch) - before, 1);

    // A rebuilt list is searched again: a held message renamed shows up.
    QList<EmailMessage> renamed = vm.messages();
    for (EmailMessage& m : renamed) {
        if (m.subject == u"kiwi two")
            m.subject = QStringLiteral("plum");
    }
    vm.setMessages(renamed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.searchResults().size() == 2; }, 10000))
        << subjects(vm.searchResults()).join(u',').toStdString();
    EXPECT_EQ(lines(kServerSearch) - before, 1);
}

// With a query in the field, another folder, all mail or another account is
// a new search: its server pass asks the new list's folders, and the hits of
// the list left behind are gone. The query matches the bodies on the server
// only, so every hit comes from the server pass.
TEST_F(EmailViewModelSearchTest, AnotherFolderAccountOrAllMailIsSearchedAnew)
{
    servers.seed(user, 2);
    servers.imap(user, {QStringLiteral("create"), QStringLiteral("Work")});
    servers.seed(user, 3, QStringLiteral("Work"));
    const QString otherUser = MailServers::newUser();
    servers.seed(otherUser, 4);
    EmailAccount other = servers.account(otherUser);
    other.createdAt = other.updatedAt = graph->now;
    credentials.items.insert(other.id, QStringLiteral("secret"));
    graph->addAccount(account);
    graph->addAccount(other);
    const EmailFolder inbox = graph->addFolder(account.id, QStringLiteral("INBOX"), EmailFolderType::inbox);
    const EmailFolder work = graph->addFolder(account.id, QStringLiteral("Work"));
    const EmailFolder otherInbox =
        graph->addFolder(other.id, QStringLiteral("INBOX"), EmailFolderType::inbox);

    // Every folder synced once, so that the server's hits are held records.
    EmailViewModel& vm = graph->makeViewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph->store->messagesOf(inbox.id).size() == 2; }, 30000));
    vm.selectAccount(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph->store->messagesOf(otherInbox.id).size() == 4; }, 30000));
    vm.selectAccount(account);
    open(vm, work);
    open(vm, inbox);

    const QString query = QStringLiteral("Body of message");
    auto asked = [&](const QString& folder) {
        qsizetype n = 0;
        for (const QString& line : logs.lines()) {
            if (line.contains(u"开始搜索邮件") && line.endsWith(QStringLiteral(", 文件夹: ") + folder))
                ++n;
        }
        return n;
    };
    auto sessionsOpen = [&] {
        return lines(QStringLiteral("🔌 [EmailService] 创建新的 IMAP 会话")) !=
               lines(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接"));
    };
    // The results are the expected folders' hits, and each one can be
    // selected from the shown list.
    auto listed = [&](const QSet<QUuid>& folders, qsizetype hits) {
        const QList<EmailMessage>& found = vm.searchResults();
        if (found.size() != hits)
            return false;
        for (const EmailMessage& m : found) {
            const bool shown = std::any_of(vm.messages().begin(), vm.messages().end(),
                                           [&](const EmailMessage& l) { return l.id == m.id; });
            if (!m.folderId || !folders.contains(*m.folderId) || !shown)
                return false;
        }
        return true;
    };

    vm.setSearchText(query);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed({inbox.id}, 2); }, 60000))
        << subjects(vm.searchResults()).join(u',').toStdString();

    struct Step
    {
        const char* name;
        std::function<void()> choose;
        QSet<QUuid> folders;
        qsizetype hits;
        qsizetype inboxAsked;
        qsizetype workAsked;
    };
    const QList<Step> steps = {
        {"another folder", [&] { vm.selectFolder(work); }, {work.id}, 3, 0, 1},
        {"all mail", [&] { vm.showAllMail(); }, {inbox.id, work.id}, 5, 1, 1},
        {"another account", [&] { vm.selectAccount(other); }, {otherInbox.id}, 4, 1, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype inboxBefore = asked(QStringLiteral("INBOX"));
        const qsizetype workBefore = asked(QStringLiteral("Work"));
        step.choose();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return listed(step.folders, step.hits) && !sessionsOpen() &&
                       asked(QStringLiteral("INBOX")) - inboxBefore >= step.inboxAsked &&
                       asked(QStringLiteral("Work")) - workBefore >= step.workAsked;
            },
            60000))
            << subjects(vm.searchResults()).join(u',').toStdString();
        // Nothing of the list left behind turns up later.
        QTest::qWait(500);
        EXPECT_TRUE(listed(step.folders, step.hits)) << subjects(vm.searchResults()).join(u',').toStdString();
        EXPECT_EQ(asked(QStringLiteral("INBOX")) - inboxBefore, step.inboxAsked);
        EXPECT_EQ(asked(QStringLiteral("Work")) - workBefore, step.workAsked);
        for (const EmailMessage& m : vm.searchResults()) {
            vm.setSelectedMessageId(m.id);
            EXPECT_TRUE(vm.selectedMessage().has_value()) << m.subject.toStdString();
        }
        vm.setSelectedMessageId(std::nullopt);
    }
    EXPECT_FALSE(vm.errorMessage());
}

TEST_F(EmailViewModelSearchTest, AHitTheStoreHoldsIsListedOnceAsTheHeldRecord)
{
    servers.seed(user, 3);
    graph->addAccount(account);
    EmailViewModel& vm = graph->makeViewModel();
    vm.selectAccount(account);
    std::optional<EmailFolder> inbox;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const EmailFolder& f : graph->store->folders().value(account.id)) {
                if (f.name == u"INBOX")
                    inbox = f;
            }
            return inbox && graph->store->messagesOf(inbox->id).size() == 3;
        },
        30000));
    open(vm, *inbox);
    std::optional<EmailMessage> second;
    std::optional<EmailMessage> third;
    for (const EmailMessage& m : graph->store->messagesOf(inbox->id)) {
        if (m.uid == 2u)
            second = m;
        if (m.uid == 3u)
            third = m;
    }
    ASSERT_TRUE(second && third);
    third->isStarred = true;
    graph->store->updateMessage(*third);
    // The list is rebuilt from the store first: a search asked directly, with
    // no text in the field, is dropped by a rebuild that lands after it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const EmailMessage& m : vm.messages()) {
                if (m.id == third->id)
                    return m.isStarred;
            }
            return false;
        },
        30000));

    // Found by both passes: once, as held.
    const qsizetype before = lines(kServerSearch);
    QList<EmailMessage> found = search(vm, QStringLiteral("Message 2"), [&](const QList<EmailMessage>&) {
        return lines(kServerSearch) > before;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.searchResults().size() == 1; }, 30000));
    found = vm.searchResults();
    ASSERT_EQ(found.size(), 1) << subjects(found).join(u',').toStdString();
    EXPECT_EQ(found[0].id, second->id);

    // Found by the server only (the body is not loaded): the held record,
    // with its id and its flags.
    vm.search(QString());
    found = search(vm, QStringLiteral("Body of message 3"),
                   [&](const QList<EmailMessage>& r) { return r.size() == 1; });
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].id, third->id);
    EXPECT_TRUE(found[0].isStarred);
}

TEST_F(EmailViewModelSearchTest, AllMailAsksTheFirstTenFoldersAndTheLastRunPublishes)
{
    graph->addAccount(account);
    QList<EmailFolder> folders;
    for (int i = 1; i <= 12; ++i) {
        const QString name = QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0'));
        folders.append(graph->addFolder(account.id, name));
        if (i == 3)
            continue; // held by the store, gone from the server: its search fails
        servers.imap(user, {QStringLiteral("create"), name});
        servers.tool({QStringLiteral("seed"), user, name, QStringLiteral("1"), QStringLiteral("--prefix"),
                      QStringLiteral("kiwi ")});
    }
    servers.tool({QStringLiteral("seed"), user, QStringLiteral("F02"), QStringLiteral("1"),
                  QStringLiteral("--prefix"), QStringLiteral("kiwano ")});
    // A short typing pause, so that a run is cancelled while it is at the
    // server, well before its ten folders are done.
    platform::TimeScale::setFactor(0.2);
    EmailViewModel& vm = graph->makeViewModel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.selectedAccount().has_value(); }, 30000));
    ASSERT_FALSE(vm.selectedFolderId());

    QList<QStringList> publications;
    QObject::connect(&vm, &EmailViewModel::searchResultsChanged, &vm,
                     [&] { publications.append(subjects(vm.searchResults())); });

    const qsizetype before = lines(kServerSearch);
    const QList<EmailMessage> found =
        search(vm, QStringLiteral("kiwi"), [&](const QList<EmailMessage>& r) { return r.size() >= 9; });
    EXPECT_EQ(found.size(), 9) << subjects(found).join(u',').toStdString();
    EXPECT_EQ(lines(kServerSearch) - before, 10);
    EXPECT_EQ(lines(QStringLiteral("⚠️ [EmailViewModel] 搜索文件夹 F03 失败: ")), 1);
    for (const QString& asked : {QStringLiteral("文件夹: F11"), QStringLiteral("文件夹: F12")})
        EXPECT_EQ(lines(asked), 0);
    QSet<QUuid> fromFolders;
    for (const EmailMessage& m : found)
        fromFolders.insert(m.folderId.value_or(QUuid()));
    EXPECT_EQ(fromFolders.size(), 9);
    EXPECT_FALSE(fromFolders.contains(folders[2].id));
    EXPECT_FALSE(fromFolders.contains(folders[10].id));
    EXPECT_FALSE(fromFolders.contains(folders[11].id));

    // Three letters, a pause in which that run reaches the server, four
    // more: only the second run publishes.
    vm.search(QString());
    publications.clear();
    const qsizetype opened = lines(QStringLiteral("创建新的 IMAP 会话"));
    vm.setSearchText(QStringLiteral("kiw"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines(QStringLiteral("创建新的 IMAP 会话")) > opened; }, 30000));
    vm.setSearchText(QStringLiteral("kiwi Me"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.searchResults().size() == 9; }, 180000));
    for (const QStringList& p : std::as_const(publications)) {
        EXPECT_FALSE(p.join(u',').contains(u"kiwano")) << p.join(u',').toStdString();
        EXPECT_TRUE(p.isEmpty() || p.size() == 9) << p.join(u',').toStdString();
    }

    // Clearing the field empties the results, and the run under way
    // publishes nothing when it ends.
    vm.setSearchText(QStringLiteral("kiwi Mess"));
    const qsizetype openedNow = lines(QStringLiteral("创建新的 IMAP 会话"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lines(QStringLiteral("创建新的 IMAP 会话")) > openedNow; }, 30000));
    vm.setSearchText(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm.searchResults().isEmpty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const qsizetype sessions = lines(QStringLiteral("🔌 [EmailService] 创建新的 IMAP 会话"));
            const qsizetype closed = lines(QStringLiteral("🔌 [EmailService] 断开 IMAP 连接"));
            return sessions == closed;
        },
        30000));
    QTest::qWait(100);
    EXPECT_TRUE(vm.searchResults().isEmpty());
    EXPECT_FALSE(vm.errorMessage());
}

} // namespace
