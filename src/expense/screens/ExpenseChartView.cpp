#include "expense/screens/ExpenseChartView.h"

#include "expense/ExpenseFormat.h"
#include "expense/ExpenseStore.h"
#include "expense/ExpenseViewModel.h"
#include "expense/screens/ExpenseStyle.h"
#include "platform/SystemColors.h"
#include "platform/screens/RoundedPanel.h"
#include "preferences/L10n.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarno::expense {
namespace {

using preferences::localized;

QColor totalColor(ExpenseType type)
{
    switch (type) {
    case ExpenseType::income:
        return systemGreen();
    case ExpenseType::expense:
        return systemRed();
    case ExpenseType::transfer:
        return systemBlue();
    }
    return {};
}

class Dot final : public QWidget
{
public:
    Dot(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(12, 12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(rect());
    }

private:
    QColor m_color;
};

} // namespace

ExpensePieChart::ExpensePieChart(const QList<ChartData>& data, const QString& totalText, QWidget* parent)
    : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("expensePie"));
    setFixedHeight(300);
    setMinimumWidth(200);
    m_centre = new QWidget(this);
    auto* v = new QVBoxLayout(m_centre);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto* caption = expenseTextLabel(localized(u"总计"), 11, QFont::Normal, expenseSecondaryColor(this), m_centre);
    caption->setAlignment(Qt::AlignCenter);
    m_total = expenseTextLabel(totalText, 15, QFont::Bold, QColor(), m_centre);
    m_total->setObjectName(QStringLiteral("pieTotal"));
    m_total->setAccessibleName(totalText);
    m_total->setAlignment(Qt::AlignCenter);
    v->addWidget(caption);
    v->addWidget(m_total);
    setAccessibleName(localized(u"饼图"));
}

QRectF ExpensePieChart::pieRect() const
{
    // A padding of 16 on all sides; the circle stands 20 inside the smaller side.
    const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
    const double r = std::max(0.0, std::min(area.width(), area.height()) * 0.5 - 20);
    const QPointF c = area.center();
    return QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
}

QList<PieSliceShape> ExpensePieChart::slices() const
{
    QList<Decimal> amounts;
    for (const ChartData& d : m_data)
        amounts.append(d.amount);
    QList<PieSliceShape> out;
    for (qsizetype i = 0; i < m_data.size(); ++i)
        out.append({sliceAngle(amounts, i), sliceAngle(amounts, i + 1)});
    return out;
}

void ExpensePieChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF box = pieRect();
    const QList<PieSliceShape> shapes = slices();
    for (qsizetype i = 0; i < shapes.size(); ++i) {
        if (shapes[i].endAngle <= shapes[i].startAngle)
            continue;
        p.fillPath(shapes[i].path(box), colorFromHex(m_data[i].category.color));
    }
    const double r = box.width() / 2;
    const double hole = 0.6 * r / 2;
    p.setBrush(withOpacity(palette().color(QPalette::Window), 0.92));
    p.drawEllipse(box.center(), hole, hole);
}

void ExpensePieChart::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize hint = m_centre->sizeHint();
    const QPointF c = pieRect().center();
    m_centre->setGeometry(int(c.x() - hint.width() / 2.0), int(c.y() - hint.height() / 2.0), hint.width(),
                          hint.height());
}

ExpenseBar::ExpenseBar(const QColor& color, double fraction, QWidget* parent)
    : QWidget(parent), m_color(color), m_fraction(std::clamp(fraction, 0.0, 1.0))
{
    setFixedHeight(20);
    setObjectName(QStringLiteral("expenseBar"));
}

void ExpenseBar::paintEvent(QPaintEvent*)
{
    const double w = width() * m_fraction;
    if (w <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, w, height()), 4, 4);
    p.fillPath(path, m_color);
}

ExpenseChartView::ExpenseChartView(ExpenseViewModel& viewModel, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel)
{
    setObjectName(QStringLiteral("expenseChart"));
    // The whole page scrolls, pickers and summary with the chart: the pie
    // keeps its 300 points however little of the window is left below the
    // screen's input.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("chartPage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* page = new QWidget(scroll);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(20);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    auto* segments = new QWidget(page);
    segments->setFixedWidth(200);
    segments->setAccessibleName(localized(u"图表类型"));
    auto* s = new QHBoxLayout(segments);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    const auto segment = [&](const QString& title) {
        auto* b = new QToolButton(segments);
        b->setCheckable(true);
        b->setText(title);
        b->setAccessibleName(title);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group->addButton(b);
        s->addWidget(b);
        return b;
    };
    m_pieButton = segment(localized(u"饼图"));
    m_pieButton->setObjectName(QStringLiteral("pieChartButton"));
    m_barButton = segment(localized(u"柱状图"));
    m_barButton->setObjectName(QStringLiteral("barChartButton"));
    m_pieButton->setChecked(true);
    // The checked state, not the click: an assistive tool's toggle action
    // checks a segment without clicking it.
    connect(m_pieButton, &QToolButton::toggled, this, [this](bool checked) {
        if (checked && m_chartType != ChartType::pie)
            setChartType(ChartType::pie);
    });
    connect(m_barButton, &QToolButton::toggled, this, [this](bool checked) {
        if (checked && m_chartType != ChartType::bar)
            setChartType(ChartType::bar);
    });
    layout->addSpacing(20);
    layout->addWidget(segments, 0, Qt::AlignHCenter);

    m_typePicker = new QComboBox(this);
    m_typePicker->setObjectName(QStringLiteral("chartTypePicker"));
    m_typePicker->setAccessibleName(localized(u"类型"));
    m_typePicker->setFixedWidth(150);
    for (const ExpenseType type : allExpenseTypes())
        m_typePicker->addItem(localized(typeLabel(type)));
    m_typePicker->setCurrentIndex(int(allExpenseTypes().indexOf(m_expenseType)));
    connect(m_typePicker, &QComboBox::activated, this,
            [this](int index) { setExpenseType(allExpenseTypes().value(index, ExpenseType::expense)); });
    layout->addWidget(m_typePicker, 0, Qt::AlignHCenter);

    auto* summary = new RoundedPanel(withOpacity(palette().color(QPalette::Base), 0.85), 8, this);
    summary->setObjectName(QStringLiteral("chartSummary"));
    auto* sum = new QHBoxLayout(summary);
    sum->setContentsMargins(16, 16, 16, 16);
    sum->setSpacing(40);
    const auto column = [&](QLabel*& caption, QLabel*& value) {
        auto* v = new QVBoxLayout;
        v->setSpacing(4);
        caption = expenseTextLabel(QString(), 11, QFont::Normal, expenseSecondaryColor(this), summary);
        caption->setAlignment(Qt::AlignCenter);
        value = expenseTextLabel(QString(), 20, QFont::Bold, QColor(), summary);
        value->setAlignment(Qt::AlignCenter);
        v->addWidget(caption);
        v->addWidget(value);
        sum->addLayout(v);
    };
    QLabel* countCaption = nullptr;
    column(m_totalCaption, m_total);
    column(countCaption, m_count);
    countCaption->setText(localized(u"记录数"));
    m_total->setObjectName(QStringLiteral("chartTotal"));
    m_count->setObjectName(QStringLiteral("chartCount"));
    layout->addWidget(summary, 0, Qt::AlignHCenter);

    auto* chart = new QWidget(page);
    m_chartLayout = new QVBoxLayout(chart);
    m_chartLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart);
    layout->addStretch(1);

    connect(&m_viewModel.store(), &ExpenseStore::itemsChanged, this, &ExpenseChartView::rebuildSoon);
    connect(&m_viewModel.store(), &ExpenseStore::categoriesChanged, this, &ExpenseChartView::rebuildSoon);
    // The record count follows the screen's filters.
    connect(&m_viewModel, &ExpenseViewModel::changed, this, [this] {
        if (m_shownType != m_viewModel.selectedType() || m_shownRange != m_viewModel.selectedDateRange())
            rebuildSoon();
    });
    rebuild();
}

void ExpenseChartView::setChartType(ChartType type)
{
    m_chartType = type;
    m_pieButton->setChecked(type == ChartType::pie);
    m_barButton->setChecked(type == ChartType::bar);
    rebuild();
}

void ExpenseChartView::setExpenseType(ExpenseType type)
{
    m_expenseType = type;
    m_typePicker->setCurrentIndex(int(allExpenseTypes().indexOf(type)));
    rebuild();
}

QString ExpenseChartView::totalCaption() const
{
    return m_totalCaption->text();
}

QString ExpenseChartView::totalText() const
{
    return m_total->text();
}

QString ExpenseChartView::countText() const
{
    return m_count->text();
}

void ExpenseChartView::rebuildSoon()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        rebuild();
    });
}

void ExpenseChartView::rebuild()
{
    const ExpenseStore& store = m_viewModel.store();
    const QString locale = m_viewModel.locale();
    const auto money = [this](const Decimal& d) { return QStringLiteral("¥") + m_viewModel.formatAmount(d); };
    m_totalCaption->setText(QStringLiteral("总") + localized(typeLabel(m_expenseType)));
    m_total->setText(money(store.totalAmount(m_expenseType)));
    setLabelColor(m_total, totalColor(m_expenseType));
    qsizetype count = 0;
    for (const ExpenseItem& item : m_viewModel.filteredItems()) {
        if (item.type == m_expenseType)
            ++count;
    }
    m_count->setText(QString::number(count));
    m_shownType = m_viewModel.selectedType();
    m_shownRange = m_viewModel.selectedDateRange();
    for (QLabel* l : {m_totalCaption, m_total, m_count})
        l->setAccessibleName(l->text());

    clearLayout(m_chartLayout);
    m_noData = nullptr;
    m_pie = nullptr;
    m_legend.clear();
    m_bars.clear();
    QWidget* host = m_chartLayout->parentWidget();
    const QList<ChartData> data = chartData(store, m_expenseType);
    if (data.isEmpty()) {
        m_noData = expenseTextLabel(localized(u"暂无数据"), 13, QFont::Normal, expenseSecondaryColor(this), host);
        m_noData->setObjectName(QStringLiteral("chartNoData"));
        m_noData->setAccessibleName(m_noData->text());
        m_noData->setAlignment(Qt::AlignCenter);
        m_noData->setFixedHeight(300);
        m_chartLayout->addWidget(m_noData);
        m_noData->show();
        m_chartLayout->addStretch();
        return;
    }
    if (m_chartType == ChartType::pie) {
        Decimal total;
        for (const ChartData& d : data)
            total += d.amount;
        m_pie = new ExpensePieChart(data, money(total), host);
        m_chartLayout->addWidget(m_pie);
        m_pie->show();
        auto* legend = new QVBoxLayout;
        legend->setContentsMargins(16, 16, 16, 16);
        legend->setSpacing(12);
        for (const ChartData& d : data) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(16, 0, 16, 0);
            row->addWidget(new Dot(colorFromHex(d.category.color), host));
            const QString amount = money(d.amount);
            const QString share = QStringLiteral("(") + percentageText(d.amount, total, locale) + QStringLiteral(")");
            auto* name = expenseTextLabel(d.category.name, 13, QFont::Normal, QColor(), host);
            auto* value = expenseTextLabel(amount, 13, QFont::Medium, QColor(), host);
            auto* percent = expenseTextLabel(share, 11, QFont::Normal, expenseSecondaryColor(this), host);
            for (QLabel* l : {name, value, percent})
                l->setAccessibleName(l->text());
            row->addWidget(name);
            row->addStretch();
            row->addWidget(value);
            row->addWidget(percent);
            legend->addLayout(row);
            m_legend.append({d.category.name, amount, share});
        }
        m_chartLayout->addLayout(legend);
    } else {
        QList<Decimal> amounts;
        for (const ChartData& d : data)
            amounts.append(d.amount);
        const Decimal largest = decimalArrayMax(amounts).value_or(Decimal::fromInteger(1));
        auto* bars = new QVBoxLayout;
        bars->setContentsMargins(16, 16, 16, 16);
        bars->setSpacing(16);
        for (const ChartData& d : data) {
            auto* block = new QVBoxLayout;
            block->setContentsMargins(16, 0, 16, 0);
            block->setSpacing(4);
            auto* row = new QHBoxLayout;
            auto* name = expenseTextLabel(d.category.name, 13, QFont::Normal, QColor(), host);
            auto* value = expenseTextLabel(money(d.amount), 13, QFont::Medium, QColor(), host);
            name->setAccessibleName(name->text());
            value->setAccessibleName(value->text());
            row->addWidget(name);
            row->addStretch();
            row->addWidget(value);
            block->addLayout(row);
            auto* bar = new ExpenseBar(colorFromHex(d.category.color), barFraction(d.amount, largest), host);
            bar->setAccessibleName(d.category.name);
            block->addWidget(bar);
            bars->addLayout(block);
            m_bars.append(bar);
        }
        m_chartLayout->addLayout(bars);
    }
    m_chartLayout->addStretch();
}

} // namespace tarno::expense
