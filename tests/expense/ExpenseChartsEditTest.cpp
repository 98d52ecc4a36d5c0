#include "expense/ExpenseCharts.h"
#include "expense/ExpenseItemEdit.h"
#include "expense/ExpenseStore.h"
#include "platform/DefaultsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

using namespace tarno;
using namespace tarno::expense;

namespace {

constexpr double pi = std::numbers::pi;

Decimal dec(const char* text)
{
    return Decimal::fromText(QByteArrayView(text)).value();
}

class ExpenseWithStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        store = std::make_unique<ExpenseStore>(*defaults);
    }
    QUuid categoryId(const QString& name, ExpenseType type) const
    {
        for (const ExpenseCategory& c : store->categories()) {
            if (c.name == name && c.type == type)
                return c.id;
        }
        return {};
    }
    ExpenseItem add(const char* amount, ExpenseType type, const QUuid& category)
    {
        ExpenseItem i;
        i.id = QUuid::createUuid();
        i.amount = dec(amount);
        i.type = type;
        i.categoryId = category;
        i.date = QDateTime::currentDateTime();
        i.createdAt = i.date;
        i.updatedAt = i.date;
        store->addItem(i);
        return i;
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<ExpenseStore> store;
};

using ExpenseChartsTest = ExpenseWithStore;

TEST_F(ExpenseChartsTest, SumsPerCategoryLargestFirstWithoutDeletedCategories)
{
    const QUuid food = categoryId(QStringLiteral("餐饮"), ExpenseType::expense);
    const QUuid travel = categoryId(QStringLiteral("交通"), ExpenseType::expense);
    const QUuid fun = categoryId(QStringLiteral("娱乐"), ExpenseType::expense);
    add("10", ExpenseType::expense, food);
    add("19.90", ExpenseType::expense, travel);
    add("0.10", ExpenseType::expense, travel);
    add("0", ExpenseType::expense, fun);
    add("500", ExpenseType::expense, QUuid::createUuid()); // a deleted category
    add("900", ExpenseType::income, categoryId(QStringLiteral("工资"), ExpenseType::income));

    const QList<ChartData> data = chartData(*store, ExpenseType::expense);
    ASSERT_EQ(data.size(), 3);
    EXPECT_EQ(data[0].id, travel);
    EXPECT_EQ(data[0].amount.toText(), QByteArray("20"));
    EXPECT_EQ(data[0].category.name, QStringLiteral("交通"));
    EXPECT_EQ(data[1].id, food);
    EXPECT_EQ(data[2].id, fun);
    EXPECT_TRUE(data[2].amount.isZero());
    EXPECT_TRUE(chartData(*store, ExpenseType::transfer).isEmpty());
}

TEST(PieSliceShapeTest, StartsAtTheCentreAndTurnsClockwiseFromTheTop)
{
    const QRectF square(0, 0, 200, 100); // the circle is the smaller side's
    // A quarter from the top to the right: the point at 45° clockwise
    // from the top lies inside, the point 45° counter-clockwise does not.
    const QPainterPath quarter = PieSliceShape{-pi / 2, 0}.path(square);
    const QPointF c(100, 50);
    const auto at = [&](double angle, double radius) {
        return QPointF(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
    };
    EXPECT_TRUE(quarter.contains(at(-pi / 4, 30)));
    EXPECT_FALSE(quarter.contains(at(-3 * pi / 4, 30)));
    EXPECT_FALSE(quarter.contains(at(-pi / 4, 55))); // outside the radius of 50
    EXPECT_EQ(quarter.elementAt(0).x, 100);
    EXPECT_EQ(quarter.elementAt(0).y, 50);
    EXPECT_NEAR(quarter.elementAt(1).x, 100, 1e-9);
    EXPECT_NEAR(quarter.elementAt(1).y, 0, 1e-9);

    // 30 and 10: the first slice covers three quarters, left side included.
    const QPainterPath first = PieSliceShape{-pi / 2, pi}.path(square);
    EXPECT_TRUE(first.contains(at(pi / 2, 30)));
    EXPECT_FALSE(first.contains(at(-3 * pi / 4, 30)));
    const QPainterPath whole = PieSliceShape{-pi / 2, 3 * pi / 2}.path(square);
    EXPECT_TRUE(whole.contains(at(-3 * pi / 4, 30)));
    EXPECT_TRUE(whole.contains(at(pi / 4, 30)));
    EXPECT_NEAR((PieSliceShape{0, 0}.path(square).boundingRect().width()), 50, 1e-6); // only the radius line
}

TEST(BarFractionTest, SharesOfTheLargestAndNoneWithoutAPositiveLargest)
{
    EXPECT_DOUBLE_EQ(barFraction(dec("30"), dec("30")), 1.0);
    EXPECT_DOUBLE_EQ(barFraction(dec("10"), dec("30")), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(barFraction(dec("0"), dec("30")), 0.0);
    EXPECT_DOUBLE_EQ(barFraction(dec("5"), dec("0")), 0.0);
    EXPECT_DOUBLE_EQ(barFraction(dec("5"), dec("-1")), 0.0);
}

using ExpenseItemEditTest = ExpenseWithStore;

TEST_F(ExpenseItemEditTest, OpensWithTheTwoDigitTextAndKeepsTheExactAmountWhenUntouched)
{
    ExpenseItem item = add("12.345", ExpenseType::expense, categoryId(QStringLiteral("餐饮"), ExpenseType::expense));
    item.note = QStringLiteral("午饭");
    item.imageData = QByteArray("jpeg");
    ExpenseItemEdit edit(item, QStringLiteral("en_US"));
    EXPECT_EQ(edit.amountText, QStringLiteral("12.34"));
    EXPECT_EQ(edit.note, QStringLiteral("午饭"));

    edit.note = QStringLiteral("晚饭");
    const QDateTime now = QDateTime::currentDateTime().addSecs(60);
    const auto saved = edit.edited(now);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->amount.toText(), QByteArray("12.345"));
    EXPECT_EQ(saved->note, QStringLiteral("晚饭"));
    EXPECT_EQ(saved->updatedAt, now);
    EXPECT_EQ(saved->createdAt, item.createdAt);
    EXPECT_EQ(saved->imageData, item.imageData);
    EXPECT_EQ(saved->id, item.id);

    edit.amountText = QStringLiteral("1,234.50");
    EXPECT_EQ(edit.edited(now)->amount.toText(), QByteArray("1234.5"));
    ExpenseItemEdit big(add("1234.5", ExpenseType::expense, {}), QStringLiteral("zh_CN"));
    EXPECT_EQ(big.amountText, QStringLiteral("1,234.50"));
    EXPECT_EQ(big.edited(now)->amount.toText(), QByteArray("1234.5"));
}

TEST_F(ExpenseItemEditTest, AnEmptiedNoteRemovesTheNote)
{
    ExpenseItem item = add("20", ExpenseType::expense, {});
    item.note = QStringLiteral("打车");
    ExpenseItemEdit edit(item, QStringLiteral("zh_CN"));
    edit.note.clear();
    EXPECT_FALSE(edit.edited(QDateTime::currentDateTime())->note.has_value());
}

TEST_F(ExpenseItemEditTest, SavesOnlyAmountsAboveZero)
{
    ExpenseItemEdit edit(add("20", ExpenseType::expense, {}), QStringLiteral("en_US"));
    const struct
    {
        const char* text;
        const char* amount; // none: refused
    } cases[] = {
        {"0", nullptr}, {"0.00", nullptr}, {"-5", nullptr}, {"abc", nullptr}, {"", nullptr},
        {"12", "12"},   {"12.5", "12.5"},  {"1,234.50", "1234.5"},            {"1.5E3", "1500"},
    };
    for (const auto& c : cases) {
        edit.amountText = QString::fromLatin1(c.text);
        const auto amount = edit.amount();
        EXPECT_EQ(edit.canSave(), c.amount != nullptr) << c.text;
        if (c.amount && amount) {
            EXPECT_EQ(amount->toText(), QByteArray(c.amount)) << c.text;
        }
        EXPECT_EQ(edit.edited(QDateTime::currentDateTime()).has_value(), c.amount != nullptr) << c.text;
    }
}

TEST_F(ExpenseItemEditTest, RefusesAmountsAnItemCannotKeep)
{
    ExpenseItemEdit edit(add("20", ExpenseType::expense, {}), QStringLiteral("en_US"));
    for (const char* text : {"1e309", "2e308", "1e-330", "1e38", "1234567890123456789012345678901234567890"}) {
        edit.amountText = QString::fromLatin1(text);
        EXPECT_FALSE(edit.canSave()) << text;
        EXPECT_FALSE(edit.edited(QDateTime::currentDateTime())) << text;
        EXPECT_EQ(edit.amountProblem(), QStringLiteral("金额超出范围")) << text;
    }
    // Texts that are no number, or not above zero, are simply not savable.
    for (const char* text : {"abc", "0", "-5", "12", "99999999999999999999999999999999999999"}) {
        edit.amountText = QString::fromLatin1(text);
        EXPECT_FALSE(edit.amountProblem()) << text;
    }
    edit.amountText = QStringLiteral("99999999999999999999999999999999999999");
    EXPECT_TRUE(edit.canSave());
}

TEST_F(ExpenseItemEditTest, ChangingTheTypeSelectsItsFirstCategoryInStoredOrder)
{
    const QUuid food = categoryId(QStringLiteral("餐饮"), ExpenseType::expense);
    ExpenseItemEdit edit(add("20", ExpenseType::expense, food), QStringLiteral("zh_CN"));
    edit.changeType(ExpenseType::income, *store);
    EXPECT_EQ(edit.type, ExpenseType::income);
    EXPECT_EQ(edit.categoryId, categoryId(QStringLiteral("工资"), ExpenseType::income));

    // No category of the type: the previous id stays.
    QList<ExpenseCategory> noTransfers = store->categories();
    noTransfers.removeIf([](const ExpenseCategory& c) { return c.type == ExpenseType::transfer; });
    store->setCategories(noTransfers);
    edit.changeType(ExpenseType::transfer, *store);
    EXPECT_EQ(edit.type, ExpenseType::transfer);
    EXPECT_EQ(edit.categoryId, categoryId(QStringLiteral("工资"), ExpenseType::income));
    EXPECT_EQ(edit.edited(QDateTime::currentDateTime())->categoryId, edit.categoryId);
}

} // namespace
