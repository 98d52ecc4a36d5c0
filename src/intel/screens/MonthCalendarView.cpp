#include "intel/screens/MonthCalendarView.h"

#include "preferences/InterfaceDates.h"
#include "intel/IntelEntry.h"
#include "intel/screens/DayCell.h"
#include "intel/screens/IntelStyle.h"

#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace tarno::intel {

MonthCalendarView::MonthCalendarView(const QDateTime& month, HasEntries hasEntriesForDate,
                                     DateSelected onDateSelected, QWidget* parent)
    : QWidget(parent), m_month(month), m_onDateSelected(std::move(onDateSelected))
{
    const QDate local = month.toLocalTime().date();
    m_start = QDate(local.year(), local.month(), 1);
    m_title = title(month);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    QLabel* heading = plainLabel(m_title, styleFont(TextStyle::headline), primaryColor(this), this);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    for (int c = 0; c < 7; ++c) {
        QLabel* weekday = plainLabel(weekdays().at(c), styleFont(TextStyle::caption),
                                           secondaryColor(this), this);
        weekday->setAlignment(Qt::AlignCenter);
        grid->addWidget(weekday, 0, c);
        grid->setColumnStretch(c, 1);
    }
    for (int r = 0; r < 6; ++r) {
        grid->setRowStretch(r + 1, 1);
        for (int c = 0; c < 7; ++c) {
            const int day = dayAt(m_start, r, c);
            if (day == 0) {
                auto* blank = new QWidget(this);
                blank->setMinimumSize(14, 14);
                blank->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
                grid->addWidget(blank, r + 1, c);
                continue;
            }
            const QDateTime date(m_start.addDays(day - 1), QTime(0, 0));
            auto* cell = new DayCell(day, hasEntriesForDate && hasEntriesForDate(date), false,
                                     [this, date] { select(date); }, this);
            grid->addWidget(cell, r + 1, c);
            m_cells.append(cell);
        }
    }
    column->addLayout(grid, 1);
}

int MonthCalendarView::dayAt(QDate month, int row, int column)
{
    const QDate start(month.year(), month.month(), 1);
    // Qt counts Monday as 1 and Sunday as 7; column 0 is Sunday.
    const int offset = start.dayOfWeek() % 7;
    const int day = row * 7 + column - offset + 1;
    const int length = start.isValid() ? start.daysInMonth() : 31;
    return day >= 1 && day <= length ? day : 0;
}

QString MonthCalendarView::title(const QDateTime& month)
{
    return preferences::dateHeading(month.toLocalTime().date(), preferences::DateHeading::yearAndMonth);
}

const QStringList& MonthCalendarView::weekdays()
{
    static const QStringList days{QStringLiteral("日"), QStringLiteral("一"), QStringLiteral("二"),
                                  QStringLiteral("三"), QStringLiteral("四"), QStringLiteral("五"),
                                  QStringLiteral("六")};
    return days;
}

QString MonthCalendarView::titleText() const
{
    return m_title;
}

DayCell* MonthCalendarView::cell(int day) const
{
    return day >= 1 && day <= m_cells.size() ? m_cells.at(day - 1) : nullptr;
}

void MonthCalendarView::select(const QDateTime& date)
{
    m_selectedDate = date;
    for (DayCell* cell : m_cells)
        cell->setSelected(isSameDay(QDateTime(m_start.addDays(cell->day() - 1), QTime(0, 0)), date));
    // The selection may replace this view; nothing of it is used afterwards.
    if (m_onDateSelected)
        m_onDateSelected(date);
}

} // namespace tarno::intel
