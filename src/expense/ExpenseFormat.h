#pragma once

#include "expense/Decimal.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace tarno::expense {

// ICU's locale of the interface language ("zh_CN", "en_US").
QString userNumberLocale();

// Two fraction digits, half-even, the locale's grouping ("5,000.00");
// "0.00" when ICU gives nothing.
QString formatAmount(const Decimal& amount, const QString& locale);
// "%.1fk" from 1000 on, else no fraction digits with grouping; "0" when ICU
// gives nothing. Only the calendar's day cells use it, on a double.
QString formatCompactAmount(double amount, const QString& locale);
// amount ÷ total × 100 with one fraction digit and "%"; "0%" for a total
// not above zero.
QString percentageText(const Decimal& amount, const Decimal& total, const QString& locale);
// The locale's number form when it takes the whole text, else the plain
// point and exponent form; none otherwise. The caller checks the sign.
std::optional<Decimal> parseAmountText(const QString& text, const QString& locale);

// What the user reads where an amount outside Decimal::isInAmountRange()
// comes in (typed, from a model, summed); such an amount is never stored.
QString amountOutOfRangeMessage();

// "#RGB", "#RRGGBB", "#AARRGGBB" (the "#" and other non-alphanumerics at
// the ends optional); opaque black for anything else.
QColor colorFromHex(const QString& text);

// Where slice i of a pie of these amounts starts, in radians from −π/2
// clockwise; 3π/2 past the end; 0 for a total not above zero or i < 0.
double sliceAngle(const QList<Decimal>& amounts, qsizetype index);
// The first of the largest, none for an empty list.
std::optional<Decimal> decimalArrayMax(const QList<Decimal>& values);

} // namespace tarno::expense
