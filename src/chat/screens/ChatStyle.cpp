/*
 * Maps chat symbol names to their resource paths and passes these to the shared symbol helpers,
 * and looks up the background colour for controls.
 */
#include "chat/screens/ChatStyle.h"

#include "platform/SymbolImage.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QWidget>

namespace tarno::chat {
namespace {

// The name "trash" becomes ":/tarno/chat/icons/trash.svg". Nothing here tests that the file
// exists; hasChatSymbol() does.
QString symbolPath(const QString& name)
{
    return QStringLiteral(":/tarno/chat/icons/") + name + QStringLiteral(".svg");
}

} // namespace

// A null widget is allowed and gives the application palette's colour.
QColor controlBackground(const QWidget* widget)
{
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Base);
}

QPixmap chatSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    return symbolImage(symbolPath(name), color, size, devicePixelRatio);
}

QIcon chatSymbolIcon(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(symbolPath(name), color, size);
}

bool hasChatSymbol(const QString& name)
{
    return QFile::exists(symbolPath(name));
}

QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    return symbolPathLabel(symbolPath(name), name, color, size, parent);
}

} // namespace tarno::chat
