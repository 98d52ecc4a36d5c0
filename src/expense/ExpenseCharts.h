#pragma once

#include "expense/Decimal.h"
#include "expense/ExpenseRecords.h"

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QUuid>

namespace tarno::expense {

class ExpenseStore;

// One slice of the pie or one bar: a category and the sum of its items.
struct ChartData
{
    QUuid id;
    ExpenseCategory category;
    Decimal amount;
};

// The per-category sums of every stored item of the type, over all dates;
// sums of categories that no longer exist are left out. Largest first.
QList<ChartData> chartData(const ExpenseStore& store, ExpenseType type);

// A pie slice from `startAngle` to `endAngle` (radians, y down, so growing
// angles turn clockwise) in the largest circle centred in the rectangle.
struct PieSliceShape
{
    double startAngle = 0;
    double endAngle = 0;

    QPainterPath path(const QRectF& rect) const;
};

// amount ÷ largest as a double, the share of the full width a bar takes;
// 0 when the largest amount is not above zero.
double barFraction(const Decimal& amount, const Decimal& largest);

} // namespace tarno::expense
