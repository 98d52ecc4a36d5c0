/*
 * Drives the management screen with clicks, keys, input-method text and hover events, then checks
 * both what the screen shows and what the manager holds. Widgets are found by object name, so
 * renaming one in the screen breaks the tests that look for it. Each test has its own store and
 * manager, and where it needs entries at the start they are added before the view is built. The
 * add and edit sheets are reached through accessors that give null once the sheet has closed. Two
 * tests use long lists to check that rows are built lazily and survive a change to another entry.
 */
#include "correction/screens/CommonMistakeManagementView.h"

#include "RowListChecks.h"
#include "TestEnv.h"
#include "preferences/L10n.h"
#include "correction/CommonMistakeManager.h"
#include "correction/screens/AddMistakeDialog.h"
#include "correction/screens/CommonMistakeRow.h"
#include "correction/screens/EditMistakeDialog.h"
#include "platform/DefaultsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEnterEvent>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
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

using namespace tarno;
using correction::CommonMistakeManagementView;
using correction::CommonMistakeManager;
using correction::CommonMistakeRow;
using ListState = CommonMistakeManagementView::ListState;

namespace {

class ManagementViewTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. Directory and store are static so that they
    // outlive this function. The expected texts, such as 4 个 or 编辑, hold for this language.
    static void SetUpTestSuite()
    {
        // The screen's texts in the interface's first language.
        static QTemporaryDir languageDir;
        static platform::DefaultsStore language(languageDir.filePath(QStringLiteral("l.json")));
        language.setStringList(QStringLiteral("AppleLanguages"), {QStringLiteral("zh-Hans")});
        preferences::L10n::fixCurrent(language);
    }

    // The view is not created here, so that a test can fill the manager before calling show().
    void SetUp() override
    {
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("d.json")));
        manager = std::make_unique<CommonMistakeManager>(*defaults);
    }

    void TearDown() override
    {
        // The view works on the manager by reference and has to go before it. Widgets released
        // with deleteLater() are destroyed when their event is delivered, and as no event loop
        // runs at this point, the events are sent by hand.
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void show()
    {
        view = std::make_unique<CommonMistakeManagementView>(*manager);
        view->resize(760, 560);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Searches all descendants of the view, not just direct children. The result is null when no
    // widget has both the type and the name; text() and shown() use it unchecked, so they need
    // names that exist.
    template <class T> T* child(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }

    QString text(const char* name) const { return child<QLabel>(name)->text(); }
    // Asks whether the widget would be visible if the view were, so the answer reflects what the
    // screen has hidden and not the state of the window.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(view.get()); }

    void screenshot(QWidget* widget, const char* name) const
    {
        // Pending layout and paint work is finished first, so the picture shows the state just
        // checked. The name becomes part of the file name, as in correction-empty.png, so it has
        // to be unique among the pictures.
        QCoreApplication::processEvents();
        const QString path = test::TestEnv::artifactsDir() + QStringLiteral("/correction-") +
                             QString::fromLatin1(name) + QStringLiteral(".png");
        EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    }

    // Typing through the input method, as CJK text arrives.
    static void type(QWidget* field, const QString& text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        // Sent and not posted, so the text has arrived and its signals have run when this returns,
        // and callers can check the result on the next line.
        QCoreApplication::sendEvent(field, &event);
    }

    static void erase(QLineEdit* field)
    {
        // Uses a real key press because clear() or setText() would not emit textEdited(), which
        // typing does.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
    }

    static void hover(QWidget* widget, bool in)
    {
        // The events go straight to the widget, so the result does not depend on where the real
        // pointer is.
        if (in) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(widget, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(widget, &leave);
        }
    }

    void addSamples()
    {
        // The frequencies fall from 12 to 1, so the default order equals the stored order, and row
        // n of the view is entry n of the manager. Tests rely on this when they use one index for
        // both. The sum is 21.
        manager->addMistake(QStringLiteral("你好"), QStringLiteral("您好"), 12, 0.9);
        manager->addMistake(QStringLiteral("在坐"), QStringLiteral("在座"), 5, 0.5);
        manager->addMistake(QStringLiteral("teh"), QStringLiteral("the"), 3, 1.0);
        manager->addMistake(QStringLiteral("部署"), QStringLiteral("布署"), 1, 0.5);
    }

    QMessageBox* waitForConfirmation() const
    {
        // Reads the box at once, without running the event loop, so the view must have created it
        // during the click. A missing box is recorded as a failure and null is still returned,
        // which is why callers assert before they use it.
        QMessageBox* box = view->confirmation();
        EXPECT_NE(box, nullptr);
        return box;
    }

    // Destroyed from the bottom up: the view before the manager it shows, the manager before its
    // store, and the directory last.
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<CommonMistakeManager> manager;
    std::unique_ptr<CommonMistakeManagementView> view;
};

TEST_F(ManagementViewTest, EmptyDictionaryShowsZerosAndTheEmptyPanelOnly)
{
    show();
    EXPECT_EQ(text("mistakeCount"), QStringLiteral("0 个"));
    EXPECT_EQ(text("totalFrequency"), QStringLiteral("0 次"));
    // Adding has to be possible from an empty dictionary, while clearing and searching have
    // nothing to work on and stay hidden.
    EXPECT_TRUE(shown("addMistakeButton"));
    EXPECT_FALSE(shown("clearAllButton"));
    EXPECT_FALSE(shown("searchBar"));
    EXPECT_EQ(view->listState(), ListState::empty);
    EXPECT_TRUE(shown("emptyPanel"));
    EXPECT_GE(view->minimumWidth(), 700);
    EXPECT_GE(view->minimumHeight(), 500);
    screenshot(view.get(), "empty");
}

TEST_F(ManagementViewTest, ListShowsRowsInTheChosenOrderWithTheirCounts)
{
    addSamples();
    show();
    EXPECT_EQ(text("mistakeCount"), QStringLiteral("4 个"));
    // 12 + 5 + 3 + 1 = 21, the sum of the samples' frequencies.
    EXPECT_EQ(text("totalFrequency"), QStringLiteral("21 次"));
    EXPECT_TRUE(shown("clearAllButton"));
    EXPECT_TRUE(shown("searchBar"));
    ASSERT_EQ(view->listState(), ListState::list);
    const auto rows = view->rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->mistake().wrong, QStringLiteral("你好"));
    EXPECT_EQ(rows[3]->mistake().wrong, QStringLiteral("部署"));
    auto label = [](QWidget* row, const char* name) {
        return row->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    EXPECT_EQ(label(rows[0], "mistakeCorrect"), QStringLiteral("您好"));
    EXPECT_EQ(label(rows[0], "mistakeFrequency"), QStringLiteral("12"));
    EXPECT_EQ(label(rows[0], "mistakeConfidence"), QStringLiteral("90%"));
    EXPECT_EQ(label(rows[2], "mistakeConfidence"), QStringLiteral("100%"));
    EXPECT_TRUE(rows[0]->findChild<QLabel*>(QStringLiteral("mistakeWrong"))->font().strikeOut());
    screenshot(view.get(), "list");

    child<QComboBox>("sortPicker")->setCurrentIndex(2);
    // The rows are asked for again because a new order may have replaced the widgets fetched
    // above. Latin letters sort before Han characters, which puts teh first.
    EXPECT_EQ(view->rows().at(0)->mistake().wrong, QStringLiteral("teh")) << "alphabetical";

    // The switch writes through the manager.
    child<QCheckBox>("autoCorrectionSwitch")->click();
    EXPECT_TRUE(manager->enableAutoCorrection());
    EXPECT_EQ(defaults->boolValue(QStringLiteral("commonMistakeEnableAutoCorrection")), true);
}

TEST_F(ManagementViewTest, HoverRevealsTheButtonsWithoutMovingAnything)
{
    addSamples();
    show();
    CommonMistakeRow* row = view->rows().at(0);
    QWidget* frequency = row->findChild<QLabel*>(QStringLiteral("mistakeFrequency"));
    // Width and label position are taken before the hover. If the hidden buttons gave up their
    // space in the layout, showing them would push the label aside and the comparison below would
    // fail.
    const int width = row->width();
    const QPoint before = frequency->mapTo(row, QPoint(0, 0));
    EXPECT_FALSE(row->editButton()->isVisible());
    hover(row, true);
    EXPECT_TRUE(row->isHovered());
    EXPECT_TRUE(row->editButton()->isVisible());
    EXPECT_TRUE(row->deleteButton()->isVisible());
    // Lets a pending relayout happen; without it the geometry could look unchanged merely because
    // nothing had been laid out yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(row->width(), width);
    EXPECT_EQ(frequency->mapTo(row, QPoint(0, 0)), before);
    EXPECT_EQ(row->editButton()->toolTip(), QStringLiteral("编辑"));
    EXPECT_EQ(row->deleteButton()->toolTip(), QStringLiteral("删除"));
    screenshot(view.get(), "hover");
    hover(row, false);
    EXPECT_FALSE(row->editButton()->isVisible());
}

TEST_F(ManagementViewTest, SearchWithoutMatchKeepsTheSearchBar)
{
    addSamples();
    show();
    QLineEdit* search = child<QLineEdit>("searchField");
    type(search, QStringLiteral("不存在"));
    EXPECT_EQ(view->listState(), ListState::noMatch);
    EXPECT_TRUE(shown("noMatchPanel"));
    EXPECT_TRUE(shown("searchBar"));
    EXPECT_EQ(text("mistakeCount"), QStringLiteral("4 个")) << "totals ignore the search";
    screenshot(view.get(), "search-no-match");

    // The old text has to go first, or THE would be appended to it. It then finds teh through its
    // correct form, whatever the case.
    erase(search);
    QTest::keyClicks(search, QStringLiteral("THE"));
    ASSERT_EQ(view->listState(), ListState::list);
    ASSERT_EQ(view->rows().size(), 1);
    EXPECT_EQ(view->rows().at(0)->mistake().wrong, QStringLiteral("teh"));
}

TEST_F(ManagementViewTest, ReturnInTheSearchFieldDoesNothingInsideADialog)
{
    addSamples();
    // In a QDialog, Return in a line edit can trigger a push button, since push buttons there are
    // auto-default unless told otherwise. The page is therefore put inside a real dialog: neither
    // the add sheet nor the clear-all question may open, and the dialog itself must stay.
    QDialog sheet;
    auto* layout = new QVBoxLayout(&sheet);
    auto* page = new CommonMistakeManagementView(*manager, &sheet);
    layout->addWidget(page);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* search = page->findChild<QLineEdit*>(QStringLiteral("searchField"));
    search->setFocus();
    QTest::keyClick(search, Qt::Key_Return);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(page->addDialog(), nullptr);
    EXPECT_EQ(page->confirmation(), nullptr);
}

TEST_F(ManagementViewTest, AddSheetIsDisabledUntilBothFieldsHoldText)
{
    show();
    child<QPushButton>("addMistakeButton")->click();
    correction::AddMistakeDialog* sheet = view->addDialog();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    type(sheet->wrongField(), QStringLiteral("你好"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClicks(sheet->correctField(), QStringLiteral(" "));
    EXPECT_TRUE(sheet->saveButton()->isEnabled()) << "a space counts";
    erase(sheet->correctField());
    type(sheet->correctField(), QStringLiteral("您好"));
    screenshot(sheet, "add-sheet");
    sheet->saveButton()->click();
    // The sheet is gone from the view after saving, so its pointer is not used from here on.
    EXPECT_EQ(view->addDialog(), nullptr);
    ASSERT_EQ(manager->mistakes().size(), 1);
    EXPECT_EQ(manager->mistakes().at(0).correct, QStringLiteral("您好"));
    EXPECT_EQ(view->listState(), ListState::list);
    EXPECT_EQ(text("mistakeCount"), QStringLiteral("1 个"));

    // Escape cancels; the next opening starts empty.
    child<QPushButton>("addMistakeButton")->click();
    ASSERT_NE(view->addDialog(), nullptr);
    QTest::keyClicks(view->addDialog()->wrongField(), QStringLiteral("x"));
    QTest::keyClick(view->addDialog(), Qt::Key_Escape);
    EXPECT_EQ(view->addDialog(), nullptr);
    child<QPushButton>("addMistakeButton")->click();
    EXPECT_TRUE(view->addDialog()->wrongField()->text().isEmpty());
}

TEST_F(ManagementViewTest, EditSheetShowsTheEntryAndSavesTheNewPair)
{
    addSamples();
    show();
    CommonMistakeRow* row = view->rows().at(1);
    // A copy, since saving the edit may replace the row it is read from.
    const auto original = row->mistake();
    hover(row, true);
    row->editButton()->click();
    correction::EditMistakeDialog* sheet = view->editDialog();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->wrongField()->text(), QStringLiteral("在坐"));
    EXPECT_EQ(sheet->correctField()->text(), QStringLiteral("在座"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("editFrequency"))->text(),
              QStringLiteral("出现次数：5"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("editConfidence"))->text(),
              QStringLiteral("置信度：50%"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(), QStringLiteral("编辑常错词"));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("保存"));
    screenshot(sheet, "edit-sheet");

    erase(sheet->correctField());
    // The rule of the add sheet holds here too: an empty field blocks saving, even though the
    // entry had a text before.
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    type(sheet->correctField(), QStringLiteral("在场"));
    sheet->saveButton()->click();
    EXPECT_EQ(view->editDialog(), nullptr);
    const auto& saved = manager->mistakes().at(1);
    // Same place, same identifier: the edit changes the entry and does not add another. Frequency
    // and date stay, because correcting a form does not count as meeting the mistake again.
    EXPECT_EQ(saved.id, original.id);
    EXPECT_EQ(saved.correct, QStringLiteral("在场"));
    EXPECT_EQ(saved.frequency, original.frequency);
    EXPECT_EQ(saved.lastUpdated, original.lastUpdated);
    EXPECT_EQ(view->rows().at(1)->findChild<QLabel*>(QStringLiteral("mistakeCorrect"))->text(),
              QStringLiteral("在场"))
        << "the list shows the edit at once";
}

TEST_F(ManagementViewTest, DeletingARowTakesEffectAtOnceWithoutAsking)
{
    addSamples();
    show();
    CommonMistakeRow* row = view->rows().at(0);
    hover(row, true);
    row->deleteButton()->click();
    EXPECT_EQ(view->confirmation(), nullptr) << "no dialog for one row";
    // confirmation() knows about the view's own box, so the windows of the whole application are
    // searched as well for a visible message box.
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* w) {
        return w->isVisible() && qobject_cast<QMessageBox*>(w);
    }));
    // Lets the list finish work it has put off before the rows are counted. The deleted row's
    // pointer is not used again.
    QCoreApplication::processEvents();
    ASSERT_EQ(manager->mistakes().size(), 3);
    EXPECT_EQ(manager->mistakes().at(0).wrong, QStringLiteral("在坐"));
    EXPECT_EQ(view->rows().size(), 3);
    EXPECT_EQ(text("mistakeCount"), QStringLiteral("3 个"));
}

TEST_F(ManagementViewTest, ClearAllAsksThenBringsBackTheEmptyPanel)
{
    addSamples();
    show();
    child<QPushButton>("clearAllButton")->click();
    QMessageBox* box = waitForConfirmation();
    ASSERT_NE(box, nullptr);
    screenshot(box, "clear-all-confirmation");
    // Escape must act as a refusal, so that a stray key cannot wipe the dictionary.
    QTest::keyClick(box, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(manager->mistakes().size(), 4) << "Escape keeps everything";

    child<QPushButton>("clearAllButton")->click();
    box = waitForConfirmation();
    ASSERT_NE(box, nullptr);
    // Found by object name and not by its text, so the test does not depend on the wording of the
    // button.
    box->findChild<QPushButton*>(QStringLiteral("confirmDestructive"))->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager->mistakes().isEmpty());
    EXPECT_EQ(view->listState(), ListState::empty);
    EXPECT_FALSE(shown("clearAllButton"));
    EXPECT_FALSE(shown("searchBar"));
    EXPECT_EQ(text("totalFrequency"), QStringLiteral("0 次"));
}

TEST_F(ManagementViewTest, RowsAreBuiltAsTheListScrolls)
{
    // Equal frequencies keep these entries in the order they are added, so 错499 must be the last
    // row.
    for (int i = 0; i < 500; ++i)
        manager->addMistake(QStringLiteral("错%1").arg(i), QStringLiteral("对%1").arg(i), 1, 0.5);
    show();
    EXPECT_GT(view->rows().size(), 2);
    EXPECT_LT(view->rows().size(), 60) << "rows beyond the view are not built yet";
    auto* scroll = child<QScrollArea>("mistakeList");
    EXPECT_LE(scroll->height(), 400);
    EXPECT_GE(scroll->height(), 200);
    // Each round delivers events, which lets the list build rows, and then scrolls one page
    // further. The bar stops at its current maximum, which can grow as rows are added. The limit
    // of 1000 rounds makes a list that no longer grows fail at the count below instead of looping
    // for ever.
    for (int i = 0; i < 1000 && view->rows().size() < 500; ++i) {
        QCoreApplication::processEvents();
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->value() + bar->pageStep());
    }
    EXPECT_EQ(view->rows().size(), 500);
    EXPECT_EQ(view->rows().last()->mistake().wrong, QStringLiteral("错499"));
}

// One entry of 2,000 changed, added or removed: the other rows stay the same
// widgets and the view stays on the row being read.
TEST_F(ManagementViewTest, AChangeToOneEntryOfManyRebuildsOnlyItsRow)
{
    for (int i = 0; i < 2000; ++i)
        manager->addMistake(QStringLiteral("错%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("对%1").arg(i), 1,
                            0.5);
    show();
    LazyRowList* list = view->list();
    // Starting in the middle leaves rows both above and below the ones in view, so a jump in
    // either direction would be noticed.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    // Reads rows() anew at each call, since scrolling and the earlier cases can change which rows
    // exist.
    const auto inView = [&](int below) { return test::rowInView(view->rows(), *list, below); };
    struct Case
    {
        const char* name;
        std::function<QWidget*()> apply;
    };
    // Each case makes one change and returns the widget that may disappear because of it, or null
    // when an added entry should cost no existing row.
    const std::vector<Case> cases = {
        {"changed",
         [&]() -> QWidget* {
             CommonMistakeRow* row = inView(1);
             correction::CommonMistake m = row->mistake();
             m.correct = QStringLiteral("改过的");
             manager->updateMistake(m);
             return row;
         }},
        {"added",
         [&]() -> QWidget* {
             // The extra character makes the pair new; an existing pair would merge and raise its
             // frequency instead. With frequency 1 like the others, it goes to the end of the list
             // and not next to the row it was named after.
             manager->addMistake(inView(1)->mistake().wrong + QStringLiteral("甲"), QStringLiteral("新的"), 1, 0.5);
             return nullptr;
         }},
        {"removed",
         [&]() -> QWidget* {
             CommonMistakeRow* row = inView(3);
             manager->deleteMistake(row->mistake());
             return row;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(inView(3), nullptr);
        // The rows have to be recorded before apply() runs, so this stays a statement of its own.
        const test::RowsSeen before = test::seeRows(*list);
        test::expectRowsKept(*list, before, {c.apply()});
    }
    // One entry added and one removed leave the count at 2000.
    EXPECT_EQ(list->count(), 2000);
    QStringList corrects;
    for (CommonMistakeRow* row : view->rows())
        corrects.append(row->mistake().correct);
    EXPECT_TRUE(corrects.contains(QStringLiteral("改过的")));
    // Of equal frequency, the new entry comes last.
    auto* last = static_cast<CommonMistakeRow*>(list->showRow(list->count() - 1));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->mistake().correct, QStringLiteral("新的"));
}

} // namespace
