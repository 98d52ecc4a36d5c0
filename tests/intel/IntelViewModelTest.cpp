/*
 * Runs IntelViewModel with a real store, preferences and AI service, while a local HTTP server
 * plays an Ollama provider. A test sets the reply, status or delay, triggers a check or a chat
 * message, and lets the event loop run until the result arrives. It then compares what the view
 * model shows with what the store holds for a day. Today comes from the fixture's clock, so day
 * and month boundaries don't depend on the real date.
 */
#include "intel/IntelViewModel.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "ai/AIScenario.h"
#include "ai/AIScenarioBinding.h"
#include "intel/IntelAIService.h"
#include "intel/IntelStore.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace tarno;
using namespace tarno::intel;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::HttpRequest;

namespace {

// The text travels as a JSON string under "response". When it is itself JSON, like kTwo, it is
// escaped here and has to be parsed a second time after unwrapping.
QByteArray ollamaReply(const QString& text)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("response"), text}}).toJson(QJsonDocument::Compact);
}

const QString kTwo = QStringLiteral(
    R"({"intel_entries":[{"summary":"央行宣布降息","body":"股票市场上涨"},{"summary":"原油价格波动","body":"期货市场"}]})");

// The view model is declared after the store, preferences and service it is given, so it is
// destroyed before them.
class IntelViewModelTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{defaults, dir.filePath(QStringLiteral("share"))};
    IntelStore store{defaults};
    IntelAIService service;
    FakeHttpServer server;
    test::LogCapture logs;
    // Read through a callback that captures the fixture, so the view model sees a later assignment
    // to this member.
    QDateTime clock{QDate(2026, 12, 15), QTime(9, 0)};
    std::unique_ptr<IntelViewModel> vm;
    // What the fake provider answers next: its reply text, or a status.
    std::shared_ptr<QString> answer = std::make_shared<QString>(kTwo);
    // Shared with the route handler, which holds its own pointers; a test can change the values
    // between requests without registering a new route.
    std::shared_ptr<std::atomic<int>> status = std::make_shared<std::atomic<int>>(200);
    std::shared_ptr<std::atomic<int>> delayMs = std::make_shared<std::atomic<int>>(0);

    // The server has to listen before its base URL goes into the profile, and the binding needs
    // the profile's id. The view model is created last, once the provider setup is complete.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::ollama);
        profile.endpoint = server.baseUrl().toString();
        profile.defaultModel = QStringLiteral("m");
        preferences.saveProfile(profile);
        preferences.saveScenarioBinding({ai::AIScenario::intelGeneration, profile.id, std::nullopt, std::nullopt});
        auto text = answer;
        auto code = status;
        auto delay = delayMs;
        // Matches any request, so the tests don't depend on the provider's path. The values are
        // read when a request comes in, not when the route is set up.
        server.route(HttpMatch::any(), [text, code, delay](const HttpRequest&) {
            HttpReply reply = *code == 200 ? HttpReply::json(200, ollamaReply(*text)) : HttpReply::text(*code, "boom");
            reply.delay = std::chrono::milliseconds(delay->load());
            return reply;
        });
        vm = makeViewModel();
    }
    // The calendar months are laid out from the clock at construction, so a test that moves the
    // clock to another month builds a new view model. Store and preferences are kept.
    std::unique_ptr<IntelViewModel> makeViewModel()
    {
        return std::make_unique<IntelViewModel>(store, preferences, service, [this] { return clock; });
    }
    // setEntries replaces the full list, so the present entries are read first and the new one
    // goes at the end. The returned copy carries the id that tests compare later.
    IntelEntry seed(const QDateTime& date, const QString& summary, const QStringList& keywords = {})
    {
        IntelEntry entry = IntelEntry::make(summary, QStringLiteral("正文"), {}, date, date);
        entry.keywords = keywords;
        QList<IntelEntry> list = store.entries();
        list.append(entry);
        store.setEntries(list);
        return entry;
    }
    // Returns false after ten seconds. It can be called straight after a check because the loading
    // flag is raised before checkAndGenerateTodayIntel returns.
    bool waitIdle() { return QTest::qWaitFor([&] { return !vm->isLoadingTodayAutoIntel(); }, 10000); }
};

TEST_F(IntelViewModelTest, FirstCheckGeneratesOnceAndLaterChecksDoNothing)
{
    EXPECT_TRUE(vm->entries().isEmpty());
    EXPECT_FALSE(vm->selectedEntry().has_value());
    ASSERT_EQ(vm->calendarDisplayMonths().size(), 3);
    // The three months end with the current one: a clock in December shows October to December.
    EXPECT_EQ(vm->calendarDisplayMonths().last(), QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
    EXPECT_EQ(vm->calendarDisplayMonths().first(), QDateTime(QDate(2026, 10, 1), QTime(0, 0)));

    *status = 500;
    vm->checkAndGenerateTodayIntel();
    EXPECT_TRUE(vm->isLoadingTodayAutoIntel());
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(vm->errorMessage().has_value());
    EXPECT_TRUE(vm->errorMessage()->startsWith(QStringLiteral("生成情报失败: 请求失败 (状态码: 500)")));
    vm->checkAndGenerateTodayIntel();
    EXPECT_FALSE(vm->isLoadingTodayAutoIntel());
    // The failed attempt also counts as the day's check, so the second call sends nothing.
    // Clearing the flag, as done next, is what permits a retry.
    EXPECT_EQ(server.requests().size(), 1);

    *status = 200;
    vm->setHasCheckedTodayIntel(false);
    vm->checkAndGenerateTodayIntel();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(vm->entries().size(), 2);
    // A successful run selects the first new entry, fills in keywords and clears the error left by
    // the failure.
    EXPECT_EQ(vm->selectedEntry()->id, vm->entries().first().id);
    EXPECT_FALSE(vm->entries().first().keywords.isEmpty());
    EXPECT_FALSE(vm->errorMessage().has_value());
}

TEST_F(IntelViewModelTest, PastDayIsNotGeneratedAndALateGenerationKeepsItsDay)
{
    vm->setSelectedDate(clock.addDays(-3));
    vm->loadEntries();
    vm->checkAndGenerateTodayIntel();
    // A past day is marked as checked without starting a request, so the flag must be cleared
    // again before today can generate.
    EXPECT_TRUE(vm->hasCheckedTodayIntel());
    EXPECT_FALSE(vm->isLoadingTodayAutoIntel());

    const IntelEntry other = seed(clock.addDays(-1), QStringLiteral("昨天"));
    vm->setSelectedDate(clock);
    vm->loadEntries();
    vm->setHasCheckedTodayIntel(false);
    *delayMs = 300;
    vm->checkAndGenerateTodayIntel();
    // The reply is held back for 300 ms, so the selection moves to yesterday while the request is
    // under way.
    vm->setSelectedDate(clock.addDays(-1));
    vm->loadEntries();
    ASSERT_TRUE(waitIdle());
    // Both generated entries land on the day the request was made for, and the visible list stays
    // on yesterday's single entry.
    EXPECT_EQ(store.entriesForDay(clock).size(), 2);
    ASSERT_EQ(vm->entries().size(), 1);
    EXPECT_EQ(vm->entries().first().id, other.id);
}

TEST_F(IntelViewModelTest, HistoryFiltersAndOrder)
{
    seed(clock, QStringLiteral("今天的"), {QStringLiteral("market")});
    const IntelEntry a = seed(clock.addDays(-2), QStringLiteral("甲"), {QStringLiteral("market")});
    const IntelEntry b = seed(clock.addDays(-1), QStringLiteral("乙 market news"));
    const IntelEntry c = seed(clock.addDays(-2), QStringLiteral("丙"), {QStringLiteral("其他")});
    IntelEntry sourced = seed(clock.addDays(-5), QStringLiteral("丁"));
    QList<IntelEntry> list = store.entries();
    // seed appends, so the last element is the entry just added. Its source has two spaces in a
    // row, which the final search relies on.
    list.last().sources = {QStringLiteral("财经  新闻")};
    store.setEntries(list);
    vm->setSelectedDate(clock.addDays(-2));

    const auto summaries = [this] {
        QStringList out;
        for (const IntelEntry& e : vm->historyEntries())
            out.append(e.summary);
        return out;
    };
    // Today's entry is left out by the clock's date, not by the selected one, which is two days
    // back. The rest run newest first, with equal dates in insertion order.
    EXPECT_EQ(summaries(), (QStringList{b.summary, a.summary, c.summary, QStringLiteral("丁")}));
    vm->setSelectedKeyword(QStringLiteral("MARKET"));
    // The match ignores case and looks at keywords as well as text: a has the keyword, b has the
    // word in its summary.
    EXPECT_EQ(summaries(), (QStringList{b.summary, a.summary}));
    vm->setSelectedKeyword(std::nullopt);
    vm->setHistorySearchText(QStringLiteral("其他"));
    EXPECT_EQ(summaries(), QStringList{c.summary});
    vm->setHistorySearchText(QStringLiteral("  "));
    // The search text isn't trimmed. Two spaces match the source of the last entry, while the
    // single spaces in b's summary don't.
    EXPECT_EQ(summaries(), QStringList{QStringLiteral("丁")});
}

TEST_F(IntelViewModelTest, CalendarPagingAndTheFrequencyOfALeapFebruary)
{
    clock = QDateTime(QDate(2026, 5, 20), QTime(12, 0));
    vm = makeViewModel();
    // Paging moves by three months: March to May becomes June to August, and going back restores
    // March to May.
    vm->showNextMonths();
    EXPECT_EQ(vm->calendarDisplayMonths(),
              (QList<QDateTime>{QDateTime(QDate(2026, 6, 1), QTime(0, 0)), QDateTime(QDate(2026, 7, 1), QTime(0, 0)),
                                QDateTime(QDate(2026, 8, 1), QTime(0, 0))}));
    vm->showPreviousMonths();
    EXPECT_EQ(vm->calendarDisplayMonths().first(), QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    EXPECT_EQ(vm->calendarDisplayMonths().last(), QDateTime(QDate(2026, 5, 1), QTime(0, 0)));

    // A February 2024 clock shows December 2023 to February 2024, a range that crosses the year
    // and ends on the 29th.
    clock = QDateTime(QDate(2024, 2, 10), QTime(12, 0));
    vm = makeViewModel();
    seed(QDateTime(QDate(2024, 2, 29), QTime(23, 30)), QStringLiteral("x"), {QStringLiteral("闰日")});
    seed(QDateTime(QDate(2024, 3, 1), QTime(0, 10)), QStringLiteral("y"), {QStringLiteral("三月")});
    seed(QDateTime(QDate(2023, 12, 1), QTime(0, 10)), QStringLiteral("z"), {QStringLiteral("十二月")});
    const QHash<QString, int> counts = vm->displayedKeywordFrequency();
    // 29 February 23:30 and 1 December 00:10 are inside the range; 1 March 00:10 is ten minutes
    // past its end and isn't counted.
    EXPECT_EQ(counts, (QHash<QString, int>{{QStringLiteral("闰日"), 1}, {QStringLiteral("十二月"), 1}}));
}

TEST_F(IntelViewModelTest, DeletingTheSelectedEntrySelectsTheNextOrNone)
{
    const IntelEntry first = seed(clock, QStringLiteral("一"));
    const IntelEntry second = seed(clock, QStringLiteral("二"));
    // No loadEntries call is needed: the view model picks up the store's change and selects the
    // first entry of the day by itself.
    ASSERT_EQ(vm->selectedEntry()->id, first.id);
    vm->deleteEntry(first.id);
    EXPECT_EQ(vm->selectedEntry()->id, second.id);
    vm->deleteEntry(second.id);
    EXPECT_FALSE(vm->selectedEntry().has_value());
    EXPECT_TRUE(vm->entries().isEmpty());
}

TEST_F(IntelViewModelTest, ChatPlainAnswerFailureAndAnEditOfTheDaySentOn)
{
    vm->setChatInput(QStringLiteral("  \n "));
    vm->sendChatMessage();
    // Input made of whitespace is refused before any message is added to the chat.
    EXPECT_EQ(vm->errorMessage(), QStringLiteral("请输入消息"));
    EXPECT_TRUE(vm->chatMessages().isEmpty());

    *answer = QStringLiteral("这是回答");
    vm->setChatInput(QStringLiteral(" 解释一下 "));
    vm->sendChatMessage();
    // The input is emptied on sending, before the answer arrives.
    EXPECT_TRUE(vm->chatInput().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->chatMessages().size() == 2; }, 10000));
    EXPECT_EQ(vm->chatMessages().at(0).content, QStringLiteral("解释一下"));
    EXPECT_EQ(vm->chatMessages().at(1).content, QStringLiteral("这是回答"));
    EXPECT_FALSE(vm->errorMessage().has_value());

    *status = 500;
    vm->setChatInput(QStringLiteral("再来"));
    vm->sendChatMessage();
    // A failed request still adds a pair, the user's message and an apology, so the count grows by
    // two as it does on success.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->chatMessages().size() == 4; }, 10000));
    EXPECT_TRUE(vm->chatMessages().at(3).content.startsWith(QStringLiteral("抱歉，处理失败：")));
    EXPECT_TRUE(vm->errorMessage()->startsWith(QStringLiteral("聊天失败: ")));

    // The edit applies to the day it was sent on, also after another day
    // was selected meanwhile; the item without a body is skipped.
    *status = 200;
    *delayMs = 300;
    const IntelEntry old = seed(clock, QStringLiteral("旧的"));
    const IntelEntry elsewhere = seed(clock.addDays(-1), QStringLiteral("昨天"));
    *answer = QStringLiteral(
        R"({"intel_entries":[{"summary":"新一","body":"市场"},{"summary":"无正文"},{"summary":"新二","body":"股票","sources":"x"}]})");
    vm->setChatInput(QStringLiteral("重新生成"));
    vm->sendChatMessage();
    vm->setSelectedDate(clock.addDays(-1));
    vm->loadEntries();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->chatMessages().size() == 6; }, 10000));
    // For an edit the chat shows a fixed confirmation in place of the raw JSON.
    EXPECT_EQ(vm->chatMessages().last().content, QStringLiteral("已收到修改指令，正在更新情报列表..."));
    const QList<IntelEntry> today = store.entriesForDay(clock);
    // Three items arrive and two remain. The string given for sources doesn't reject its item as
    // it would when the store loads a file; the list is just left empty.
    ASSERT_EQ(today.size(), 2);
    EXPECT_EQ(today.at(0).summary, QStringLiteral("新一"));
    // An edit replaces the day's entries with new ones instead of updating them, so the old id is
    // gone.
    EXPECT_NE(today.at(0).id, old.id);
    EXPECT_TRUE(today.at(1).sources.isEmpty());
    EXPECT_FALSE(today.at(0).keywords.isEmpty());
    EXPECT_EQ(today.at(0).date, clock);
    EXPECT_EQ(store.entriesForDay(elsewhere.date).size(), 1);

    // Refused edits leave the store alone.
    *delayMs = 0;
    vm->setSelectedDate(clock);
    vm->loadEntries();
    // One element that isn't an object refuses the full reply, valid entry included, and is
    // reported with the same message as a missing field.
    for (const auto& [reply, error] :
         {std::pair{QStringLiteral(R"({"intel_entries":[{"summary":"a","body":"b"},"x"]})"),
                    QStringLiteral("解析 JSON 失败：未找到 intel_entries 字段")}}) {
        *answer = reply;
        const qsizetype before = vm->chatMessages().size();
        vm->setChatInput(QStringLiteral("修改"));
        vm->sendChatMessage();
        // Waiting for the pair of messages ensures the reply has been handled before the store is
        // checked for its two earlier entries.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->chatMessages().size() == before + 2; }, 10000));
        EXPECT_EQ(vm->errorMessage(), error);
        EXPECT_EQ(store.entriesForDay(clock).size(), 2);
    }
}

} // namespace
