#pragma once

#include "expense/ExpenseRecords.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>
#include <utility>

namespace tarno {
class LazyRowList;
}

namespace tarno::expense {

class ExpenseRow;
class ExpenseViewModel;

// One row per filtered item in the store's order, built as it comes into
// view. A change to the store or the filters rebuilds only the rows whose
// item or category changed; the others, the scroll place, hover and focus
// stay as they were.
class ExpenseListView final : public QWidget
{
    Q_OBJECT

public:
    explicit ExpenseListView(ExpenseViewModel& viewModel, QWidget* parent = nullptr);

    // The rows built so far, in list order.
    QList<ExpenseRow*> rows() const;
    LazyRowList* list() const { return m_list; }
    void refresh();

private:
    struct Shown
    {
        QUuid id;
        ExpenseItem item;
        std::optional<ExpenseCategory> category;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void refreshSoon();

    ExpenseViewModel& m_viewModel;
    LazyRowList* m_list;
    QList<Shown> m_shown;
    bool m_refreshQueued = false;
    // The filters last shown: the view model's other changes (a keystroke in
    // the input) leave the list alone.
    std::optional<ExpenseType> m_shownType;
    std::optional<std::pair<QDateTime, QDateTime>> m_shownRange;
};

} // namespace tarno::expense
