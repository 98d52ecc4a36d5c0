/*
 * Helpers that give the expense screens their common look: icons from the resource folder,
 * plain-text labels, the muted text colour, and a symbol and colour for each expense type. The
 * label makers return widgets owned by the parent they are given. clearLayout() takes a layout
 * apart so that it can be filled again.
 */
#include "expense/screens/ExpenseStyle.h"

#include "platform/SymbolImage.h"
#include "platform/SystemColors.h"

#include <QLayout>
#include <QFile>

namespace tarno::expense {

QString expenseSymbolPath(const QString& name)
{
    return QStringLiteral(":/tarno/expense/icons/") + name + QStringLiteral(".svg");
}

bool hasExpenseSymbol(const QString& name)
{
    // A slash could lead the path out of the icon folder, so such a name counts as unknown, just
    // like an empty one.
    return !name.isEmpty() && !name.contains(u'/') && QFile::exists(expenseSymbolPath(name));
}

QLabel* expenseSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    if (hasExpenseSymbol(name))
        label->setPixmap(symbolImage(expenseSymbolPath(name), color, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    label->setAccessibleName(name);
    return label;
}

QLabel* expenseTextLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color,
                         QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Text the user typed, such as "<b>", shows as it stands and is not read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    // An invalid colour, as from QColor(), leaves the label with its palette's text colour.
    if (color.isValid())
        setLabelColor(label, color);
    return label;
}

QColor expenseSecondaryColor(const QWidget* widget)
{
    QColor c = widget ? widget->palette().color(QPalette::WindowText) : QColor(Qt::black);
    c.setAlphaF(0.6f);
    return c;
}

QString typeSymbol(ExpenseType type)
{
    switch (type) {
    case ExpenseType::income:
        return QStringLiteral("arrow.down.circle.fill");
    case ExpenseType::expense:
        return QStringLiteral("arrow.up.circle.fill");
    case ExpenseType::transfer:
        return QStringLiteral("arrow.left.arrow.right.circle.fill");
    }
    return {};
}

QColor typeColor(ExpenseType type)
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

void clearLayout(QLayout* layout)
{
    // takeAt() hands the item over to us. The widget is deleted later, as it may still be handling
    // the event that led here; a nested layout is its own item, so it is emptied first and then
    // deleted with the item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

} // namespace tarno::expense
