#include "expense/screens/ExpenseListView.h"

#include "expense/ExpenseStore.h"
#include "expense/ExpenseViewModel.h"
#include "expense/screens/ExpenseRow.h"

#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tarno::expense {

ExpenseListView::ExpenseListView(ExpenseViewModel& viewModel, QWidget* parent)
    : QScrollArea(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("expenseList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_page = new QWidget(this);
    m_layout = new QVBoxLayout(m_page);
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(0);
    m_layout->addStretch();
    setWidget(m_page);
    connect(&viewModel.store(), &ExpenseStore::itemsChanged, this, &ExpenseListView::rebuildSoon);
    connect(&viewModel.store(), &ExpenseStore::categoriesChanged, this, &ExpenseListView::rebuildSoon);
    connect(&viewModel, &ExpenseViewModel::changed, this, [this] {
        if (m_shownType != m_viewModel.selectedType() || m_shownRange != m_viewModel.selectedDateRange())
            rebuildSoon();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_rows.size() < m_total && value >= verticalScrollBar()->maximum() - 200)
            addRows(kPage);
    });
    rebuild();
}

void ExpenseListView::rebuildSoon()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void ExpenseListView::rebuild()
{
    // As many rows as were shown before, so an edit keeps the scroll place.
    const qsizetype shown = std::max<qsizetype>(kPage, m_rows.size());
    for (ExpenseRow* row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_shownType = m_viewModel.selectedType();
    m_shownRange = m_viewModel.selectedDateRange();
    addRows(shown);
}

void ExpenseListView::addRows(qsizetype count)
{
    const QList<ExpenseItem> items = m_viewModel.filteredItems();
    m_total = items.size();
    const qsizetype end = std::min(items.size(), m_rows.size() + count);
    for (qsizetype i = m_rows.size(); i < end; ++i) {
        auto* holder = new ExpenseRow(items.at(i), m_viewModel, m_page);
        holder->setContentsMargins(20, 4, 20, 4);
        m_layout->insertWidget(m_layout->count() - 1, holder);
        m_rows.append(holder);
    }
}

} // namespace tarno::expense
