/*
 * Shows the view model's filtered items as a lazily built list of rows. Changes to the store's
 * items or categories, or to the selected type or date range, queue one refresh on the event loop.
 * The refresh takes a new snapshot of each item with its category, compares it with the last one
 * and passes the resulting entries to the list. The row builder reads the snapshot by index, so
 * the new one has to be stored before the list gets its entries.
 */
#include "expense/screens/ExpenseListView.h"

#include "expense/ExpenseStore.h"
#include "expense/ExpenseViewModel.h"
#include "expense/screens/ExpenseRow.h"
#include "platform/screens/LazyRowList.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tarno::expense {

ExpenseListView::ExpenseListView(ExpenseViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("expenseList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new LazyRowList(
        [this](int index, QWidget* parent) {
            auto* row = new ExpenseRow(m_shown.at(index).item, m_viewModel, parent);
            row->setContentsMargins(20, 4, 20, 4);
            return row;
        },
        this);
    m_list->setVerticalPadding(4);
    layout->addWidget(m_list);
    connect(&viewModel.store(), &ExpenseStore::itemsChanged, this, &ExpenseListView::refreshSoon);
    connect(&viewModel.store(), &ExpenseStore::categoriesChanged, this, &ExpenseListView::refreshSoon);
    connect(&viewModel, &ExpenseViewModel::changed, this, [this] {
        if (m_shownType != m_viewModel.selectedType() || m_shownRange != m_viewModel.selectedDateRange())
            refreshSoon();
    });
    refresh();
}

QList<ExpenseRow*> ExpenseListView::rows() const
{
    QList<ExpenseRow*> rows;
    for (QWidget* w : m_list->builtRows())
        rows.append(static_cast<ExpenseRow*>(w));
    return rows;
}

void ExpenseListView::refreshSoon()
{
    // A burst of signals ends in one refresh, run when control is back in the event loop.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void ExpenseListView::refresh()
{
    m_shownType = m_viewModel.selectedType();
    m_shownRange = m_viewModel.selectedDateRange();
    const ExpenseStore& store = m_viewModel.store();
    QList<Shown> now;
    const QList<ExpenseItem> items = m_viewModel.filteredItems();
    now.reserve(items.size());
    // The snapshot holds the category too, so a renamed or recoloured category makes its rows
    // unequal although their items did not change.
    for (const ExpenseItem& item : items)
        now.append({item.id, item, store.categoryWithId(item.categoryId)});
    // Compares old and new, so it has to come before the move.
    const std::vector<LazyRowList::Entry> changes = lazyRowEntries(m_shown, now);
    m_shown = std::move(now);
    m_list->setEntries(changes);
}

} // namespace tarno::expense
