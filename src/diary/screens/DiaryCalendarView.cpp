#include "diary/screens/DiaryCalendarView.h"

#include "preferences/InterfaceDates.h"
#include "diary/DiaryStore.h"
#include "diary/DiaryViewModel.h"
#include "diary/screens/DiaryRow.h"
#include "diary/screens/DiaryStyle.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "preferences/L10n.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::diary {
namespace {

using preferences::localized;

QToolButton* symbolButton(const QString& symbol, const QColor& color, int size, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolImageIcon(diarySymbolPath(symbol), color, size));
    button->setIconSize(QSize(size, size));
    button->setAccessibleName(symbol);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

class DayCell final : public DiaryPanel
{
public:
    DayCell(std::function<void()> tap, QWidget* parent) : DiaryPanel(Qt::transparent, 6, parent), m_tap(std::move(tap))
    {
        setFixedHeight(80);
        setMinimumWidth(10);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QTimer::singleShot(0, this, [tap = m_tap] { tap(); });
    }

private:
    std::function<void()> m_tap;
};

} // namespace

QLabel* weekdayHeaderLabel(const QString& text, QWidget* parent)
{
    auto* label = diaryTextLabel(text, 11, QFont::Normal, secondaryColor(parent), parent);
    label->setAlignment(Qt::AlignCenter);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QWidget* emptyCalendarCell(QWidget* parent)
{
    auto* cell = new QWidget(parent);
    cell->setFixedHeight(80);
    cell->setMinimumWidth(10);
    cell->setObjectName(QStringLiteral("emptyCalendarCell"));
    return cell;
}

QLabel* todayCaptionLabel(QWidget* parent)
{
    return diaryTextLabel(localized(u"今天"), 11, QFont::Normal, systemBlue(), parent);
}

int DiaryCalendarView::leadingCells(QDate firstDay)
{
    // Sunday = 1 … Saturday = 7.
    const int weekday = firstDay.dayOfWeek() % 7 + 1;
    return (weekday + 5) % 7;
}

QDate DiaryCalendarView::addMonths(QDate date, int months)
{
    return date.addMonths(months);
}

namespace {

// As high as its entries, up to 300; beyond that they scroll, the scroll
// bar always shown.
class DayEntriesScrollArea final : public QScrollArea
{
public:
    explicit DayEntriesScrollArea(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const int content = widget() ? widget()->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), std::min(kMaximumHeight, content + 2 * frameWidth())};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int kMaximumHeight = 300;
};

} // namespace

QString DiaryCalendarView::dayTitle(QDate day, QDate today)
{
    return dayTitle(day, today, preferences::L10n::current().language());
}

QString DiaryCalendarView::dayTitle(QDate day, QDate today, QStringView language)
{
    if (day == today)
        return QStringLiteral("今天");
    if (day == today.addDays(-1))
        return QStringLiteral("昨天");
    return preferences::dateHeading(day, preferences::DateHeading::dayAndWeekday, language);
}

DiaryCalendarView::DiaryCalendarView(DiaryViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_currentMonth(QDate::currentDate())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(20, 12, 20, 12);
    barLayout->setSpacing(12);
    barLayout->addWidget(diarySymbolLabel(QStringLiteral("magnifyingglass"), secondaryColor(this), 16, bar));
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("diarySearchField"));
    m_search->setPlaceholderText(localized(u"搜索日记内容..."));
    m_search->setAccessibleName(localized(u"搜索日记内容..."));
    m_search->setText(m_viewModel.searchText());
    barLayout->addWidget(m_search, 1);
    m_clearSearch = symbolButton(QStringLiteral("xmark.circle.fill"), secondaryColor(this), 16, bar);
    m_clearSearch->setObjectName(QStringLiteral("diaryClearSearch"));
    barLayout->addWidget(m_clearSearch);
    layout->addWidget(bar);
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_viewModel.setSearchText(text); });
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_viewModel.setSearchText(QString()); });

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);
    bodyLayout->setSpacing(20);

    auto* nav = new QHBoxLayout;
    auto* previous = symbolButton(QStringLiteral("chevron.left"), palette().color(QPalette::WindowText), 18, body);
    previous->setObjectName(QStringLiteral("previousMonth"));
    auto* next = symbolButton(QStringLiteral("chevron.right"), palette().color(QPalette::WindowText), 18, body);
    next->setObjectName(QStringLiteral("nextMonth"));
    m_monthTitle = diaryTextLabel(QString(), 22, QFont::DemiBold, QColor(), body);
    m_monthTitle->setObjectName(QStringLiteral("monthTitle"));
    auto* today = new QToolButton(body);
    today->setObjectName(QStringLiteral("goToToday"));
    today->setAutoRaise(true);
    auto* todayLayout = new QHBoxLayout(today);
    todayLayout->setContentsMargins(4, 2, 4, 2);
    todayLayout->addWidget(todayCaptionLabel(today));
    today->setMinimumSize(40, 24);
    today->setAccessibleName(localized(u"今天"));
    nav->addWidget(previous);
    nav->addStretch();
    nav->addWidget(m_monthTitle);
    nav->addStretch();
    nav->addWidget(next);
    nav->addWidget(today);
    bodyLayout->addLayout(nav);
    connect(previous, &QToolButton::clicked, this, [this] { changeMonth(-1); });
    connect(next, &QToolButton::clicked, this, [this] { changeMonth(1); });
    connect(today, &QToolButton::clicked, this, &DiaryCalendarView::goToToday);

    m_gridHost = new QWidget(body);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(4);
    bodyLayout->addWidget(m_gridHost);

    m_detail = new DiaryPanel(withOpacity(palette().color(QPalette::Base), 0.9), 8, body);
    m_detail->setObjectName(QStringLiteral("dayDetail"));
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 12, 0, 12);
    m_detailLayout->setSpacing(12);
    bodyLayout->addWidget(m_detail);
    bodyLayout->addStretch();
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    // The view model also changes with every keystroke in the diary's input
    // and every recording state: only the search text and the entries change
    // what the calendar shows.
    connect(&m_viewModel, &DiaryViewModel::changed, this, [this] {
        if (m_viewModel.searchText() != m_shownSearch)
            rebuildSoon();
    });
    connect(&m_viewModel.store(), &DiaryStore::entriesChanged, this, &DiaryCalendarView::rebuildSoon);
    rebuild();
}

void DiaryCalendarView::changeMonth(int offset)
{
    const QDate moved = addMonths(m_currentMonth, offset);
    if (moved.isValid())
        m_currentMonth = moved;
    m_selected.reset();
    rebuild();
}

void DiaryCalendarView::goToToday()
{
    m_currentMonth = QDate::currentDate();
    m_selected.reset();
    rebuild();
}

void DiaryCalendarView::toggleDaySelection(QDate day)
{
    if (m_selected == day)
        m_selected.reset();
    else
        m_selected = day;
    rebuild();
}

void DiaryCalendarView::rebuildSoon()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void DiaryCalendarView::rebuild()
{
    const QString search = m_viewModel.searchText();
    m_shownSearch = search;
    if (m_search->text() != search)
        m_search->setText(search);
    m_clearSearch->setVisible(!search.isEmpty());
    m_monthTitle->setText(preferences::dateHeading(m_currentMonth, preferences::DateHeading::yearAndMonth));

    while (QLayoutItem* item = m_grid->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    m_cells.clear();
    const QStringList weekdays{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                               QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")};
    for (int i = 0; i < 7; ++i) {
        m_grid->addWidget(weekdayHeaderLabel(weekdays[i], m_gridHost), 0, i);
        m_grid->setColumnStretch(i, 1);
    }
    const DiaryStore& store = m_viewModel.store();
    const QDate first(m_currentMonth.year(), m_currentMonth.month(), 1);
    m_leading = leadingCells(first);
    for (int i = 0; i < m_leading; ++i)
        m_grid->addWidget(emptyCalendarCell(m_gridHost), 1, i);
    const QSet<QDate> matched = store.daysMatching(search);
    const QDate today = QDate::currentDate();
    const int days = first.daysInMonth();
    for (int d = 1; d <= days; ++d) {
        const QDate date = first.addDays(d - 1);
        const bool isToday = date == today;
        const bool isSelected = m_selected == date;
        const bool hasEntries = store.hasEntriesOn(date);
        const bool isMatched = matched.contains(date);
        auto* cell = new DayCell([this, date] { toggleDaySelection(date); }, m_gridHost);
        cell->setObjectName(QStringLiteral("dayCell"));
        cell->setFill(isToday ? systemBlue() : isSelected ? withOpacity(systemBlue(), 0.1) : QColor(Qt::transparent));
        if (hasEntries && !isToday)
            cell->setBorder(withOpacity(systemBlue(), 0.3), 1);
        if (isMatched && !isToday)
            cell->setOverBorder(withOpacity(systemOrange(), 0.6), 2);
        auto* v = new QVBoxLayout(cell);
        v->setSpacing(4);
        v->addStretch();
        auto* number = diaryTextLabel(QString::number(d), 14, isToday ? QFont::Bold : QFont::Normal,
                                      isToday ? QColor(Qt::white) : isSelected ? systemBlue() : QColor(), cell);
        number->setAlignment(Qt::AlignCenter);
        v->addWidget(number);
        if (hasEntries) {
            auto* dot = new DiaryPanel(isToday ? withOpacity(Qt::white, 0.8) : systemBlue(), 3, cell);
            dot->setFixedSize(6, 6);
            dot->setObjectName(QStringLiteral("dayDot"));
            v->addWidget(dot, 0, Qt::AlignHCenter);
        }
        v->addStretch();
        cell->setAccessibleName(QString::number(d));
        const int at = m_leading + d - 1;
        m_grid->addWidget(cell, 1 + at / 7, at % 7);
        m_cells.append({cell, hasEntries, isMatched});
    }

    for (int i = 0; i < m_grid->count(); ++i) {
        if (QWidget* w = m_grid->itemAt(i)->widget())
            w->show();
    }
    const int weeks = (m_leading + days + 6) / 7;
    m_gridHost->setMinimumHeight(weeks * 84 + 24);

    // The day detail.
    while (QLayoutItem* item = m_detailLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        if (QLayout* inner = item->layout()) {
            while (QLayoutItem* child = inner->takeAt(0)) {
                if (child->widget()) {
                    child->widget()->hide();
                    child->widget()->deleteLater();
                }
                delete child;
            }
            delete inner;
            continue;
        }
        delete item;
    }
    m_detailRows.clear();
    m_detailTitle = m_detailCount = m_detailEmpty = nullptr;
    m_detailScroll = nullptr;
    m_detail->setVisible(m_selected.has_value());
    if (!m_selected)
        return;
    QList<DiaryEntry> entries;
    if (!search.isEmpty()) {
        for (const DiaryEntry& e : store.searchEntries(search)) {
            if (e.date.toLocalTime().date() == *m_selected)
                entries.append(e);
        }
    } else {
        entries = store.entriesOfDay(*m_selected);
    }
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    m_detailTitle = diaryTextLabel(dayTitle(*m_selected, today), 15, QFont::DemiBold, QColor(), m_detail);
    m_detailTitle->setObjectName(QStringLiteral("dayDetailTitle"));
    m_detailCount = diaryTextLabel(localized(u"共 %lld 篇").replace(QStringLiteral("%lld"), QString::number(entries.size())),
                                   13, QFont::Normal, secondaryColor(this), m_detail);
    m_detailCount->setObjectName(QStringLiteral("dayDetailCount"));
    header->addWidget(m_detailTitle);
    header->addStretch();
    header->addWidget(m_detailCount);
    m_detailLayout->addLayout(header);
    m_detailTitle->show();
    m_detailCount->show();
    if (entries.isEmpty()) {
        m_detailEmpty = diaryTextLabel(search.isEmpty() ? localized(u"当日无日记") : localized(u"当日无匹配的日记"), 13,
                                       QFont::Normal, secondaryColor(this), m_detail);
        m_detailEmpty->setAlignment(Qt::AlignCenter);
        m_detailLayout->addWidget(m_detailEmpty);
        m_detailEmpty->show();
        return;
    }
    // A day of many entries scrolls inside its detail, at most 300 high.
    m_detailScroll = new DayEntriesScrollArea(m_detail);
    m_detailScroll->setObjectName(QStringLiteral("dayDetailEntries"));
    auto* rows = new QWidget(m_detailScroll);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 4, 0, 4);
    rowsLayout->setSpacing(0);
    for (const DiaryEntry& e : entries) {
        auto* row = new DiaryRow(e, m_viewModel, rows);
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(20, 4, 20, 4);
        holder->addWidget(row);
        rowsLayout->addLayout(holder);
        m_detailRows.append(row);
    }
    m_detailScroll->setWidget(rows);
    m_detailLayout->addWidget(m_detailScroll);
    m_detailScroll->show();
}

QWidget* DiaryCalendarView::dayCell(int day) const
{
    return day >= 1 && day <= m_cells.size() ? m_cells[day - 1].widget : nullptr;
}

bool DiaryCalendarView::dayHasDot(int day) const
{
    return day >= 1 && day <= m_cells.size() && m_cells[day - 1].dot;
}

bool DiaryCalendarView::dayIsMatched(int day) const
{
    return day >= 1 && day <= m_cells.size() && m_cells[day - 1].matched;
}

int DiaryCalendarView::dayCellCount() const
{
    return int(m_cells.size());
}

QString DiaryCalendarView::monthTitle() const
{
    return m_monthTitle->text();
}

QString DiaryCalendarView::detailTitle() const
{
    return m_detailTitle ? m_detailTitle->text() : QString();
}

QString DiaryCalendarView::detailCountText() const
{
    return m_detailCount ? m_detailCount->text() : QString();
}

QString DiaryCalendarView::detailEmptyText() const
{
    return m_detailEmpty ? m_detailEmpty->text() : QString();
}

QList<QWidget*> DiaryCalendarView::detailRows() const
{
    return m_detailRows;
}

} // namespace tarno::diary
