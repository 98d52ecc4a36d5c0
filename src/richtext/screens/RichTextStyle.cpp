/*
 * Turns the named text styles into fonts and the colour roles into colours for the Markdown views.
 * The font functions take the application's or the platform's fixed-width font and override its
 * pixel size; the colour functions read a widget's palette or put an opacity on a fixed system
 * colour. No result is cached here, so a caller must ask again after a palette or font change.
 */
#include "richtext/screens/RichTextStyle.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

namespace tarno::richtext::style {
namespace {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::caption:
        return 10;
    }
    // Reached only by a value outside the enumeration, which then gets the body size.
    return 13;
}

QPalette paletteOf(const QWidget* widget)
{
    // Without a widget the application's palette stands in, so null is a valid argument for the
    // colour roles.
    return widget ? widget->palette() : QApplication::palette();
}

} // namespace

QFont font(TextStyle style)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize(style));
    // Headline and body are both 13 pixels; the weight alone tells them apart.
    if (style == TextStyle::headline)
        f.setWeight(QFont::DemiBold);
    return f;
}

QFont monospaced(TextStyle style)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(pixelSize(style));
    return f;
}

QFont systemFont(int size)
{
    QFont f = QApplication::font();
    f.setPixelSize(size);
    return f;
}

QColor primary(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::WindowText);
}

QColor secondary(const QWidget* widget)
{
    return withOpacity(primary(widget), 0.55);
}

QColor textBackground(const QWidget* widget)
{
    return paletteOf(widget).color(QPalette::Base);
}

QColor white(double opacity)
{
    return withOpacity(QColor(255, 255, 255), opacity);
}

QColor blue(double opacity)
{
    return withOpacity(systemBlue(), opacity);
}

QColor green(double opacity)
{
    return withOpacity(systemGreen(), opacity);
}

QColor orange()
{
    return systemOrange();
}

QColor purple()
{
    return systemPurple();
}

} // namespace tarno::richtext::style
