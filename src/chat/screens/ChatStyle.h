#pragma once

#include "platform/SystemColors.h"
#include "platform/screens/ScreenStyle.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

// The chat screens' own symbols and colours; fonts, the shared colour roles
// and plain labels come from the screen style.
namespace tarno::chat {

QColor controlBackground(const QWidget* widget);
using tarno::systemBlue;
using tarno::systemGreen;
using tarno::systemOrange;
using tarno::systemPurple;
using tarno::systemRed;
using tarno::withOpacity;

// A symbol of the chat screens ("trash", "paperclip", …) in one colour.
QPixmap chatSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon chatSymbolIcon(const QString& name, const QColor& color, int size = 16);
// Whether the symbol exists among the resources.
bool hasChatSymbol(const QString& name);
// A label showing one chat symbol.
QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);

} // namespace tarno::chat
