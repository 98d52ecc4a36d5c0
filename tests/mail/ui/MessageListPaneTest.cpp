// The message list pane on the offscreen platform over a view model with no
// server: the list under searches settles, the footer follows the last row,
// Chinese queries find their messages, and a search that finds nothing says so.
#include "mail/ui/screens/MessageListPane.h"

#include "FakeCredentialStore.h"
#include "MailViewModelGraph.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/MessageListRules.h"
#include "mail/ui/screens/MessageRowDelegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace tarno;
using namespace tarno::mail;
using namespace tarno::test;
using namespace Qt::StringLiterals;

namespace {

// Aborts the whole test program, saying what hung, unless released within
// `seconds`: a GUI thread caught in a layout that never returns would
// otherwise hold CI until its time-out.
class Watchdog
{
public:
    Watchdog(const char* what, int seconds)
        : m_thread([this, what, seconds] {
              std::unique_lock lock(m_mutex);
              if (!m_released.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %d s\n", what, seconds);
                  std::fflush(stderr);
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_released.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_done = false;
    std::thread m_thread;
};

// How the list's layout came to rest: whether it did within the bound (no
// scroll-range change, viewport resize or footer move for a quiet spell),
// and the longest the GUI thread stayed away from its event loop meanwhile.
struct Settling
{
    bool settled = false;
    qint64 longestAwayMs = 0;
};

class LayoutActivity final : public QObject
{
public:
    explicit LayoutActivity(MessageListPane& pane)
    {
        QListView* list = pane.listView();
        connect(list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { ++m_changes; });
        list->viewport()->installEventFilter(this);
        pane.findChild<QWidget*>(u"listFooter"_s)->installEventFilter(this);
    }

    Settling settle(int quietMs = 300, int boundMs = 8000)
    {
        Settling out;
        QElapsedTimer beat;
        beat.start();
        QTimer heart;
        connect(&heart, &QTimer::timeout, this,
                [&] { out.longestAwayMs = std::max(out.longestAwayMs, beat.restart()); });
        heart.start(10);
        QElapsedTimer total;
        total.start();
        QElapsedTimer quiet;
        quiet.start();
        int seen = m_changes;
        while (total.elapsed() < boundMs) {
            QTest::qWait(20);
            if (m_changes != seen) {
                seen = m_changes;
                quiet.restart();
            } else if (quiet.elapsed() >= quietMs) {
                out.settled = true;
                break;
            }
        }
        out.longestAwayMs = std::max(out.longestAwayMs, beat.elapsed());
        return out;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            ++m_changes;
        return false;
    }

private:
    int m_changes = 0;
};

// The longest the GUI thread may stay away from its event loop while the
// list is rebuilt (a debug build on a loaded CI machine included).
constexpr qint64 kLongestAwayMs = 1500;

class MessageListPaneTest : public ::testing::Test
{
protected:
    FakeCredentialStore credentials;
    MailViewModelGraph graph{credentials, QUuid::createUuid().toString(QUuid::Id128)};
    EmailViewModel& vm = graph.makeViewModel();
    EmailFolder folder = [] {
        EmailFolder f;
        f.id = QUuid::createUuid();
        f.name = u"INBOX"_s;
        return f;
    }();
    std::unique_ptr<MessageListPane> pane;

    void open(const QList<EmailMessage>& messages, int height = 600)
    {
        vm.setMessages(messages);
        vm.setHasMoreMessages(false);
        pane = std::make_unique<MessageListPane>(vm, [](const QString&, int, QObject*, auto) {});
        pane->resize(350, height);
        pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    }
    QWidget* footer() const { return pane->findChild<QWidget*>(u"listFooter"_s); }
    // The search field as typed into: each piece committed as an input
    // method commits Chinese text.
    void type(const QString& text)
    {
        pane->searchField()->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(pane->searchField(), &commit);
    }
    void clearField()
    {
        pane->searchField()->selectAll();
        QTest::keyClick(pane->searchField(), Qt::Key_Backspace);
    }
    // The search for what the field holds has answered.
    bool answered() const
    {
        return QTest::qWaitFor([&] { return vm.searchResultsQuery() == vm.searchText(); }, 10000);
    }
    QStringList shownSubjects() const
    {
        QStringList out;
        for (const EmailMessage& m : pane->listModel()->messages())
            out << m.subject;
        return out;
    }
    // The footer sits right after the last row and the range reaches it.
    void expectFooterAfterRows(int rowsHeight) const
    {
        QListView* list = pane->listView();
        EXPECT_EQ(footer()->y(), rowsHeight - list->verticalScrollBar()->value());
        EXPECT_EQ(list->verticalScrollBar()->maximum(),
                  std::max(0, rowsHeight + footer()->height() - list->viewport()->height()));
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        EXPECT_TRUE(pane->footerInView());
    }
};

// A list emptied by a query kept the height of its rows before, and rows
// that fit with a footer that does not had the scroll bar hidden by the list
// and shown again for the footer: both relaid the list forever.
TEST_F(MessageListPaneTest, TheListSettlesUnderAQueryThatEmptiesOrShortensIt)
{
    QList<EmailMessage> messages = MailViewModelGraph::messages(folder, 300, graph.now);
    for (int i = 0; i < 5; ++i)
        messages[i * 7].subject = u"Quarterly 278 report "_s + QString::number(i);
    open(messages);
    const int rowHeight = pane->listView()->visualRect(pane->listModel()->index(0)).height();
    ASSERT_GT(rowHeight, 0);
    const int chrome = pane->height() - pane->listView()->viewport()->height();
    const int footerHeight = footer()->height();
    ASSERT_GT(footerHeight, 2);

    struct Case
    {
        const char* name;
        QString query;
        int rows;
        // The list's visible height; 0 keeps the pane as it is.
        int viewportHeight;
    };
    const QList<Case> cases = {
        {"a query that matches nothing", u"zzz-nothing"_s, 0, 0},
        {"rows that fit, the footer does not", u"quarterly 278"_s, 5, 5 * rowHeight + footerHeight / 2},
        {"rows and footer fit", u"quarterly 278"_s, 5, 5 * rowHeight + footerHeight + 40},
        {"rows that do not fit", u"quarterly 278"_s, 5, 5 * rowHeight - 40},
        {"emptied again after a short list", u"zzz-nothing-again"_s, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watchdog watchdog(c.name, 60);
        if (c.viewportHeight > 0)
            pane->resize(350, c.viewportHeight + chrome);
        clearField();
        QTest::keyClicks(pane->searchField(), c.query);
        ASSERT_TRUE(answered());
        LayoutActivity activity(*pane);
        const Settling settling = activity.settle();
        EXPECT_TRUE(settling.settled);
        EXPECT_LT(settling.longestAwayMs, kLongestAwayMs);
        ASSERT_EQ(pane->listModel()->rowCount(), c.rows);
        EXPECT_EQ(pane->contentState(), u"messageList"_s);
        EXPECT_EQ(pane->noResultsShown(), c.rows == 0);
        int rowsHeight = c.rows > 0 ? 0 : pane->findChild<QWidget*>(u"noResults"_s)->height();
        for (int row = 0; row < c.rows; ++row)
            rowsHeight += pane->listView()->visualRect(pane->listModel()->index(row)).height();
        expectFooterAfterRows(rowsHeight);
    }
}

// Paging adds the page's rows below the others: the rows shown stay, the
// view is not reset, and the list ends as the view model's.
TEST_F(MessageListPaneTest, APageAddsItsRowsWithoutResettingTheList)
{
    EmailAccount account;
    account.id = QUuid::createUuid();
    account.emailAddress = u"me@localhost"_s;
    account.createdAt = account.updatedAt = graph.now;
    graph.addAccount(account);
    const EmailFolder inbox = graph.addFolder(account.id, u"INBOX"_s, EmailFolderType::inbox);
    graph.save(MailViewModelGraph::messages(inbox, 600, graph.now), inbox);
    QTest::qWait(300); // the rebuild the save asks for
    vm.setSelectedAccountId(account.id);
    vm.setSelectedFolderId(inbox.id);
    vm.setCurrentPage(0);
    ASSERT_TRUE(await([&](auto done) { vm.updateMessages(false, done); }));
    pane = std::make_unique<MessageListPane>(vm, [](const QString&, int, QObject*, auto) {});
    pane->resize(350, 600);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    ASSERT_EQ(pane->listModel()->rowCount(), 200);

    QSignalSpy resets(pane->listModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(pane->listModel(), &QAbstractItemModel::rowsInserted);
    for (int page = 1; page <= 2; ++page) {
        vm.setCurrentPage(page);
        ASSERT_TRUE(await([&](auto done) { vm.updateMessages(true, done); }));
    }
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 2);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 200);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 599);
    QList<QUuid> rows;
    QList<QUuid> shown;
    for (const EmailMessage& m : pane->listModel()->messages())
        rows << m.id;
    for (const EmailMessage& m : vm.messages())
        shown << m.id;
    EXPECT_EQ(rows, shown);
    EXPECT_EQ(rows.size(), 600);
}

// Typing a query into the field one character at a time, then taking it
// back, over a long list: each step's list settles and the window answers.
TEST_F(MessageListPaneTest, TypingOverTenThousandMessagesSettlesAtEveryStep)
{
    QList<EmailMessage> messages = MailViewModelGraph::messages(folder, 10000, graph.now);
    for (int i = 0; i < messages.size(); ++i) {
        messages[i].subject = u"Invoice "_s + QString::number(i);
        messages[i].preview = u"Order "_s + QString::number(i * 7) + u" shipped"_s;
    }
    open(messages);
    Watchdog watchdog("typing over 10,000 messages", 240);
    LayoutActivity activity(*pane);
    const QString query = u"278x"_s;
    auto step = [&](const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(answered()) << vm.searchText().toStdString();
        const Settling settling = activity.settle();
        EXPECT_TRUE(settling.settled) << vm.searchText().toStdString();
        EXPECT_LT(settling.longestAwayMs, kLongestAwayMs) << vm.searchText().toStdString();
        EXPECT_EQ(pane->listModel()->rowCount(),
                  vm.searchText().isEmpty() ? messages.size() : vm.searchResults().size());
        EXPECT_EQ(pane->noResultsShown(), !vm.searchText().isEmpty() && vm.searchResults().isEmpty());
    };
    for (const QChar c : query) {
        QTest::keyClick(pane->searchField(), c.toLatin1());
        step("typed");
    }
    // "278x" matches nothing; each backspace widens the list again.
    EXPECT_TRUE(pane->noResultsShown());
    for (qsizetype n = query.size(); n > 0; --n) {
        QTest::keyClick(pane->searchField(), Qt::Key_Backspace);
        if (n > 1)
            step("taken back");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->listModel()->rowCount() == messages.size(); }, 10000));
    EXPECT_TRUE(activity.settle().settled);
    EXPECT_FALSE(pane->noResultsShown());
}

// Chinese queries typed through the input method find the messages whose
// subject, sender or body holds them; one that finds nothing says so.
TEST_F(MessageListPaneTest, ChineseQueriesFindSubjectsSendersAndBodies)
{
    QList<EmailMessage> messages = MailViewModelGraph::messages(folder, 300, graph.now);
    messages[3].subject = u"关于2025年预算的讨论"_s;
    messages[17].subject = u"公司搬迁通知"_s;
    messages[17].preview = u"请查收新办公室的地址和乘车路线"_s;
    messages[42].subject = u"科技周刊 第255期"_s;
    messages[42].from = EmailContact{u"科技周刊编辑部"_s, u"weekly@example.com"_s};
    messages[60].subject = u"Re: schedule"_s;
    messages[60].textBody = u"大家好，\r\n新办公室下周一启用，预算已批。\r\n"_s;
    messages[77].subject = u"家人的照片 👨‍👩‍👧"_s;
    messages[88].from = EmailContact{std::nullopt, u"王芳@例子.中国"_s};
    open(messages);

    struct Case
    {
        const char* name;
        QString query;
        QStringList subjects;
    };
    const QList<Case> cases = {
        {"two characters, subject and body", u"预算"_s, {messages[3].subject, messages[60].subject}},
        {"subject", u"搬迁"_s, {messages[17].subject}},
        {"preview and body, asked of no server", u"新办公室"_s, {messages[17].subject, messages[60].subject}},
        {"sender name and subject", u"科技周刊"_s, {messages[42].subject}},
        {"digits among ideographs", u"第255期"_s, {messages[42].subject}},
        {"sender address", u"王芳"_s, {messages[88].subject}},
        {"a family as one character", u"👨‍👩‍👧"_s, {messages[77].subject}},
        {"nothing found", u"预算表"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearField();
        ASSERT_TRUE(answered());
        type(c.query);
        ASSERT_EQ(vm.searchText(), c.query);
        ASSERT_TRUE(answered());
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane->listModel()->rowCount() == c.subjects.size(); }, 5000))
            << shownSubjects().join(u',').toStdString();
        EXPECT_EQ(shownSubjects(), c.subjects);
        EXPECT_EQ(pane->noResultsShown(), c.subjects.isEmpty());
        EXPECT_EQ(pane->contentState(), u"messageList"_s);
    }
    // What the empty result shows is a text a screen reader reads.
    auto* note = pane->findChild<QWidget*>(u"noResults"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    QStringList texts;
    for (const QLabel* label : note->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->accessibleName();
    }
    EXPECT_TRUE(texts.contains(u"没有邮件"_s)) << texts.join(u',').toStdString();
}

// The note waits for the run of the query in the field: the results of an
// earlier query, or none yet, say nothing.
TEST(MessageListRulesTest, NoResultsOnlyOnceTheQueryInTheFieldHasAnswered)
{
    EmailMessage one;
    one.id = QUuid::createUuid();
    struct Case
    {
        const char* name;
        QString text;
        QString answered;
        QList<EmailMessage> results;
        bool shows;
    };
    const QList<Case> cases = {
        {"no search", QString(), QString(), {}, false},
        {"answered, nothing found", u"预算"_s, u"预算"_s, {}, true},
        {"answered, found", u"预算"_s, u"预算"_s, {one}, false},
        {"still searching a longer query", u"预算表"_s, u"预算"_s, {}, false},
        {"a space is a query", u" "_s, u" "_s, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(showsNoSearchResults(c.text, c.answered, c.results), c.shows);
    }
}

} // namespace
