// The expenses page driven as a user would, on the offscreen platform: keys
// into the text box, hovering and clicking rows, the editor, the calendar
// and the charts; the AI is a fake that answers at once.
#include "expense/ExpenseStore.h"
#include "expense/ExpenseViewModel.h"
#include "expense/screens/EditExpenseItemView.h"
#include "expense/screens/ExpenseCalendarView.h"
#include "expense/screens/ExpenseChartView.h"
#include "expense/screens/ExpenseListView.h"
#include "expense/screens/ExpenseRow.h"
#include "expense/screens/ExpenseView.h"
#include "expense/screens/ImagePreview.h"

#include "LookSamples.h"
#include "RecordFiles.h"
#include "RowListChecks.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <numbers>

using namespace tarno;
using namespace tarno::expense;
using test::RecordFiles;

namespace {

// The result is unwrapped on the spot, so the text has to be a readable decimal. Starting from
// text instead of a double keeps amounts such as 12.345 exact.
Decimal dec(const char* text)
{
    return Decimal::fromText(QByteArrayView(text)).value();
}

// The event is sent straight to the widget and handled before the call returns, so no real pointer
// is needed and the hover state can be checked on the next line.
void hover(QWidget* widget, bool in)
{
    if (in) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// Gives each test its own folder, defaults file and store, with fake services in place of the AI.
// Tests usually fill the store first and then call showPage, but the store can also be changed
// while the page is up, to see the page follow.
class ExpenseScreensTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Day boundaries and "today" depend on the zone, so it is fixed before a store or page
        // exists. tzset makes the C library take up the changed variable.
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        // Shortens the app's own delays a hundredfold, so a line that stays for 3 s is gone after
        // about 30 ms. The timeouts of qWaitFor are real time and are not scaled.
        platform::TimeScale::setFactor(0.01);
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        store = std::make_unique<ExpenseStore>(*defaults);
    }
    void TearDown() override
    {
        // The page goes first, while the store its view model points to still exists, and events
        // still queued then run before the fixture's members are destroyed.
        page.reset();
        QApplication::processEvents();
        // The factor is set through a static function and would otherwise carry over into the next
        // test of the same process.
        platform::TimeScale::setFactor(1.0);
    }

    // The fakes call back before they return, except for receipts while holdReceipts is set. They
    // capture the fixture to record what they were sent, so they must not be called after it is
    // gone.
    ExpenseViewModel* makeViewModel()
    {
        ExpenseViewModel::Services s;
        s.store = store.get();
        s.scenario = [](QObject*, std::function<void(ai::ScenarioConfig)> then) { then({}); };
        s.profiles = [](QObject*, std::function<void(QList<ai::AIServiceProfile>)> then) {
            ai::AIServiceProfile p;
            p.protocolType = ai::AIProtocolType::dashScope;
            p.apiKey = QStringLiteral("ds-key");
            then({p});
        };
        // The answer is the same whatever was typed. It names the category by its display name,
        // not by an id, so the view model has to find the stored category that fits.
        s.parseText = [this](const QString& text, const QList<ExpenseCategory>&, const ai::ScenarioConfig&, QObject*,
                             ExpenseViewModel::ResultCallback done) {
            texts.append(text);
            ExpenseParsingResult r;
            r.amount = dec("35.00");
            r.type = QStringLiteral("expense");
            r.categoryName = QStringLiteral("餐饮");
            r.note = QStringLiteral("午饭");
            done(r);
        };
        // Each receipt counts as 100, so the stored sum tells how many were added up. When held,
        // the callback and its answer are kept as a copy, which lets a test reply later, even
        // after the page is destroyed.
        s.recognizeReceipt = [this](const QByteArray& image, const QString&, const QList<ExpenseCategory>&,
                                    const std::optional<QString>&, QObject*, ExpenseViewModel::ResultCallback done) {
            sentImages.append(image);
            ExpenseParsingResult r;
            r.amount = dec("100");
            if (holdReceipts)
                pending.append([done, r] { done(r); });
            else
                done(r);
        };
        s.locale = [] { return QStringLiteral("zh_CN"); };
        return new ExpenseViewModel(std::move(s));
    }
    // The files as the dialog hands them over, once read.
    void chooseImages(const QStringList& paths)
    {
        // Files are read in the background, so the wait keeps events running until the view model
        // reports that it has finished. Clicking the AI button earlier would find it disabled.
        page->viewModel().addImageFiles(paths);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !page->viewModel().isLoadingImages(); }, 5000));
    }
    // The page must really be shown, because isVisible is false for a child of a hidden window and
    // many checks rest on it. The size leaves room for several rows.
    void showPage()
    {
        page = std::make_unique<ExpenseView>(makeViewModel());
        page->resize(900, 900);
        page->show();
        QApplication::processEvents();
    }
    // Name and type must both match, since a category belongs to one type. A null id comes back
    // when nothing fits.
    QUuid categoryId(const QString& name, ExpenseType type) const
    {
        for (const ExpenseCategory& c : store->categories()) {
            if (c.name == name && c.type == type)
                return c.id;
        }
        return {};
    }
    // Goes straight to the store, past the page. All three times are the same, and the returned
    // copy lets a test compare ids later.
    ExpenseItem add(const char* amount, ExpenseType type, const QString& category, const QDateTime& date,
                    std::optional<QString> note = std::nullopt)
    {
        ExpenseItem i;
        i.id = QUuid::createUuid();
        i.amount = dec(amount);
        i.type = type;
        i.categoryId = categoryId(category, type);
        i.note = std::move(note);
        i.date = date;
        i.createdAt = date;
        i.updatedAt = date;
        store->addItem(i);
        return i;
    }
    // Pending events run first, so that the list has caught up with the store. The pointers are
    // good only until the next change to the list, so tests call this again after deleting or
    // adding.
    QList<ExpenseRow*> listRows()
    {
        QApplication::processEvents();
        return page->list()->rows();
    }
    // Flushes first, so the file matches what the store holds in memory. If nothing was ever
    // written, an empty list stands in for the text.
    QJsonArray stored()
    {
        EXPECT_TRUE(store->flush());
        return QJsonDocument::fromJson(RecordFiles::read(*defaults, QStringLiteral("expenseItems")).value_or("[]"))
            .array();
    }

    // Members are destroyed in reverse order, so the store goes before the defaults it writes to,
    // and those before the folder with their file.
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<ExpenseStore> store;
    std::unique_ptr<ExpenseView> page;
    // What the fakes were asked, in order: the texts sent for parsing and the raw bytes of each
    // receipt.
    QStringList texts;
    QList<QByteArray> sentImages;
    bool holdReceipts = false;
    // Replies held back while holdReceipts is set, oldest first. Calling one delivers its answer.
    QList<std::function<void()>> pending;
};

TEST_F(ExpenseScreensTest, EmptyPanelOnlyWhileTheStoreHoldsNoItem)
{
    showPage();
    EXPECT_TRUE(page->isShowingEmptyState());
    // Neither the view mode nor a type filter may change what an empty store shows, so each mode
    // is tried with a filter set.
    for (const ExpenseViewMode mode : allExpenseViewModes) {
        page->viewModel().setViewMode(mode);
        page->viewModel().setSelectedType(ExpenseType::income);
        QApplication::processEvents();
        EXPECT_TRUE(page->isShowingEmptyState()) << rawValue(mode).toString().toStdString();
    }
    page->viewModel().setViewMode(ExpenseViewMode::list);
    // The filter is still on income from the loop, so this expense is in the store but not in the
    // list.
    add("20", ExpenseType::expense, QStringLiteral("交通"), QDateTime::currentDateTime());
    QApplication::processEvents();
    // Only items of another type: the list, empty, rather than the panel.
    EXPECT_FALSE(page->isShowingEmptyState());
    EXPECT_TRUE(listRows().isEmpty());
    page->typePicker()->setCurrentIndex(0);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand. The first entry clears the type filter.
    Q_EMIT page->typePicker()->activated(0);
    EXPECT_FALSE(page->viewModel().selectedType().has_value());
    EXPECT_EQ(listRows().size(), 1);
}

TEST_F(ExpenseScreensTest, ReturnBooksTheTypedTextAndTheRowShowsItsAmountAndChip)
{
    showPage();
    EXPECT_FALSE(page->aiButton()->isEnabled());
    page->inputEdit()->setFocus();
    QTest::keyClicks(page->inputEdit(), QStringLiteral("   "));
    QApplication::processEvents();
    EXPECT_FALSE(page->aiButton()->isEnabled()) << "blanks only";
    page->inputEdit()->clear();
    QTest::keyClicks(page->inputEdit(), QStringLiteral("lunch 35"));
    QApplication::processEvents();
    EXPECT_TRUE(page->aiButton()->isEnabled());
    // Return sends the text instead of adding a line break. The row arrives through the event
    // loop, hence the wait.
    QTest::keyClick(page->inputEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listRows().size() == 1; }, 3000));
    // Exactly one request went out, carrying the text as typed and nothing of the blanks cleared
    // before.
    EXPECT_EQ(texts, QStringList{QStringLiteral("lunch 35")});
    ExpenseRow* row = listRows().first();
    EXPECT_EQ(row->amountLabel()->text(), QStringLiteral("¥35.00"));
    // The fake only named the category, so a chip on the row shows that the name was matched to a
    // stored one.
    ASSERT_NE(row->categoryLabel(), nullptr);
    EXPECT_EQ(row->categoryLabel()->text(), QStringLiteral("餐饮"));
    EXPECT_EQ(row->noteLabel()->text(), QStringLiteral("午饭"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->successLine()->text().isEmpty(); }, 2000));
    EXPECT_EQ(page->successLine()->text(), QStringLiteral("记账已保存：支出 ¥35.00"));
    EXPECT_TRUE(page->inputEdit()->toPlainText().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->successLine()->text().isEmpty(); }, 3000)) << "3 s, scaled";
}

TEST_F(ExpenseScreensTest, ReceiptStripFollowsTheSelectedImages)
{
    showPage();
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString good = dir.filePath(QStringLiteral("good.png"));
    ASSERT_TRUE(image.save(good));
    const QString bad = dir.filePath(QStringLiteral("bad.jpg"));
    // Exists and can be read but holds no picture, unlike the third path given below, which has no
    // file behind it.
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image");
    file.close();
    // Three paths give two previews: a missing file is dropped, while one that was read but cannot
    // be decoded keeps its place with a placeholder.
    chooseImages({good, bad, dir.filePath(QStringLiteral("missing.png"))});
    QApplication::processEvents();
    // A second pass runs whatever the first one queued, before the previews are counted.
    QApplication::processEvents();
    ASSERT_EQ(page->imagePreviews().size(), 2);
    EXPECT_TRUE(page->isShowingImageStrip());
    EXPECT_TRUE(page->imagePreviews()[0]->hasImage());
    EXPECT_FALSE(page->imagePreviews()[1]->hasImage()) << "placeholder with its spinner";
    // An empty field with an image: the button is on, the view model asks
    // for a text.
    EXPECT_TRUE(page->aiButton()->isEnabled());
    QTest::mouseClick(page->aiButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(page->errorLine()->text(), QStringLiteral("请先输入文字说明或使用语音输入"));
    // The previews are fetched again after each removal, because the strip changes and an older
    // list would point to removed widgets.
    QTest::mouseClick(page->imagePreviews()[1]->deleteButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(page->imagePreviews().size(), 1);
    QTest::mouseClick(page->imagePreviews()[0]->deleteButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(page->isShowingImageStrip());
    EXPECT_TRUE(page->tipLabel()->isVisible());
}

// Receipts picked in the file dialog are read without holding up the page;
// one that is too large is left out and the error line names it.
TEST_F(ExpenseScreensTest, PickedReceiptsAreReadInTheBackgroundAndATooLargeOneIsNamed)
{
    showPage();
    page->inputEdit()->setPlainText(QStringLiteral("票据"));
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(dir.filePath(QStringLiteral("good.png"))));
    {
        // One byte over the limit, set by length alone so that no large content has to be written.
        // The inner block closes the file before the dialog opens.
        QFile big(dir.filePath(QStringLiteral("big.jpg")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(ExpenseViewModel::kMaxImageBytes + 1));
    }
    QTest::mouseClick(page->imageButton(), Qt::LeftButton);
    QFileDialog* dialog = nullptr;
    // The dialog appears through the event loop, so it is looked up by its object name until it is
    // visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = page->window()->findChild<QFileDialog*>(QStringLiteral("expenseImageDialog"));
            return dialog && dialog->isVisible();
        },
        3000));
    dialog->setDirectory(dir.path());
    // This field and the button box further down are parts of Qt's own file dialog, found by the
    // names Qt gives them. A native dialog would have no such children.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // What typing both names leaves in the field (typed key by key, the
    // completer would take over).
    name->setText(QStringLiteral("\"good.png\" \"big.jpg\""));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    QPushButton* open = buttons->button(QDialogButtonBox::Open);
    ASSERT_TRUE(open && open->isEnabled());
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog || !dialog->isVisible(); }, 3000))
        << name->text().toStdString() << " | " << dialog->selectedFiles().join(u',').toStdString();
    // Checked before any further events run, so it catches the page between the closed dialog and
    // the finished read.
    EXPECT_TRUE(page->viewModel().isLoadingImages()) << "the page does not wait for the files";
    QApplication::processEvents();
    EXPECT_FALSE(page->aiButton()->isEnabled()) << "not before the receipts are in";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->viewModel().isLoadingImages(); }, 5000));
    QApplication::processEvents();
    QApplication::processEvents();
    // The oversized file gets no preview, not even a placeholder, and the good one picked with it
    // is still taken.
    EXPECT_EQ(page->imagePreviews().size(), 1);
    EXPECT_TRUE(page->errorLine()->text().contains(QStringLiteral("big.jpg")))
        << page->errorLine()->text().toStdString();
    EXPECT_TRUE(page->aiButton()->isEnabled());
}

TEST_F(ExpenseScreensTest, ARunKeepsToTheImagesItStartedWithAndOutlivesThePage)
{
    const QString first = dir.filePath(QStringLiteral("a.jpg"));
    const QString second = dir.filePath(QStringLiteral("b.jpg"));
    const QString late = dir.filePath(QStringLiteral("c.jpg"));
    // Each file holds its own name as content, so the bytes sent later show which receipt they
    // came from. Nothing here needs the files to be real pictures.
    for (const QString& path : {first, second, late}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QFileInfo(path).fileName().toUtf8());
    }
    holdReceipts = true;
    showPage();
    chooseImages({first, second});
    page->inputEdit()->setPlainText(QStringLiteral("票据"));
    QApplication::processEvents();
    QTest::mouseClick(page->aiButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(page->aiButton()->isEnabled()) << "busy";
    EXPECT_FALSE(page->imageButton()->isEnabled());
    EXPECT_TRUE(page->inputEdit()->isEnabled());
    // The user removes both receipts and picks another while the first runs.
    for (ImagePreview* preview : page->imagePreviews())
        QTest::mouseClick(preview->deleteButton(), Qt::LeftButton);
    QApplication::processEvents();
    // The new receipt joins the selection during the run. It must not be sent, because the run
    // works on the images it had when the button was clicked.
    chooseImages({late});
    QApplication::processEvents();
    // Two receipts were chosen but only one request is open: the second goes out once the first is
    // answered.
    ASSERT_EQ(pending.size(), 1);
    // The reply is taken out of the list before it is called, because the call itself appends the
    // next request to that list.
    pending.takeFirst()();
    ASSERT_EQ(pending.size(), 1);
    // Leaving the page does not lose the run.
    page.reset();
    pending.takeFirst()();
    QApplication::processEvents();
    // The two receipts removed during the run were both sent, and the one added late was not.
    EXPECT_EQ(sentImages, (QList<QByteArray>{"a.jpg", "b.jpg"}));
    EXPECT_TRUE(texts.isEmpty()) << "no text request replaces the receipts' result";
    ASSERT_EQ(store->items().size(), 1);
    // Two answers of 100 each become one item of 200, not two items.
    EXPECT_EQ(store->items().first().amount.toText(), QByteArray("200"));
    // The item keeps both receipts, their bytes joined in the order they were sent.
    EXPECT_EQ(store->items().first().imageData, QByteArray("a.jpgb.jpg"));
}

// The hover fill, border and buttons come and go with the 0.2 s spring.
TEST_F(ExpenseScreensTest, TheHoverLookEasesInAndOut)
{
    // Back to real time: at the fixture's factor the 0.2 s fade would last 2 ms, too short to
    // catch it halfway.
    platform::TimeScale::setFactor(1.0);
    add("20", ExpenseType::expense, QStringLiteral("交通"), QDateTime::currentDateTime());
    showPage();
    QList<ExpenseRow*> rows = listRows();
    ASSERT_EQ(rows.size(), 1);
    ExpenseRow* row = rows.first();
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row->editButton()->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    hover(row, true);
    // The button is shown as soon as the pointer enters and only its opacity eases in, so a quick
    // click is not lost.
    EXPECT_TRUE(row->editButton()->isVisible()) << "clickable at once";
    EXPECT_LT(fade->opacity(), 1.0) << "and fading in";
    // Opacity is sampled until the row reports its hover amount as complete, so the last value
    // read is the final one.
    const QList<double> in = test::readThrough([&] { return fade->opacity(); }, [&] { return row->hoverAmount() == 1.0; });
    EXPECT_EQ(in.last(), 1.0);
    EXPECT_TRUE(test::passesBetween(in, 0.0, 1.0));
    hover(row, false);
    test::readThrough([&] { return fade->opacity(); }, [&] { return row->hoverAmount() == 0.0; });
    EXPECT_EQ(fade->opacity(), 0.0);
    // Once faded out the button is hidden as well, since a widget that is merely transparent would
    // still take clicks.
    EXPECT_FALSE(row->editButton()->isVisible());
}

TEST_F(ExpenseScreensTest, HoverShowsTheButtonsAndDeleteRemovesEveryItemWithTheId)
{
    const QDateTime now = QDateTime::currentDateTime();
    const ExpenseItem a = add("1234.5", ExpenseType::income, QStringLiteral("工资"), now);
    ExpenseItem b = add("20", ExpenseType::expense, QStringLiteral("交通"), now);
    const ExpenseItem c = add("30", ExpenseType::expense, QStringLiteral("购物"), now);
    // Shares its id with the row above it and differs only in the amount, so the list shows four
    // rows for three ids.
    ExpenseItem twin = b;
    twin.amount = dec("21");
    store->addItem(twin);
    showPage();
    QList<ExpenseRow*> rows = listRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->amountLabel()->text(), QStringLiteral("¥1,234.50"));
    EXPECT_FALSE(rows[1]->deleteButton()->isVisible());
    hover(rows[1], true);
    EXPECT_TRUE(rows[1]->isHovered());
    EXPECT_TRUE(rows[1]->deleteButton()->isVisible());
    EXPECT_TRUE(rows[1]->editButton()->isVisible());
    // The buttons belong to the hovered row alone; its neighbour stays as it was.
    EXPECT_FALSE(rows[2]->deleteButton()->isVisible());
    hover(rows[1], false);
    EXPECT_FALSE(rows[1]->editButton()->isVisible());
    hover(rows[1], true);
    QTest::mouseClick(rows[1]->deleteButton(), Qt::LeftButton);
    // The old pointers are no use after the deletion, so the rows are fetched anew. Two of four
    // are left, because removing by id takes the twin along.
    rows = listRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->item().id, a.id);
    EXPECT_EQ(rows[1]->item().id, c.id);
    const QJsonArray saved = stored();
    ASSERT_EQ(saved.size(), 2);
    // Ids are stored without braces and in capitals, which is not how QUuid prints them by
    // default.
    EXPECT_EQ(saved[1].toObject().value(QStringLiteral("id")).toString(), c.id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(ExpenseScreensTest, EditorSavesAnEmptiedNoteAsNoneAndKeepsTheExactAmount)
{
    add("12.345", ExpenseType::expense, QStringLiteral("餐饮"), QDateTime::currentDateTime(), QStringLiteral("午饭"));
    showPage();
    ExpenseRow* row = listRows().first();
    hover(row, true);
    QTest::mouseClick(row->editButton(), Qt::LeftButton);
    QApplication::processEvents();
    EditExpenseItemView* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    // The field shows two decimals of an amount that has three, so the text on screen is not the
    // stored value.
    EXPECT_EQ(editor->amountField()->text(), QStringLiteral("12.34"));
    EXPECT_EQ(editor->noteField()->toPlainText(), QStringLiteral("午饭"));
    // An amount has to be a number above zero. Zero in either spelling, a negative and a word each
    // turn the save button off.
    for (const char* refused : {"0", "0.00", "-5", "abc"}) {
        editor->amountField()->setText(QString::fromLatin1(refused));
        EXPECT_FALSE(editor->saveButton()->isEnabled()) << refused;
    }
    // This is the text the field opened with, so it counts as an unchanged amount. Saving must
    // then keep 12.345 instead of cutting it down to the 12.34 on screen.
    editor->amountField()->setText(QStringLiteral("12.34"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->noteField()->clear();
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_FALSE(page->viewModel().editingItem().has_value());
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_FALSE(store->items().first().note.has_value());
    EXPECT_EQ(store->items().first().amount.toText(), QByteArray("12.345"));
    const QJsonObject saved = stored().first().toObject();
    // An emptied note leaves the record without the key, neither as null nor as an empty string.
    EXPECT_FALSE(saved.contains(QStringLiteral("note")));
}

TEST_F(ExpenseScreensTest, EditorTypeSwitchPicksTheFirstCategoryAndCancelStoresNothing)
{
    const ExpenseItem item = add("20", ExpenseType::expense, QStringLiteral("交通"), QDateTime::currentDateTime());
    showPage();
    // Opens the editor through the view model, without going by way of the row's button.
    page->viewModel().setEditingItem(item);
    QApplication::processEvents();
    EditExpenseItemView* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->categoryPicker()->currentText(), QStringLiteral("交通"));
    EXPECT_EQ(editor->categoryPicker()->count(), 8);
    // Categories belong to a type, so the old choice cannot stay when the type changes, and the
    // first income category takes its place.
    QTest::mouseClick(editor->typeButton(ExpenseType::income), Qt::LeftButton);
    EXPECT_EQ(editor->categoryPicker()->currentText(), QStringLiteral("工资"));
    editor->noteField()->setPlainText(QStringLiteral("改了"));
    QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(page->editor(), nullptr);
    // The new type and note lived only in the editor. Cancel drops them, and the store still has
    // the item as it was added.
    EXPECT_EQ(store->items().first().type, ExpenseType::expense);
    EXPECT_FALSE(store->items().first().note.has_value());
}

TEST_F(ExpenseScreensTest, CalendarShowsTheMonthCardDayLinesAndTheDayDetail)
{
    const QDate today = QDate::currentDate();
    // A second day that is sure to be in the same month: the 1st, or the 2nd if today is the 1st.
    // Simply taking yesterday would leave the month on its first day.
    const QDate other = today.day() == 1 ? today.addDays(1) : QDate(today.year(), today.month(), 1);
    add("1500", ExpenseType::income, QStringLiteral("工资"), other.startOfDay().addSecs(9 * 3600));
    add("35.2", ExpenseType::expense, QStringLiteral("餐饮"), other.startOfDay().addSecs(12 * 3600));
    add("50", ExpenseType::expense, QStringLiteral("交通"), today.startOfDay().addSecs(60));
    add("200", ExpenseType::transfer, QStringLiteral("还款"), today.startOfDay().addSecs(120));
    showPage();
    QTest::mouseClick(page->modeButton(ExpenseViewMode::calendar), Qt::LeftButton);
    QApplication::processEvents();
    ExpenseCalendarView* calendar = page->calendar();
    ASSERT_NE(calendar, nullptr);
    // 35.20 and 50 make 85.20. The transfer of 200 counts neither here nor as income, so the
    // balance is 1500 - 85.20 = 1414.80.
    EXPECT_EQ(calendar->monthExpenseText(), QStringLiteral("¥85.20"));
    EXPECT_EQ(calendar->monthIncomeText(), QStringLiteral("¥1,500.00"));
    EXPECT_EQ(calendar->monthBalanceText(), QStringLiteral("¥1,414.80"));
    EXPECT_EQ(calendar->dayCellCount(), today.daysInMonth());
    // Day cells are short on room: 1500 is written as 1.5k, and 35.2 loses its decimals.
    EXPECT_EQ(calendar->dayIncomeText(other.day()), QStringLiteral("1.5k"));
    EXPECT_EQ(calendar->dayExpenseText(other.day()), QStringLiteral("35"));
    EXPECT_TRUE(calendar->dayIncomeText(today.day()).isEmpty()) << "transfers are in neither line";
    EXPECT_EQ(calendar->dayExpenseText(today.day()), QStringLiteral("50"));

    calendar->toggleDaySelection(today);
    EXPECT_EQ(calendar->detailTitle(), QStringLiteral("今天"));
    // Unlike the month card, the day's total does include transfers: 50 + 200 = 250.
    EXPECT_EQ(calendar->detailTotalText(), QStringLiteral("总计: ¥250.00"));
    ASSERT_EQ(calendar->detailRows().size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Always the first row, fetched again each time round, because the deletion replaces the
        // list it came from.
        ExpenseRow* row = calendar->detailRows().first();
        hover(row, true);
        QTest::mouseClick(row->deleteButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
    // Deleting the last item of the day leaves the day selected, with an empty detail and a zero
    // total.
    EXPECT_EQ(calendar->selectedDate(), today);
    EXPECT_TRUE(calendar->isShowingDetailEmpty());
    EXPECT_EQ(calendar->detailTotalText(), QStringLiteral("总计: ¥0.00"));
    calendar->changeMonth(1);
    // Going to another month clears the selected day, and the card is worked out again for a month
    // that has no items.
    EXPECT_FALSE(calendar->selectedDate().has_value());
    EXPECT_EQ(calendar->monthBalanceText(), QStringLiteral("¥0.00"));
    // Leaving and coming back opens a fresh calendar on this month.
    page->viewModel().setViewMode(ExpenseViewMode::list);
    page->viewModel().setViewMode(ExpenseViewMode::calendar);
    QApplication::processEvents();
    // The calendar is fetched again, since the earlier pointer belonged to the view that was left.
    EXPECT_EQ(page->calendar()->currentMonth().month(), today.month());
}

TEST_F(ExpenseScreensTest, ChartsShowTotalsCountsLegendAndBars)
{
    const QDateTime now = QDateTime::currentDateTime();
    add("20", ExpenseType::expense, QStringLiteral("餐饮"), now);
    add("10", ExpenseType::expense, QStringLiteral("餐饮"), now);
    add("10", ExpenseType::expense, QStringLiteral("交通"), now);
    // An item of zero still has a category to show, which puts a 0.0% entry in the legend and an
    // empty bar at the end.
    add("0", ExpenseType::expense, QStringLiteral("购物"), now);
    add("900", ExpenseType::income, QStringLiteral("工资"), now);
    showPage();
    // The page's filter is set to income while the chart opens on expenses by its own setting,
    // which shows that the two are separate.
    page->viewModel().setSelectedType(ExpenseType::income);
    QTest::mouseClick(page->modeButton(ExpenseViewMode::chart), Qt::LeftButton);
    QApplication::processEvents();
    ExpenseChartView* chart = page->chart();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->totalCaption(), QStringLiteral("总支出"));
    EXPECT_EQ(chart->totalText(), QStringLiteral("¥40.00"));
    // One income item exists, yet the count is 0: an item has to pass both the page's filter and
    // the chart's own type. Without the filter the four expenses count, the zero one included.
    EXPECT_EQ(chart->countText(), QStringLiteral("0")) << "the count follows the screen's filter";
    page->viewModel().setSelectedType(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(chart->countText(), QStringLiteral("4"));
    const QList<QStringList> legend = chart->legend();
    ASSERT_EQ(legend.size(), 3);
    // The two items of one category are merged: 20 + 10 = 30, which is 75% of the 40 in total.
    EXPECT_EQ(legend[0], (QStringList{QStringLiteral("餐饮"), QStringLiteral("¥30.00"), QStringLiteral("(75.0%)")}));
    EXPECT_EQ(legend[1], (QStringList{QStringLiteral("交通"), QStringLiteral("¥10.00"), QStringLiteral("(25.0%)")}));
    EXPECT_EQ(legend[2][2], QStringLiteral("(0.0%)"));
    ASSERT_NE(chart->pie(), nullptr);
    EXPECT_EQ(chart->pie()->totalLabel()->text(), QStringLiteral("¥40.00"));
    const QList<PieSliceShape> slices = chart->pie()->slices();
    ASSERT_EQ(slices.size(), 3);
    // Angles are in radians and start a quarter turn before zero. Three quarters of the circle
    // from there end at pi, and the next quarter ends at 3 pi / 2.
    EXPECT_NEAR(slices[0].endAngle, std::numbers::pi, 1e-12);
    EXPECT_NEAR(slices[1].endAngle, 3 * std::numbers::pi / 2, 1e-12);

    QTest::mouseClick(chart->barButton(), Qt::LeftButton);
    ASSERT_EQ(chart->bars().size(), 3);
    EXPECT_DOUBLE_EQ(chart->bars()[0]->fraction(), 1.0);
    // Bars are measured against the largest category, not the total, so 10 beside 30 gives a third
    // where the legend says 25%.
    EXPECT_DOUBLE_EQ(chart->bars()[1]->fraction(), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(chart->bars()[2]->fraction(), 0.0);
    chart->setExpenseType(ExpenseType::transfer);
    EXPECT_TRUE(chart->isShowingNoData());
    EXPECT_EQ(chart->chartType(), ExpenseChartView::ChartType::bar) << "the chart type stays";
    page->viewModel().setViewMode(ExpenseViewMode::list);
    page->viewModel().setViewMode(ExpenseViewMode::chart);
    QApplication::processEvents();
    // Leaving the charts and coming back builds a fresh view, so both choices made above return to
    // pie and expense.
    EXPECT_EQ(page->chart()->chartType(), ExpenseChartView::ChartType::pie);
    EXPECT_EQ(page->chart()->expenseType(), ExpenseType::expense);
}

// One item of 2,000 changed, added or removed: the other rows stay the same
// widgets and the view stays on the row being read.
TEST_F(ExpenseScreensTest, AChangeToOneItemOfManyRebuildsOnlyItsRow)
{
    // Each item is a minute older than the one before, so newest-first order and stored order are
    // the same and an index in the list below is also a position on screen.
    const QDateTime start(QDate(2026, 3, 1), QTime(12, 0));
    QList<ExpenseItem> items;
    for (int i = 0; i < 2000; ++i) {
        ExpenseItem it;
        it.id = QUuid::createUuid();
        it.amount = dec("12.50");
        it.categoryId = categoryId(QStringLiteral("餐饮"), ExpenseType::expense);
        it.note = QStringLiteral("第%1笔").arg(i);
        it.date = start.addSecs(-60 * i);
        it.createdAt = it.date;
        it.updatedAt = it.date;
        items.append(it);
    }
    store->setItems(items);
    showPage();
    LazyRowList* list = page->list()->list();
    // Starts in the middle, so that a change could shift the view and there are rows above and
    // below it.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    // Finds a row only if the list currently has a widget for it; for an item far from the view
    // the result is null.
    auto rowOf = [&](const QUuid& id) -> QWidget* {
        for (ExpenseRow* r : listRows())
            if (r->item().id == id)
                return r;
        return nullptr;
    };
    // Gives the index of the first row whose top edge is inside the view. Whole items are
    // compared, so the local list has to match the store before this is called. If nothing is
    // found, -1 fails the check that follows.
    auto visibleIndex = [&] {
        const QList<ExpenseRow*> rows = listRows();
        for (ExpenseRow* r : rows)
            if (r->mapTo(list->viewport(), QPoint(0, 0)).y() > 0)
                return qsizetype(items.indexOf(r->item()));
        return qsizetype(-1);
    };

    struct Case
    {
        const char* name;
        // Makes the change and returns the row widget that may disappear because of it, or null
        // when no row should.
        std::function<QWidget*(qsizetype)> apply;
    };
    const std::vector<Case> cases = {
        {"changed",
         [&](qsizetype at) {
             // Two rows below the first one in view, so the change happens where the user is
             // looking.
             ExpenseItem it = store->items().at(at + 2);
             QWidget* old = rowOf(it.id);
             it.note = QStringLiteral("改过的");
             store->updateItem(it);
             return old;
         }},
        {"added",
         [&](qsizetype at) {
             // The whole list is handed over again with one item more, so it is up to the view to
             // work out that the others are unchanged.
             QList<ExpenseItem> now = store->items();
             ExpenseItem it = now.at(at);
             it.id = QUuid::createUuid();
             it.note = QStringLiteral("新加的");
             now.insert(at + 2, it);
             store->setItems(now);
             return static_cast<QWidget*>(nullptr);
         }},
        {"removed",
         [&](qsizetype at) {
             QList<ExpenseItem> now = store->items();
             // Looked up before the store changes, because the row can no longer be found by its
             // id afterwards.
             QWidget* old = rowOf(now.at(at + 4).id);
             // If the view stays put through all three cases, the changed item began at at + 2 and
             // the insertion moved it to at + 3. Removing at + 4 therefore spares it and the added
             // item, and the checks at the end look for both.
             now.removeAt(at + 4);
             store->setItems(now);
             return old;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds on the store as the last one left it, so the local copy is renewed
        // before positions are worked out.
        items = store->items();
        const qsizetype at = visibleIndex();
        ASSERT_GT(at, 100);
        // Taken after scrolling and just before the change, so any difference found later comes
        // from the change.
        const test::RowsSeen before = test::seeRows(*list);
        QWidget* changed = c.apply(at);
        test::expectRowsKept(*list, before, {changed});
    }
    QStringList notes;
    // Covers only the rows that have widgets now, which is enough because all the changes were
    // made near the view. A row without a note may have no label.
    for (ExpenseRow* r : listRows())
        notes.append(r->noteLabel() ? r->noteLabel()->text() : QString());
    EXPECT_TRUE(notes.contains(QStringLiteral("新加的"))) << "the added item has its row";
    EXPECT_TRUE(notes.contains(QStringLiteral("改过的"))) << "the changed item's row was rebuilt";
    // One item was added and one removed, so the list counts 2000 again, with or without widgets
    // for them.
    EXPECT_EQ(page->list()->list()->count(), 2000);
}

} // namespace
