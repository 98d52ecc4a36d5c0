// The diary page driven as a user would: keys into the text box, clicks on
// cards, chips, the editor and the calendar; the model is a fake that
// answers at once.
#include "diary/DiaryStore.h"
#include "diary/DiaryViewModel.h"
#include "diary/screens/DiaryCalendarView.h"
#include "diary/screens/DiaryRow.h"
#include "diary/screens/DiaryStyle.h"
#include "diary/screens/DiaryView.h"
#include "diary/screens/EditDiaryEntryView.h"
#include "diary/screens/MoodFilterView.h"

#include "LookSamples.h"
#include "RecordFiles.h"
#include "TestEnv.h"
#include "TestPrinters.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

using namespace tarno;
using namespace tarno::diary;
using test::RecordFiles;

namespace {

// Press and release delivered to the widget itself, wherever the scroll
// area has put it.
void clickDirectly(QWidget* widget, QPoint at)
{
    // QPoint() stands for the centre. As (0, 0) is also null, the top left corner itself cannot be
    // asked for.
    const QPointF local = at.isNull() ? QPointF(widget->rect().center()) : QPointF(at);
    const QPointF global = widget->mapToGlobal(local);
    // sendEvent delivers at once and skips hit testing, so the widget's handlers have run when it
    // returns.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // On release the left button is the cause of the event but is no longer among those held down,
    // hence NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Each test gets its own store over a JSON file in a temporary directory, so nothing carries over
// from one test to the next through the saved entries.
class DiaryScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shortens the timed parts of the interface to a tenth; the factor is process-wide, so
        // TearDown restores it.
        platform::TimeScale::setFactor(0.1);
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        store = std::make_unique<DiaryStore>(*defaults);
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // Builds a view model whose outside services are replaced by lambdas. The caller gets a bare
    // pointer and must hand it to a DiaryView or hold it in a smart pointer.
    DiaryViewModel* makeViewModel()
    {
        DiaryViewModel::Services s;
        s.store = store.get();
        // Continues at once with a default configuration, so no preferences are needed.
        s.scenario = [](QObject*, std::function<void(ai::ScenarioConfig)> then) { then({}); };
        // Drops the callback: a recording would never yield text here.
        s.transcribe = [](const QByteArray&, int, voice::TranscriptLanguage, double, QObject*,
                          DiaryViewModel::TextCallback) {};
        // The delay is read when an analysis starts, not when the view model is made, so a test
        // may change it in between. The lambda holds the fixture's pointer and must not be called
        // after the fixture is gone.
        s.analyze = [this](const QString& content, const ai::ScenarioConfig&, QObject*,
                       DiaryViewModel::AnalysisCallback done) {
            DiaryAnalysisResult r;
            r.title = QStringLiteral("标题:") + content;
            r.summary = QStringLiteral("一段摘要");
            r.mood = QStringLiteral("happy");
            r.moodAnalysis = QStringLiteral("心情不错");
            // Answering through the event loop leaves a span in which the page is busy, which a
            // direct call would not.
            QTimer::singleShot(analysisDelayMs, [r, done] { done(r); });
        };
        return new DiaryViewModel(std::move(s));
    }

    // Reads what has reached the file, not the store's memory: flush() forces out pending writes
    // first, and a missing record counts as an empty list.
    QJsonArray stored()
    {
        EXPECT_TRUE(store->flush());
        return QJsonDocument::fromJson(RecordFiles::read(*defaults, QStringLiteral("diaryEntries")).value_or("[]"))
            .array();
    }

    // Saves a picture for people to look at; nothing compares it.
    void shot(QWidget* w, const char* name)
    {
        QTest::qWait(50); // let the layouts settle
        w->grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/diary-") + QLatin1String(name) +
                       QStringLiteral(".png"));
    }

    // The screen over these entries at the default window size.
    std::unique_ptr<DiaryView> showInTheDefaultWindow(const QList<DiaryEntry>& entries)
    {
        // The entries are in the store before the page is built, so its first layout already has
        // them.
        store->setEntries(entries);
        auto page = std::make_unique<DiaryView>(makeViewModel());
        page->resize(800, 600);
        page->show();
        return page;
    }

    // The members are destroyed in reverse order: the store before the defaults it refers to, and
    // the directory last.
    QTemporaryDir dir;
    int analysisDelayMs = 10;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<DiaryStore> store;
};

TEST(DiaryCalendarArithmetic, LeadingCellsMonthsAndTitles)
{
    // The week starts on Monday, so the blank cells before the first of the month run from 0 for a
    // Monday to 6 for a Sunday.
    EXPECT_EQ(DiaryCalendarView::leadingCells(QDate(2024, 1, 1)), 0) << "a Monday";
    EXPECT_EQ(DiaryCalendarView::leadingCells(QDate(2023, 10, 1)), 6) << "a Sunday";
    EXPECT_EQ(DiaryCalendarView::leadingCells(QDate(2024, 6, 1)), 5) << "a Saturday";
    EXPECT_EQ(QDate(2024, 2, 1).daysInMonth(), 29);
    // A day the target month lacks becomes its last day: 31 January plus one month is 29 February
    // in 2024 and the 28th in 2023.
    EXPECT_EQ(DiaryCalendarView::addMonths(QDate(2024, 1, 31), 1), QDate(2024, 2, 29));
    EXPECT_EQ(DiaryCalendarView::addMonths(QDate(2023, 1, 31), 1), QDate(2023, 2, 28));
    const QDate today(2024, 3, 10);
    EXPECT_EQ(DiaryCalendarView::dayTitle(today, today), QStringLiteral("今天"));
    EXPECT_EQ(DiaryCalendarView::dayTitle(QDate(2024, 3, 9), today), QStringLiteral("昨天"));
    // The language is passed in so that the weekday name does not depend on the machine's locale.
    EXPECT_EQ(DiaryCalendarView::dayTitle(QDate(2024, 3, 3), today, u"zh-Hans"),
              QStringLiteral("3月3日 星期日"));
}

TEST(DiaryRowDates, TodayYesterdayAndOtherDays)
{
    // The present moment is an argument, which keeps the expected texts independent of the day the
    // test runs.
    const QDateTime now(QDate(2024, 3, 10), QTime(15, 0));
    EXPECT_EQ(DiaryRow::dateText(QDateTime(QDate(2024, 3, 10), QTime(9, 5)), now), QStringLiteral("今天 09:05"));
    EXPECT_EQ(DiaryRow::dateText(QDateTime(QDate(2024, 3, 9), QTime(21, 30)), now), QStringLiteral("昨天 21:30"));
    // Another year is not shown: an entry from 2022 reads the same as one from this March.
    EXPECT_EQ(DiaryRow::dateText(QDateTime(QDate(2022, 3, 3), QTime(8, 0)), now), QStringLiteral("3月3日 08:00"));
    // Tomorrow has no word of its own and takes the plain month and day form.
    EXPECT_EQ(DiaryRow::dateText(QDateTime(QDate(2024, 3, 11), QTime(8, 0)), now), QStringLiteral("3月11日 08:00"));
}

TEST_F(DiaryScreensTest, ChipSelectionAndTapRules)
{
    // One entry with a mood and two without give each of the first chips a different count: 3 for
    // all, 2 for normal, 1 for happy.
    DiaryEntry happy = DiaryEntry::create(QStringLiteral("h"), QStringLiteral("c"), DiaryMood::happy, {}, {});
    store->setEntries({happy, DiaryEntry::create(QStringLiteral("a"), QStringLiteral("c"), {}, {}, {}),
                       DiaryEntry::create(QStringLiteral("b"), QStringLiteral("c"), {}, {}, {})});
    // Declared before the bar, which works on it by reference, so that it is destroyed after the
    // bar.
    std::unique_ptr<DiaryViewModel> vm(makeViewModel());
    MoodFilterView bar(*vm);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.chipTitle(0), QStringLiteral("全部"));
    EXPECT_EQ(bar.chipCountText(0), QStringLiteral("3")) << "all entries";
    EXPECT_EQ(bar.chipCountText(1), QStringLiteral("2"));
    EXPECT_EQ(bar.chipCountText(2), QStringLiteral("1"));
    EXPECT_EQ(bar.chipCountText(3), QStringLiteral("0"));
    EXPECT_TRUE(bar.chipLooksSelected(0));

    const MoodChip happyChip = MoodChip::of(DiaryMood::happy);
    QTest::mouseClick(bar.chips()[2], Qt::LeftButton);
    EXPECT_EQ(vm->selectedMood(), DiaryMood::happy);
    EXPECT_TRUE(bar.chipLooksSelected(2));
    EXPECT_FALSE(bar.chipLooksSelected(0));
    // A second click on the chosen mood takes the choice back, which makes "all" the selected chip
    // again.
    QTest::mouseClick(bar.chips()[2], Qt::LeftButton);
    EXPECT_FALSE(vm->selectedMood());
    EXPECT_TRUE(bar.chipLooksSelected(0));

    vm->setSearchText(QStringLiteral("x"));
    // "All" means no restriction whatever, so a search text alone is enough to unselect it.
    EXPECT_FALSE(MoodFilterView::isChipSelected(*vm, MoodChip::all()));
    MoodFilterView::selectChip(*vm, happyChip);
    EXPECT_EQ(vm->searchText(), QStringLiteral("x")) << "a mood keeps the search";
    MoodFilterView::selectChip(*vm, MoodChip::normal());
    EXPECT_TRUE(vm->showNormalOnly());
    EXPECT_FALSE(vm->selectedMood());
    EXPECT_TRUE(vm->searchText().isEmpty()) << "普通 clears the search";
    // The normal chip is a toggle too: the second choice turns it off.
    MoodFilterView::selectChip(*vm, MoodChip::normal());
    EXPECT_FALSE(vm->showNormalOnly());
    // Normal and a mood exclude each other; choosing calm while normal is on must switch normal
    // off, not combine the two.
    MoodFilterView::selectChip(*vm, MoodChip::normal());
    MoodFilterView::selectChip(*vm, MoodChip::of(DiaryMood::calm));
    EXPECT_FALSE(vm->showNormalOnly());
    EXPECT_EQ(vm->selectedMood(), DiaryMood::calm);
    // Mood and search are both set here, so choosing "all" has to clear the two together.
    vm->setSearchText(QStringLiteral("y"));
    MoodFilterView::selectChip(*vm, MoodChip::all());
    EXPECT_FALSE(vm->selectedMood());
    EXPECT_TRUE(vm->searchText().isEmpty());
    vm->setSearchText(QStringLiteral("c"));
    EXPECT_EQ(bar.chipCountText(1), QStringLiteral("2")) << "counts ignore the search";
}

TEST_F(DiaryScreensTest, TypeSaveEditDeleteAndSearchTheCalendar)
{
    store->setEntries({DiaryEntry::create(QStringLiteral("旧的"), QStringLiteral("旧内容"), {}, {}, {})});
    DiaryViewModel* vm = makeViewModel();
    // Long enough for the spinner to be seen. This is a plain timer, so the factor of 0.1 does not
    // shorten it.
    analysisDelayMs = 300;
    auto page = std::make_unique<DiaryView>(vm);
    page->resize(1000, 900);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // With an empty text box there is nothing to analyse.
    EXPECT_FALSE(page->aiButton()->isEnabled());

    page->inputEdit()->setFocus();
    QTest::keyClicks(page->inputEdit(), QStringLiteral("today was good"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->aiButton()->isEnabled(); }, 2000));
    // Return submits the note, with no click on the AI button.
    QTest::keyClick(page->inputEdit(), Qt::Key_Return);
    auto* spinner = page->aiButton()->findChild<QWidget*>(QStringLiteral("diaryAISpinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spinner->isVisible(); }, 1000))
        << "the AI button turns while the analysis runs";
    // The second card appears only once the analysis has answered and the entry is stored, so the
    // spinner must have stopped by now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 2; }, 3000));
    EXPECT_FALSE(spinner->isVisible());
    DiaryRow* card = page->rows().last();
    EXPECT_EQ(card->entry().title, QStringLiteral("标题:today was good")) << "appended at the end";
    EXPECT_TRUE(card->hasMoodBadge());
    EXPECT_TRUE(card->hasSummaryPill());
    EXPECT_TRUE(card->hasMoodNotePill());
    EXPECT_TRUE(card->dateLabelText().startsWith(QStringLiteral("今天 ")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->successLine()->isVisible(); }, 1000));
    EXPECT_EQ(page->successLine()->text(), QStringLiteral("日记已保存"));
    EXPECT_TRUE(page->inputEdit()->toPlainText().isEmpty());
    // The new entry raises the count for all to 2 and for happy to 1; the old one has no mood.
    EXPECT_EQ(page->moodFilter()->chipCountText(0), QStringLiteral("2"));
    EXPECT_EQ(page->moodFilter()->chipCountText(2), QStringLiteral("1"));
    shot(page.get(), "list");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->successLine()->isVisible(); }, 2000)) << "3 s, scaled";

    QJsonArray records = stored();
    ASSERT_EQ(records.size(), 2);
    QJsonObject made = records[1].toObject();
    // The analysis filled all three optional fields, which brings the six fixed keys to nine.
    EXPECT_EQ(made.size(), 9);
    EXPECT_EQ(made.value(u"mood").toString(), QStringLiteral("happy"));
    EXPECT_EQ(made.value(u"content").toString(), QStringLiteral("today was good"));

    // The editor: "无" clears the mood.
    clickDirectly(page->rows().last(), QPoint());
    ASSERT_TRUE(vm->editingEntry().has_value()) << page->rows().last()->width() << 'x' << page->rows().last()->height();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() != nullptr && page->editor()->isVisible(); }, 2000));
    EditDiaryEntryView* editor = page->editor();
    EXPECT_EQ(editor->width(), 500);
    // The picker's index 0 is "无", no mood, and index 1 is happy, the mood the fake analysis gave.
    EXPECT_EQ(editor->moodPicker()->currentIndex(), 1);
    shot(editor, "editor");
    editor->moodPicker()->setCurrentIndex(0);
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() == nullptr; }, 2000));
    EXPECT_FALSE(vm->editingEntry());
    records = stored();
    ASSERT_EQ(records.size(), 2);
    // Clearing the mood removes the key from the record instead of leaving a null or an empty
    // text.
    EXPECT_FALSE(records[1].toObject().contains(u"mood"));

    // Hover and trash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 2 && !page->rows().last()->entry().mood; }, 2000));
    DiaryRow* first = page->rows().first();
    // The trash button is used under hover, and a synthetic enter event brings it up without
    // moving the real pointer.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), first->mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(first, &enter);
    ASSERT_TRUE(first->deleteButton()->isVisible());
    QTest::mouseClick(first->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().size() == 1; }, 2000));
    records = stored();
    ASSERT_EQ(records.size(), 1);
    // The first card was the old entry, so the new note has to be the one that remains.
    EXPECT_EQ(records[0].toObject().value(u"content").toString(), QStringLiteral("today was good"));

    // Calendar: the search marks today's cell only when it matches.
    QTest::mouseClick(page->calendarModeButton(), Qt::LeftButton);
    // The calendar does not exist until its mode is first shown, so the pointer is fetched only
    // after this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->calendar() != nullptr; }, 2000));
    DiaryCalendarView* calendar = page->calendar();
    const int day = QDate::currentDate().day();
    EXPECT_TRUE(calendar->dayHasDot(day));
    calendar->searchField()->setFocus();
    // Typed in capitals against "today was good": the search ignores case. The view model has the
    // text at once, while the cells follow a little later.
    QTest::keyClicks(calendar->searchField(), QStringLiteral("GOOD"));
    EXPECT_EQ(vm->searchText(), QStringLiteral("GOOD"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->dayIsMatched(day); }, 2000));
    // A point near the corner shows that the cell responds away from its number as well.
    clickDirectly(calendar->dayCell(day), QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->selectedDate().has_value(); }, 2000));
    EXPECT_EQ(calendar->detailTitle(), QStringLiteral("今天"));
    EXPECT_EQ(calendar->detailCountText(), QStringLiteral("共 1 篇"));
    EXPECT_EQ(calendar->detailRows().size(), 1);
    shot(page.get(), "calendar");
    // The keys are added to the text already there, giving "GOODzzz", which matches nothing. The
    // day stays selected and says so in place of its cards.
    QTest::keyClicks(calendar->searchField(), QStringLiteral("zzz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->detailEmptyText() == QStringLiteral("当日无匹配的日记"); }, 2000));
    EXPECT_FALSE(calendar->dayIsMatched(day));
    // The search is now set from the view model's side, to show that the calendar follows it and
    // not just its own field.
    vm->setSearchText(QStringLiteral("good"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->dayIsMatched(day); }, 2000));
    vm->setSearchText(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !calendar->dayIsMatched(day) && calendar->detailRows().size() == 1; }, 2000))
        << "clearing the search removes the border and lists the day again";
    EXPECT_TRUE(calendar->searchField()->text().isEmpty());

    // A screen reader's toggle changes the checked state without a click.
    page->listModeButton()->toggle();
    // toggle() emits toggled but not clicked, so the mode must hang on the checked state; the
    // other button has to give way as well.
    EXPECT_EQ(vm->viewMode(), DiaryViewMode::list);
    EXPECT_FALSE(page->calendarModeButton()->isChecked());
    page->calendarModeButton()->toggle();
    EXPECT_EQ(vm->viewMode(), DiaryViewMode::calendar);

    // Back in the list, a filter matching nothing.
    QTest::mouseClick(page->listModeButton(), Qt::LeftButton);
    // The remaining entry lost its mood in the editor, so no entry is sad and the list must come
    // up empty under the filter.
    MoodFilterView::selectChip(*vm, MoodChip::of(DiaryMood::sad));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isShowingNoMatch(); }, 2000));
    EXPECT_TRUE(page->isShowingFilterBar());
    shot(page.get(), "filters");
    // Clearing the filters takes the bar away too, as nothing is restricted any longer.
    QTest::mouseClick(page->clearFiltersButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isShowingFilterBar(); }, 2000));
}

// Hovered, the card grows to 1.02 and its shadow deepens (radius 8 to 12,
// 4 to 6 down) with the 0.3 s spring, passing its mark a little on the way;
// leaving takes it back.
TEST_F(DiaryScreensTest, AHoveredCardGrowsAndItsShadowDeepensWithASpring)
{
    // SetUp's factor would squeeze the 0.3 s spring into about 30 ms, too short to read its
    // course. TearDown sets the same 1.0.
    platform::TimeScale::setFactor(1.0);
    auto* vm = makeViewModel();
    // The card only borrows the view model; the owner is declared first and so outlives it.
    std::unique_ptr<DiaryViewModel> owner(vm);
    const DiaryEntry entry = DiaryEntry::create(QStringLiteral("周末"), QStringLiteral("去了公园"), std::nullopt, {}, {});
    DiaryRow card(entry, *vm);
    card.resize(600, 160);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_EQ(card.look().scale, 1.0);
    EXPECT_EQ(card.look().radius, 8.0);
    // The alpha is compared with a tolerance because a colour channel stores it in limited steps.
    EXPECT_NEAR(card.look().shadow.alphaF(), 0.05, 0.001);
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), card.mapToGlobal(QPointF(10, 10)));
    QApplication::sendEvent(&card, &enter);
    // The scale is read again and again until the hover amount is exactly 1.0, so the last reading
    // is the resting value and can be compared without a tolerance.
    const QList<double> scales =
        test::readThrough([&] { return card.look().scale; }, [&] { return card.hoverAmount() == 1.0; });
    EXPECT_EQ(scales.last(), 1.02);
    EXPECT_TRUE(test::passesBetween(scales, 1.0, 1.02));
    EXPECT_EQ(card.look().radius, 12.0);
    EXPECT_EQ(card.look().down, 6.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&card, &leave);
    // On the way back the radius is followed instead of the scale, so both properties are seen to
    // move gradually and not jump.
    const QList<double> back =
        test::readThrough([&] { return card.look().radius; }, [&] { return card.hoverAmount() == 0.0; });
    EXPECT_TRUE(test::passesBetween(back, 8.0, 12.0));
    EXPECT_EQ(card.look().scale, 1.0);
    EXPECT_EQ(card.look().down, 4.0);
}

TEST_F(DiaryScreensTest, EmptyStoreShowsTheFirstUseState)
{
    auto page = std::make_unique<DiaryView>(makeViewModel());
    page->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isShowingEmptyState());
    // With nothing stored, a search text still leaves the invitation to a first entry, but a
    // chosen mood replaces it with the no-match state.
    page->viewModel().setSearchText(QStringLiteral("x"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isShowingEmptyState()) << "the search takes no part";
    page->viewModel().setSelectedMood(DiaryMood::sad);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->isShowingNoMatch());
}

// Eight entries on one day: the day's detail scrolls them in at most 300
// points, while a day of one entry takes only its height; typing in the
// diary's input remakes neither the grid nor the detail.
TEST_F(DiaryScreensTest, TheDayDetailScrollsAndTypingRemakesNoCell)
{
    const QDate today = QDate::currentDate();
    // The second day must lie in the month on display: yesterday as a rule, but tomorrow when
    // today is the 1st.
    const QDate other = today.day() > 1 ? today.addDays(-1) : today.addDays(1);
    QList<DiaryEntry> entries;
    for (int i = 0; i < 9; ++i) {
        DiaryEntry e = DiaryEntry::create(QStringLiteral("第 %1 篇").arg(i), QStringLiteral("一天的记录，内容不长。"),
                                          DiaryMood::calm, {}, {});
        // Entries 0 to 7 fall on today from 8:00 to 15:00, and entry 8 on the other day at 16:00.
        e.date = QDateTime(i < 8 ? today : other, QTime(8 + i, 0));
        entries.append(e);
    }
    auto page = showInTheDefaultWindow(entries);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QTest::mouseClick(page->calendarModeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->calendar() != nullptr; }, 2000));
    DiaryCalendarView* calendar = page->calendar();

    calendar->toggleDaySelection(today);
    QTest::qWait(50);
    ASSERT_EQ(calendar->detailRows().size(), 8);
    QScrollArea* list = calendar->detailEntries();
    ASSERT_NE(list, nullptr);
    // Eight cards need more than the limit, so the height must stop at 300 while staying above
    // 200, and the scroll bar has to have a range.
    EXPECT_LE(list->height(), 300);
    EXPECT_GT(list->height(), 200);
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0) << "the eighth entry is reached by scrolling";
    shot(page.get(), "day-detail");

    // The widgets' addresses are kept and compared after typing; equal addresses show that the
    // same cells and cards are still in use.
    const QWidget* cell = calendar->dayCell(today.day());
    const QList<QWidget*> rows = calendar->detailRows();
    page->inputEdit()->setFocus();
    QTest::keyClicks(page->inputEdit(), QStringLiteral("a walk"));
    QTest::qWait(50);
    EXPECT_EQ(calendar->dayCell(today.day()), cell) << "a keystroke remade the grid";
    EXPECT_EQ(calendar->detailRows(), rows) << "a keystroke remade the day's cards";

    // Choosing another day replaces the selection, so only that day's single card is listed and no
    // scrolling is left.
    calendar->toggleDaySelection(other);
    QTest::qWait(50);
    ASSERT_EQ(calendar->detailRows().size(), 1);
    ASSERT_NE(calendar->detailEntries(), nullptr);
    EXPECT_LT(calendar->detailEntries()->height(), 200) << "one card takes its own height";
    EXPECT_EQ(calendar->detailEntries()->verticalScrollBar()->maximum(), 0);
}

// Two thousand entries at the default window size: only the cards near the
// view are made, typing in the text box remakes none of them, and an edit
// remakes the one card it changed.
TEST_F(DiaryScreensTest, ALongDiaryIsBuiltAsItShowsAndTypingRemakesNoCard)
{
    const QStringList moods = {QStringLiteral("散步"), QStringLiteral("读书"), QStringLiteral("加班"),
                               QStringLiteral("朋友聚会"), QStringLiteral("雨天")};
    QList<DiaryEntry> entries;
    // Every third entry, starting with the first, has no mood, and the text repeats its word one
    // to five times, so the cards differ in content and length.
    for (int i = 0; i < 2000; ++i) {
        DiaryEntry e = DiaryEntry::create(moods[i % moods.size()] + QStringLiteral(" %1").arg(i),
                                          QStringLiteral("今天的记录：") + moods[i % moods.size()].repeated(1 + i % 5),
                                          i % 3 ? std::optional(DiaryMood::happy) : std::nullopt, {}, {});
        // Each entry lies one day before the previous one, which spreads the list over 2000 days.
        e.date = e.date.addDays(-i);
        entries.append(e);
    }
    auto page = showInTheDefaultWindow(entries);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->rows().isEmpty(); }, 3000));
    // These pointers are the reference for the rest of the test: a card that was remade would show
    // up as a different address.
    const QList<DiaryRow*> built = page->rows();
    EXPECT_LT(built.size(), 40) << "only the cards near the view are made";
    shot(page.get(), "long-list");

    page->inputEdit()->setFocus();
    QTest::keyClicks(page->inputEdit(), QStringLiteral("a walk"));
    QTest::qWait(50);
    EXPECT_EQ(page->rows(), built) << "a keystroke remade cards";

    // A copy of the second card's entry, with its id unchanged, so the store updates that entry
    // instead of gaining another.
    DiaryEntry changed = page->rows().at(1)->entry();
    changed.title = QStringLiteral("改过的标题");
    store->updateEntry(changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->rows().at(1)->entry().title == changed.title; }, 2000));
    // The neighbours on both sides must be the very same widgets, which shows that the update did
    // not rebuild the list.
    EXPECT_EQ(page->rows().at(0), built.at(0));
    EXPECT_EQ(page->rows().at(2), built.at(2));
}

} // namespace
