#pragma once

#include "platform/SystemColors.h"
#include "platform/screens/ScreenStyle.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

// The mail screens' own symbols and colours; fonts, the shared colour roles,
// plain labels, dividers and plain buttons come from the screen style.
namespace tarno::mail {

QColor mailControlBackground(const QWidget* widget);

// A symbol of the mail screens by its system name ("tray.fill", …).
QPixmap mailSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon mailSymbolIcon(const QString& name, const QColor& color, int size = 16);
bool hasMailSymbol(const QString& name);
// A label showing one symbol; its object name is "symbol:<name>".
QLabel* mailSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);

} // namespace tarno::mail
