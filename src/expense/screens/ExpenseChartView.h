#pragma once

#include "expense/ExpenseCharts.h"
#include "expense/ExpenseRecords.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tarno::expense {

class ExpenseViewModel;

// The pie of one type's sums per category: slices clockwise from the top,
// a hole and the total in the middle.
class ExpensePieChart final : public QWidget
{
    Q_OBJECT

public:
    ExpensePieChart(const QList<ChartData>& data, const QString& totalText, QWidget* parent = nullptr);
    QList<PieSliceShape> slices() const;
    QLabel* totalLabel() const { return m_total; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRectF pieRect() const;

    QList<ChartData> m_data;
    QWidget* m_centre;
    QLabel* m_total;
};

// One bar: a rounded bar of the share of the full width.
class ExpenseBar final : public QWidget
{
    Q_OBJECT

public:
    ExpenseBar(const QColor& color, double fraction, QWidget* parent = nullptr);
    double fraction() const { return m_fraction; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    double m_fraction;
};

// The chart mode: chart and type pickers, the type's total and record
// count, and a pie with its legend or one bar per category.
class ExpenseChartView final : public QWidget
{
    Q_OBJECT

public:
    enum class ChartType
    {
        pie,
        bar,
    };

    explicit ExpenseChartView(ExpenseViewModel& viewModel, QWidget* parent = nullptr);

    ChartType chartType() const { return m_chartType; }
    void setChartType(ChartType type);
    ExpenseType expenseType() const { return m_expenseType; }
    void setExpenseType(ExpenseType type);

    QToolButton* pieButton() const { return m_pieButton; }
    QToolButton* barButton() const { return m_barButton; }
    QComboBox* typePicker() const { return m_typePicker; }
    QString totalCaption() const;
    QString totalText() const;
    QString countText() const;
    bool isShowingNoData() const { return m_noData != nullptr; }
    ExpensePieChart* pie() const { return m_pie; }
    // The legend's rows: name, amount and "(percentage)".
    QList<QStringList> legend() const { return m_legend; }
    QList<ExpenseBar*> bars() const { return m_bars; }

private:
    void rebuild();
    void rebuildSoon();

    ExpenseViewModel& m_viewModel;
    ChartType m_chartType = ChartType::pie;
    ExpenseType m_expenseType = ExpenseType::expense;
    QToolButton* m_pieButton;
    QToolButton* m_barButton;
    QComboBox* m_typePicker;
    QLabel* m_totalCaption;
    QLabel* m_total;
    QLabel* m_count;
    QVBoxLayout* m_chartLayout;
    QLabel* m_noData = nullptr;
    ExpensePieChart* m_pie = nullptr;
    QList<QStringList> m_legend;
    QList<ExpenseBar*> m_bars;
    bool m_rebuildQueued = false;
    std::optional<ExpenseType> m_shownType;
    std::optional<std::pair<QDateTime, QDateTime>> m_shownRange;
};

} // namespace tarno::expense
