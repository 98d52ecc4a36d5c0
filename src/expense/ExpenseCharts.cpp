#include "expense/ExpenseCharts.h"

#include "expense/ExpenseStore.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarno::expense {

QList<ChartData> chartData(const ExpenseStore& store, ExpenseType type)
{
    const QHash<QUuid, Decimal> totals = store.categoryTotals(type);
    QList<ChartData> out;
    out.reserve(totals.size());
    for (auto it = totals.cbegin(); it != totals.cend(); ++it) {
        if (const auto category = store.categoryWithId(it.key()))
            out.append({category->id, *category, it.value()});
    }
    std::stable_sort(out.begin(), out.end(), [](const ChartData& a, const ChartData& b) { return a.amount > b.amount; });
    return out;
}

QPainterPath PieSliceShape::path(const QRectF& rect) const
{
    const QPointF c = rect.center();
    const double r = std::min(rect.width(), rect.height()) / 2.0;
    QPainterPath p;
    p.moveTo(c);
    p.lineTo(c.x() + r * std::cos(startAngle), c.y() + r * std::sin(startAngle));
    double sweep = endAngle - startAngle;
    while (sweep < 0)
        sweep += 2 * std::numbers::pi;
    // Qt counts degrees counter-clockwise on screen; our angles grow clockwise.
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.arcTo(box, -startAngle * 180.0 / std::numbers::pi, -sweep * 180.0 / std::numbers::pi);
    p.closeSubpath();
    return p;
}

double barFraction(const Decimal& amount, const Decimal& largest)
{
    if (!largest.isPositive())
        return 0.0;
    const auto ratio = amount.dividedBy(largest);
    return ratio ? ratio->toDouble() : 0.0;
}

} // namespace tarno::expense
