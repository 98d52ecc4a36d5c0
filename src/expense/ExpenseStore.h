#pragma once

#include "expense/Decimal.h"
#include "expense/ExpenseRecords.h"
#include "platform/ExactRecordStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QUuid>

#include <chrono>
#include <optional>

namespace tarno::platform {
class DefaultsStore;
}

namespace tarno::expense {

struct DayTotals
{
    Decimal income;
    Decimal expense;
};

// Owns every expense item and category: "expenseItems" and
// "expenseCategories", each written one second after its own last change.
// Items load newest first; the built-in categories are installed when the
// loaded list is empty. GUI thread.
class ExpenseStore final : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds saveDelay{1000};

    explicit ExpenseStore(platform::DefaultsStore& defaults, QObject* parent = nullptr);
    ~ExpenseStore() override;

    // The program's store over DefaultsStore::standard(), made on first use.
    static ExpenseStore& shared();
    static QString itemsKey();
    static QString categoriesKey();
    // The seventeen built-in categories, fresh ids, created now.
    static QList<ExpenseCategory> builtInCategories();

    const QList<ExpenseItem>& items() const;
    const QList<ExpenseCategory>& categories() const;
    // Publish the list; the caller then schedules its save.
    void setItems(QList<ExpenseItem> items);
    void setCategories(QList<ExpenseCategory> categories);

    void addItem(const ExpenseItem& item);
    // The first item with the same id, replaced in place; nothing at all
    // when there is none.
    void updateItem(const ExpenseItem& item);
    // Sorted by order, stable.
    QList<ExpenseCategory> categoriesOfType(ExpenseType type) const;
    // Built-ins keep their name and icon.
    void updateCategory(const ExpenseCategory& category);
    // Refused for built-ins; the items move to the type's built-in "其他".
    void deleteCategory(const ExpenseCategory& category);
    void installDefaultCategories();

    // The type's built-in "其他", else none.
    std::optional<ExpenseCategory> fallbackCategory(ExpenseType type) const;
    std::optional<ExpenseCategory> categoryWithId(const QUuid& id) const;

    // Totals: exact sums in list order. A date range applies only when both
    // bounds are given; both bounds count.
    QList<ExpenseItem> itemsOfType(ExpenseType type) const;
    QList<ExpenseItem> itemsOnDay(const QDateTime& day) const;
    Decimal totalAmount(ExpenseType type, const std::optional<QDateTime>& start = std::nullopt,
                        const std::optional<QDateTime>& end = std::nullopt) const;
    QHash<QUuid, Decimal> categoryTotals(ExpenseType type, const std::optional<QDateTime>& start = std::nullopt,
                                         const std::optional<QDateTime>& end = std::nullopt) const;
    // Keyed by the first instant of each local day of the month holding
    // `inMonth`; a day with only transfers has zero sums.
    QMap<QDateTime, DayTotals> dailyTotals(const QDateTime& inMonth) const;
    Decimal monthTotal(const QDateTime& inMonth, ExpenseType type) const;

    void scheduleSaveItems();
    void scheduleSaveCategories();
    bool isItemsSavePending();
    bool isCategoriesSavePending();
    // Writes pending saves now and waits for them.
    bool flush();
    platform::RecordArrayStorage& itemsStorage();
    platform::RecordArrayStorage& categoriesStorage();

Q_SIGNALS:
    void itemsChanged();
    void categoriesChanged();

private:
    platform::ExactRecordStore<ExpenseItem> m_items;
    platform::RecordStore<ExpenseCategory> m_categories;
};

} // namespace tarno::expense
