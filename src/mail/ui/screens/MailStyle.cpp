/*
 * Maps a symbol name to an SVG in the application's resources and passes that path to the shared
 * symbol functions, which make the pixmap, icon or label.
 */
#include "mail/ui/screens/MailStyle.h"

#include "platform/SymbolImage.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QWidget>

namespace tarno::mail {
namespace {

QString symbolPath(const QString& name)
{
    // The name is used as it is, dots included: "tray.fill" becomes
    // ":/tarno/mail/icons/tray.fill.svg".
    return QStringLiteral(":/tarno/mail/icons/") + name + QStringLiteral(".svg");
}

} // namespace

QColor mailControlBackground(const QWidget* widget)
{
    // Without a widget the application's palette is used.
    return (widget ? widget->palette() : QApplication::palette()).color(QPalette::Base);
}

QPixmap mailSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    return symbolImage(symbolPath(name), color, size, devicePixelRatio);
}

QIcon mailSymbolIcon(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(symbolPath(name), color, size);
}

bool hasMailSymbol(const QString& name)
{
    return QFile::exists(symbolPath(name));
}

QLabel* mailSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent)
{
    return symbolPathLabel(symbolPath(name), name, color, size, parent);
}

} // namespace tarno::mail
