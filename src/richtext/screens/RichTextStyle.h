#pragma once

#include "platform/SystemColors.h"

#include <QColor>
#include <QFont>

class QWidget;

// Text styles and colour roles of the Markdown views. Sizes are pixels, in
// the order of the named styles from large title down to caption.
namespace tarno::richtext::style {

enum class TextStyle
{
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    subheadline,
    caption,
};

QFont font(TextStyle style);
QFont monospaced(TextStyle style);
// The native rich text's system font.
QFont systemFont(int pixelSize);

QColor primary(const QWidget* widget);
QColor secondary(const QWidget* widget);
QColor textBackground(const QWidget* widget);
QColor white(double opacity = 1.0);
using tarno::withOpacity;
QColor blue(double opacity = 1.0);
QColor green(double opacity = 1.0);
QColor orange();
QColor purple();

} // namespace tarno::richtext::style
