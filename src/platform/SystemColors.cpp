/*
 * Fixed opaque colours, with helpers that scale a colour's alpha and write it out as style sheet
 * text.
 */
#include "platform/SystemColors.h"

namespace tarno {

QColor systemRed()
{
    return QColor(255, 59, 48);
}

QColor systemGreen()
{
    return QColor(52, 199, 89);
}

QColor systemBlue()
{
    return QColor(0, 122, 255);
}

QColor systemOrange()
{
    return QColor(255, 149, 0);
}

QColor systemPurple()
{
    return QColor(175, 82, 222);
}

QColor systemYellow()
{
    return QColor(255, 204, 0);
}

QColor systemMint()
{
    return QColor(0, 199, 190);
}

QColor systemCyan()
{
    return QColor(50, 173, 230);
}

QColor systemPink()
{
    return QColor(255, 45, 85);
}

QColor systemIndigo()
{
    return QColor(88, 86, 214);
}

QColor systemGray()
{
    return QColor(142, 142, 147);
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplied, not replaced: alpha 0.5 at opacity 0.5 becomes 0.25.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

QString cssColor(const QColor& color)
{
    // Channels are 0 to 255 but alpha is a fraction, with a decimal point in any locale:
    // systemRed() at half opacity gives rgba(255, 59, 48, 0.500).
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace tarno
