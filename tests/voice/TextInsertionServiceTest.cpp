/*
 * Drives the insertion service against a fake clipboard and fake paste keys, whose plain state
 * structs let a test set up a situation and then read what the service did. A request passes the
 * guards for empty text and for a running insertion, puts its text on the clipboard, checks it by
 * reading it back, sends the paste keys and reports an outcome, after which the service stays busy
 * a little longer. The tests follow that path through the log, the clipboard state, the recorded
 * keys and the callback's result. Waiting has to run the Qt event loop, as the steps are spread
 * over time.
 */
#include "voice/TextInsertionService.h"

#include "InsertionFakes.h"
#include "LogCapture.h"
#include "platform/TimeScale.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarno::voice;
using tarno::platform::TimeScale;
using tarno::test::LogCapture;

namespace {

using tarno::test::ClipboardState;
using tarno::test::FakeClipboard;
using tarno::test::FakeKeys;
using tarno::test::KeysState;
using tarno::voice::PasteKeys;
using tarno::voice::pasteKeysName;

// Holds the state behind the fakes, so that a test can change it before an insertion and inspect
// it afterwards while the service owns the fakes themselves.
class InsertionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factor is shared by the whole process, so TearDown has to put 1.0 back or later
        // tests would run with shortened delays.
        TimeScale::setFactor(0.1);
        m_service = std::make_unique<TextInsertionService>(std::make_unique<FakeClipboard>(m_clipboard),
                                                           std::make_unique<FakeKeys>(m_keys));
    }
    void TearDown() override { TimeScale::setFactor(1.0); }

    // Inserts and waits for the outcome and for the busy period to end.
    tarno::Result<void> insert(const QString& text)
    {
        // The callback writes to this local by reference, which is why the method does not return
        // before it has waited for the outcome. Should none come in five seconds, value_or yields
        // an error with code -1, so the caller sees a failure and not an empty optional.
        std::optional<tarno::Result<void>> outcome;
        m_service->insertText(text, [&](const tarno::Result<void>& r) { outcome = r; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_service->isInserting(); }, 5000));
        return outcome.value_or(tarno::Error{-1, QStringLiteral("no outcome")});
    }

    // Both states are declared before the service and therefore outlive it and the fakes it owns.
    ClipboardState m_clipboard;
    KeysState m_keys;
    std::unique_ptr<TextInsertionService> m_service;
};

// One plain insertion is checked down to the last log line. The length 10 is counted in visible
// characters: two Chinese ones, a space, five letters, a space and one emoji, though the emoji
// with its skin tone takes four UTF-16 units.
TEST_F(InsertionTest, PutsTheTextOnTheClipboardThenTypesThePaste)
{
    m_clipboard.text = QStringLiteral("earlier");
    LogCapture log;
    const QString text = QStringLiteral("你好 world 👍🏽");
    EXPECT_TRUE(insert(text).ok());
    EXPECT_EQ(m_clipboard.text, text) << "the earlier contents are not restored";
    // Comparing the whole list proves two things at once: the keys were posted a single time, and
    // with the scaled value of 10.
    EXPECT_EQ(m_keys.posts, QList<int>{TimeScale::scaled(10)});

    const QString separator(55, u'═');
    // The full list is compared in order, so an added, missing or moved line fails the test. The
    // change count goes from 0 to 2 because clearing and setting the clipboard count as separate
    // changes, and the 7 is the length of "earlier".
    const QStringList expected = {
        separator,
        QStringLiteral("📝 [TextInsertionService] 开始插入操作 #1"),
        QStringLiteral("📝 [TextInsertionService] 要插入的文本: \"你好 world 👍🏽\""),
        QStringLiteral("📝 [TextInsertionService] 文本长度: 10 字符"),
        separator,
        QStringLiteral("📋 [#1] 操作前剪贴板: changeCount=0, 内容=7"),
        QStringLiteral("📋 [#1] 清空后剪贴板内容: nil (正确)"),
        QStringLiteral("📋 [#1] 设置后剪贴板: changeCount=2, 内容=10"),
        QStringLiteral("✅ [#1] 剪贴板内容验证通过"),
        QStringLiteral("📋 [#1] 发送粘贴前最终验证: 10"),
        QStringLiteral("⌨️ [#1] 发送 Cmd+V..."),
        QStringLiteral("⌨️ [#1] Cmd+V 已发送"),
        QStringLiteral("✅ [#1] 文本已插入（fake，Ctrl+V）"),
        QStringLiteral("✅ [TextInsertionService] 插入操作 #1 完成"),
        separator,
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(m_keys.keys, QList<PasteKeys>{PasteKeys::controlV});
    EXPECT_FALSE(m_clipboard.selection) << "only a terminal's paste needs the primary selection";
}

// The poster's answer about the focused window decides which keys are sent and whether the text
// also goes to the primary selection. XTerm needs that selection because its Shift+Insert pastes
// from there; foot gets Ctrl+Shift+V, which takes the clipboard.
TEST_F(InsertionTest, ATerminalGetsItsOwnPasteKeys)
{
    struct Case
    {
        PasteKeys keys;
        const char* windowClass;
        // Whether the primary selection must have been set as well.
        bool selection;
    };
    for (const Case& c : {Case{PasteKeys::shiftInsert, "XTerm", true}, Case{PasteKeys::controlShiftV, "foot", false}}) {
        SCOPED_TRACE(c.windowClass);
        m_keys.keys.clear();
        // Without the reset the selection set for XTerm would still be there in the second case,
        // where none is expected.
        m_clipboard.selection.reset();
        m_keys.focused = {c.keys, QString::fromLatin1(c.windowClass)};
        LogCapture log;
        EXPECT_TRUE(insert(QStringLiteral("ls -l")).ok());
        EXPECT_EQ(m_keys.keys, QList<PasteKeys>{c.keys});
        EXPECT_EQ(m_clipboard.text, QStringLiteral("ls -l"));
        EXPECT_EQ(m_clipboard.selection.has_value(), c.selection);
        const QString name = pasteKeysName(c.keys);
        // Both cases use the same service, so the operation number in the log is taken from its
        // counter and is not fixed at 1.
        EXPECT_TRUE(log.contains(QStringLiteral("🖥️ [#%1] 焦点窗口是终端（%2），改用 %3")
                                     .arg(m_service->insertionCount())
                                     .arg(QString::fromLatin1(c.windowClass), name)));
        EXPECT_TRUE(log.contains(QStringLiteral("✅ [#%1] 文本已插入（fake，%2，窗口 %3）")
                                     .arg(m_service->insertionCount())
                                     .arg(name, QString::fromLatin1(c.windowClass))));
        // The Cmd+V wording belongs to the ordinary paste; for a terminal the line naming its own
        // keys takes its place.
        EXPECT_FALSE(log.contains(QStringLiteral("发送 Cmd+V")));
    }
}

// With a poster that offers no keys the insertion ends in an error, yet the text is left on the
// clipboard for the user to paste. The caller tells this apart from other failures by the code
// keysNotOffered.
TEST(InsertionWithoutKeys, TheTextStaysOnTheClipboardAndNothingClaimsItWasInserted)
{
    ClipboardState clipboard;
    TextInsertionService service(std::make_unique<FakeClipboard>(clipboard),
                                 std::make_unique<tarno::voice::ClipboardOnlyPasteKeyPoster>());
    LogCapture log;
    std::optional<tarno::Result<void>> outcome;
    service.insertText(QStringLiteral("你好"), [&](const tarno::Result<void>& r) { outcome = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().code, TextInsertionService::keysNotOffered);
    EXPECT_EQ(clipboard.text, QStringLiteral("你好"));
    // Neither the line for an inserted text nor the one for sent keys may appear, since the log
    // would then claim a paste that did not happen.
    EXPECT_TRUE(log.matching({QStringLiteral("文本已插入")}).isEmpty());
    EXPECT_TRUE(log.matching({QStringLiteral("已发送")}).isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.isInserting(); }, 5000));
}

// The guard looks at emptiness and does not trim: a null string is refused, while three spaces are
// a valid text and reach the clipboard unchanged.
TEST_F(InsertionTest, EmptyTextIsRefusedButBlankTextIsInserted)
{
    const auto empty = insert(QString());
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().code, TextInsertionService::emptyText);
    // The refusal comes before the counter is raised, so refused requests leave no gap in the
    // operation numbers.
    EXPECT_EQ(m_service->insertionCount(), 0);
    EXPECT_TRUE(m_keys.posts.isEmpty());

    EXPECT_TRUE(insert(QStringLiteral("   ")).ok());
    EXPECT_EQ(m_clipboard.text, QStringLiteral("   "));
    EXPECT_EQ(m_service->insertionCount(), 1);
}

// Makes requests at three moments: while the first insertion is under way, just after its outcome,
// and once the busy period is over. The first two are refused as busy, and the last one passes.
TEST_F(InsertionTest, OneInsertionAtATimeIncludingTheTimeAfterThePaste)
{
    LogCapture log;
    std::optional<tarno::Result<void>> first;
    m_service->insertText(QStringLiteral("one"), [&](const tarno::Result<void>& r) { first = r; });
    std::optional<tarno::Result<void>> during;
    m_service->insertText(QStringLiteral("two"), [&](const tarno::Result<void>& r) { during = r; });
    // A refusal calls back from inside insertText, so the result is there without running the
    // event loop.
    ASSERT_TRUE(during.has_value()) << "a refusal is reported at once";
    EXPECT_EQ(during->error().code, TextInsertionService::busy);

    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 5000));
    EXPECT_TRUE(first->ok());
    // The outcome is delivered before the busy period ends. A caller that wants to insert again
    // must therefore look at isInserting() or ask to wait, and not rely on the callback alone.
    EXPECT_TRUE(m_service->isInserting()) << "still busy right after the paste";
    std::optional<tarno::Result<void>> after;
    m_service->insertText(QStringLiteral("three"), [&](const tarno::Result<void>& r) { after = r; });
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->error().code, TextInsertionService::busy);
    // One line for "two" and one for "three".
    EXPECT_EQ(log.matching({QStringLiteral("正在插入中，跳过本次请求")}).size(), 2);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service->isInserting(); }, 5000));
    EXPECT_TRUE(insert(QStringLiteral("four")).ok());
    // Only the two that passed the guards were counted.
    EXPECT_EQ(m_service->insertionCount(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("📝 [TextInsertionService] 开始插入操作 #2")));
    EXPECT_EQ(m_clipboard.text, QStringLiteral("four"));
}

TEST_F(InsertionTest, RequestsThatWaitArePastedInTurnAfterTheBusyPeriod)
{
    // With this link the fake keys note what the clipboard holds at the moment of each paste, so a
    // text overwritten too early would show up in the pasted list.
    m_keys.clipboard = &m_clipboard;
    LogCapture log;
    QStringList outcomes;
    // Builds a callback for each request. The name is captured by value because the argument is a
    // temporary that is gone by the time the outcome arrives, while the list is shared by
    // reference.
    const auto record = [&](const QString& name) {
        return [&outcomes, name, this](const tarno::Result<void>& r) {
            outcomes << name + (r.ok() ? QStringLiteral(" ok") : QStringLiteral(" failed"));
            // Each paste is over before the next text reaches the clipboard.
            EXPECT_TRUE(m_service->isInserting());
        };
    };
    m_service->insertText(QStringLiteral("one"), record(QStringLiteral("one")));
    // The last argument turns the refusal into a place in the queue; the default is to refuse, as
    // the test above relies on.
    m_service->insertText(QStringLiteral("two"), record(QStringLiteral("two")), TextInsertionService::WhenBusy::wait);
    m_service->insertText(QStringLiteral("three"), record(QStringLiteral("three")),
                          TextInsertionService::WhenBusy::wait);
    EXPECT_TRUE(outcomes.isEmpty()) << "nothing is refused";
    EXPECT_EQ(log.matching({QStringLiteral("⏳ [TextInsertionService] 正在插入中，排队等待")}).size(), 2);

    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 3; }, 5000));
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("one ok"), QStringLiteral("two ok"), QStringLiteral("three ok")}));
    // The texts seen at paste time prove more than the outcomes do: each paste found its own text
    // and not that of the next request.
    EXPECT_EQ(m_keys.pasted, (QList<std::optional<QString>>{QStringLiteral("one"), QStringLiteral("two"),
                                                             QStringLiteral("three")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service->isInserting(); }, 5000));
    EXPECT_EQ(m_service->insertionCount(), 3);
    // The second starts only once the first's busy period is over.
    const QStringList lines = log.lines();
    EXPECT_LT(lines.indexOf(QStringLiteral("✅ [TextInsertionService] 插入操作 #1 完成")),
              lines.indexOf(QStringLiteral("📝 [TextInsertionService] 开始插入操作 #2")));
    EXPECT_LT(lines.indexOf(QStringLiteral("✅ [TextInsertionService] 插入操作 #2 完成")),
              lines.indexOf(QStringLiteral("📝 [TextInsertionService] 开始插入操作 #3")));
}

// While the dictation shortcut is down the keyboard is grabbed: paste keys
// sent then reach no other program, so they wait for the release.
TEST_F(InsertionTest, PasteKeysWaitWhilePastesAreHeld)
{
    // Lets the check below tell that no paste happened and, after the release, which text was
    // taken.
    m_keys.clipboard = &m_clipboard;
    m_service->setPastesHeld(true);
    std::optional<tarno::Result<void>> outcome;
    m_service->insertText(QStringLiteral("earlier"), [&](const tarno::Result<void>& r) { outcome = r; });
    // That nothing happens can be shown only by letting time pass, so this waits well beyond the
    // steps that lead up to the keys.
    QTest::qWait(TimeScale::scaled(2000));
    EXPECT_FALSE(outcome.has_value()) << "no outcome before the keys went out";
    EXPECT_TRUE(m_keys.pasted.isEmpty());
    EXPECT_EQ(m_clipboard.text, u"earlier") << "the text waits on the clipboard";

    // The release itself sets the waiting paste going; no new request is needed.
    m_service->setPastesHeld(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(m_keys.pasted, (QList<std::optional<QString>>{QStringLiteral("earlier")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service->isInserting(); }, 5000));

    // Holding with nothing waiting changes nothing for the next insertion.
    m_service->setPastesHeld(true);
    m_service->setPastesHeld(false);
    EXPECT_TRUE(insert(QStringLiteral("later")).ok());
    // One paste for "earlier" and one for "later": the hold and release in between added none.
    EXPECT_EQ(m_keys.pasted.size(), 2);
}

// The text has 30 + 30 + 2 = 62 characters. The log shows the first 50, which are the 30 甲 and 20
// of the 乙, and then the full length, so a long dictation is not written out.
TEST_F(InsertionTest, TheLogShowsAnExcerptOfTheTextNeverTheWhole)
{
    const QString text = QString(30, u'甲') + QString(30, u'乙') + QStringLiteral("结尾");
    LogCapture log;
    EXPECT_TRUE(insert(text).ok());
    EXPECT_TRUE(log.contains(QStringLiteral("📝 [TextInsertionService] 要插入的文本: \"") + QString(30, u'甲') +
                             QString(20, u'乙') + QStringLiteral("...（长度: 62）\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("📝 [TextInsertionService] 文本长度: 62 字符")));
    // The search string is a longer run of 乙 than the 20 in the excerpt, so any line that shows
    // more of the text fails here.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(u"乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙乙")) << line.toStdString();
}

TEST_F(InsertionTest, AnotherProgramsClipboardIsNeverRead)
{
    // Reading it would wait on that program, on the GUI thread.
    m_clipboard.text = QStringLiteral("另一个程序的秘密");
    // Marks the contents as another program's; foreignReads counts attempts to read them in that
    // state.
    m_clipboard.heldByOther = true;
    m_keys.clipboard = &m_clipboard;
    LogCapture log;
    EXPECT_TRUE(insert(QStringLiteral("mine")).ok());
    EXPECT_EQ(m_clipboard.foreignReads, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("📋 [#1] 操作前剪贴板: changeCount=0, 内容=其他程序的内容（未读取）")));
    // Clearing makes the clipboard ours, so from this step on the service may read it back to
    // check its own text.
    EXPECT_TRUE(log.contains(QStringLiteral("📋 [#1] 清空后剪贴板内容: nil (正确)")));
    EXPECT_EQ(m_keys.pasted, QList<std::optional<QString>>{QStringLiteral("mine")});
}

// Without a successful read-back the service cannot tell what a paste would insert, so it stops
// before the keys. The failure also ends the busy state, or later requests would be refused.
TEST_F(InsertionTest, AClipboardThatCannotBeReadBackGetsNoPasteKeys)
{
    m_clipboard.readable = false;
    LogCapture log;
    const auto outcome = insert(QStringLiteral("text"));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, TextInsertionService::clipboardUnreadable);
    EXPECT_TRUE(m_keys.posts.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [#1] 无法读取剪贴板内容!")));
    EXPECT_FALSE(m_service->isInserting());
}

TEST_F(InsertionTest, AClipboardAnotherProgramKeepsChangingIsRetriedThreeTimes)
{
    // The fake puts this text in place of ours, so the check after setting the clipboard keeps
    // failing and the retries run out.
    m_clipboard.meddler = QStringLiteral("别的程序");
    LogCapture log;
    // The outcome is ok although the contents never matched: success says that the keys went out,
    // not that the clipboard still held the text.
    EXPECT_TRUE(insert(QStringLiteral("mine")).ok());
    EXPECT_EQ(log.matching({QStringLiteral("重试")}),
              (QStringList{QStringLiteral("🔄 [#1] 重试 1/3..."), QStringLiteral("🔄 [#1] 重试 2/3..."),
                           QStringLiteral("🔄 [#1] 重试 3/3...")}));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [#1] 剪贴板内容不匹配!")));
    EXPECT_TRUE(log.contains(QStringLiteral("   预期: \"mine\"")));
    // The expected text is ours and may be quoted; the actual one belongs to the other program, so
    // the log says that it was not read.
    EXPECT_TRUE(log.contains(QStringLiteral("   实际: 其他程序的内容（未读取）")));
    EXPECT_EQ(m_clipboard.foreignReads, 0) << "the other program's text was asked for";
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ [#1] 警告: 剪贴板在最终验证时内容不匹配!")));
    EXPECT_EQ(m_keys.posts.size(), 1) << "the keys go out whatever the retries gave";
}

// The poster's error reaches the caller with its code unchanged and its message in the log, and
// the line that reports sent keys is left out.
TEST_F(InsertionTest, KeysThatCannotBeSentAreReportedToTheCaller)
{
    m_keys.failure = tarno::Error{TextInsertionService::noEventSource, QStringLiteral("无法创建事件源")};
    LogCapture log;
    const auto outcome = insert(QStringLiteral("text"));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, TextInsertionService::noEventSource);
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [TextInsertionService] 无法创建事件源")));
    EXPECT_FALSE(log.contains(QStringLiteral("⌨️ [#1] Cmd+V 已发送")));
}

// Compositors that focus our floating window whatever it asks: the keys go
// out only once the focus has left it, and never into it.
TEST_F(InsertionTest, ThePasteKeysWaitUntilTheFocusHasLeftOurFloatingWindow)
{
    struct Case
    {
        const char* name;
        bool strayAtFirst;
        // Counted from the give-up: with 5, the first five questions still answer yes and the
        // sixth answers no; with 0 the first one already answers no.
        int pollsUntilLeft; // after the give-up; -1: it never leaves
        bool pasted;
    };
    const Case cases[] = {
        {"no window of ours holds the focus", false, 0, true},
        {"it leaves as the window closes", true, 0, true},
        {"it leaves a few polls later", true, 5, true},
        {"it stays", true, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning in place empties the state but keeps the same object, the one the fake keys
        // inside the service work on.
        m_keys = {};
        bool stray = c.strayAtFirst;
        int givenUp = 0;
        int polls = 0;
        bool keysBeforeGiveUp = false;
        // The service is given two callbacks: one tells whether a window of ours holds the focus,
        // the other makes that window give it up. They capture this round's locals, so they are
        // set anew for each case, and insert() returns only after the service is idle.
        m_service->setFocusHandback(
            {[&] {
                 // Questions asked before the give-up are not counted, because givenUp is still 0
                 // then and the focus cannot leave by itself.
                 if (givenUp > 0 && c.pollsUntilLeft >= 0 && ++polls > c.pollsUntilLeft)
                     stray = false;
                 return stray;
             },
             [&] {
                 ++givenUp;
                 // Notes whether keys had gone out by the time of the give-up, which would have
                 // sent them into our own window.
                 keysBeforeGiveUp = !m_keys.posts.isEmpty();
             }});
        LogCapture log;
        const tarno::Result<void> outcome = insert(QStringLiteral("hello"));
        EXPECT_EQ(outcome.ok(), c.pasted);
        // The give-up is requested once and not repeated at every poll, and not at all when no
        // window of ours had the focus.
        EXPECT_EQ(givenUp, c.strayAtFirst ? 1 : 0);
        EXPECT_FALSE(keysBeforeGiveUp);
        EXPECT_EQ(m_keys.posts.size(), c.pasted ? 1 : 0) << "no keys into a window of ours";
        EXPECT_EQ(m_clipboard.text, QStringLiteral("hello")) << "the text stays on the clipboard";
        if (!c.pasted) {
            // If the focus never leaves, the polling has to end by itself, with an error of its
            // own and the text left on the clipboard.
            EXPECT_EQ(outcome.error().code, TextInsertionService::focusNotReturned);
            EXPECT_TRUE(log.contains(QStringLiteral("❌ [#%1] 焦点未能交还给输入的窗口，文本留在剪贴板")
                                         .arg(m_service->insertionCount())))
                << log.lines().join(u'\n').toStdString();
            EXPECT_TRUE(log.matching({QStringLiteral("文本已插入")}).isEmpty());
        }
    }
}

// Where the desktop does not say which window got the keys, a terminal may
// have taken them for a control character: the user hears the text is on
// the clipboard too, and only after keys that went out.
TEST_F(InsertionTest, KeysIntoAnUnknownWindowComeWithANoticeOfTheClipboard)
{
    struct Case
    {
        const char* name;
        // False stands for a desktop that does not tell which window has the focus.
        bool knowsTarget;
        bool fails;
        int notices;
    };
    const Case cases[] = {
        {"the desktop names the window", true, false, 0},
        {"it does not", false, false, 1},
        {"it does not, and the keys failed", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also clears the failure of an earlier case, which would otherwise carry over.
        m_keys = {};
        m_keys.knowsTarget = c.knowsTarget;
        if (c.fails)
            m_keys.failure = tarno::Error{TextInsertionService::keysDeclined, QStringLiteral("declined")};
        int notices = 0;
        // Replaced for each case, as the callback counts in a variable of this round.
        m_service->setUnseenPasteNotice([&] { ++notices; });
        const tarno::Result<void> outcome = insert(QStringLiteral("hello"));
        EXPECT_EQ(outcome.ok(), !c.fails);
        // The notice depends on two things together: the window is unknown and the keys were sent.
        // Failed keys give none, since the caller already gets the error.
        EXPECT_EQ(notices, c.notices);
    }
}

// insertText may be called from any thread, but the work and the callback belong to the thread the
// service lives on, here the test's own.
TEST_F(InsertionTest, CallsFromAnotherThreadPasteOnTheServicesThread)
{
    std::optional<tarno::Result<void>> outcome;
    QThread* reportedOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        m_service->insertText(QStringLiteral("from a worker"), [&](const tarno::Result<void>& r) {
            outcome = r;
            reportedOn = QThread::currentThread();
        });
    }));
    worker->start();
    // The request has to be handed over to this thread, so it can proceed only while the event
    // loop runs here. The callback runs here too, and the optional needs no lock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    // Destroying a QThread that is still running aborts the program, so the worker must have ended
    // before the unique_ptr lets go of it.
    worker->wait();
    EXPECT_TRUE(outcome->ok());
    EXPECT_EQ(reportedOn, QThread::currentThread());
    EXPECT_EQ(m_clipboard.text, QStringLiteral("from a worker"));
}

} // namespace
