#include "intel/screens/ThreeMonthCalendarView.h"

#include "preferences/InterfaceDates.h"
#include "intel/IntelViewModel.h"
#include "intel/screens/IntelStyle.h"
#include "intel/screens/MonthCalendarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::intel {
namespace {

QToolButton* chevron(const QString& name, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(intelSymbolIcon(name, primaryColor(parent), 15));
    button->setIconSize(QSize(15, 15));
    button->setAccessibleName(accessibleName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ThreeMonthCalendarView::ThreeMonthCalendarView(IntelViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("threeMonthCalendar"));
    setFixedHeight(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(16, 8, 16, 8);
    m_previous = chevron(QStringLiteral("chevron.left"), QStringLiteral("上一页"), this);
    m_next = chevron(QStringLiteral("chevron.right"), QStringLiteral("下一页"), this);
    header->addWidget(m_previous);
    header->addStretch(1);
    m_names = new QHBoxLayout();
    m_names->setSpacing(16);
    header->addLayout(m_names);
    header->addStretch(1);
    header->addWidget(m_next);
    column->addLayout(header);
    column->addWidget(divider(this));

    m_row = new QHBoxLayout();
    m_row->setContentsMargins(16, 16, 16, 16);
    m_row->setSpacing(16);
    column->addLayout(m_row, 1);

    connect(m_previous, &QToolButton::clicked, this, [this] { m_viewModel.showPreviousMonths(); });
    connect(m_next, &QToolButton::clicked, this, [this] { m_viewModel.showNextMonths(); });
    connect(&viewModel, &IntelViewModel::calendarDisplayMonthsChanged, this, &ThreeMonthCalendarView::rebuild);
    connect(&viewModel, &IntelViewModel::entriesChanged, this, &ThreeMonthCalendarView::rebuild);
    rebuild();
}

QString ThreeMonthCalendarView::monthName(const QDateTime& month)
{
    return preferences::dateHeading(month.toLocalTime().date(), preferences::DateHeading::month);
}

QStringList ThreeMonthCalendarView::monthNames() const
{
    QStringList names;
    for (const QWidget* label : m_nameLabels)
        names.append(static_cast<const QLabel*>(label)->text());
    return names;
}

void ThreeMonthCalendarView::rebuild()
{
    // A day's click may be what leads here: the old views go once it returns.
    for (QWidget* label : std::as_const(m_nameLabels)) {
        m_names->removeWidget(label);
        label->hide();
        label->deleteLater();
    }
    for (MonthCalendarView* month : std::as_const(m_months)) {
        m_row->removeWidget(month);
        month->hide();
        month->deleteLater();
    }
    m_nameLabels.clear();
    m_months.clear();
    for (const QDateTime& month : m_viewModel.calendarDisplayMonths()) {
        QLabel* name = plainLabel(monthName(month), styleFont(TextStyle::subheadline),
                                        secondaryColor(this), this);
        m_names->addWidget(name);
        m_nameLabels.append(name);
        auto* view = new MonthCalendarView(
            month, [this](const QDateTime& date) { return m_viewModel.hasIntel(date); },
            [this](const QDateTime& date) { selectDay(date); }, this);
        m_row->addWidget(view, 1);
        m_months.append(view);
    }
}

void ThreeMonthCalendarView::selectDay(const QDateTime& date)
{
    m_viewModel.setSelectedDate(date);
    m_viewModel.setSelectedTab(IntelTab::today);
    m_viewModel.loadEntries();
    m_viewModel.setHasCheckedTodayIntel(false);
}

} // namespace tarno::intel
