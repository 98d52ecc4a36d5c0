#include "expense/screens/ExpenseCalendarView.h"

#include "preferences/InterfaceDates.h"
#include "diary/screens/DiaryCalendarView.h"
#include "expense/ExpenseFormat.h"
#include "expense/ExpenseStore.h"
#include "expense/ExpenseViewModel.h"
#include "expense/screens/ExpenseRow.h"
#include "expense/screens/ExpenseStyle.h"
#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace tarno::expense {
namespace {

using preferences::localized;

QToolButton* symbolButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(symbolImageIcon(expenseSymbolPath(symbol), parent->palette().color(QPalette::WindowText), 18));
    button->setIconSize(QSize(18, 18));
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

class DayCell final : public QWidget
{
public:
    DayCell(std::function<void()> tap, QWidget* parent) : QWidget(parent), m_tap(std::move(tap))
    {
        setFixedHeight(80);
        setMinimumWidth(10);
        setCursor(Qt::PointingHandCursor);
    }
    void setFill(const QColor& fill) { m_fill = fill; }
    void setBorder(const QColor& color) { m_border = color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(path, m_fill);
        if (m_border.isValid()) {
            p.setPen(QPen(m_border, 1));
            p.drawPath(path);
        }
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QTimer::singleShot(0, this, [tap = m_tap] { tap(); });
    }

private:
    std::function<void()> m_tap;
    QColor m_fill = Qt::transparent;
    QColor m_border;
};

} // namespace

ExpenseCalendarView::ExpenseCalendarView(ExpenseViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_currentMonth(QDate::currentDate())
{
    setObjectName(QStringLiteral("expenseCalendar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* cardHost = new QWidget(this);
    auto* cardHostLayout = new QVBoxLayout(cardHost);
    cardHostLayout->setContentsMargins(16, 16, 16, 16);
    auto* card = new RoundedPanel(withOpacity(palette().color(QPalette::Base), 0.85), 8, cardHost);
    card->setObjectName(QStringLiteral("expenseMonthCard"));
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(40);
    const auto column = [&](const QString& label, const QColor& color) {
        auto* v = new QVBoxLayout;
        v->setSpacing(4);
        v->addWidget(expenseTextLabel(label, 11, QFont::Normal, expenseSecondaryColor(this), card));
        auto* value = expenseTextLabel(QString(), 20, QFont::Bold, color, card);
        v->addWidget(value);
        cardLayout->addLayout(v);
        return value;
    };
    m_expense = column(localized(u"本月支出"), systemRed());
    m_income = column(localized(u"本月收入"), systemGreen());
    m_balance = column(localized(u"本月结余"), systemGreen());
    m_expense->setObjectName(QStringLiteral("monthExpense"));
    m_income->setObjectName(QStringLiteral("monthIncome"));
    m_balance->setObjectName(QStringLiteral("monthBalance"));
    cardLayout->addStretch();
    cardHostLayout->addWidget(card);
    layout->addWidget(cardHost);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* page = new QWidget(scroll);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(16, 16, 16, 16);
    pageLayout->setSpacing(20);

    auto* nav = new QHBoxLayout;
    nav->setContentsMargins(16, 0, 16, 0);
    auto* previous = symbolButton(QStringLiteral("chevron.left"), localized(u"上个月"), page);
    previous->setObjectName(QStringLiteral("previousMonth"));
    auto* next = symbolButton(QStringLiteral("chevron.right"), localized(u"下个月"), page);
    next->setObjectName(QStringLiteral("nextMonth"));
    m_monthTitle = expenseTextLabel(QString(), 20, QFont::DemiBold, QColor(), page);
    m_monthTitle->setObjectName(QStringLiteral("monthTitle"));
    auto* today = new QToolButton(page);
    today->setObjectName(QStringLiteral("todayButton"));
    today->setAutoRaise(true);
    today->setAccessibleName(localized(u"今天"));
    today->setCursor(Qt::PointingHandCursor);
    auto* todayLayout = new QHBoxLayout(today);
    todayLayout->setContentsMargins(4, 2, 4, 2);
    auto* caption = diary::todayCaptionLabel(today);
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    todayLayout->addWidget(caption);
    today->setMinimumSize(caption->sizeHint() + QSize(8, 4));
    nav->addWidget(previous);
    nav->addStretch();
    nav->addWidget(m_monthTitle);
    nav->addStretch();
    nav->addWidget(next);
    nav->addWidget(today);
    pageLayout->addLayout(nav);
    connect(previous, &QToolButton::clicked, this, [this] { changeMonth(-1); });
    connect(next, &QToolButton::clicked, this, [this] { changeMonth(1); });
    connect(today, &QToolButton::clicked, this, &ExpenseCalendarView::goToToday);

    m_gridHost = new QWidget(page);
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(4);
    m_grid->setVerticalSpacing(4);
    pageLayout->addWidget(m_gridHost);

    m_detail = new RoundedPanel(withOpacity(palette().color(QPalette::Base), 0.85), 8, page);
    m_detail->setObjectName(QStringLiteral("expenseDayDetail"));
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 16, 0, 16);
    m_detailLayout->setSpacing(12);
    pageLayout->addWidget(m_detail);
    pageLayout->addStretch();
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);

    // Every figure comes from the store.
    connect(&m_viewModel.store(), &ExpenseStore::itemsChanged, this, &ExpenseCalendarView::rebuildSoon);
    connect(&m_viewModel.store(), &ExpenseStore::categoriesChanged, this, &ExpenseCalendarView::rebuildSoon);
    rebuild();
}

void ExpenseCalendarView::changeMonth(int offset)
{
    const QDate moved = m_currentMonth.addMonths(offset);
    if (moved.isValid())
        m_currentMonth = moved;
    m_selected.reset();
    rebuild();
}

void ExpenseCalendarView::goToToday()
{
    m_currentMonth = QDate::currentDate();
    m_selected.reset();
    rebuild();
}

void ExpenseCalendarView::toggleDaySelection(QDate day)
{
    if (m_selected == day)
        m_selected.reset();
    else
        m_selected = day;
    rebuild();
}

void ExpenseCalendarView::rebuildSoon()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void ExpenseCalendarView::rebuild()
{
    const ExpenseStore& store = m_viewModel.store();
    const QString locale = m_viewModel.locale();
    const QDateTime month = m_currentMonth.startOfDay();
    const Decimal expense = store.monthTotal(month, ExpenseType::expense);
    const Decimal income = store.monthTotal(month, ExpenseType::income);
    const Decimal balance = income - expense;
    const auto money = [this](const Decimal& d) { return QStringLiteral("¥") + m_viewModel.formatAmount(d); };
    m_expense->setText(money(expense));
    m_income->setText(money(income));
    m_balance->setText(money(balance));
    setLabelColor(m_balance, balance.isNegative() ? systemRed() : systemGreen());
    for (QLabel* l : {m_expense, m_income, m_balance})
        l->setAccessibleName(l->text());
    m_monthTitle->setText(preferences::dateHeading(m_currentMonth, preferences::DateHeading::yearAndMonth));
    m_monthTitle->setAccessibleName(m_monthTitle->text());

    clearLayout(m_grid);
    m_cells.clear();
    const QStringList weekdays{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"), QStringLiteral("四"),
                               QStringLiteral("五"), QStringLiteral("六"), QStringLiteral("日")};
    for (int i = 0; i < 7; ++i) {
        m_grid->addWidget(diary::weekdayHeaderLabel(weekdays[i], m_gridHost), 0, i);
        m_grid->setColumnStretch(i, 1);
    }
    const QMap<QDateTime, DayTotals> totals = store.dailyTotals(month);
    const QDate first(m_currentMonth.year(), m_currentMonth.month(), 1);
    m_leading = diary::DiaryCalendarView::leadingCells(first);
    for (int i = 0; i < m_leading; ++i)
        m_grid->addWidget(diary::emptyCalendarCell(m_gridHost), 1, i);
    const QDate today = QDate::currentDate();
    const int days = first.daysInMonth();
    for (int d = 1; d <= days; ++d) {
        const QDate date = first.addDays(d - 1);
        const DayTotals sums = totals.value(date.startOfDay());
        const bool isToday = date == today;
        const bool isSelected = m_selected == date;
        const bool hasIncome = sums.income.isPositive();
        const bool hasExpense = sums.expense.isPositive();
        auto* cell = new DayCell([this, date] { toggleDaySelection(date); }, m_gridHost);
        cell->setObjectName(QStringLiteral("expenseDayCell"));
        cell->setFill(isToday ? systemBlue() : isSelected ? withOpacity(systemBlue(), 0.1) : QColor(Qt::transparent));
        if ((hasIncome || hasExpense) && !isToday)
            cell->setBorder(withOpacity(systemBlue(), 0.3));
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(2, 2, 2, 2);
        v->setSpacing(1);
        v->addStretch();
        auto* number = expenseTextLabel(QString::number(d), 14, isToday ? QFont::Bold : QFont::Normal,
                                        isToday ? QColor(Qt::white) : isSelected ? systemBlue() : QColor(), cell);
        number->setAlignment(Qt::AlignCenter);
        v->addWidget(number);
        Cell record{cell, {}, {}};
        QString accessible = QString::number(d);
        const auto line = [&](const QString& sign, const Decimal& amount, const QColor& color) {
            const QString text = formatCompactAmount(amount.toDouble(), locale);
            auto* row = new QHBoxLayout;
            row->setSpacing(1);
            row->addStretch();
            const QColor c = isToday ? withOpacity(Qt::white, 0.9) : color;
            row->addWidget(expenseTextLabel(sign, 7, QFont::Bold, c, cell));
            auto* value = expenseTextLabel(text, 8, QFont::Normal, c, cell);
            value->setAccessibleName(sign + text);
            row->addWidget(value);
            row->addStretch();
            v->addLayout(row);
            accessible += u' ' + sign + text;
            return text;
        };
        if (hasIncome)
            record.income = line(QStringLiteral("+"), sums.income, systemGreen());
        if (hasExpense)
            record.expense = line(QStringLiteral("-"), sums.expense, systemRed());
        v->addStretch();
        cell->setAccessibleName(accessible);
        const int at = m_leading + d - 1;
        m_grid->addWidget(cell, 1 + at / 7, at % 7);
        m_cells.append(record);
    }
    for (int i = 0; i < m_grid->count(); ++i) {
        if (QWidget* w = m_grid->itemAt(i)->widget())
            w->show();
    }
    const int weeks = (m_leading + days + 6) / 7;
    m_gridHost->setMinimumHeight(weeks * 84 + 30);

    clearLayout(m_detailLayout);
    m_detailRows.clear();
    m_detailTitle = m_detailTotal = m_detailEmpty = nullptr;
    m_detail->setVisible(m_selected.has_value());
    if (!m_selected)
        return;
    const QList<ExpenseItem> items = store.itemsOnDay(m_selected->startOfDay());
    Decimal total;
    for (const ExpenseItem& i : items)
        total += i.amount;
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    m_detailTitle = expenseTextLabel(diary::DiaryCalendarView::dayTitle(*m_selected, today), 15, QFont::DemiBold,
                                     QColor(), m_detail);
    m_detailTitle->setObjectName(QStringLiteral("expenseDayTitle"));
    m_detailTitle->setAccessibleName(m_detailTitle->text());
    m_detailTotal = expenseTextLabel(QStringLiteral("总计: ¥") + m_viewModel.formatAmount(total), 13, QFont::Normal,
                                     expenseSecondaryColor(this), m_detail);
    m_detailTotal->setObjectName(QStringLiteral("expenseDayTotal"));
    m_detailTotal->setAccessibleName(m_detailTotal->text());
    header->addWidget(m_detailTitle);
    header->addStretch();
    header->addWidget(m_detailTotal);
    m_detailLayout->addLayout(header);
    m_detailTitle->show();
    m_detailTotal->show();
    if (items.isEmpty()) {
        m_detailEmpty = expenseTextLabel(localized(u"当日无记录"), 13, QFont::Normal, expenseSecondaryColor(this),
                                         m_detail);
        m_detailEmpty->setAlignment(Qt::AlignCenter);
        m_detailEmpty->setAccessibleName(m_detailEmpty->text());
        m_detailLayout->addWidget(m_detailEmpty);
        m_detailEmpty->show();
        return;
    }
    auto* scroll = new QScrollArea(m_detail);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(300);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 4, 0, 4);
    listLayout->setSpacing(0);
    for (const ExpenseItem& i : items) {
        auto* row = new ExpenseRow(i, m_viewModel, list);
        row->setContentsMargins(20, 4, 20, 4);
        listLayout->addWidget(row);
        m_detailRows.append(row);
    }
    scroll->setWidget(list);
    scroll->setMinimumHeight(std::min(300, list->sizeHint().height()));
    m_detailLayout->addWidget(scroll);
    scroll->show();
}

QString ExpenseCalendarView::monthTitle() const
{
    return m_monthTitle->text();
}

QString ExpenseCalendarView::monthExpenseText() const
{
    return m_expense->text();
}

QString ExpenseCalendarView::monthIncomeText() const
{
    return m_income->text();
}

QString ExpenseCalendarView::monthBalanceText() const
{
    return m_balance->text();
}

QWidget* ExpenseCalendarView::dayCell(int day) const
{
    return day >= 1 && day <= m_cells.size() ? m_cells[day - 1].widget : nullptr;
}

QString ExpenseCalendarView::dayIncomeText(int day) const
{
    return day >= 1 && day <= m_cells.size() ? m_cells[day - 1].income : QString();
}

QString ExpenseCalendarView::dayExpenseText(int day) const
{
    return day >= 1 && day <= m_cells.size() ? m_cells[day - 1].expense : QString();
}

QString ExpenseCalendarView::detailTitle() const
{
    return m_detailTitle ? m_detailTitle->text() : QString();
}

QString ExpenseCalendarView::detailTotalText() const
{
    return m_detailTotal ? m_detailTotal->text() : QString();
}

bool ExpenseCalendarView::isShowingDetailEmpty() const
{
    return m_detailEmpty != nullptr;
}

} // namespace tarno::expense
