#pragma once

#include "expense/ExpenseRecords.h"
#include "platform/screens/ScreenStyle.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

class QLayout;

namespace tarno::expense {

// ":/tarno/expense/icons/<name>.svg"
QString expenseSymbolPath(const QString& name);
bool hasExpenseSymbol(const QString& name);
// A label holding the symbol in one colour; an empty label of the same size
// for a name we have no symbol for.
QLabel* expenseSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
// A plain-text label a screen reader reads as it stands.
QLabel* expenseTextLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                         QWidget* parent);
// Empties a layout, nested layouts too; its widgets go hidden and later.
void clearLayout(QLayout* layout);
QColor expenseSecondaryColor(const QWidget* widget);

// The list's icon and its colour for each type.
QString typeSymbol(ExpenseType type);
QColor typeColor(ExpenseType type);

} // namespace tarno::expense
