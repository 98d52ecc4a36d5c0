/*
 * Holds the fonts, colours and symbol rendering the correction screens share. Sizes derive from a
 * base font and secondary text from the palette, while the two signal colours are fixed.
 */
#include "correction/screens/CorrectionStyle.h"

#include "platform/SymbolImage.h"

#include <QLabel>

namespace tarno::correction {

QFont styledFont(const QFont& base, TextStyle style)
{
    QFont font = base;
    // pointSizeF is -1 for a font sized in pixels, so 10 stands in. From 10 points, caption gives
    // 8.2 and title3 gives 13.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::body:
        break;
    case TextStyle::subheadline:
        font.setPointSizeF(size * 0.9);
        break;
    case TextStyle::caption:
        font.setPointSizeF(size * 0.82);
        break;
    case TextStyle::headline:
        font.setWeight(QFont::DemiBold);
        break;
    case TextStyle::title3:
        font.setPointSizeF(size * 1.3);
        font.setWeight(QFont::DemiBold);
        break;
    }
    return font;
}

QColor secondaryColor(const QPalette& palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QColor destructiveColor()
{
    return QColor(0xd7, 0x26, 0x2d);
}

QColor confirmedColor()
{
    return QColor(0x1f, 0x9d, 0x45);
}

QPixmap symbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    return symbolImage(QStringLiteral(":/tarno/correction/icons/") + name + QStringLiteral(".svg"), color, size,
                       devicePixelRatio);
}

QIcon symbolIcon(const QString& name, const QColor& color)
{
    QIcon icon;
    // Two sizes let QIcon choose the closer one instead of enlarging the small one.
    for (const int size : {16, 32})
        icon.addPixmap(symbolPixmap(name, color, size));
    return icon;
}

void applyStyle(QLabel* label, TextStyle style, const QColor& color)
{
    // Plain text shows dictionary entries literally, even if they look like markup.
    label->setTextFormat(Qt::PlainText);
    // Scales the label's current font, so a second caption call would shrink 8.2 further to about
    // 6.7.
    label->setFont(styledFont(label->font(), style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace tarno::correction
