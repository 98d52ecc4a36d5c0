// The expenses page under Xvfb as a person uses it: keys, clicks and the
// pointer through xdotool, receipts chosen in the file dialog by typing
// their paths, the text parser and the receipt reader as fake providers on
// 127.0.0.1. Screenshots of each mode and of the editor.
#include "DesktopPointer.h"
#include "FakeHttpServer.h"
#include "RecordFiles.h"
#include "TestEnv.h"

#include "ai/AIScenario.h"
#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"
#include "expense/ExpenseStore.h"
#include "expense/screens/EditExpenseItemView.h"
#include "expense/screens/ExpenseCalendarView.h"
#include "expense/screens/ExpenseChartView.h"
#include "expense/screens/ExpenseListView.h"
#include "expense/screens/ExpenseRow.h"
#include "expense/screens/ExpenseView.h"
#include "expense/screens/ImagePreview.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::expense;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::RecordFiles;
using test::xdotool;

namespace {

constexpr qint64 kEpoch2001 = 978307200;

QByteArray openAIReply(const QString& content)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"),
                                      QJsonArray{QJsonObject{{QStringLiteral("message"),
                                                              QJsonObject{{QStringLiteral("content"), content}}}}}}})
        .toJson(QJsonDocument::Compact);
}

QString upperId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

void screenshot(QWidget* widget, const QString& name)
{
    QApplication::processEvents();
    const QImage shot = widget->grab().toImage();
    EXPECT_TRUE(shot.save(test::TestEnv::artifactsDir() + QStringLiteral("/expense-") + name + QStringLiteral(".png")));
}

class ExpenseDesktop : public ::testing::Test
{
protected:
    // The stored lists the first test loads: built-in categories, items with
    // long and fine amounts, one before 2001 and one that does not decode.
    static void SetUpTestSuite()
    {
        // Amounts are formatted in the user's locale: a Chinese user here.
        QLocale::setDefault(QLocale(QStringLiteral("zh_CN")));
        platform::DefaultsStore& defaults = platform::DefaultsStore::standard();
        QJsonArray categories;
        for (const ExpenseCategory& c : ExpenseStore::builtInCategories()) {
            categories.append(c.toJson());
            if (c.type == ExpenseType::expense && c.name == u"餐饮")
                s_food = c.id;
            if (c.type == ExpenseType::expense && c.name == u"交通")
                s_travel = c.id;
            if (c.type == ExpenseType::income && c.name == u"工资")
                s_salary = c.id;
        }
        RecordFiles::write(defaults, ExpenseStore::categoriesKey(), QJsonDocument(categories).toJson());
        const qint64 now = QDateTime::currentSecsSinceEpoch() - kEpoch2001;
        const auto record = [](const QUuid& category, const char* amount, const char* type, qint64 date) {
            return QStringLiteral(R"({"id":"%1","amount":%2,"type":"%3","categoryId":"%4","date":%5,)"
                                  R"("createdAt":%5,"updatedAt":%5})")
                .arg(upperId(QUuid::createUuid()), QString::fromLatin1(amount), QString::fromLatin1(type),
                     upperId(category), QString::number(date));
        };
        s_broken = QStringLiteral(R"({"id":"%1","amount":"35","type":"expense","categoryId":"%2","date":%3,)"
                                  R"("createdAt":%3,"updatedAt":%3})")
                       .arg(upperId(QUuid::createUuid()), upperId(s_food), QString::number(now));
        const QString items = u'[' +
                              QStringList{record(s_food, "12345678901234567890.12", "expense", now),
                                          record(s_travel, "0.123456789", "expense", now - 1),
                                          record(s_salary, "99.5", "income", 946641600 - kEpoch2001), s_broken}
                                  .join(u',') +
                              u']';
        RecordFiles::write(defaults, ExpenseStore::itemsKey(), items.toUtf8());
    }

    void SetUp() override
    {
        platform::TimeScale::setFactor(0.1);
        ASSERT_TRUE(server.listen());
        auto& preferences = preferences::UserPreferences::shared();
        ai::AIServiceProfile text = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        text.name = QStringLiteral("Local fake");
        text.endpoint = server.baseUrl().toString() + QStringLiteral("/v1/chat/completions");
        preferences.saveProfile(text);
        preferences.saveScenarioBinding({ai::AIScenario::expenseParsing, text.id, QStringLiteral("expense-1"), 10});
        if (!s_dashScopeSaved) {
            ai::AIServiceProfile vision = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::dashScope);
            vision.name = QStringLiteral("Receipts");
            vision.apiKey = QStringLiteral("ds-test-key");
            preferences.saveProfile(vision);
            s_dashScopeSaved = true;
        }
        platform::DefaultsStore::standard().setString(QStringLiteral("receiptVisionBaseURL"),
                                                      server.baseUrl().toString());
    }
    void TearDown() override
    {
        page.reset();
        QApplication::processEvents();
        platform::TimeScale::setFactor(1.0);
    }

    void openPage()
    {
        page = std::make_unique<ExpenseView>();
        page->resize(1000, 900);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                             QString::number(page->winId())}));
    }
    void startEmpty()
    {
        ExpenseStore::shared().setItems({});
        ExpenseStore::shared().scheduleSaveItems();
    }
    void addItem(const char* amount, ExpenseType type, const QUuid& category, const QDateTime& date,
                 std::optional<QString> note = std::nullopt)
    {
        ExpenseItem i;
        i.id = QUuid::createUuid();
        i.amount = Decimal::fromText(QByteArrayView(amount)).value();
        i.type = type;
        i.categoryId = category;
        i.note = std::move(note);
        i.date = date;
        i.createdAt = date;
        i.updatedAt = date;
        ExpenseStore::shared().addItem(i);
    }
    QList<ExpenseRow*> rows() const
    {
        QApplication::processEvents();
        return page->list()->rows();
    }
    static QJsonArray storedItems()
    {
        EXPECT_TRUE(ExpenseStore::shared().flush());
        return QJsonDocument::fromJson(
                   RecordFiles::read(platform::DefaultsStore::standard(), ExpenseStore::itemsKey()).value_or("[]"))
            .array();
    }
    bool typeText(const QString& text)
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text});
    }

    static inline QUuid s_food;
    static inline QUuid s_travel;
    static inline QUuid s_salary;
    static inline QString s_broken;
    static inline bool s_dashScopeSaved = false;
    FakeHttpServer server;
    std::unique_ptr<ExpenseView> page;
};

TEST_F(ExpenseDesktop, StoredRecordsLoadWithExactFiguresAndTheBrokenOneKeptAside)
{
    openPage();
    ASSERT_EQ(ExpenseStore::shared().items().size(), 3);
    const auto unreadable = RecordFiles::readUnreadable(platform::DefaultsStore::standard(), ExpenseStore::itemsKey());
    ASSERT_TRUE(unreadable.has_value());
    EXPECT_TRUE(unreadable->contains(R"("amount":"35")")) << unreadable->toStdString();

    ASSERT_TRUE(test::clickOn(page->modeButton(ExpenseViewMode::calendar)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->calendar() != nullptr; }, 3000));
    ExpenseCalendarView* calendar = page->calendar();
    EXPECT_EQ(calendar->monthExpenseText(), QStringLiteral("¥12,345,678,901,234,567,890.24"));
    EXPECT_EQ(calendar->monthIncomeText(), QStringLiteral("¥0.00"));
    EXPECT_EQ(calendar->monthBalanceText(), QStringLiteral("¥-12,345,678,901,234,567,890.24"));
    screenshot(page.get(), QStringLiteral("stored-calendar"));

    ASSERT_TRUE(test::clickOn(page->modeButton(ExpenseViewMode::chart)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->chart() != nullptr; }, 3000));
    ExpenseChartView* chart = page->chart();
    EXPECT_EQ(chart->totalText(), QStringLiteral("¥12,345,678,901,234,567,890.24"));
    EXPECT_EQ(chart->countText(), QStringLiteral("2"));
    const QList<QStringList> legend = chart->legend();
    ASSERT_EQ(legend.size(), 2);
    EXPECT_EQ(legend[0], (QStringList{QStringLiteral("餐饮"), QStringLiteral("¥12,345,678,901,234,567,890.12"),
                                      QStringLiteral("(100.0%)")}));
    EXPECT_EQ(legend[1], (QStringList{QStringLiteral("交通"), QStringLiteral("¥0.12"), QStringLiteral("(0.0%)")}));
    chart->setExpenseType(ExpenseType::income);
    EXPECT_EQ(chart->totalText(), QStringLiteral("¥99.50")) << "the 1999 salary";
    screenshot(page.get(), QStringLiteral("stored-chart"));
}

TEST_F(ExpenseDesktop, TypedLunchBecomesARowAndAStoredRecord)
{
    startEmpty();
    server.on("POST", QStringLiteral("/v1/chat/completions"),
              HttpReply::json(200, openAIReply(QStringLiteral(
                                       R"({"amount": 35.00, "type": "expense", "categoryName": "餐饮", "note": "午饭"})"))));
    openPage();
    EXPECT_TRUE(page->isShowingEmptyState());
    screenshot(page.get(), QStringLiteral("empty"));
    ASSERT_TRUE(test::clickOn(page->inputEdit()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->inputEdit()->hasFocus(); }, 3000));
    ASSERT_TRUE(typeText(QStringLiteral("lunch 35")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->inputEdit()->toPlainText() == u"lunch 35"; }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(10)));
    EXPECT_TRUE(server.requests().first().body.contains("lunch 35"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, 5000));
    ExpenseRow* row = rows().first();
    EXPECT_EQ(row->amountLabel()->text(), QStringLiteral("¥35.00"));
    ASSERT_NE(row->categoryLabel(), nullptr);
    EXPECT_EQ(row->categoryLabel()->text(), QStringLiteral("餐饮"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->successLine()->text().isEmpty(); }, 3000));
    EXPECT_EQ(page->successLine()->text(), QStringLiteral("记账已保存：支出 ¥35.00"));
    screenshot(page.get(), QStringLiteral("list"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->successLine()->text().isEmpty(); }, 3000)) << "0.3 s scaled";

    EXPECT_TRUE(ExpenseStore::shared().flush());
    const QByteArray raw = RecordFiles::read(platform::DefaultsStore::standard(), ExpenseStore::itemsKey()).value();
    EXPECT_TRUE(QString::fromUtf8(raw).contains(QRegularExpression(QStringLiteral(R"("amount":35[,}])"))))
        << raw.toStdString();
    const QJsonObject saved = QJsonDocument::fromJson(raw).array().first().toObject();
    EXPECT_EQ(saved.value(QStringLiteral("type")).toString(), QStringLiteral("expense"));
    EXPECT_EQ(saved.value(QStringLiteral("categoryId")).toString(), upperId(s_food));
    EXPECT_EQ(saved.value(QStringLiteral("note")).toString(), QStringLiteral("午饭"));
    EXPECT_FALSE(saved.contains(QStringLiteral("imageData")));
    EXPECT_EQ(saved.size(), 8);
}

TEST_F(ExpenseDesktop, TwoReceiptsChosenInTheDialogBookOneItemFromTwoRequests)
{
    startEmpty();
    QTemporaryDir dir;
    QStringList paths;
    QList<QByteArray> bytes;
    for (int i = 0; i < 2; ++i) {
        QImage image(120, 160, QImage::Format_RGB32);
        image.fill(i == 0 ? QColor(250, 240, 200) : QColor(200, 230, 250));
        paths.append(dir.filePath(QStringLiteral("receipt%1.jpg").arg(i + 1)));
        ASSERT_TRUE(image.save(paths.last(), "JPEG"));
        QFile f(paths.last());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        bytes.append(f.readAll());
    }
    const QString receipts = QStringLiteral("/compatible-mode/v1/chat/completions");
    server.enqueue(HttpMatch::exact("POST", receipts),
                   HttpReply::json(200, openAIReply(QStringLiteral(
                                            R"({"amount": 100, "type": "expense", "categoryName": "交通", )"
                                            R"("note": "G123", "date": "2025-01-15T10:00:00+08:00"})"))));
    server.enqueue(HttpMatch::exact("POST", receipts),
                   HttpReply::json(200, openAIReply(QStringLiteral(
                                            R"({"amount": 150, "type": "expense", "categoryName": "餐饮", "note": "晚饭"})"))));
    openPage();

    ASSERT_TRUE(test::clickOn(page->imageButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->imageDialog() && page->imageDialog()->isVisible(); }, 5000));
    QFileDialog* dialog = page->imageDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("选择票据图片（可多选）"));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(dialog->winId())}));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 3000));
    ASSERT_TRUE(typeText(u'"' + paths[0] + QStringLiteral("\" \"") + paths[1] + u'"'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->text().endsWith(QStringLiteral("receipt2.jpg\"")); }, 5000));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->imagePreviews().size() == 2; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return page->imagePreviews()[0]->hasImage() && page->imagePreviews()[1]->hasImage();
    }, 3000));

    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(page->winId())}));
    ASSERT_TRUE(test::clickOn(page->inputEdit()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->inputEdit()->hasFocus(); }, 3000));
    ASSERT_TRUE(typeText(QStringLiteral("trip")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->inputEdit()->toPlainText() == u"trip"; }, 5000));
    screenshot(page.get(), QStringLiteral("receipts"));
    ASSERT_TRUE(test::clickOn(page->aiButton()));

    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, 5000));
    ASSERT_EQ(server.requests().size(), 2);
    for (int i = 0; i < 2; ++i) {
        const test::HttpRequest& request = server.requests().at(i);
        EXPECT_EQ(request.path(), receipts);
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ds-test-key"));
        const QByteArray url = "data:image/jpeg;base64," + bytes[i].toBase64();
        EXPECT_EQ(request.body.count(url), 1) << "request " << i;
        EXPECT_EQ(request.body.count("data:image/jpeg;base64,"), 1);
        EXPECT_TRUE(request.body.contains("trip"));
    }
    const ExpenseItem& item = ExpenseStore::shared().items().first();
    EXPECT_EQ(item.amount.toText(), QByteArray("250"));
    EXPECT_EQ(item.categoryId, s_travel) << "the first receipt's category";
    EXPECT_EQ(item.date, QDateTime::fromString(QStringLiteral("2025-01-15T10:00:00+08:00"), Qt::ISODate));
    EXPECT_EQ(item.imageData, bytes[0] + bytes[1]) << "both files, one after the other";
    EXPECT_EQ(rows().first()->amountLabel()->text(), QStringLiteral("¥250.00"));
    EXPECT_TRUE(page->imagePreviews().isEmpty());
    EXPECT_FALSE(page->isShowingImageStrip());
}

TEST_F(ExpenseDesktop, CalendarAndChartModesShowTheMonthAndTheShares)
{
    startEmpty();
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    const QDate day = today.day() == 1 ? today.addDays(1) : first;
    addItem("30", ExpenseType::expense, s_food, today.startOfDay().addSecs(12 * 3600), QStringLiteral("午饭"));
    addItem("10", ExpenseType::expense, s_travel, today.startOfDay().addSecs(8 * 3600), QStringLiteral("地铁"));
    addItem("1500", ExpenseType::income, s_salary, day.startOfDay().addSecs(10 * 3600));
    addItem("35.2", ExpenseType::expense, s_food, day.startOfDay().addSecs(19 * 3600));
    openPage();

    ASSERT_TRUE(test::clickOn(page->modeButton(ExpenseViewMode::calendar)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->calendar() != nullptr; }, 3000));
    ExpenseCalendarView* calendar = page->calendar();
    EXPECT_EQ(calendar->monthExpenseText(), QStringLiteral("¥75.20"));
    EXPECT_EQ(calendar->monthIncomeText(), QStringLiteral("¥1,500.00"));
    EXPECT_EQ(calendar->monthBalanceText(), QStringLiteral("¥1,424.80"));
    EXPECT_EQ(calendar->dayIncomeText(day.day()), QStringLiteral("1.5k"));
    EXPECT_EQ(calendar->dayExpenseText(day.day()), QStringLiteral("35"));
    EXPECT_EQ(calendar->dayExpenseText(today.day()), QStringLiteral("40"));
    QApplication::processEvents();
    ASSERT_TRUE(test::clickOn(calendar->dayCell(today.day())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->selectedDate() == today; }, 3000));
    EXPECT_EQ(calendar->detailTitle(), QStringLiteral("今天"));
    EXPECT_EQ(calendar->detailTotalText(), QStringLiteral("总计: ¥40.00"));
    EXPECT_EQ(calendar->detailRows().size(), 2);
    screenshot(page.get(), QStringLiteral("calendar"));

    ASSERT_TRUE(test::clickOn(page->modeButton(ExpenseViewMode::chart)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->chart() != nullptr; }, 3000));
    ExpenseChartView* chart = page->chart();
    EXPECT_EQ(chart->totalCaption(), QStringLiteral("总支出"));
    EXPECT_EQ(chart->totalText(), QStringLiteral("¥75.20"));
    EXPECT_EQ(chart->countText(), QStringLiteral("3"));
    const QList<QStringList> legend = chart->legend();
    ASSERT_EQ(legend.size(), 2);
    EXPECT_EQ(legend[0], (QStringList{QStringLiteral("餐饮"), QStringLiteral("¥65.20"), QStringLiteral("(86.7%)")}));
    EXPECT_EQ(legend[1], (QStringList{QStringLiteral("交通"), QStringLiteral("¥10.00"), QStringLiteral("(13.3%)")}));
    ASSERT_NE(chart->pie(), nullptr);
    EXPECT_EQ(chart->pie()->totalLabel()->text(), QStringLiteral("¥75.20"));
    // The first slice is drawn in the category's colour at its middle.
    QApplication::processEvents();
    const QImage pie = chart->pie()->grab().toImage();
    const QPointF c(chart->pie()->width() / 2.0, chart->pie()->height() / 2.0);
    const QColor right = pie.pixelColor(int(c.x() + 80 * pie.devicePixelRatio()), int(c.y()));
    EXPECT_EQ(right.name(), QStringLiteral("#ff6b6b")) << "餐饮 spans the right side";
    screenshot(page.get(), QStringLiteral("chart-pie"));
    ASSERT_TRUE(test::clickOn(chart->barButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->bars().size() == 2; }, 3000));
    screenshot(page.get(), QStringLiteral("chart-bars"));
}

TEST_F(ExpenseDesktop, HoverEditEmptiesTheNoteAndHoverDeleteRemovesTheRow)
{
    startEmpty();
    addItem("12.345", ExpenseType::expense, s_food, QDateTime::currentDateTime(), QStringLiteral("午饭"));
    addItem("8", ExpenseType::expense, s_travel, QDateTime::currentDateTime(), QStringLiteral("公交"));
    openPage();
    ASSERT_EQ(rows().size(), 2);
    ExpenseRow* row = rows().first();
    ASSERT_TRUE(test::moveTo(row));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->editButton()->isVisible(); }, 3000));
    ASSERT_TRUE(test::clickOn(row->editButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() && page->editor()->isVisible(); }, 3000));
    EditExpenseItemView* editor = page->editor();
    EXPECT_EQ(editor->amountField()->text(), QStringLiteral("12.34"));
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(editor->winId())}));
    ASSERT_TRUE(test::clickOn(editor->noteField()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->noteField()->hasFocus(); }, 3000));
    screenshot(editor, QStringLiteral("editor"));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->noteField()->toPlainText().isEmpty(); }, 3000));
    ASSERT_TRUE(test::clickOn(editor->saveButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() == nullptr; }, 3000));

    QJsonArray saved = storedItems();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_FALSE(saved[0].toObject().contains(QStringLiteral("note")));
    EXPECT_EQ(saved[0].toObject().value(QStringLiteral("amount")).toDouble(), 12.345) << "the exact amount kept";
    EXPECT_EQ(saved[1].toObject().value(QStringLiteral("note")).toString(), QStringLiteral("公交"));

    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(page->winId())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 2; }, 3000));
    ExpenseRow* second = rows().at(1);
    ASSERT_TRUE(test::moveTo(second));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->deleteButton()->isVisible(); }, 3000));
    ASSERT_TRUE(test::clickOn(second->deleteButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 1; }, 3000));
    saved = storedItems();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(saved[0].toObject().contains(QStringLiteral("note")));
}

} // namespace
