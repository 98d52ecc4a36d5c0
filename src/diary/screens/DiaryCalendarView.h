#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QGridLayout;
class QToolButton;
class QVBoxLayout;

namespace tarno::diary {

class DiaryViewModel;
class DiaryPanel;

// The weekday header text of a month grid, shown as it is.
QLabel* weekdayHeaderLabel(const QString& text, QWidget* parent);
// The invisible 80-high cell before the first day of a month.
QWidget* emptyCalendarCell(QWidget* parent);
// "今天" in caption size and blue: the back-to-today button's label.
QLabel* todayCaptionLabel(QWidget* parent);

// The month calendar of the diary: a search bar bound to the view model's
// search text, month navigation, a Monday-first grid marking days with
// entries and days with matches, and the selected day's entries.
class DiaryCalendarView final : public QWidget
{
    Q_OBJECT

public:
    explicit DiaryCalendarView(DiaryViewModel& viewModel, QWidget* parent = nullptr);

    // Empty cells before day 1 when weeks start on Monday.
    static int leadingCells(QDate firstDay);
    // The month `months` away; the day of the month kept where it exists.
    static QDate addMonths(QDate date, int months);
    // "今天", "昨天" or the day with its weekday in the interface language
    // ("3月3日 星期日", "Sunday, March 3").
    static QString dayTitle(QDate day, QDate today = QDate::currentDate());
    static QString dayTitle(QDate day, QDate today, QStringView language);

    QDate currentMonth() const { return m_currentMonth; }
    std::optional<QDate> selectedDate() const { return m_selected; }
    void changeMonth(int offset);
    void goToToday();
    void toggleDaySelection(QDate day);

    QLineEdit* searchField() const { return m_search; }
    QWidget* dayCell(int day) const;
    bool dayHasDot(int day) const;
    bool dayIsMatched(int day) const;
    int leadingCellCount() const { return m_leading; }
    int dayCellCount() const;
    QString monthTitle() const;
    QString detailTitle() const;
    QString detailCountText() const;
    QString detailEmptyText() const;
    QList<QWidget*> detailRows() const;
    // The scrolling list of the day's entries; none while the day has none.
    QScrollArea* detailEntries() const { return m_detailScroll; }

private:
    void rebuild();
    void rebuildSoon();

    DiaryViewModel& m_viewModel;
    QDate m_currentMonth;
    std::optional<QDate> m_selected;
    int m_leading = 0;
    QLineEdit* m_search;
    QToolButton* m_clearSearch;
    QLabel* m_monthTitle;
    QWidget* m_gridHost;
    QGridLayout* m_grid;
    QWidget* m_detail;
    QVBoxLayout* m_detailLayout;
    bool m_rebuildQueued = false;
    struct Cell
    {
        QWidget* widget = nullptr;
        bool dot = false;
        bool matched = false;
    };
    QList<Cell> m_cells;
    QLabel* m_detailTitle = nullptr;
    QLabel* m_detailCount = nullptr;
    QLabel* m_detailEmpty = nullptr;
    QList<QWidget*> m_detailRows;
    QScrollArea* m_detailScroll = nullptr;
    QString m_shownSearch;
};

} // namespace tarno::diary
