#pragma once

#include "expense/ExpenseRecords.h"

#include <QDateTime>
#include <QList>
#include <QScrollArea>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace tarno::expense {

class ExpenseRow;
class ExpenseViewModel;

// One row per filtered item in the store's order; rows are made in pages as
// the list is scrolled towards its end. Rebuilt on every change of the view
// model or the store.
class ExpenseListView final : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int kPage = 100;

    explicit ExpenseListView(ExpenseViewModel& viewModel, QWidget* parent = nullptr);

    QList<ExpenseRow*> rows() const { return m_rows; }
    void rebuild();

private:
    void rebuildSoon();
    void addRows(qsizetype count);

    ExpenseViewModel& m_viewModel;
    QWidget* m_page;
    QVBoxLayout* m_layout;
    QList<ExpenseRow*> m_rows;
    qsizetype m_total = 0;
    bool m_rebuildQueued = false;
    // Rebuilt when the store's lists or the filters change, not for every
    // keystroke in the input.
    std::optional<ExpenseType> m_shownType;
    std::optional<std::pair<QDateTime, QDateTime>> m_shownRange;
};

} // namespace tarno::expense
