#pragma once

#include <QDate>
#include <QList>
#include <QWidget>

#include <optional>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace tarno::expense {

class ExpenseRow;
class ExpenseViewModel;

// The month of expenses: the month's expense, income and balance, month
// navigation, a Monday-first grid whose days show their income and expense
// sums, and the selected day's items and total.
class ExpenseCalendarView final : public QWidget
{
    Q_OBJECT

public:
    explicit ExpenseCalendarView(ExpenseViewModel& viewModel, QWidget* parent = nullptr);

    QDate currentMonth() const { return m_currentMonth; }
    std::optional<QDate> selectedDate() const { return m_selected; }
    void changeMonth(int offset);
    void goToToday();
    void toggleDaySelection(QDate day);

    QString monthTitle() const;
    QString monthExpenseText() const;
    QString monthIncomeText() const;
    QString monthBalanceText() const;
    int leadingCellCount() const { return m_leading; }
    int dayCellCount() const { return int(m_cells.size()); }
    QWidget* dayCell(int day) const;
    // The "+"/"-" lines' amounts of a day cell, empty where it has none.
    QString dayIncomeText(int day) const;
    QString dayExpenseText(int day) const;
    QString detailTitle() const;
    QString detailTotalText() const;
    bool isShowingDetailEmpty() const;
    QList<ExpenseRow*> detailRows() const { return m_detailRows; }

private:
    void rebuild();
    void rebuildSoon();

    ExpenseViewModel& m_viewModel;
    QDate m_currentMonth;
    std::optional<QDate> m_selected;
    int m_leading = 0;
    QLabel* m_expense;
    QLabel* m_income;
    QLabel* m_balance;
    QLabel* m_monthTitle;
    QWidget* m_gridHost;
    QGridLayout* m_grid;
    QWidget* m_detail;
    QVBoxLayout* m_detailLayout;
    struct Cell
    {
        QWidget* widget = nullptr;
        QString income;
        QString expense;
    };
    QList<Cell> m_cells;
    QLabel* m_detailTitle = nullptr;
    QLabel* m_detailTotal = nullptr;
    QLabel* m_detailEmpty = nullptr;
    QList<ExpenseRow*> m_detailRows;
    bool m_rebuildQueued = false;
};

} // namespace tarno::expense
