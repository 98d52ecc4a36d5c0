#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarno::intel {

class DayCell;

// One month: "yyyy年M月", the weekday titles from Sunday, and six rows of
// seven cells, a DayCell for each day and blanks around them. The day last
// clicked here is drawn selected.
class MonthCalendarView final : public QWidget
{
    Q_OBJECT
public:
    using HasEntries = std::function<bool(const QDateTime&)>;
    using DateSelected = std::function<void(const QDateTime&)>;

    MonthCalendarView(const QDateTime& month, HasEntries hasEntriesForDate, DateSelected onDateSelected,
                      QWidget* parent = nullptr);

    // The day in row r, column c (Sunday first) of the month of `month`, or
    // 0 for a blank.
    static int dayAt(QDate month, int row, int column);
    static QString title(const QDateTime& month);
    static const QStringList& weekdays();

    QString titleText() const;
    // The cell of a day of this month, null for none.
    DayCell* cell(int day) const;
    std::optional<QDateTime> selectedDate() const { return m_selectedDate; }

private:
    void select(const QDateTime& date);

    QDateTime m_month;
    QDate m_start;
    DateSelected m_onDateSelected;
    std::optional<QDateTime> m_selectedDate;
    QList<DayCell*> m_cells;
    QString m_title;
};

} // namespace tarno::intel
