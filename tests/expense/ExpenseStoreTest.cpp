#include "expense/ExpenseStore.h"

#include "LogCapture.h"
#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

using namespace tarno;
using namespace tarno::expense;
using test::RecordFiles;

namespace {

Decimal dec(const char* text)
{
    return Decimal::fromText(QByteArrayView(text)).value();
}

QDateTime at(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Asia/Shanghai"));
}

ExpenseItem item(const char* amount, ExpenseType type, const QDateTime& date, const QUuid& category = {})
{
    ExpenseItem i;
    i.id = QUuid::createUuid();
    i.amount = dec(amount);
    i.type = type;
    i.categoryId = category.isNull() ? QUuid::createUuid() : category;
    i.date = date;
    i.createdAt = date;
    i.updatedAt = date;
    return i;
}

class ExpenseStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    std::unique_ptr<ExpenseStore> makeStore() { return std::make_unique<ExpenseStore>(*defaults); }

    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
};

TEST_F(ExpenseStoreTest, FirstStartInstallsTheBuiltInsInOrder)
{
    auto store = makeStore();
    ASSERT_EQ(store->categories().size(), 17);
    EXPECT_TRUE(store->isCategoriesSavePending());
    const QList<ExpenseCategory> expense = store->categoriesOfType(ExpenseType::expense);
    ASSERT_EQ(expense.size(), 8);
    EXPECT_EQ(expense.first().name, QStringLiteral("餐饮"));
    EXPECT_EQ(expense.last().name, QStringLiteral("其他"));
    EXPECT_EQ(store->categoriesOfType(ExpenseType::income).size(), 5);
    EXPECT_EQ(store->categoriesOfType(ExpenseType::transfer).first().name, QStringLiteral("银行转账"));
    for (const ExpenseCategory& c : store->categories())
        EXPECT_TRUE(c.isDefault);
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(ExpenseStoreTest, StoredEmptyCategoryListGetsTheBuiltIns)
{
    RecordFiles::write(*defaults, ExpenseStore::categoriesKey(), "[]");
    EXPECT_EQ(makeStore()->categories().size(), 17);
}

TEST_F(ExpenseStoreTest, UserCategoriesSurviveABrokenRecord)
{
    QList<ExpenseCategory> own = ExpenseStore::builtInCategories().mid(0, 2);
    own[1].name = QStringLiteral("外卖");
    own[1].isDefault = false;
    QByteArray stored = "[" + QJsonDocument(own[0].toJson()).toJson(QJsonDocument::Compact) + "," +
                        QJsonDocument(own[1].toJson()).toJson(QJsonDocument::Compact) + R"(,{"id":"broken"}])";
    RecordFiles::write(*defaults, ExpenseStore::categoriesKey(), stored);
    auto store = makeStore();
    ASSERT_EQ(store->categories().size(), 2);
    EXPECT_EQ(store->categories().at(1).name, QStringLiteral("外卖"));
    EXPECT_EQ(RecordFiles::readUnreadable(*defaults, ExpenseStore::categoriesKey()), stored);
}

TEST_F(ExpenseStoreTest, ItemsLoadNewestFirstAndNewOnesFollow)
{
    {
        auto store = makeStore();
        store->setItems({item("1", ExpenseType::expense, at(2024, 1, 1)), item("2", ExpenseType::expense, at(2024, 3, 1)),
                         item("3", ExpenseType::expense, at(2024, 2, 1))});
        store->scheduleSaveItems();
    }
    auto store = makeStore();
    QStringList amounts;
    for (const ExpenseItem& i : store->items())
        amounts.append(QString::fromLatin1(i.amount.toText()));
    EXPECT_EQ(amounts, (QStringList{QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("1")}));
    store->addItem(item("4", ExpenseType::expense, at(2025, 1, 1)));
    EXPECT_EQ(store->items().last().amount, dec("4"));
}

TEST_F(ExpenseStoreTest, BothListsSaveOnceAfterTheirOwnDelay)
{
    platform::TimeScale::setFactor(0.05);
    auto store = makeStore();
    ASSERT_TRUE(store->flush());
    // The first start's save of the built-ins reports itself first.
    QCoreApplication::processEvents();
    const QString itemsPath = RecordFiles::path(*defaults, ExpenseStore::itemsKey());
    store->addItem(item("1", ExpenseType::expense, at(2024, 1, 1)));
    store->addItem(item("2", ExpenseType::expense, at(2024, 1, 1)));
    ExpenseCategory changed = store->categories().first();
    changed.color = QStringLiteral("#000000");
    store->updateCategory(changed);
    store->addItem(item("3", ExpenseType::expense, at(2024, 1, 1)));
    EXPECT_TRUE(store->isItemsSavePending());
    EXPECT_TRUE(store->isCategoriesSavePending());
    QSignalSpy itemsSaved(&store->itemsStorage(), &platform::RecordArrayStorage::saved);
    QSignalSpy categoriesSaved(&store->categoriesStorage(), &platform::RecordArrayStorage::saved);
    ASSERT_TRUE(itemsSaved.wait(5000));
    EXPECT_EQ(itemsSaved.count(), 1);
    if (categoriesSaved.isEmpty()) {
        ASSERT_TRUE(categoriesSaved.wait(5000));
    }
    EXPECT_EQ(categoriesSaved.count(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(*RecordFiles::read(*defaults, ExpenseStore::itemsKey())).array().size(), 3);
    EXPECT_TRUE(RecordFiles::read(*defaults, ExpenseStore::categoriesKey())->contains("#000000"));
    Q_UNUSED(itemsPath);
}

TEST_F(ExpenseStoreTest, UpdatesAndCategoryRules)
{
    auto store = makeStore();
    store->flush();
    store->updateItem(item("1", ExpenseType::expense, at(2024, 1, 1)));
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(store->isItemsSavePending());

    ExpenseCategory food = store->categories().first();
    ExpenseCategory renamed = food;
    renamed.name = QStringLiteral("吃");
    renamed.icon = QStringLiteral("star");
    renamed.color = QStringLiteral("#123456");
    store->updateCategory(renamed);
    EXPECT_EQ(store->categories().first().name, QStringLiteral("餐饮"));
    EXPECT_EQ(store->categories().first().icon, QStringLiteral("fork.knife"));
    EXPECT_EQ(store->categories().first().color, QStringLiteral("#123456"));

    const ExpenseCategory other = *store->fallbackCategory(ExpenseType::expense);
    test::LogCapture log;
    store->deleteCategory(other);
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [ExpenseStore] 不允许删除默认分类")));
    EXPECT_EQ(store->categories().size(), 17);

    ExpenseCategory own{QUuid::createUuid(), QStringLiteral("宠物"), QStringLiteral("pawprint"), QStringLiteral("#ABCDEF"),
                        false, ExpenseType::expense, 8, QDateTime::currentDateTimeUtc()};
    QList<ExpenseCategory> categories = store->categories();
    categories.append(own);
    store->setCategories(categories);
    store->addItem(item("5", ExpenseType::expense, at(2024, 1, 1), own.id));
    store->addItem(item("6", ExpenseType::expense, at(2024, 1, 2), own.id));
    store->deleteCategory(own);
    EXPECT_FALSE(store->categoryWithId(own.id));
    for (const ExpenseItem& i : store->items())
        EXPECT_EQ(i.categoryId, other.id);
    store.reset();
    auto reloaded = makeStore();
    EXPECT_FALSE(reloaded->categoryWithId(own.id));
    ASSERT_EQ(reloaded->items().size(), 2);
    EXPECT_EQ(reloaded->items().first().categoryId, other.id);
}

TEST_F(ExpenseStoreTest, TotalsFollowTheRangeRules)
{
    auto store = makeStore();
    const QUuid food = QUuid::createUuid();
    const QUuid travel = QUuid::createUuid();
    store->setItems({
        item("19.90", ExpenseType::expense, at(2024, 5, 10, 9), food),
        item("0.10", ExpenseType::expense, at(2024, 5, 10, 20), travel),
        item("23.5", ExpenseType::expense, at(2024, 5, 31, 23, 30), food),
        item("1000", ExpenseType::expense, at(2024, 6, 1, 0, 0), food),
        item("8000", ExpenseType::income, at(2024, 5, 1, 0, 0)),
        item("300", ExpenseType::transfer, at(2024, 5, 3, 15)),
    });
    EXPECT_EQ(store->totalAmount(ExpenseType::expense), dec("1043.5"));
    EXPECT_EQ(store->totalAmount(ExpenseType::expense, at(2024, 5, 31)), dec("1043.5"));
    EXPECT_EQ(store->totalAmount(ExpenseType::expense, at(2024, 5, 10, 20), at(2024, 5, 31, 23, 30)), dec("23.6"));
    const auto byCategory = store->categoryTotals(ExpenseType::expense);
    EXPECT_EQ(byCategory.value(food), dec("1043.4"));
    EXPECT_EQ(byCategory.value(travel), dec("0.1"));
    EXPECT_TRUE(store->categoryTotals(ExpenseType::transfer, at(2025, 1, 1), at(2025, 2, 1)).isEmpty());

    const auto days = store->dailyTotals(at(2024, 5, 20));
    ASSERT_EQ(days.size(), 4);
    const DayTotals tenth = days.value(QDate(2024, 5, 10).startOfDay());
    EXPECT_EQ(tenth.expense.toText(), QByteArray("20"));
    EXPECT_TRUE(tenth.income.isZero());
    ASSERT_TRUE(days.contains(QDate(2024, 5, 3).startOfDay()));
    EXPECT_TRUE(days.value(QDate(2024, 5, 3).startOfDay()).expense.isZero());
    EXPECT_EQ(days.value(QDate(2024, 5, 31).startOfDay()).expense, dec("23.5"));
    EXPECT_EQ(days.value(QDate(2024, 5, 1).startOfDay()).income, dec("8000"));
    EXPECT_EQ(store->monthTotal(at(2024, 5, 1), ExpenseType::expense), dec("43.5"));
    EXPECT_EQ(store->monthTotal(at(2024, 5, 1), ExpenseType::transfer), dec("300"));
    EXPECT_EQ(store->monthTotal(at(2024, 6, 15), ExpenseType::expense), dec("1000"));

    EXPECT_EQ(store->itemsOnDay(at(2024, 5, 31)).size(), 1);
    EXPECT_EQ(store->itemsOnDay(at(2024, 6, 1, 12)).size(), 1);
    EXPECT_EQ(store->itemsOfType(ExpenseType::income).size(), 1);
}

QStringList amountTexts(const QList<ExpenseItem>& items)
{
    QStringList out;
    for (const ExpenseItem& i : items)
        out.append(QString::fromLatin1(i.amount.toText()));
    out.sort();
    return out;
}

// A hand-edited or older file: a record that does not read goes aside with
// the file, every other one loads at the next start.
TEST_F(ExpenseStoreTest, AFileLosesOnlyTheRecordsThatDoNotRead)
{
    ExpenseItem noted = item("20", ExpenseType::expense, at(2024, 1, 2));
    noted.note = QStringLiteral("午饭\t二人\n晚到");
    // As another tool writes it: the tab and line break raw in the string.
    QByteArray rawNote = noted.toJsonText();
    rawNote.replace("\\t", "\t").replace("\\n", "\n");
    const QByteArray a = item("12.5", ExpenseType::expense, at(2024, 1, 1)).toJsonText();
    const QByteArray b = item("7", ExpenseType::income, at(2024, 1, 3)).toJsonText();
    const auto withAmount = [](QByteArray text, const QByteArray& amount) {
        const qsizetype at = text.indexOf("\"amount\":") + 9;
        qsizetype end = at;
        while (end < text.size() && text.at(end) != ',' && text.at(end) != '}')
            ++end;
        return text.replace(at, end - at, amount);
    };
    const QByteArray huge = withAmount(b, "1" + QByteArray(308, '0'));
    const struct
    {
        const char* what;
        QByteArray stored;
        const char* amounts; // sorted, space-separated
        bool keptAside;
    } cases[] = {
        {"raw tab and line break in a note", "[" + a + "," + rawNote + "]", "12.5 20", false},
        {"bare fractions", "[" + withAmount(a, ".5") + ",\n " + withAmount(b, "12.") + "]", "0.5 12", false},
        {"a number past a double", "[" + a + "," + withAmount(b, "1e999") + "," + rawNote + "]", "12.5 20", true},
        {"an amount past what an item keeps", "[" + huge + "," + a + "]", "12.5", true},
        {"a record that is no JSON", "[" + a + R"(,{"id" "x"},)" + rawNote + "]", "12.5 20", true},
        {"a bad escape", "[" + a + R"(,{"note":"\x"},)" + b + "]", "12.5 7", true},
        {"a list cut short", "[" + a + "," + b + "," + rawNote.left(40), "12.5 7", true},
        {"text after the list", "[" + a + "] x", "12.5", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList amounts = QString::fromLatin1(c.amounts).split(u' ');
        QFile::remove(RecordFiles::unreadablePath(*defaults, ExpenseStore::itemsKey()));
        RecordFiles::write(*defaults, ExpenseStore::itemsKey(), c.stored);
        {
            auto store = makeStore();
            EXPECT_EQ(amountTexts(store->items()), amounts);
            if (c.keptAside)
                EXPECT_EQ(RecordFiles::readUnreadable(*defaults, ExpenseStore::itemsKey()), c.stored);
            else
                EXPECT_FALSE(RecordFiles::readUnreadable(*defaults, ExpenseStore::itemsKey()));
            if (amounts.contains(QStringLiteral("20"))) {
                for (const ExpenseItem& i : store->items()) {
                    if (i.id == noted.id) {
                        EXPECT_EQ(i.note, noted.note);
                    }
                }
            }
            store->scheduleSaveItems();
        }
        // What loaded is what the next start finds.
        platform::DefaultsStore again(dir.filePath(QStringLiteral("defaults.json")));
        ExpenseStore restarted(again);
        EXPECT_EQ(amountTexts(restarted.items()), amounts);
    }
}

// Whatever the store writes, a store of a new process reads back equal.
TEST_F(ExpenseStoreTest, WhatItWritesANewProcessReadsBack)
{
    quint32 state = 2024;
    const auto next = [&state](quint32 bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    };
    const QString noteCharacters = QStringLiteral("a午\t\n\"\\/\x01\x1f🇨🇳é ");
    QList<ExpenseItem> written;
    for (int i = 0; i < 300; ++i) {
        QByteArray digits;
        for (quint32 n = 1 + next(38); n > 0; --n)
            digits.append(char('0' + next(10)));
        const int exponent = int(next(76)) - 38 - int(digits.size()) + 1;
        const QByteArray text = (next(4) == 0 ? "-" : "") + digits + "e" + QByteArray::number(exponent);
        std::optional<Decimal> amount = Decimal::fromText(QByteArrayView(text));
        ASSERT_TRUE(amount) << text.constData();
        if (!amount->isInAmountRange())
            continue;
        ExpenseItem e = item("1", ExpenseType(next(3)), QDateTime::fromMSecsSinceEpoch(qint64(next(1u << 30)) * 1000 + next(1000)));
        e.amount = *amount;
        if (next(2)) {
            QString note;
            for (quint32 n = next(12); n > 0; --n)
                note += noteCharacters.mid(qsizetype(next(quint32(noteCharacters.size()))), 1);
            e.note = note;
        }
        if (next(3) == 0)
            e.imageData = QByteArray(qsizetype(next(64)), char(next(256)));
        written.append(e);
    }
    written.append(item("99999999999999999999999999999999999999", ExpenseType::expense, at(2024, 1, 1)));
    written.append(item("0.00000000000000000000000000000000000001", ExpenseType::income, at(2024, 1, 1)));
    {
        auto store = makeStore();
        store->setItems(written);
        store->scheduleSaveItems();
        ASSERT_TRUE(store->flush());
    }
    platform::DefaultsStore again(dir.filePath(QStringLiteral("defaults.json")));
    ExpenseStore read(again);
    ASSERT_EQ(read.items().size(), written.size());
    EXPECT_FALSE(RecordFiles::readUnreadable(again, ExpenseStore::itemsKey()));
    QHash<QUuid, ExpenseItem> byId;
    for (const ExpenseItem& e : read.items())
        byId.insert(e.id, e);
    for (const ExpenseItem& e : written) {
        ASSERT_TRUE(byId.contains(e.id));
        const ExpenseItem& r = byId.value(e.id);
        EXPECT_EQ(r.amount.toText(), e.amount.toText());
        EXPECT_EQ(r.type, e.type);
        EXPECT_EQ(r.note, e.note);
        EXPECT_EQ(r.imageData, e.imageData);
        EXPECT_EQ(r.date, e.date);
        EXPECT_EQ(r.toJsonText(), e.toJsonText());
    }
}

// The store keeps nothing its reader could not read back.
TEST_F(ExpenseStoreTest, RefusesAmountsPastTheRange)
{
    test::LogCapture log;
    {
        auto store = makeStore();
        store->addItem(item("12", ExpenseType::expense, at(2024, 1, 1)));
        ExpenseItem kept = store->items().first();
        for (const char* amount : {"1e309", "2e308", "1e-330", "1234567890123456789012345678901234567890"}) {
            store->addItem(item(amount, ExpenseType::expense, at(2024, 1, 2)));
            ExpenseItem changed = kept;
            changed.amount = dec(amount);
            store->updateItem(changed);
        }
        ASSERT_EQ(store->items().size(), 1);
        EXPECT_EQ(store->items().first().amount, dec("12"));
        ASSERT_TRUE(store->flush());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [ExpenseStore] 金额超出范围，未保存")));
    auto restarted = makeStore();
    EXPECT_EQ(amountTexts(restarted->items()), QStringList{QStringLiteral("12")});
}

} // namespace
