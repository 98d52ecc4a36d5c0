#include "expense/ExpenseStore.h"

#include "platform/DefaultsStore.h"
#include "platform/Log.h"

#include <QDate>

#include <algorithm>

namespace tarno::expense {
namespace {

const QString kExpenseStoreLogType = QStringLiteral("ExpenseStore");

// [start, next): the first instant of the month's first day up to the first
// instant of the next month's.
struct MonthRange
{
    qint64 start = 0;
    qint64 next = 0;
};

std::optional<MonthRange> monthRangeOf(const QDateTime& inMonth)
{
    const QDate day = inMonth.toLocalTime().date();
    if (!day.isValid())
        return std::nullopt;
    const QDate first(day.year(), day.month(), 1);
    const QDateTime start = first.startOfDay();
    const QDateTime next = first.addMonths(1).startOfDay();
    if (!start.isValid() || !next.isValid())
        return std::nullopt;
    return MonthRange{start.toMSecsSinceEpoch(), next.toMSecsSinceEpoch()};
}

bool inRange(const ExpenseItem& item, const std::optional<QDateTime>& start, const std::optional<QDateTime>& end)
{
    if (!start || !end)
        return true;
    return *start <= item.date && item.date <= *end;
}

} // namespace

ExpenseStore::ExpenseStore(platform::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_items(defaults, itemsKey(), saveDelay, kExpenseStoreLogType),
      m_categories(defaults, categoriesKey(), saveDelay, kExpenseStoreLogType)
{
    m_items.load();
    QList<ExpenseItem> loaded = m_items.records();
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const ExpenseItem& a, const ExpenseItem& b) { return a.date > b.date; });
    m_items.setRecords(std::move(loaded));
    // A list that did not read whole is kept aside; the records that did
    // read are the user's, so only an empty list gets the built-ins.
    m_categories.load();
    if (m_categories.records().isEmpty())
        installDefaultCategories();
}

ExpenseStore::~ExpenseStore() = default;

ExpenseStore& ExpenseStore::shared()
{
    static ExpenseStore* store = new ExpenseStore(platform::DefaultsStore::standard());
    return *store;
}

QString ExpenseStore::itemsKey()
{
    return QStringLiteral("expenseItems");
}

QString ExpenseStore::categoriesKey()
{
    return QStringLiteral("expenseCategories");
}

QList<ExpenseCategory> ExpenseStore::builtInCategories()
{
    struct Row
    {
        const char16_t* name;
        const char* icon;
        const char* color;
        ExpenseType type;
        qint64 order;
    };
    static const Row rows[] = {
        {u"餐饮", "fork.knife", "#FF6B6B", ExpenseType::expense, 0},
        {u"交通", "car.fill", "#4ECDC4", ExpenseType::expense, 1},
        {u"购物", "bag.fill", "#95E1D3", ExpenseType::expense, 2},
        {u"娱乐", "gamecontroller.fill", "#F38181", ExpenseType::expense, 3},
        {u"住房", "house.fill", "#AA96DA", ExpenseType::expense, 4},
        {u"医疗", "cross.case.fill", "#FCBAD3", ExpenseType::expense, 5},
        {u"教育", "book.fill", "#A8E6CF", ExpenseType::expense, 6},
        {u"其他", "ellipsis.circle.fill", "#C7C7C7", ExpenseType::expense, 7},
        {u"工资", "dollarsign.circle.fill", "#51CF66", ExpenseType::income, 0},
        {u"奖金", "gift.fill", "#FFD43B", ExpenseType::income, 1},
        {u"投资", "chart.line.uptrend.xyaxis", "#339AF0", ExpenseType::income, 2},
        {u"兼职", "briefcase.fill", "#FF6B9D", ExpenseType::income, 3},
        {u"其他", "ellipsis.circle.fill", "#C7C7C7", ExpenseType::income, 4},
        {u"银行转账", "arrow.left.arrow.right.circle.fill", "#74C0FC", ExpenseType::transfer, 0},
        {u"还款", "arrow.uturn.backward.circle.fill", "#FF8787", ExpenseType::transfer, 1},
        {u"借出", "arrow.right.circle.fill", "#63E6BE", ExpenseType::transfer, 2},
        {u"其他", "ellipsis.circle.fill", "#C7C7C7", ExpenseType::transfer, 3},
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<ExpenseCategory> out;
    for (const Row& row : rows) {
        out.append(ExpenseCategory{QUuid::createUuid(), QString::fromUtf16(row.name), QString::fromLatin1(row.icon),
                                   QString::fromLatin1(row.color), true, row.type, row.order, now});
    }
    return out;
}

const QList<ExpenseItem>& ExpenseStore::items() const
{
    return m_items.records();
}

const QList<ExpenseCategory>& ExpenseStore::categories() const
{
    return m_categories.records();
}

void ExpenseStore::setItems(QList<ExpenseItem> items)
{
    m_items.setRecords(std::move(items));
    Q_EMIT itemsChanged();
}

void ExpenseStore::setCategories(QList<ExpenseCategory> categories)
{
    m_categories.setRecords(std::move(categories));
    Q_EMIT categoriesChanged();
}

namespace {

// The last guard: what the list's reader could not read back is not kept.
bool keepable(const ExpenseItem& item)
{
    if (item.amount.isInAmountRange())
        return true;
    logLine(u"⚠️", kExpenseStoreLogType, QStringLiteral("金额超出范围，未保存"));
    return false;
}

} // namespace

void ExpenseStore::addItem(const ExpenseItem& item)
{
    if (!keepable(item))
        return;
    m_items.records().append(item);
    Q_EMIT itemsChanged();
    scheduleSaveItems();
}

void ExpenseStore::updateItem(const ExpenseItem& item)
{
    QList<ExpenseItem>& list = m_items.records();
    const auto it = std::find_if(list.begin(), list.end(), [&](const ExpenseItem& e) { return e.id == item.id; });
    if (it == list.end() || !keepable(item))
        return;
    *it = item;
    Q_EMIT itemsChanged();
    scheduleSaveItems();
}

QList<ExpenseCategory> ExpenseStore::categoriesOfType(ExpenseType type) const
{
    QList<ExpenseCategory> out;
    for (const ExpenseCategory& c : categories()) {
        if (c.type == type)
            out.append(c);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const ExpenseCategory& a, const ExpenseCategory& b) { return a.order < b.order; });
    return out;
}

void ExpenseStore::updateCategory(const ExpenseCategory& category)
{
    QList<ExpenseCategory>& list = m_categories.records();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const ExpenseCategory& c) { return c.id == category.id; });
    if (it == list.end())
        return;
    if (it->isDefault) {
        ExpenseCategory updated = category;
        updated.name = it->name;
        updated.icon = it->icon;
        updated.isDefault = true;
        *it = updated;
    } else {
        *it = category;
    }
    Q_EMIT categoriesChanged();
    scheduleSaveCategories();
}

void ExpenseStore::deleteCategory(const ExpenseCategory& category)
{
    if (category.isDefault) {
        logLine(u"⚠️", kExpenseStoreLogType, QStringLiteral("不允许删除默认分类"));
        return;
    }
    if (const auto fallback = fallbackCategory(category.type)) {
        for (ExpenseItem& item : m_items.records()) {
            if (item.categoryId == category.id)
                item.categoryId = fallback->id;
        }
    }
    m_categories.records().removeIf([&](const ExpenseCategory& c) { return c.id == category.id; });
    Q_EMIT categoriesChanged();
    Q_EMIT itemsChanged();
    scheduleSaveCategories();
    scheduleSaveItems();
}

void ExpenseStore::installDefaultCategories()
{
    m_categories.setRecords(builtInCategories());
    Q_EMIT categoriesChanged();
    scheduleSaveCategories();
}

std::optional<ExpenseCategory> ExpenseStore::fallbackCategory(ExpenseType type) const
{
    for (const ExpenseCategory& c : categories()) {
        if (c.type == type && c.name == QStringLiteral("其他") && c.isDefault)
            return c;
    }
    return std::nullopt;
}

std::optional<ExpenseCategory> ExpenseStore::categoryWithId(const QUuid& id) const
{
    for (const ExpenseCategory& c : categories()) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

QList<ExpenseItem> ExpenseStore::itemsOfType(ExpenseType type) const
{
    QList<ExpenseItem> out;
    for (const ExpenseItem& item : items()) {
        if (item.type == type)
            out.append(item);
    }
    return out;
}

QList<ExpenseItem> ExpenseStore::itemsOnDay(const QDateTime& day) const
{
    const QDate date = day.toLocalTime().date();
    const qint64 start = date.startOfDay().toMSecsSinceEpoch();
    const qint64 next = date.addDays(1).startOfDay().toMSecsSinceEpoch();
    QList<ExpenseItem> out;
    for (const ExpenseItem& item : items()) {
        const qint64 ms = item.date.toMSecsSinceEpoch();
        if (ms >= start && ms < next)
            out.append(item);
    }
    return out;
}

Decimal ExpenseStore::totalAmount(ExpenseType type, const std::optional<QDateTime>& start,
                                  const std::optional<QDateTime>& end) const
{
    Decimal sum;
    for (const ExpenseItem& item : items()) {
        if (item.type == type && inRange(item, start, end))
            sum += item.amount;
    }
    return sum;
}

QHash<QUuid, Decimal> ExpenseStore::categoryTotals(ExpenseType type, const std::optional<QDateTime>& start,
                                                   const std::optional<QDateTime>& end) const
{
    QHash<QUuid, Decimal> out;
    for (const ExpenseItem& item : items()) {
        if (item.type == type && inRange(item, start, end))
            out[item.categoryId] += item.amount;
    }
    return out;
}

QMap<QDateTime, DayTotals> ExpenseStore::dailyTotals(const QDateTime& inMonth) const
{
    QMap<QDateTime, DayTotals> out;
    const auto range = monthRangeOf(inMonth);
    if (!range)
        return out;
    // The day starts of the month, found by search rather than a zone
    // conversion per item.
    const QDate first = QDateTime::fromMSecsSinceEpoch(range->start).date();
    QList<qint64> starts;
    QList<QDateTime> keys;
    for (QDate d = first; d.month() == first.month(); d = d.addDays(1)) {
        keys.append(d.startOfDay());
        starts.append(keys.last().toMSecsSinceEpoch());
    }
    for (const ExpenseItem& item : items()) {
        const qint64 ms = item.date.toMSecsSinceEpoch();
        if (ms < range->start || ms >= range->next)
            continue;
        const auto it = std::upper_bound(starts.cbegin(), starts.cend(), ms);
        const QDateTime& key = keys.at(std::distance(starts.cbegin(), it) - 1);
        DayTotals& totals = out[key];
        if (item.type == ExpenseType::income)
            totals.income += item.amount;
        else if (item.type == ExpenseType::expense)
            totals.expense += item.amount;
    }
    return out;
}

Decimal ExpenseStore::monthTotal(const QDateTime& inMonth, ExpenseType type) const
{
    Decimal sum;
    const auto range = monthRangeOf(inMonth);
    if (!range)
        return sum;
    for (const ExpenseItem& item : items()) {
        const qint64 ms = item.date.toMSecsSinceEpoch();
        if (item.type == type && ms >= range->start && ms < range->next)
            sum += item.amount;
    }
    return sum;
}

void ExpenseStore::scheduleSaveItems()
{
    m_items.scheduleSave();
}

void ExpenseStore::scheduleSaveCategories()
{
    m_categories.scheduleSave();
}

bool ExpenseStore::isItemsSavePending()
{
    return m_items.storage().isSavePending();
}

bool ExpenseStore::isCategoriesSavePending()
{
    return m_categories.storage().isSavePending();
}

bool ExpenseStore::flush()
{
    const bool items = m_items.flush();
    const bool categories = m_categories.flush();
    return items && categories;
}

platform::RecordArrayStorage& ExpenseStore::itemsStorage()
{
    return m_items.storage();
}

platform::RecordArrayStorage& ExpenseStore::categoriesStorage()
{
    return m_categories.storage();
}

} // namespace tarno::expense
