// The intel screen in the main window on a real X display, used as a person
// would: the sidebar, clicks, typing and a drag through xdotool; the briefing
// and the edit come from a fake provider on 127.0.0.1.
#include "app/screens/ContentView.h"
#include "intel/IntelStore.h"
#include "intel/IntelViewModel.h"
#include "intel/screens/DayCell.h"
#include "intel/screens/HistoryIntelCard.h"
#include "intel/screens/HistoryIntelGrid.h"
#include "intel/screens/IntelDetailPane.h"
#include "intel/screens/IntelView.h"
#include "intel/screens/MonthCalendarView.h"
#include "intel/screens/ResizableDivider.h"
#include "intel/screens/ThreeMonthCalendarView.h"
#include "intel/screens/WordCloudContainerView.h"
#include "intel/screens/WordCloudView.h"

#include "DesktopPointer.h"
#include "FakeHttpServer.h"
#include "RecordFiles.h"
#include "TestEnv.h"
#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"
#include "chat/screens/ChatTextEditor.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::intel;
using test::clickOn;
using test::HttpMatch;
using test::HttpReply;
using test::HttpRequest;
using test::xdotool;

namespace {

// Wraps the content in the smallest chat completion body used here: one choice with an assistant
// message. The content is itself JSON text, and it travels as a string value, so the document
// writer escapes its quotes.
QByteArray openAIReply(const QString& content)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}})
        .toJson(QJsonDocument::Compact);
}

// The first entry carries three sources and the second one, so the source check in the detail pane
// depends on the right row being selected.
const QString kBriefing = QStringLiteral(
    R"({"intel_entries":[{"summary":"芯片厂商扩产","body":"多家芯片厂商宣布扩产计划。","sources":["新闻一","新闻二","新闻三"]},)"
    R"({"summary":"新能源汽车销量创新高","body":"本月新能源汽车销量再创新高。","sources":["汽车周刊"]}]})");
// The edit also returns two entries. The row count therefore stays at 2 after the edit, and only
// the changed summaries show that it has arrived.
const QString kEdit = QStringLiteral(
    R"({"intel_entries":[{"summary":"芯片扩产（改写）","body":"改写后的芯片新闻。","sources":["新闻一"]},)"
    R"({"summary":"汽车销量（改写）","body":"改写后的汽车新闻。","sources":[]}]})");

// Fixture that prepares server, preferences and store before it builds the window, so the first
// screen already finds a usable provider and the seeded history. The shared singletons are used
// here, not instances owned by the fixture.
class IntelDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factor is process-wide, which is why TearDown puts it back to 1.0.
        platform::TimeScale::setFactor(0.1);
        // The server has to listen before the profile is built, because the endpoint below is made
        // from its base URL.
        ASSERT_TRUE(server.listen());
        // The first request is the day's generation, the next the edit.
        server.route(HttpMatch::any(), [this](const HttpRequest&) {
            // The post-increment compares the old value: the first request sees 0 and gets the
            // briefing, and any later one gets the edit. An extra request before the edit would
            // use up the briefing and shift the answers.
            HttpReply reply = HttpReply::json(200, openAIReply(answered++ == 0 ? kBriefing : kEdit));
            // Long enough for the busy line to be seen.
            reply.delay = std::chrono::milliseconds(600);
            return reply;
        });
        auto& preferences = preferences::UserPreferences::shared();
        preferences.setHasCompletedOnboarding(true);
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        profile.name = QStringLiteral("Local fake");
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1/chat/completions");
        profile.defaultModel = QStringLiteral("intel-1");
        preferences.saveProfile(profile);
        // The binding refers to the profile by id, so it is saved after the profile it names.
        preferences.saveScenarioBinding({ai::AIScenario::intelGeneration, profile.id, std::nullopt, std::nullopt});

        // Two past days, each with its keyword.
        const QDateTime now = QDateTime::currentDateTime();
        // The days are counted back from the real clock, so early in a month they fall into the
        // previous one. The test therefore looks the month up by its title.
        chipDay = now.addDays(-3);
        carDay = now.addDays(-5);
        IntelEntry chip = IntelEntry::make(QStringLiteral("旧闻：芯片"), QStringLiteral("三天前的芯片消息。"), {},
                                           chipDay, chipDay);
        chip.keywords = {QStringLiteral("芯片")};
        IntelEntry car = IntelEntry::make(QStringLiteral("旧闻：汽车"), QStringLiteral("五天前的汽车消息。"), {},
                                          carDay, carDay);
        car.keywords = {QStringLiteral("汽车")};
        // Replaces whatever the shared store held, so the counts checked later start from exactly
        // these two entries.
        IntelStore::shared().setEntries({chip, car});
        IntelStore::shared().save();

        window = std::make_unique<app::ContentView>(preferences);
        window->resize(1280, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Keystrokes from xdotool go to the focused X window. With --sync the command returns once
        // the window is active, so later input cannot land elsewhere.
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                             QString::number(window->winId())}));
    }
    void TearDown() override
    {
        // The window goes first, while the server is still alive as a member and the time factor
        // is still the one it ran with.
        window.reset();
        platform::TimeScale::setFactor(1.0);
    }

    // Finds the row by its displayed text, so a reordered sidebar does not matter. Returns false
    // when no row has that label or when the click itself fails.
    bool openIntelFromTheSidebar()
    {
        QListView* sidebar = window->sidebar();
        for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
            const QModelIndex index = sidebar->model()->index(row, 0);
            if (index.data(Qt::DisplayRole).toString() == u"情报")
                return clickOn(sidebar->viewport(), sidebar->visualRect(index).center());
        }
        return false;
    }
    // Null while another kind of screen is current, which lets the test poll it after the click in
    // the sidebar.
    IntelView* page() const { return qobject_cast<IntelView*>(window->currentScreen()); }
    void shoot(QWidget* widget, const QString& name)
    {
        QTest::qWait(100); // let the last layout pass paint
        widget->grab().save(test::TestEnv::artifactsDir() + u'/' + name);
    }
    // Matches on the title, which holds year and month, so the same month of another year is not
    // taken. Returns null when the day's month is not among those shown.
    static MonthCalendarView* monthOf(ThreeMonthCalendarView* calendar, const QDateTime& day)
    {
        for (MonthCalendarView* month : calendar->months())
            if (month->titleText() == MonthCalendarView::title(day))
                return month;
        return nullptr;
    }

    // Declared before the window, so it is destroyed after it. The route's handler uses the
    // fixture's counter.
    test::FakeHttpServer server;
    int answered = 0;
    QDateTime chipDay;
    QDateTime carDay;
    std::unique_ptr<app::ContentView> window;
};

// One continuous session: the steps build on each other's state, so their order matters. Input
// arrives through the X server and is handled later by the event loop, hence a bounded wait after
// most actions before the result is checked.
TEST_F(IntelDesktop, ABriefingIsGeneratedEditedBrowsedAndStored)
{
    ASSERT_TRUE(openIntelFromTheSidebar());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page() != nullptr; }, 3000));
    IntelView* view = page();
    // Today's briefing starts by itself: the busy line, then the rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->busyText()->isVisible(); }, 3000));
    // The store also holds the two past entries, so a count of 2 shows that the list is limited to
    // the chosen day.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->list()->count() == 2; }, 10000));
    EXPECT_FALSE(view->busyText()->isVisible());
    EXPECT_EQ(view->countLabel()->text(), u"2 条");
    ASSERT_EQ(server.requests().size(), 1);

    // A click on the second row shows it in the detail pane.
    QListWidget* list = view->list();
    // The item's rectangle is in viewport coordinates, so the click must go to the viewport and
    // not to the list widget.
    ASSERT_TRUE(clickOn(list->viewport(), list->visualItemRect(list->item(1)).center()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->detailPane()->bodyLabel()->text() == u"本月新能源汽车销量再创新高。"; }, 3000));
    EXPECT_TRUE(list->item(1)->isSelected());
    // The blank right of a short summary belongs to the row too.
    ASSERT_TRUE(clickOn(list->viewport(), QPoint(list->viewport()->width() - 8,
                                                 list->visualItemRect(list->item(0)).center().y())));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->detailPane()->summaryLabel()->text() == u"芯片厂商扩产"; }, 3000));
    EXPECT_EQ(view->detailPane()->sourceTexts(),
              (QStringList{QStringLiteral("新闻一"), QStringLiteral("新闻二"), QStringLiteral("新闻三")}));

    // An instruction with Return rewrites the day through the edit answer.
    chat::ChatTextEditor* input = view->inputEditor();
    ASSERT_TRUE(clickOn(input));
    // Typing before the editor has focus would send the keys to another widget.
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasFocus(); }, 3000));
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"),
                         QStringLiteral("rewrite both")}));
    // Waits for the whole text to reach the view model. Return pressed earlier could send a
    // cut-off instruction.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().chatInput() == u"rewrite both"; }, 5000));
    EXPECT_TRUE(view->sendButton()->isEnabled());
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    // Two in total: the generation from the start and this edit.
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));
    // The instruction is plain ASCII, so it appears unchanged inside the JSON body.
    EXPECT_TRUE(server.requests().at(1).body.contains("rewrite both"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->chatBubbles().size() == 2; }, 10000));
    // The count alone would already hold for the old briefing, so the new first summary is
    // required as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 2 && view->viewModel().entries().first().summary ==
                                                                      u"芯片扩产（改写）"; },
                                5000));
    EXPECT_TRUE(input->toPlainText().isEmpty());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    shoot(window.get(), QStringLiteral("intel-today.png"));
    shoot(view->chatPanel(), QStringLiteral("intel-chat-panel.png"));

    // "删除" removes the shown entry.
    ASSERT_TRUE(clickOn(list->viewport(), list->visualItemRect(list->item(1)).center()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->detailPane()->summaryLabel()->text() == u"汽车销量（改写）"; }, 3000));
    ASSERT_TRUE(clickOn(view->detailPane()->deleteButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->count() == 1; }, 3000));
    EXPECT_EQ(view->countLabel()->text(), u"1 条");

    // The divider follows the pointer: 60 up grows the chat panel by 60.
    ResizableDivider* divider = view->divider();
    const int panelBefore = view->chatPanel()->height();
    // Taken once in screen coordinates before the drag. The divider moves along with the pointer,
    // so a grip computed again at each step would add up the movement.
    const QPoint grip = divider->mapToGlobal(divider->rect().center());
    ASSERT_TRUE(test::moveTo(divider));
    EXPECT_EQ(divider->cursor().shape(), Qt::SizeVerCursor);
    ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    // Six moves of 10 pixels, each measured from the original grip: the last one ends 60 above it.
    for (int step = 1; step <= 6; ++step)
        ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(grip.x()),
                             QString::number(grip.y() - 10 * step)}));
    // Checked while the button is still down, since the release ends the drag.
    ASSERT_TRUE(QTest::qWaitFor([&] { return divider->isDragging(); }, 2000));
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !divider->isDragging(); }, 2000));
    // Compared with the height before the drag, so the result does not depend on the panel's
    // default height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->chatPanel()->height() == panelBefore + 60; }, 2000))
        << view->chatPanel()->height();
    EXPECT_EQ(divider->mapToGlobal(divider->rect().center()).y(), grip.y() - 60);

    // History: the calendar marks the seeded day; a word of the cloud filters.
    QTabBar* tabs = view->tabBar();
    ASSERT_TRUE(clickOn(tabs, tabs->tabRect(1).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->calendar()->isVisible(); }, 3000));
    EXPECT_FALSE(view->chatPanel()->isVisible());
    MonthCalendarView* month = monthOf(view->calendar(), chipDay);
    ASSERT_NE(month, nullptr);
    DayCell* cell = month->cell(chipDay.date().day());
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->hasEntries());
    // Three entries are stored by now, but the one left from today has no card; the two are the
    // seeded past days.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->historyGrid()->cards().size() == 2; }, 3000));
    shoot(window.get(), QStringLiteral("intel-history.png"));

    WordCloudView* cloud = view->wordCloud()->cloud();
    // The words may be laid out after the tab is shown, so the widget is waited for before it is
    // clicked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cloud->wordWidget(QStringLiteral("芯片")) != nullptr; }, 3000));
    ASSERT_TRUE(clickOn(cloud->wordWidget(QStringLiteral("芯片"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->keywordChip()->isVisible(); }, 3000));
    EXPECT_EQ(view->keywordText()->text(), u"筛选: 芯片");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->historyGrid()->cards().size() == 1; }, 3000));
    EXPECT_EQ(view->historyGrid()->cards().first()->entry().summary, u"旧闻：芯片");
    shoot(window.get(), QStringLiteral("intel-history-filtered.png"));

    // A click on the marked day opens it on the today tab.
    month = monthOf(view->calendar(), chipDay);
    ASSERT_TRUE(clickOn(month->cell(chipDay.date().day())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->viewModel().selectedTab() == IntelTab::today; }, 3000));
    // One row, because the chosen day holds just the seeded chip entry. The edited entry belongs
    // to today.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->list()->isVisible() && view->list()->count() == 1; }, 3000));
    EXPECT_EQ(view->detailPane()->summaryLabel()->text(), u"旧闻：芯片");

    // What the screen showed is what is stored.
    IntelStore::shared().save();
    const auto stored = test::RecordFiles::read(platform::DefaultsStore::standard(), QStringLiteral("intelEntries"));
    ASSERT_TRUE(stored.has_value());
    QStringList summaries;
    for (const QJsonValue& value : QJsonDocument::fromJson(*stored).array())
        summaries.append(value.toObject().value(QStringLiteral("summary")).toString());
    // Sorting makes the comparison independent of the stored order. The three left are both seeds
    // and the surviving edited entry: the edit replaced the first briefing, and the deleted car
    // entry is gone.
    summaries.sort();
    EXPECT_EQ(summaries, (QStringList{QStringLiteral("旧闻：汽车"), QStringLiteral("旧闻：芯片"),
                                      QStringLiteral("芯片扩产（改写）")}));
}

} // namespace
