// The to-do page and its views on the offscreen platform: structure,
// clicks and key presses as a user gives them, drops as Qt delivers them,
// and screenshots of each state in the artifacts folder.
#include "todo/AITodoAIService.h"
#include "todo/AITodoStore.h"
#include "todo/AITodoViewModel.h"
#include "todo/ReminderSource.h"
#include "todo/RemindersImport.h"
#include "todo/RemindersSyncService.h"
#include "todo/screens/AITodoQuadrantView.h"
#include "todo/screens/AITodoRow.h"
#include "todo/screens/AITodoView.h"
#include "todo/screens/DueDatePickerView.h"
#include "todo/screens/GroupManagementView.h"
#include "todo/screens/KanbanColumnView.h"
#include "todo/screens/KanbanTodoCard.h"
#include "todo/screens/PriorityPickerView.h"
#include "todo/screens/QuadrantCell.h"
#include "todo/screens/TodoDrop.h"
#include "todo/screens/TodoStyle.h"

#include "LogCapture.h"
#include "LookSamples.h"
#include "RowListChecks.h"
#include "TestEnv.h"
#include "chat/screens/ChatTextEditor.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "platform/screens/LabelElider.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QElapsedTimer>
#include <QDateTimeEdit>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace tarno;
using namespace tarno::todo;

namespace {

// Grants access and delivers an empty list from inside the call itself, so the fixture's import
// service can be built without the system's reminders.
class NoReminders final : public ReminderSource
{
public:
    int authorizationStatus() override { return 3; }
    void requestFullAccess(QObject*, AccessCallback done) override { done(true, std::nullopt); }
    void fetchReminders(QObject*, FetchCallback done) override { done(Fetch{1, QList<Reminder>{}}); }
};

// Two new tasks and one imported before.
class ThreeReminders final : public ReminderSource
{
public:
    int authorizationStatus() override { return 3; }
    void requestFullAccess(QObject*, AccessCallback done) override { done(true, std::nullopt); }
    void fetchReminders(QObject*, FetchCallback done) override
    {
        QList<Reminder> list;
        // "r-known" matches the reminderIdentifier that the import test stores beforehand; the
        // other two match nothing, which makes two new tasks and one skipped.
        for (const char* id : {"r-known", "r-1", "r-2"}) {
            Reminder r;
            r.title = QString::fromLatin1(id);
            r.identifier = QString::fromLatin1(id);
            list.append(r);
        }
        done(Fetch{1, list});
    }
};

// Answers the access request with false and no further detail, which is the path that has to end
// in the page's refusal banner instead of its result banner.
class DeniedReminders final : public ReminderSource
{
public:
    int authorizationStatus() override { return 2; }
    void requestFullAccess(QObject*, AccessCallback done) override { done(false, std::nullopt); }
    void fetchReminders(QObject*, FetchCallback done) override { done(Fetch{}); }
};

// Searches the whole subtree by type and object name and gives null when nothing fits. Callers
// that use the result at once depend on that object name staying as it is in the view.
template<typename T>
T* child(QWidget* in, const char* name)
{
    return in->findChild<T*>(QString::fromLatin1(name));
}

// GoogleTest builds a new fixture for each test, so stores and files are not shared between them.
// The members are declared in the order they depend on each other: the import is built from the
// store and the sync service, the store from the defaults, the defaults from the folder.
// Destruction runs backwards through that list, so keep the order when adding a member.
class TodoScreensTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<AITodoStore> store;
    AITodoAIService service;
    std::unique_ptr<RemindersSyncService> sync;
    std::unique_ptr<RemindersImport> import;
    // The clock the store reads. A test moves time by assigning to it: adding 60 seconds before a
    // change makes updatedAt differ from createdAt by exactly that.
    QDateTime now = QDateTime::currentDateTime();

    void SetUp() override
    {
        // The factor belongs to the process, not to this fixture, which is why TearDown() puts 1.0
        // back for the tests that follow.
        platform::TimeScale::setFactor(0.05);
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults, dir.path());
        // The lambda reads the member at the time of the call, so a later change of now reaches
        // the store without rebuilding it.
        store = std::make_unique<AITodoStore>(*defaults, [this] { return now; });
        sync = std::make_unique<RemindersSyncService>(std::make_unique<NoReminders>());
        import = std::make_unique<RemindersImport>(*store, *sync);
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    // Returns a bare pointer, since the callers differ: tests of single rows, columns and
    // quadrants keep it in a unique_ptr declared before the widgets that refer to it, while page
    // tests hand it to AITodoView.
    AITodoViewModel* makeViewModel()
    {
        return new AITodoViewModel(AITodoViewModel::Services{store.get(), &service, preferences.get(), nullptr, nullptr});
    }

    // The mode is set before the page exists, so the page is built in it from the start and not
    // switched afterwards. Showing and settling come next because rows are made according to what
    // is visible; on return the first screenful is there to be counted.
    std::unique_ptr<AITodoView> makeView(TodoViewMode mode = TodoViewMode::list)
    {
        AITodoViewModel* vm = makeViewModel();
        vm->setViewMode(mode);
        auto view = std::make_unique<AITodoView>(vm, *import, *defaults);
        view->resize(900, 760);
        view->show();
        settle();
        return view;
    }

    // Stores a to-do and returns the copy made here. The copy does not follow the store, so tests
    // use it as the "before" value and call find() for the present state.
    AITodoItem add(const QString& title, AITodoPriority priority = AITodoPriority::importantUrgent,
                   AITodoStatus status = AITodoStatus::pending, std::optional<QString> description = {})
    {
        AITodoItem i;
        i.id = QUuid::createUuid();
        i.title = title;
        i.description = std::move(description);
        i.priority = priority;
        i.status = status;
        i.createdAt = now;
        i.updatedAt = now;
        // A completed to-do gets its completion time here, as the store is handed the finished
        // record and not a status change.
        if (status == AITodoStatus::completed)
            i.completedAt = now;
        store->addTodo(i);
        return i;
    }

    // Looks through the active to-dos only, so an archived one gives null just as a deleted one
    // does. The pointer leads into the store's list; call this again after a change instead of
    // keeping it.
    const AITodoItem* find(const QUuid& id) const
    {
        for (const AITodoItem& i : store->activeTodos()) {
            if (i.id == id)
                return &i;
        }
        return nullptr;
    }

    static void settle()
    {
        // One pass is not enough: handling an event can post others, as when a new row asks for a
        // layout that in turn shows more rows. Timed animations are not waited for here; tests use
        // qWaitFor for those.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // processEvents() leaves deleteLater() requests alone when no event loop is running.
        // Sending them here is what makes replaced widgets really go, so that QPointers turn null
        // and popover getters can be checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static void shot(QWidget* w, const char* name)
    {
        settle();
        w->grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/todo-") + QLatin1String(name) +
                       QStringLiteral(".png"));
    }
};

TEST_F(TodoScreensTest, EmptyStateInBothModesWithInputAndHeaderUsable)
{
    // Nothing is added to the store, so both modes meet an empty list; each round makes its own
    // page.
    for (TodoViewMode mode : {TodoViewMode::list, TodoViewMode::quadrant}) {
        auto view = makeView(mode);
        EXPECT_TRUE(view->isShowingEmptyState());
        // This holds in quadrant mode too: with no to-dos the empty state stands in place of the
        // quadrants, not on top of them.
        EXPECT_EQ(view->quadrantView(), nullptr);
        EXPECT_TRUE(view->inputEditor()->isEnabled());
        EXPECT_GE(view->inputEditor()->height(), 60);
        EXPECT_FALSE(view->aiButton()->isEnabled()) << "no text";
        // The button looks at the text without its surrounding blanks, but the text itself is kept
        // as typed: after "milk" the model holds the two leading spaces as well.
        QTest::keyClicks(view->inputEditor(), QStringLiteral("  "));
        settle();
        EXPECT_FALSE(view->aiButton()->isEnabled()) << "spaces only";
        QTest::keyClicks(view->inputEditor(), QStringLiteral("milk"));
        settle();
        EXPECT_EQ(view->viewModel().inputText(), QStringLiteral("  milk"));
        EXPECT_TRUE(view->aiButton()->isEnabled());
        EXPECT_EQ(view->recordButton()->toolTip(), preferences::localized(u"start.recording"));
        if (mode == TodoViewMode::list)
            shot(view.get(), "empty");
    }
}

TEST_F(TodoScreensTest, ListSectionsCountsAndArchivedToggle)
{
    // One pending, one completed and one archived to-do. With completed ones hidden the active
    // count is 1, not 2, and the archived one is counted in its own section.
    add(QStringLiteral("写周报"), AITodoPriority::importantUrgent, AITodoStatus::pending, QStringLiteral("周五前"));
    add(QStringLiteral("已完成的事"), AITodoPriority::importantNotUrgent, AITodoStatus::completed);
    const AITodoItem old = add(QStringLiteral("旧事"), AITodoPriority::notImportantUrgent);
    store->archiveTodo(old.id);
    auto view = makeView();
    EXPECT_FALSE(view->isShowingEmptyState());
    EXPECT_EQ(child<QLabel>(view.get(), "todoActiveCount")->text(), QStringLiteral("1")) << "completed hidden";
    EXPECT_EQ(child<QLabel>(view.get(), "todoArchivedCount")->text(), QStringLiteral("1"));
    // rows() lists the row widgets that exist. The closed section makes none, so its to-do shows
    // up in the count label and not here.
    ASSERT_EQ(view->rows().size(), 1) << "archived section collapsed at creation";
    EXPECT_EQ(view->rows()[0]->objectName(), store->activeTodos()[0].id.toString(QUuid::WithoutBraces).toUpper());
    shot(view.get(), "list-collapsed");

    QTest::mouseClick(view->archivedHeader(), Qt::LeftButton);
    settle();
    ASSERT_EQ(view->rows().size(), 2);
    // An archived row offers restoring in place of archiving, so one of the two button getters is
    // null.
    EXPECT_NE(view->rows()[1]->restoreButton(), nullptr);
    EXPECT_EQ(view->rows()[1]->archiveButton(), nullptr);
    shot(view.get(), "list-open");
    QTest::mouseClick(view->archivedHeader(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->rows().size(), 1);

    // The switch does two things that are checked apart: it stores the preference, and it lets the
    // completed to-do into the list, which takes the count from 1 to 2.
    QTest::mouseClick(view->showCompletedSwitch(), Qt::LeftButton);
    settle();
    EXPECT_EQ(defaults->boolValue(AITodoView::showCompletedKey()), true);
    EXPECT_EQ(child<QLabel>(view.get(), "todoActiveCount")->text(), QStringLiteral("2"));
}

TEST_F(TodoScreensTest, ShowCompletedPreferenceReadAtShowAndModeNotKept)
{
    // Written before the page is made, since the page picks the value up when it is shown.
    defaults->setBool(AITodoView::showCompletedKey(), true);
    add(QStringLiteral("a"));
    auto view = makeView(TodoViewMode::quadrant);
    EXPECT_TRUE(view->viewModel().showCompletedTodos());
    EXPECT_TRUE(view->showCompletedSwitch()->isChecked());
    EXPECT_TRUE(view->quadrantModeButton()->isChecked());
    QTest::mouseClick(view->listModeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(view->quadrantView(), nullptr);
    // A screen reader's toggle changes the checked state without a click.
    view->quadrantModeButton()->toggle();
    settle();
    EXPECT_EQ(view->viewModel().viewMode(), TodoViewMode::quadrant);
    EXPECT_FALSE(view->listModeButton()->isChecked());
    view->listModeButton()->toggle();
    settle();
    EXPECT_EQ(view->quadrantView(), nullptr);
    view.reset();
    // A new page starts in the view model's own mode again.
    AITodoView again(makeViewModel(), *import, *defaults);
    again.show();
    settle();
    EXPECT_TRUE(again.quadrantModeButton()->isChecked());
    EXPECT_NE(again.quadrantView(), nullptr);
}

TEST_F(TodoScreensTest, ImportButtonShowsItsBannersAndClearsThem)
{
    // Carries the identifier that one of the three reminders has, so the import must recognise it
    // as already present.
    AITodoItem known;
    known.id = QUuid::createUuid();
    known.title = QStringLiteral("known");
    known.reminderIdentifier = QStringLiteral("r-known");
    known.createdAt = known.updatedAt = now;
    store->addTodo(known);
    // The service and the importer are declared ahead of the page because locals are destroyed in
    // reverse order: the page that uses them goes first.
    RemindersSyncService three(std::make_unique<ThreeReminders>());
    RemindersImport importer(*store, three);
    auto* vm = makeViewModel();
    vm->setViewMode(TodoViewMode::list);
    AITodoView view(vm, importer, *defaults);
    view.show();
    settle();
    QTest::mouseClick(view.importButton(), Qt::LeftButton);
    // The result can arrive after the click returns, so the test lets events run until the banner
    // has a text. Slot 3 holds the result and slot 2 the refusal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.bannerTexts()[3].has_value(); }));
    // Two added and one skipped: the known to-do plus two new ones make the three counted below.
    EXPECT_EQ(*view.bannerTexts()[3], RemindersImport::resultMessage(2, 1));
    EXPECT_FALSE(view.bannerTexts()[2].has_value());
    EXPECT_TRUE(view.importButton()->isEnabled());
    EXPECT_EQ(store->activeTodos().size(), 3);
    shot(&view, "import-success");
    // Waits for the first banner to leave by itself. Without this the wait after the second click
    // would be satisfied at once by the old text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.bannerTexts()[3].has_value(); }));
    QTest::mouseClick(view.importButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.bannerTexts()[3].has_value(); }));
    // The first import stored the identifiers of the new to-dos, so now all three reminders are
    // known and the store stays at three.
    EXPECT_EQ(*view.bannerTexts()[3], RemindersImport::resultMessage(0, 3));
    EXPECT_EQ(store->activeTodos().size(), 3);

    // Same page and store with a source that refuses: the message has to appear in the other slot,
    // and the result slot stays empty.
    RemindersSyncService denied(std::make_unique<DeniedReminders>());
    RemindersImport refused(*store, denied);
    AITodoView page(makeViewModel(), refused, *defaults);
    page.show();
    QTest::mouseClick(page.importButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.bannerTexts()[2].has_value(); }));
    EXPECT_FALSE(page.bannerTexts()[3].has_value());
}

TEST_F(TodoScreensTest, ListIsBuiltAsItScrolls)
{
    for (int i = 0; i < 300; ++i)
        add(QStringLiteral("事项 %1").arg(i));
    auto view = makeView();
    const auto first = view->rows().size();
    // The bounds are wide because the number of rows that fit depends on the font's height; what
    // matters is that it is far below 300.
    EXPECT_GT(first, 5);
    EXPECT_LT(first, 100) << "rows beyond the view are not made yet";
    QScrollBar* bar = view->listScroll()->verticalScrollBar();
    // Moves on by a page at a time, so each stretch of the list comes into view and gets its rows.
    // The final count of 300 also needs earlier rows to be kept. The limit of 400 steps ends the
    // loop if no more rows are made.
    for (int i = 0; i < 400 && view->rows().size() < 300; ++i) {
        bar->setValue(bar->value() + bar->pageStep());
        settle();
    }
    EXPECT_EQ(view->rows().size(), 300);
}

// One to-do of 2,000 changed, added or removed: the other rows stay the
// same widgets and the view stays on the row being read.
TEST_F(TodoScreensTest, AChangeToOneTodoOfManyRebuildsOnlyItsRow)
{
    for (int i = 0; i < 2000; ++i)
        add(QStringLiteral("事项 %1").arg(i));
    auto view = makeView();
    LazyRowList* list = view->list();
    // The middle of the list, so there are unbuilt and built rows on both sides of the view that a
    // careless rebuild would disturb.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    settle();
    // The first row wholly in view, and the one two below it.
    auto inView = [&](int below) { return test::rowInView(view->rows(), *list, below); };
    // A case makes one change to the store and returns the row widget that may disappear through
    // it, or null when every present row has to stay.
    struct Case
    {
        const char* name;
        std::function<QWidget*()> apply;
    };
    // The header's count changes with an added or removed to-do.
    QWidget* header = list->builtRow(0);
    const std::vector<Case> cases = {
        {"changed",
         [&]() -> QWidget* {
             // The widget to return is the row's parent, the one the list itself holds, and it is
             // read after the update but before events run, while the old row still stands.
             AITodoRow* row = inView(2);
             AITodoItem item = row->todo();
             item.title = QStringLiteral("改过的");
             store->updateTodo(item);
             return row->parentWidget();
         }},
        {"added", [&]() -> QWidget* {
             add(QStringLiteral("新加的"));
             return nullptr;
         }},
        {"removed",
         [&]() -> QWidget* {
             AITodoRow* row = inView(3);
             store->deleteTodo(row->todo().id);
             return row->parentWidget();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(inView(3), nullptr);
        // Taken before the change, so the comparison afterwards is between widget identities and
        // positions of the same list, not between two freshly built ones.
        const test::RowsSeen before = test::seeRows(*list);
        QWidget* changed = c.apply();
        settle();
        // Two widgets are excused: the one the case named and the header, whose count follows the
        // number of to-dos.
        test::expectRowsKept(*list, before, {changed, header});
        // The header may just have been replaced; the next case must excuse the new widget and not
        // the old pointer.
        header = list->builtRow(0);
    }
    // 2,000 at the start, one added and one removed, plus the header: 2,001.
    EXPECT_EQ(list->count(), 2001) << "2,000 to-dos and the header";
    QStringList titles;
    for (AITodoRow* row : view->rows())
        titles.append(row->todo().title);
    EXPECT_TRUE(titles.contains(QStringLiteral("改过的")));
    // The header has to be in view before its label is read, since the list was left scrolled to
    // the middle.
    list->showRow(0);
    settle();
    auto* count = child<QLabel>(list->builtRow(0), "todoActiveCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("2000"));
}

TEST_F(TodoScreensTest, RowButtonsOnlyWhileHovered)
{
    const AITodoItem item = add(QStringLiteral("悬停"));
    // Declared before the row, so the row that refers to it is destroyed first.
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoRow row(item, *vm, false);
    row.resize(600, 70);
    row.show();
    settle();
    // Reads the effect on the buttons' container. The buttons are hidden through opacity and stay
    // laid out, which is why their width can be checked while they are invisible.
    const auto opacity = [&] {
        return static_cast<QGraphicsOpacityEffect*>(row.trailing()->graphicsEffect())->opacity();
    };
    // Sent first so that the test starts unhovered wherever the platform believes the pointer to
    // be.
    QEvent away(QEvent::Leave);
    QApplication::sendEvent(&row, &away);
    // The 52 pixels stay reserved without hover, so the title does not move when the buttons
    // appear.
    EXPECT_EQ(row.trailing()->width(), 52);
    EXPECT_EQ(opacity(), 0.0);
    // Unhovered, a click where the delete button stands reaches the row, not the button.
    const QPoint at = row.deleteButton()->mapTo(&row, row.deleteButton()->rect().center());
    EXPECT_NE(row.childAt(at), row.deleteButton());
    // Full transparency alone would still let a button take clicks; this attribute is what sends
    // them on to the row.
    EXPECT_TRUE(row.deleteButton()->testAttribute(Qt::WA_TransparentForMouseEvents));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)));
    // Clicks are let through from the moment of entering, while the fade is still on its way. The
    // opacity therefore needs a wait and the attribute does not.
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovered());
    EXPECT_FALSE(row.deleteButton()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clickable at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return opacity() == 1.0; }, 3000)) << "the buttons fade in with the spring";
    EXPECT_EQ(row.trailing()->width(), 52) << "no shift";
    shot(&row, "row-hovered");
    // Archiving takes the to-do out of the active list, so find() gives null although the record
    // still exists among the archived ones.
    QTest::mouseClick(row.archiveButton(), Qt::LeftButton);
    EXPECT_EQ(find(item.id), nullptr);
    ASSERT_EQ(store->archivedTodos().size(), 1);
    EXPECT_EQ(store->archivedTodos()[0].status, AITodoStatus::archived);
    // The row here stands alone, outside a list, so it is still there after its to-do was archived
    // and can be taken through the fade-out.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    EXPECT_FALSE(row.isHovered());
    ASSERT_TRUE(QTest::qWaitFor([&] { return opacity() == 0.0; }, 3000));
}

// The row grows to 1.01 about its centre with the spring and back; the
// quadrant's drop highlight fades and grows in and out in the accent colour.
TEST_F(TodoScreensTest, HoverAndDropHighlightAnimate)
{
    // Full length here, because the test has to catch values on the way; with the fixture's 0.05
    // an animation could be over between two readings.
    platform::TimeScale::setFactor(1.0);
    const AITodoItem item = add(QStringLiteral("悬停放大"));
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoRow row(item, *vm, false);
    row.resize(600, 70);
    row.show();
    settle();
    EXPECT_EQ(row.hoverScale(), 1.0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&row, &enter);
    // Collects the scale until the hover amount reaches its end. The last value must be exactly
    // 1.01, and at least one reading has to lie strictly between, which a sudden jump would not
    // give.
    const QList<double> growing = test::readThrough([&] { return row.hoverScale(); }, [&] { return row.hoverAmount() == 1.0; });
    EXPECT_EQ(growing.last(), 1.01);
    EXPECT_TRUE(test::passesBetween(growing, 1.0, 1.01)) << "the scale passes between rest and hovered";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    const QList<double> shrinking = test::readThrough([&] { return row.hoverScale(); }, [&] { return row.hoverAmount() == 0.0; });
    EXPECT_EQ(shrinking.last(), 1.0);

    AITodoQuadrantView view(*vm);
    view.resize(1000, 700);
    view.show();
    settle();
    QuadrantCell* cell = view.cells()[0];
    const QColor accent = cell->palette().color(QPalette::Highlight);
    EXPECT_EQ(cell->dropHighlightOpacity(), 0.0);
    // The events hold a pointer to this object, so it has to outlive both of them.
    QMimeData mime;
    mime.setText(item.id.toString(QUuid::WithoutBraces).toUpper());
    QDragEnterEvent dragIn(QPoint(50, 50), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(cell, &dragIn);
    ASSERT_TRUE(cell->isDragOver());
    // Checked straight after the event and before other events run, so a highlight that starts at
    // full strength is caught.
    EXPECT_LT(cell->dropHighlightOpacity(), 1.0) << "the highlight fades in, not at once";
    QList<std::pair<double, double>> looks;
    const QList<double> fading = test::readThrough(
        [&] {
            // Opacity and scale are noted in the same reading, because the check after the loop
            // compares them as a pair.
            looks.append({cell->dropHighlightOpacity(), cell->dropHighlightScale()});
            const QColor c = cell->dropHighlightColor();
            EXPECT_EQ(c.rgb(), accent.rgb()) << "the accent colour, not the quadrant's";
            // The alpha is compared with a tolerance because a colour stores it rounded; the three
            // colour parts have to match exactly.
            EXPECT_NEAR(c.alphaF(), cell->dropHighlightOpacity() * accent.alphaF(), 0.01);
            return cell->dropHighlightOpacity();
        },
        [&] { return cell->dropHighlightOpacity() == 1.0; });
    EXPECT_EQ(fading.last(), 1.0);
    EXPECT_TRUE(test::passesBetween(fading, 0.0, 1.0));
    // Both values come from one progress: at opacity 0.5 the scale is 0.95 + 0.025 = 0.975, and at
    // 1 it is exactly 1.
    for (const auto& [opacity, scale] : looks)
        EXPECT_NEAR(scale, 0.95 + 0.05 * opacity, 1e-9) << "it grows from 0.95 as it fades in";
    EXPECT_EQ(cell->dropHighlightScale(), 1.0);
    QDragLeaveEvent dragOut;
    QApplication::sendEvent(cell, &dragOut);
    EXPECT_FALSE(cell->isDragOver());
    // Right after leaving, some of the highlight must still be there; dropping it at once would
    // give 0 here.
    EXPECT_GT(cell->dropHighlightOpacity(), 0.0) << "and fades out";
    test::readThrough([&] { return cell->dropHighlightOpacity(); }, [&] { return cell->dropHighlightOpacity() == 0.0; });
    EXPECT_EQ(cell->dropHighlightOpacity(), 0.0);
    EXPECT_EQ(cell->dropHighlightScale(), 0.95);
}

TEST_F(TodoScreensTest, RowCompletionAndLooks)
{
    const AITodoItem item = add(QStringLiteral("完成我"));
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    {
        // The row lives in its own block, so it is gone before a second row is made for the same
        // to-do.
        AITodoRow row(item, *vm, false);
        EXPECT_EQ(row.descriptionLabel(), nullptr);
        EXPECT_EQ(row.dueDateButton()->text(), preferences::localized(u"add.due.date"));
        EXPECT_EQ(row.completionButton()->toolTip(), preferences::localized(u"mark.as.completed"));
        QTest::mouseClick(row.completionButton(), Qt::LeftButton);
    }
    // A completed to-do stays in the active list, unlike an archived one, so find() still has to
    // return it.
    ASSERT_NE(find(item.id), nullptr);
    EXPECT_EQ(find(item.id)->status, AITodoStatus::completed);
    EXPECT_TRUE(find(item.id)->completedAt.has_value());
    // A row shows the copy it was given, so the new looks are checked on a row made from the
    // stored, changed to-do.
    AITodoRow done(*find(item.id), *vm, false);
    EXPECT_EQ(done.completionButton()->toolTip(), preferences::localized(u"mark.as.pending"));
    EXPECT_TRUE(done.titleLabel()->font().strikeOut());
}

TEST_F(TodoScreensTest, PriorityPopoverSelectsAndClickOutsideChangesNothing)
{
    const AITodoItem item = add(QStringLiteral("换象限"));
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoRow row(item, *vm, false);
    row.resize(600, 70);
    row.show();
    settle();
    QTest::mouseClick(row.priorityBadge(), Qt::LeftButton);
    settle();
    ASSERT_NE(row.priorityPopover(), nullptr);
    auto* picker = row.priorityPopover()->findChild<PriorityPickerView*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->rows().size(), 4);
    // Counts the marks over all four rows: exactly one may exist, and the next check finds it on
    // the first row, the to-do's present priority.
    int checks = 0;
    for (QToolButton* r : picker->rows())
        checks += r->findChild<QLabel*>(QStringLiteral("checkmark")) ? 1 : 0;
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(picker->rows()[0]->findChild<QLabel*>(QStringLiteral("checkmark")));
    shot(row.priorityPopover(), "priority-popover");
    // Closing the popover stands for the click outside it. The row's pointer must be null
    // afterwards and the priority as before.
    row.priorityPopover()->close();
    settle();
    EXPECT_EQ(row.priorityPopover(), nullptr);
    EXPECT_EQ(find(item.id)->priority, AITodoPriority::importantUrgent);

    QTest::mouseClick(row.priorityBadge(), Qt::LeftButton);
    settle();
    picker = row.priorityPopover()->findChild<PriorityPickerView*>();
    // Moves the clock between adding and choosing, so the updatedAt check proves that this choice
    // wrote the record.
    now = now.addSecs(60);
    // The rows follow the order of the priorities, so index 3 is the one neither important nor
    // urgent.
    QTest::mouseClick(picker->rows()[3], Qt::LeftButton);
    settle();
    EXPECT_EQ(row.priorityPopover(), nullptr);
    EXPECT_EQ(find(item.id)->priority, AITodoPriority::notImportantNotUrgent);
    EXPECT_EQ(find(item.id)->updatedAt, now);
    // Choosing another quadrant does not touch the board the to-do is assigned to.
    EXPECT_EQ(find(item.id)->groupId, item.groupId);
}

TEST_F(TodoScreensTest, DueDateEditorReportsWhatTheUserChose)
{
    const QDateTime at1530(QDate(2025, 6, 3), QTime(15, 30));
    // An empty setTime leaves the check box as the picker set it; a value is put into the box
    // before OK is pressed.
    struct Case
    {
        const char* name;
        std::optional<QDateTime> given;
        std::optional<bool> setTime;
        std::optional<QDateTime> expected; // none: the start of today
    };
    const QList<Case> cases = {
        {"no date, ok", std::nullopt, std::nullopt, std::nullopt},
        {"15:30 kept", at1530, std::nullopt, at1530},
        {"15:30 without time", at1530, false, QDateTime(at1530.date(), QTime(0, 0))},
        {"midnight kept", QDateTime(at1530.date(), QTime(0, 0)), std::nullopt, QDateTime(at1530.date(), QTime(0, 0))},
    };
    for (const Case& c : cases) {
        // Two levels of optional: the outer one is empty until the callback runs, the inner one is
        // empty when the user chose no date. Both have to be told apart, as the clear button
        // reports the second.
        std::optional<std::optional<QDateTime>> reported;
        DueDatePickerView picker(c.given, [&](const std::optional<QDateTime>& d) { reported = d; });
        // The box starts checked whenever a date was given, even one at midnight. That is how
        // 00:00 comes back as a chosen time.
        EXPECT_EQ(picker.includeTime()->isChecked(), c.given.has_value()) << c.name;
        if (c.setTime)
            picker.includeTime()->setChecked(*c.setTime);
        QTest::mouseClick(picker.okButton(), Qt::LeftButton);
        ASSERT_TRUE(reported && *reported) << c.name;
        // With no date given, OK reports today at 00:00, since the time is not included.
        const QDateTime want = c.expected ? *c.expected : QDateTime(QDate::currentDate(), QTime(0, 0));
        EXPECT_EQ(**reported, want) << c.name;
    }
    std::optional<std::optional<QDateTime>> cleared;
    DueDatePickerView empty(std::nullopt, [&](const std::optional<QDateTime>& d) { cleared = d; });
    QTest::mouseClick(empty.clearButton(), Qt::LeftButton);
    // Cleared means that the callback ran and carried no date, so the outer optional is filled and
    // the inner one is empty.
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->has_value());
}

TEST_F(TodoScreensTest, DueDatePopoverWritesAndClears)
{
    AITodoItem item = add(QStringLiteral("有截止"));
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoRow row(item, *vm, false);
    row.resize(600, 70);
    row.show();
    settle();
    QTest::mouseClick(row.dueDateButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(row.dueDatePopover(), nullptr);
    shot(row.dueDatePopover(), "due-date-popover");
    auto* picker = row.dueDatePopover()->findChild<DueDatePickerView*>();
    // The to-do had no date, so the time box is off and the stored value is the chosen day at
    // 00:00.
    picker->dateEdit()->setDate(QDate(2030, 1, 2));
    QTest::mouseClick(picker->okButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(row.dueDatePopover(), nullptr);
    EXPECT_EQ(find(item.id)->dueDate, QDateTime(QDate(2030, 1, 2), QTime(0, 0)));
    // The first row still holds the to-do without a date, so clearing is tried on a row made from
    // the stored one.
    AITodoRow again(*find(item.id), *vm, false);
    again.show();
    QTest::mouseClick(again.dueDateButton(), Qt::LeftButton);
    settle();
    QTest::mouseClick(again.dueDatePopover()->findChild<DueDatePickerView*>()->clearButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(find(item.id)->dueDate.has_value());
}

TEST(KanbanDueText, TodayTomorrowAndOtherDays)
{
    // A fixed "now" is passed in, so the words for today and tomorrow do not depend on the day the
    // test runs.
    const QDateTime now(QDate(2025, 3, 10), QTime(9, 0));
    const QString today = KanbanTodoCard::dueDateText(QDateTime(QDate(2025, 3, 10), QTime(15, 5)), now);
    const QString tomorrow = KanbanTodoCard::dueDateText(QDateTime(QDate(2025, 3, 11), QTime(8, 0)), now);
    // Yesterday has no word of its own and takes the general form with the date.
    const QString other = KanbanTodoCard::dueDateText(QDateTime(QDate(2025, 3, 9), QTime(8, 0)), now);
    EXPECT_EQ(today, preferences::localizedFormat(u"today.at.time", {QStringLiteral("15:05")}));
    EXPECT_EQ(tomorrow, preferences::localizedFormat(u"tomorrow.at.time", {QStringLiteral("08:00")}));
    EXPECT_NE(other, today);
    // The order and length of the date depend on the locale, so the check looks for the year in
    // long or short form and for the time, not for a whole text.
    EXPECT_TRUE(other.contains(QStringLiteral("2025")) || other.contains(QStringLiteral("25"))) << other.toStdString();
    EXPECT_TRUE(other.contains(QStringLiteral("08:00"))) << other.toStdString();
}

TEST_F(TodoScreensTest, QuadrantCellsHalfTheSpaceBoardsAndAddTile)
{
    add(QStringLiteral("紧急"), AITodoPriority::importantUrgent);
    const AITodoItem done = add(QStringLiteral("已完成"), AITodoPriority::importantUrgent, AITodoStatus::completed);
    const AITodoGroup work = store->createGroup(QStringLiteral("工作"), AITodoPriority::importantUrgent);
    store->createGroup(QStringLiteral("生活"), AITodoPriority::importantUrgent);
    AITodoItem inWork = add(QStringLiteral("在工作板"), AITodoPriority::importantUrgent);
    // The to-do starts on the default board and is moved, so the first quadrant has one pending
    // to-do on each of two boards and nothing on the third.
    store->moveTodoToGroup(inWork.id, work.id);
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoQuadrantView view(*vm);
    for (QSize size : {QSize(1200, 800), QSize(1001, 701)}) {
        view.resize(size);
        view.show();
        settle();
        ASSERT_EQ(view.cells().size(), 4);
        // The page keeps 40 pixels of width and 16 of height for its margins, and the cells share
        // the rest: 1200 by 800 gives 580 by 392. At 1001 by 701 the odd pixel is rounded away,
        // giving 480 by 342.
        const int w = (size.width() - 40) / 2;
        const int h = (size.height() - 16) / 2;
        for (QuadrantCell* cell : view.cells())
            EXPECT_EQ(cell->size(), QSize(w, h));
        EXPECT_EQ(view.cells()[0]->geometry().topLeft(), QPoint(20, 8));
        // The last cell starts where the first one ends, with no gap: at 1200 by 800 that is (600,
        // 400).
        EXPECT_EQ(view.cells()[3]->geometry().topLeft(), QPoint(20 + w, 8 + h));
    }
    QuadrantCell* top = view.cells()[0];
    EXPECT_EQ(top->targetPriority(), AITodoPriority::importantUrgent);
    EXPECT_EQ(view.cells()[1]->targetPriority(), AITodoPriority::importantNotUrgent);
    EXPECT_EQ(view.cells()[2]->targetPriority(), AITodoPriority::notImportantUrgent);
    // Two pending to-dos over all boards of the quadrant; the completed one is left out of the
    // badge.
    EXPECT_EQ(top->countBadge()->text(), QStringLiteral("2")) << "completed not counted";
    // The default board comes first and has no delete button; the two created boards follow in the
    // order they were made.
    ASSERT_EQ(top->columns().size(), 3);
    EXPECT_TRUE(top->columns()[0]->group().isDefault);
    EXPECT_EQ(top->columns()[0]->deleteButton(), nullptr);
    EXPECT_EQ(top->columns()[1]->countBadge()->text(), QStringLiteral("1"));
    EXPECT_NE(top->columns()[2]->emptyPlaceholder(), nullptr) << "an empty board";
    EXPECT_EQ(top->columns()[2]->countBadge()->text(), QStringLiteral("0"));
    EXPECT_EQ(top->columns()[0]->width(), 280);
    EXPECT_NE(top->addTile(), nullptr);
    // The menu is made anew by this call and belongs to the caller, hence the delete further down.
    QMenu* menu = top->makeHeaderMenu();
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    // Separators are written as "-", so the comparison covers their places as well as the order of
    // the entries.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("新建分组"), QStringLiteral("管理分组"), QStringLiteral("-"),
                                    QStringLiteral("重置为默认分组")}));
    delete menu;
    shot(&view, "quadrants");
    (void)done;
}

TEST_F(TodoScreensTest, QuadrantChangeRemakesOnlyTheBoardsItTouches)
{
    add(QStringLiteral("默认板上"), AITodoPriority::importantUrgent);
    const AITodoGroup work = store->createGroup(QStringLiteral("工作"), AITodoPriority::importantUrgent);
    AITodoItem inWork = add(QStringLiteral("在工作板"), AITodoPriority::importantUrgent);
    store->moveTodoToGroup(inWork.id, work.id);
    add(QStringLiteral("别的象限"), AITodoPriority::importantNotUrgent);
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoQuadrantView view(*vm);
    view.resize(1200, 800);
    view.show();
    settle();
    ASSERT_EQ(view.cells().size(), 4);
    // A QPointer turns null when its widget is deleted. A plain pointer could not show this, as a
    // new widget may be given the old address.
    QList<QPointer<QuadrantCell>> cells;
    for (QuadrantCell* cell : view.cells())
        cells.append(cell);
    ASSERT_EQ(view.cells()[0]->columns().size(), 2);
    QPointer<KanbanColumnView> defaultColumn = view.cells()[0]->columns()[0];
    QPointer<KanbanColumnView> workColumn = view.cells()[0]->columns()[1];

    AITodoItem renamed = *find(inWork.id);
    renamed.title = QStringLiteral("改过的标题");
    store->updateTodo(renamed);
    settle();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view.cells()[i], cells[i].data()) << "cell " << i << " kept";
    // The two boards sit side by side in the same cell, so this shows that the change is confined
    // to one board and not just to one cell.
    EXPECT_EQ(view.cells()[0]->columns()[0], defaultColumn.data()) << "an untouched board is kept";
    EXPECT_TRUE(workColumn.isNull()) << "the changed board is made anew";
    // Fetched again from the cell, since the pointer kept above has turned null.
    KanbanColumnView* remade = view.cells()[0]->columns()[1];
    EXPECT_EQ(remade->group().id, work.id);
    ASSERT_EQ(remade->cards().size(), 1);
    EXPECT_EQ(remade->cards()[0]->todo().title, QStringLiteral("改过的标题"));
    EXPECT_TRUE(remade->isVisible());

    // The to-do keeps its assignment to the board in the first quadrant, which the second quadrant
    // does not have, so it is shown on the second one's default board. The badges go from 2 to 1
    // and from 1 to 2.
    vm->updateTodoPriority(*find(inWork.id), AITodoPriority::importantNotUrgent);
    settle();
    EXPECT_EQ(view.cells()[0]->countBadge()->text(), QStringLiteral("1"));
    EXPECT_EQ(view.cells()[1]->countBadge()->text(), QStringLiteral("2"));
    EXPECT_EQ(view.cells()[0]->columns()[1]->countBadge()->text(), QStringLiteral("0"));
    EXPECT_EQ(view.cells()[1]->columns()[0]->cards().size(), 2) << "shown in its new quadrant's default board";
    EXPECT_EQ(view.cells()[3], cells[3].data());

    store->createGroup(QStringLiteral("新板"), AITodoPriority::notImportantUrgent);
    settle();
    EXPECT_TRUE(cells[2].isNull()) << "a new board remakes its cell";
    EXPECT_EQ(view.cells()[2]->columns().size(), 2);
    // The remade cell has to take the old one's place: the left neighbour of the fourth cell, same
    // size and height, moved by one cell width.
    EXPECT_EQ(view.cells()[2]->geometry(), view.cells()[3]->geometry().translated(-view.cells()[3]->width(), 0));
    EXPECT_TRUE(view.cells()[2]->isVisible());
    // The two cells checked here are the very widgets from the start of the test: adding a board
    // elsewhere does not reach them.
    EXPECT_EQ(view.cells()[0], cells[0].data());
    EXPECT_EQ(view.cells()[3], cells[3].data());
}

TEST_F(TodoScreensTest, QuadrantMakesCardsOnlyForTheBoardsAndRowsInView)
{
    // Six boards of 40 items in the first quadrant: a cell 580 wide shows
    // the first two boards, the rest wait off to the side.
    QList<AITodoGroup> boards{*store->findDefaultGroup(AITodoPriority::importantUrgent)};
    for (int b = 1; b < 6; ++b)
        boards.append(store->createGroup(QStringLiteral("板 %1").arg(b), AITodoPriority::importantUrgent));
    // The remainder deals the to-dos out in turn, 40 to each board: board 5 gets numbers 5, 11, 17
    // and so on, so "事项 5" is its first card.
    for (int i = 0; i < 240; ++i) {
        const AITodoItem item = add(QStringLiteral("事项 %1").arg(i));
        store->moveTodoToGroup(item.id, boards[i % 6].id);
    }
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoQuadrantView view(*vm);
    view.resize(1200, 800);
    view.show();
    settle();
    QuadrantCell* cell = view.cells()[0];
    ASSERT_EQ(cell->columns().size(), 6);
    // A copy of the list, kept to compare widget identities after the change below.
    const QList<KanbanColumnView*> columns = cell->columns();
    for (int b : {0, 1}) {
        EXPECT_GT(columns[b]->cards().size(), 0) << "board " << b << " in view";
        EXPECT_LT(columns[b]->cards().size(), 40) << "board " << b << " makes only the rows that show";
        EXPECT_EQ(columns[b]->countBadge()->text(), QStringLiteral("40"));
    }
    // No cards are made for a board out of view, yet its badge shows 40: the count comes from the
    // to-dos and not from the widgets.
    EXPECT_EQ(columns[5]->cards().size(), 0) << "the last board lies off to the side";
    EXPECT_EQ(columns[5]->countBadge()->text(), QStringLiteral("40"));

    auto* strip = cell->findChild<QScrollArea*>();
    // The cell's boards lie in a horizontal scroll area; its far end brings the last board into
    // view.
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    settle();
    ASSERT_GT(columns[5]->cards().size(), 0) << "made once it scrolls in";
    EXPECT_EQ(columns[5]->cards()[0]->todo().title, QStringLiteral("事项 5"));
    EXPECT_EQ(columns[5]->cards()[0]->accessibleName(), QStringLiteral("事项 5"));

    // A change to a board out of view remakes it, still without cards.
    strip->horizontalScrollBar()->setValue(0);
    settle();
    // Board 4 starts at least 4 × 280 = 1,120 pixels along, beyond the 580 that the cell shows
    // once it is scrolled back.
    AITodoItem changed = columns[4]->todos().first();
    changed.title = QStringLiteral("改过");
    store->updateTodo(changed);
    settle();
    EXPECT_EQ(view.cells()[0]->columns()[0], columns[0]) << "an untouched board is kept";
    // The board's data has to be current even though it has no card to show it, or scrolling there
    // later would bring up the old title.
    EXPECT_EQ(view.cells()[0]->columns()[4]->todos().first().title, QStringLiteral("改过"));
    EXPECT_EQ(view.cells()[0]->columns()[4]->cards().size(), 0);
}

TEST_F(TodoScreensTest, NewGroupDialogCreatesOnlyANonEmptyUntrimmedName)
{
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoQuadrantView view(*vm);
    view.resize(1200, 800);
    view.show();
    settle();
    // Counts from the store and not from the widgets, so it shows what was really created.
    const auto groups = [&] { return store->groupsForPriority(AITodoPriority::importantNotUrgent).size(); };
    const qsizetype before = groups();
    // The two names differ on purpose: the empty one creates nothing and the two spaces are taken
    // as they are, so the count grows by one and not by two.
    for (const QString& name : {QString(), QStringLiteral("  ")}) {
        view.cells()[1]->openCreateGroupDialog();
        settle();
        // The dialog is searched for from the window down, not inside the cell that opened it.
        auto* dialog = view.window()->findChild<QDialog*>(QStringLiteral("newGroupDialog"));
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>(QStringLiteral("newGroupName"))->setText(name);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("newGroupCreate")), Qt::LeftButton);
        settle();
    }
    EXPECT_EQ(groups(), before + 1);
    EXPECT_EQ(store->groupsForPriority(AITodoPriority::importantNotUrgent).last().name, QStringLiteral("  "));
}

TEST_F(TodoScreensTest, ColumnRenameByDoubleClickEndsOnlyOnReturn)
{
    const AITodoGroup g = store->createGroup(QStringLiteral("旧名"), AITodoPriority::importantUrgent);
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    KanbanColumnView column(g, *vm, Qt::red);
    column.show();
    settle();
    QTest::mouseDClick(column.nameLabel(), Qt::LeftButton);
    ASSERT_TRUE(column.isEditing());
    column.renameField()->setText(QStringLiteral("新名"));
    // Leaving the field must neither save nor cancel; the new name is written when Return is
    // pressed.
    column.renameField()->clearFocus();
    settle();
    EXPECT_TRUE(column.isEditing()) << "focus loss does not end it";
    QTest::keyClick(column.renameField(), Qt::Key_Return);
    EXPECT_FALSE(column.isEditing());
    // The created board comes after the default one, so last() is the one that was renamed.
    EXPECT_EQ(store->groupsForPriority(AITodoPriority::importantUrgent).last().name, QStringLiteral("新名"));

    // The default board takes the same double click and must not start editing.
    const AITodoGroup def = *store->findDefaultGroup(AITodoPriority::importantUrgent);
    KanbanColumnView defaultColumn(def, *vm, Qt::red);
    QTest::mouseDClick(defaultColumn.nameLabel(), Qt::LeftButton);
    EXPECT_FALSE(defaultColumn.isEditing());
}

TEST_F(TodoScreensTest, ColumnCardsAreMadeAsTheyScrollIn)
{
    for (int i = 0; i < 200; ++i)
        add(QStringLiteral("卡 %1").arg(i));
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    const AITodoGroup def = *store->findDefaultGroup(AITodoPriority::importantUrgent);
    KanbanColumnView column(def, *vm, Qt::red);
    column.resize(280, 500);
    column.show();
    settle();
    EXPECT_EQ(column.countBadge()->text(), QStringLiteral("200"));
    const auto first = column.cards().size();
    EXPECT_GT(first, 5);
    EXPECT_LT(first, 200);
    EXPECT_EQ(column.cards()[0]->todo().title, QStringLiteral("卡 0")) << "in list order";
    auto* scroll = column.findChild<QScrollArea*>();
    // Goes to the end again in every round, because the end can move as more cards are made. The
    // limit of 100 rounds keeps a stalled column from looping without end.
    for (int i = 0; i < 100 && column.cards().size() < 200; ++i) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        settle();
    }
    EXPECT_EQ(column.cards().size(), 200);
    // The first and last titles together show that cards made late still land in list order.
    EXPECT_EQ(column.cards()[199]->todo().title, QStringLiteral("卡 199"));
}

TEST_F(TodoScreensTest, QuadrantMakesBoardsAsTheyComeIntoView)
{
    // Six boards in the first quadrant, a card on each; a cell 580 wide shows
    // the first three, the last ones wait as empty widgets of their width.
    QList<AITodoGroup> boards{*store->findDefaultGroup(AITodoPriority::importantUrgent)};
    for (int b = 1; b < 6; ++b)
        boards.append(store->createGroup(QStringLiteral("板 %1").arg(b), AITodoPriority::importantUrgent));
    // add() puts the to-do on the quadrant's default board first; the move then spreads the six
    // over the boards, one on each.
    for (int b = 0; b < 6; ++b)
        store->moveTodoToGroup(add(QStringLiteral("事项 %1").arg(b)).id, boards[b].id);
    for (AITodoPriority p : {AITodoPriority::notImportantUrgent, AITodoPriority::notImportantNotUrgent})
        add(QStringLiteral("下面的"), p);
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    AITodoQuadrantView view(*vm);
    view.resize(1200, 800);
    view.show();
    settle();
    const QList<KanbanColumnView*> columns = view.cells()[0]->columns();
    ASSERT_EQ(columns.size(), 6);
    EXPECT_TRUE(columns[0]->hasParts());
    EXPECT_FALSE(columns[5]->hasParts()) << "a board off to the side";
    // Not even an empty label exists yet: the board is a bare widget. Its width is already the
    // final 280, so the strip's scroll range is right from the start and does not jump as boards
    // fill in.
    EXPECT_EQ(columns[5]->findChild<QWidget*>(), nullptr);
    EXPECT_EQ(columns[5]->width(), 280) << "but its place";
    auto* strip = view.cells()[0]->findChild<QScrollArea*>();
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    settle();
    // The same widget is filled in place: the pointer from the list taken before scrolling now has
    // its parts, visible and laid out.
    ASSERT_TRUE(columns[5]->hasParts()) << "made once it scrolls in";
    EXPECT_TRUE(columns[5]->countBadge()->isVisible());
    EXPECT_EQ(columns[5]->nameLabel()->text(), QStringLiteral("板 5"));
    ASSERT_EQ(columns[5]->cards().size(), 1);
    EXPECT_TRUE(columns[5]->cards()[0]->isVisible());
    EXPECT_GT(columns[5]->cards()[0]->height(), 0);

    // In a page that scrolls it, as the to-do screen's: the lower quadrants'
    // boards below what it shows are made when it scrolls to them.
    QScrollArea host;
    host.setWidgetResizable(true);
    // The scroll area takes this view over in setWidget(), so it is not deleted here.
    auto* hosted = new AITodoQuadrantView(*vm);
    host.setWidget(hosted);
    // Only 200 pixels high, so the lower pair of quadrants starts below what the page shows.
    host.resize(1200, 200);
    host.show();
    settle();
    KanbanColumnView* lower = hosted->cells()[2]->columns()[0];
    // The column is within its own cell's view, but the outer page cuts it off. What counts is
    // what is really visible through both scroll areas.
    EXPECT_TRUE(lower->cards().isEmpty());
    host.verticalScrollBar()->setValue(host.verticalScrollBar()->maximum());
    settle();
    ASSERT_EQ(lower->cards().size(), 1);
    EXPECT_TRUE(lower->cards()[0]->isVisible());
    EXPECT_EQ(hosted->cells()[3]->columns()[0]->cards().size(), 1);
}

// The card places its parts itself; they land where the box layouts of
// its earlier form put them, at every width and in both directions.
TEST_F(TodoScreensTest, CardPlacesItsPartsWhereBoxLayoutsWould)
{
    struct Case
    {
        QString title;
        std::optional<QString> description;
        std::optional<QDateTime> due;
        AITodoStatus status = AITodoStatus::pending;
    };
    // Chosen for different shapes: a short title, texts too long for two lines, Latin text with a
    // due date, a completed one, a word that cannot break, and a right-to-left script.
    const QList<Case> cases{
        {QStringLiteral("买牛奶"), {}, {}},
        {QStringLiteral("整理第三季度的财务报表并发送给团队所有成员审阅，务必在周五下班之前完成，然后再归档"),
         QStringLiteral("需要先和财务确认数据口径，然后再汇总各部门提交的预算表格，最后统一格式导出为 PDF 文件"),
         now.addDays(-2)},
        {QStringLiteral("Review PR #1234 for the sync service"), QStringLiteral("See #dev"), now.addSecs(3600)},
        {QStringLiteral("写周报"), {}, now.addDays(1), AITodoStatus::completed},
        {QStringLiteral("https://example.com/a/very/long/path/that/does/not/break/anywhere"), {}, now.addDays(30)},
        {QStringLiteral("مراجعة التقرير الشهري"), QStringLiteral("ملاحظة"), {}},
    };
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        for (const Case& c : cases) {
            AITodoItem item = add(c.title, AITodoPriority::importantUrgent, c.status, c.description);
            // Set on the local copy alone; the card is built from that copy and does not need the
            // stored one to agree.
            item.dueDate = c.due;
            for (int width : {600, 280, 265, 160}) {
                SCOPED_TRACE(c.title.toStdString() + " at " + std::to_string(width));
                QWidget host;
                // Set on the parent before the card is made, so the card takes its direction from
                // there as it would on a board.
                host.setLayoutDirection(direction);
                auto* card = new KanbanTodoCard(item, *vm, &host);

                // The earlier form: an HBox of the status button and a VBox of
                // the texts, each wrapped text at most two lines high.
                QWidget reference;
                reference.setLayoutDirection(direction);
                auto* layout = new QHBoxLayout(&reference);
                layout->setContentsMargins(10, 10, 10, 10);
                layout->setSpacing(8);
                const QColor secondary = todoSecondaryColor(&reference);
                auto* status = todoIconButton(QStringLiteral("circle"), secondary, 14, &reference);
                layout->addWidget(status, 0, Qt::AlignTop);
                auto* texts = new QVBoxLayout;
                texts->setSpacing(6);
                // Caps each text at the height of two lines of its own font, so a longer text is
                // cut there and does not push the due date further down.
                const auto wrapped = [&](const QString& text, int size, QFont::Weight weight) {
                    QLabel* l = todoTextLabel(text, size, weight, QColor(), &reference);
                    l->setWordWrap(true);
                    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                    l->setMaximumHeight(textLinesHeight(l->font(), 2));
                    texts->addWidget(l);
                    return l;
                };
                QLabel* title = wrapped(c.title, 13, QFont::Medium);
                QLabel* description = c.description ? wrapped(*c.description, 11, QFont::Normal) : nullptr;
                // Stay null when the case has no due date; the comparisons at the end use that to
                // skip the parts that are not there.
                QLabel* dueIcon = nullptr;
                QLabel* dueText = nullptr;
                if (c.due) {
                    auto* row = new QHBoxLayout;
                    row->setSpacing(4);
                    dueIcon = todoSymbolLabel(QStringLiteral("calendar"), secondary, 9, &reference);
                    row->addWidget(dueIcon);
                    // Uses the store's clock, the one the fixture holds still, so that words such
                    // as today and tomorrow come out the same each time.
                    dueText = todoTextLabel(KanbanTodoCard::dueDateText(*c.due, store->now()), 10, QFont::Normal,
                                            secondary, &reference);
                    row->addWidget(dueText);
                    // Takes up the rest of the line, so icon and text keep their natural widths at
                    // its start.
                    row->addStretch();
                    texts->addLayout(row);
                }
                layout->addLayout(texts, 1);

                // The height the layouts would need at this width serves as the expected value, so
                // no pixel numbers have to be written down for the platform's fonts.
                const int height = layout->totalHeightForWidth(width);
                EXPECT_EQ(card->heightForWidth(width), height);
                card->resize(width, card->heightForWidth(width));
                reference.resize(width, height);
                // Forces the layout pass now, for the size just set.
                layout->activate();
                host.show();
                reference.show();
                settle();
                // A word that cannot be broken may be wider than the card. In that case the card
                // has to report the same minimum as the layouts; otherwise it is enough that it
                // does not ask for more than it was given.
                const int least = layout->totalMinimumSize().width();
                if (least > width) {
                    EXPECT_EQ(card->minimumSizeHint().width(), least) << "the widest word, once it overflows";
                } else {
                    EXPECT_LE(card->minimumSizeHint().width(), width);
                }
                // Geometries are compared exactly, in both directions, so a part that is one pixel
                // off or not mirrored fails here.
                EXPECT_EQ(card->statusButton()->geometry(), status->geometry());
                EXPECT_EQ(child<QLabel>(card, "cardTitle")->geometry(), title->geometry());
                if (description) {
                    EXPECT_EQ(child<QLabel>(card, "cardDescription")->geometry(), description->geometry());
                }
                if (dueText) {
                    EXPECT_EQ(child<QLabel>(card, "cardDue")->geometry(), dueText->geometry());
                    EXPECT_EQ(child<QLabel>(card, "calendar")->geometry(), dueIcon->geometry());
                }
            }
        }
    }
}

TEST_F(TodoScreensTest, ColumnDeleteAsksAndMovesItemsToDefault)
{
    const AITodoGroup g = store->createGroup(QStringLiteral("要删"), AITodoPriority::importantUrgent);
    const AITodoItem item = add(QStringLiteral("在要删里"));
    store->moveTodoToGroup(item.id, g.id);
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    // Has no parent, so the test deletes it at the end. It has to survive the removal of the very
    // group it shows.
    auto* column = new KanbanColumnView(g, *vm, Qt::red);
    column->show();
    QTest::mouseClick(column->deleteButton(), Qt::LeftButton);
    settle();
    // The click only raises the question; the group and its to-do are touched once the alert's own
    // button is pressed.
    ASSERT_NE(column->deleteAlert(), nullptr);
    EXPECT_EQ(column->deleteAlert()->text(),
              QStringLiteral("确定要删除看板「要删」吗？该看板中的事项将移动到默认看板。"));
    QTest::mouseClick(column->deleteAlert()->findChild<QPushButton*>(QStringLiteral("alertDelete")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(store->groupsForPriority(AITodoPriority::importantUrgent).size() == 1);
    // The to-do is not deleted with its board: its groupId becomes that of the quadrant's default
    // board.
    EXPECT_EQ(find(item.id)->groupId, store->findDefaultGroup(AITodoPriority::importantUrgent)->id);
    delete column;
}

TEST_F(TodoScreensTest, GroupSheetListsCountsCreatesRenamesDeletes)
{
    const AITodoItem a = add(QStringLiteral("a"), AITodoPriority::notImportantUrgent);
    add(QStringLiteral("b"), AITodoPriority::notImportantUrgent, AITodoStatus::completed);
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    QWidget host;
    host.resize(800, 600);
    host.show();
    auto* sheet = new GroupManagementView(AITodoPriority::notImportantUrgent, *vm, &host);
    // open() returns at once, so the test can go on working with the sheet while it is on screen.
    sheet->open();
    settle();
    EXPECT_GE(sheet->minimumWidth(), 400);
    EXPECT_GE(sheet->minimumHeight(), 300);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_EQ(sheet->groups().size(), 1);
    // Reads the label from the row's widget at the time of the call, so it also works after the
    // sheet has rebuilt its rows.
    const auto countOf = [&](int row) {
        return sheet->list()->itemWidget(sheet->list()->item(row))->findChild<QLabel*>(QStringLiteral("groupCount"))->text();
    };
    EXPECT_EQ(countOf(0), preferences::localizedFormat(u"%lld 项", {1})) << "the completed item not counted";
    sheet->createGroup(QStringLiteral("新板"));
    // An empty name is refused without a word; the size of 2 below is the default board and the
    // one just created.
    sheet->createGroup(QString());
    ASSERT_EQ(sheet->groups().size(), 2);
    EXPECT_EQ(sheet->groups()[1].name, QStringLiteral("新板"));
    sheet->startEditing(sheet->groups()[1]);
    ASSERT_NE(sheet->editField(), nullptr);
    sheet->editField()->setText(QStringLiteral("改名"));
    QTest::keyClick(sheet->editField(), Qt::Key_Return);
    EXPECT_EQ(sheet->groups()[1].name, QStringLiteral("改名"));
    // Done through the store and not the sheet. The counts still follow: the default board goes
    // from 1 to 0 and the renamed one from 0 to 1.
    store->moveTodoToGroup(a.id, sheet->groups()[1].id);
    settle();
    EXPECT_EQ(countOf(0), preferences::localizedFormat(u"%lld 项", {0})) << "counts follow every change";
    EXPECT_EQ(countOf(1), preferences::localizedFormat(u"%lld 项", {1}));
    shot(sheet, "group-sheet");
    // A store change elsewhere does not reload the sheet's own list.
    store->createGroup(QStringLiteral("外部"), AITodoPriority::notImportantUrgent);
    settle();
    // The store now holds three boards and the sheet still lists two. Its list is read again when
    // the sheet itself changes something.
    EXPECT_EQ(sheet->groups().size(), 2);
    // Three boards less the deleted one leaves two, so the size alone does not change; what was
    // read anew is that the outside board is now among them.
    sheet->deleteGroup(sheet->groups()[1]);
    EXPECT_EQ(sheet->groups().size(), 2) << "reloaded: the default and the outside board";
    EXPECT_EQ(find(a.id)->groupId, store->findDefaultGroup(AITodoPriority::notImportantUrgent)->id);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(sheet->isVisible());
}

// fill puts one kind of payload into the drop data, given the to-do's id and the folder with the
// prepared files. moves says whether the priority must change. An empty logged means that no log
// line is asked for.
struct DropCase
{
    const char* name;
    std::function<void(QMimeData&, const QString& id, const QString& dir)> fill;
    bool moves;
    QString logged;
};

TEST_F(TodoScreensTest, QuadrantDropsByPayload)
{
    QTemporaryDir files;
    const QList<DropCase> cases = {
        {"text id", [](QMimeData& m, const QString& id, const QString&) { m.setText(id); }, true,
         QStringLiteral("🔄 [QuadrantCell] 更新 todo '拖我' 的优先级: ")},
        {"lower-case id", [](QMimeData& m, const QString& id, const QString&) { m.setText(id.toLower()); }, true, {}},
        {"braced id", [](QMimeData& m, const QString& id, const QString&) { m.setText(u'{' + id + u'}'); }, false,
         QStringLiteral("❌ [QuadrantCell] 无法解析拖拽的 todo ID: {")},
        {"not an id", [](QMimeData& m, const QString&, const QString&) { m.setText(QStringLiteral("买菜")); }, false,
         QStringLiteral("❌ [QuadrantCell] 无法解析拖拽的 todo ID: 买菜")},
        {"utf-8 data", [](QMimeData& m, const QString& id, const QString&) {
             // Raw bytes under a type with a charset, where setText() would offer plain text: this
             // takes the branch that decodes the data itself.
             m.setData(QStringLiteral("text/plain;charset=utf-8"), id.toUtf8());
         }, true, QStringLiteral("📦 [QuadrantCell] 数据格式: Data, 内容: ")},
        {"invalid utf-8", [](QMimeData& m, const QString&, const QString&) {
             // These bytes are not valid UTF-8, so decoding gives no string and the drop ends
             // without a change.
             m.setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray("\xff\xfe\x80", 3));
         }, false, QStringLiteral("   解析到的字符串: nil")},
        {"file holding the id", [](QMimeData& m, const QString&, const QString& d) {
             m.setUrls({QUrl::fromLocalFile(d + QStringLiteral("/holder.txt"))});
         }, true, QStringLiteral("📦 [QuadrantCell] 从文件读取内容: ")},
        {"file named by the id holding other text", [](QMimeData& m, const QString& id, const QString& d) {
             // The file can be read, so its content decides and its name does not, even though the
             // name is a valid id.
             m.setUrls({QUrl::fromLocalFile(d + u'/' + id)});
         }, false, QStringLiteral("📦 [QuadrantCell] 从文件读取内容: （19 个字符）")},
        {"unreadable file named by the id", [](QMimeData& m, const QString& id, const QString& d) {
             // There is no such folder, so reading fails and the last part of the path is tried as
             // the id.
             m.setUrls({QUrl::fromLocalFile(d + QStringLiteral("/gone/") + id)});
         }, true, QStringLiteral("📦 [QuadrantCell] 使用路径组件: ")},
        {"folder named by the id", [](QMimeData& m, const QString& id, const QString& d) {
             m.setUrls({QUrl::fromLocalFile(d + QStringLiteral("/dirs/") + id)});
         }, true, QStringLiteral("❌ [QuadrantCell] 读取文件失败: 不是普通文件")},
        {"text offered but none handed over", [](QMimeData& m, const QString&, const QString&) {
             // The type is announced but its data is empty, which has to end as a failed load and
             // not as an invalid id.
             m.setData(QStringLiteral("text/plain;charset=utf-8"), QByteArray());
         }, false, QStringLiteral("❌ [QuadrantCell] 加载拖拽数据失败: 无法加载拖拽数据")},
        {"nothing", [](QMimeData&, const QString&, const QString&) {}, false,
         QStringLiteral("❌ [QuadrantCell] 没有提供者")},
    };
    for (const DropCase& c : cases) {
        // A new to-do for each case, removed at the end of the round, so one case's move cannot be
        // mistaken for another's.
        const AITodoItem item = add(QStringLiteral("拖我"), AITodoPriority::importantUrgent);
        const QString id = item.id.toString(QUuid::WithoutBraces).toUpper();
        {
            // The block closes the files, and so writes them out, before the drop reads them. One
            // file is named by the id but holds other text, holder.txt holds the id between blanks
            // that must be trimmed, and a folder also bears the id as its name.
            QFile f(files.filePath(id));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("secret file content\n");
            QFile holder(files.filePath(QStringLiteral("holder.txt")));
            ASSERT_TRUE(holder.open(QIODevice::WriteOnly));
            holder.write("  " + id.toUtf8() + "\n");
            ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("dirs/") + id));
        }
        QMimeData mime;
        c.fill(mime, id, files.path());
        // Created after the to-do was added, so the lines it gathers start with the drop.
        test::LogCapture logs;
        // Called directly and without a drag event: payload and result are tested here, while the
        // event side is covered by the card and highlight tests.
        handleQuadrantDrop(*store, AITodoPriority::notImportantUrgent, DropPayload::from(mime));
        const AITodoItem* after = find(item.id);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->priority == AITodoPriority::notImportantUrgent, c.moves) << c.name;
        // A drop on a quadrant changes the priority and leaves the board alone, whatever the
        // payload was.
        EXPECT_EQ(after->groupId, item.groupId) << c.name;
        if (!c.logged.isEmpty()) {
            EXPECT_FALSE(logs.matching({c.logged}).isEmpty()) << c.name << "\n" << logs.lines().join(u'\n').toStdString();
        }
        // The log may give the length of such a text, as in the case of 19 characters above
        // ("secret file content" without its line end), but not the text.
        EXPECT_TRUE(logs.matching({QStringLiteral("secret file content")}).isEmpty())
            << c.name << ": a dropped file's text is logged only when it is an id";
        store->deleteTodo(item.id);
    }
}

TEST_F(TodoScreensTest, QuadrantDropOnOwnQuadrantWritesNothing)
{
    const AITodoItem item = add(QStringLiteral("原地"), AITodoPriority::importantUrgent);
    QMimeData mime;
    mime.setText(item.id.toString(QUuid::WithoutBraces).toUpper());
    // Time has passed since the to-do was made, so a needless write would show as a later
    // updatedAt.
    now = now.addSecs(30);
    test::LogCapture logs;
    handleQuadrantDrop(*store, AITodoPriority::importantUrgent, DropPayload::from(mime));
    EXPECT_EQ(find(item.id)->updatedAt, item.updatedAt);
    EXPECT_FALSE(logs.matching({QStringLiteral("ℹ️ [QuadrantCell] Todo 优先级已经是 ")}).isEmpty());
    // A well-formed id that no to-do has: this gets past the parsing and ends in the lookup, which
    // logs how many active to-dos it searched.
    const QUuid stranger = QUuid::createUuid();
    mime.setText(stranger.toString(QUuid::WithoutBraces));
    handleQuadrantDrop(*store, AITodoPriority::importantUrgent, DropPayload::from(mime));
    EXPECT_FALSE(logs.matching({QStringLiteral("📋 [QuadrantCell] 当前活跃 todos 数量: 1")}).isEmpty());
}

// The counterpart of the quadrant drop: the board changes and the priority stays, even though this
// board belongs to another quadrant.
TEST_F(TodoScreensTest, ColumnDropMovesTheGroupOnly)
{
    const AITodoGroup g = store->createGroup(QStringLiteral("目标"), AITodoPriority::notImportantNotUrgent);
    const AITodoItem item = add(QStringLiteral("搬家"), AITodoPriority::importantUrgent);
    QMimeData mime;
    mime.setText(item.id.toString(QUuid::WithoutBraces).toUpper());
    test::LogCapture logs;
    handleColumnDrop(*store, g, DropPayload::from(mime));
    EXPECT_EQ(find(item.id)->groupId, g.id);
    EXPECT_EQ(find(item.id)->priority, AITodoPriority::importantUrgent);
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [KanbanColumnView] 已将事项移动到分组: 目标")));
    // The same data object with a new text; it is read when DropPayload::from() is called, so the
    // first drop is not affected.
    mime.setText(QStringLiteral("nope"));
    handleColumnDrop(*store, g, DropPayload::from(mime));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [KanbanColumnView] 无效的 UUID: nope"))) << logs.lines().join(u'|').toStdString();
}

TEST_F(TodoScreensTest, DropWorkWaitsForTheLocalDragToEnd)
{
    int ran = 0;
    QObject context;
    // Begin and end are free functions with no object to hold their state, so they have to be
    // called in pairs; without the end call the posted work would still be waiting.
    beginLocalDrag();
    postDropWork(&context, [&] { ++ran; });
    settle();
    EXPECT_EQ(ran, 0) << "inside QDrag::exec nothing is applied";
    endLocalDrag();
    // Ending the drag releases the work into the event queue. It runs when events are next
    // handled, here in settle(), and exactly once.
    EXPECT_EQ(ran, 0) << "queued, not run inside the drag's return";
    settle();
    EXPECT_EQ(ran, 1);
}

TEST_F(TodoScreensTest, CardDragPayloadAndDropOnCardTakesIt)
{
    const AITodoItem item = add(QStringLiteral("卡片"));
    // The caller owns the returned data, as no drag object takes it over here.
    std::unique_ptr<QMimeData> mime(KanbanTodoCard::makeDragData(item));
    EXPECT_EQ(mime->text(), item.id.toString(QUuid::WithoutBraces).toUpper());
    // The bare form of an id: 32 hexadecimal digits and 4 hyphens, without the braces that the
    // drop handlers refuse.
    EXPECT_EQ(mime->text().size(), 36);
    std::unique_ptr<AITodoViewModel> vm(makeViewModel());
    QWidget column;
    // Qt passes a drag event that a widget does not accept on to its parent. The parent accepts
    // drops here, so a card that ignored the event would let it through.
    column.setAcceptDrops(true);
    KanbanTodoCard card(item, *vm, &column);
    column.show();
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&card, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&card, &drop);
    EXPECT_TRUE(drop.isAccepted()) << "the card takes it; the column does not see it";
    // Accepting ends the event at the card, and this action tells the source of the drag that
    // nothing was moved.
    EXPECT_EQ(drop.dropAction(), Qt::IgnoreAction) << "and moves nothing";
    EXPECT_FALSE(card.isDragging());
}

} // namespace
