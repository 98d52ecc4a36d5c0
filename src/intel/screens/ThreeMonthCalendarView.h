#pragma once

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace tarno::intel {

class IntelViewModel;
class MonthCalendarView;

// The history tab's calendar, 300 high: paging buttons around the "M月"
// names of the months on show, then those months side by side. Clicking a
// day opens it on the today tab.
class ThreeMonthCalendarView final : public QWidget
{
    Q_OBJECT
public:
    explicit ThreeMonthCalendarView(IntelViewModel& viewModel, QWidget* parent = nullptr);

    QStringList monthNames() const;
    const QList<MonthCalendarView*>& months() const { return m_months; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }

    // "M月" in zh_CN.
    static QString monthName(const QDateTime& month);

private:
    void rebuild();
    void selectDay(const QDateTime& date);

    IntelViewModel& m_viewModel;
    QToolButton* m_previous;
    QToolButton* m_next;
    QHBoxLayout* m_names;
    QHBoxLayout* m_row;
    QList<QWidget*> m_nameLabels;
    QList<MonthCalendarView*> m_months;
};

} // namespace tarno::intel
