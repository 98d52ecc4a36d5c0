#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QLabel;

namespace tarno::correction {

// The text styles of the correction screens, relative to the widget's font.
enum class TextStyle
{
    body,
    subheadline,
    caption,
    headline,
    title3
};

QFont styledFont(const QFont& base, TextStyle style);
// Secondary text: the palette's placeholder colour.
QColor secondaryColor(const QPalette& palette);
QColor destructiveColor();
QColor confirmedColor();

// A symbol image ("trash", "pencil", …) drawn in one colour.
QPixmap symbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(const QString& name, const QColor& color);

// A label showing text in plain form with a style and colour.
void applyStyle(QLabel* label, TextStyle style, const QColor& color);

} // namespace tarno::correction
