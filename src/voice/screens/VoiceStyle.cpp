/*
 * Holds the fonts, colours, symbols and labels shared by the voice screens. Most colours are the
 * palette's text colour at a fixed opacity, so they follow light and dark themes.
 */
#include "voice/screens/VoiceStyle.h"

#include "platform/SymbolImage.h"

#include <QLabel>

namespace tarno::voice {
namespace {

QString symbolPath(const QString& name)
{
    return QStringLiteral(":/tarno/voice/icons/") + name + QStringLiteral(".svg");
}

} // namespace

// Works on a copy of base, keeping its family and other traits. A pixel size replaces any point
// size the base font had.
QFont voiceFont(const QFont& base, int pixelSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont captionFont(const QFont& base)
{
    return voiceFont(base, 11);
}

QFont subheadlineFont(const QFont& base, QFont::Weight weight)
{
    return voiceFont(base, 13, weight);
}

QColor secondaryColor(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.55);
}

QColor tertiaryColor(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.35);
}

QColor quaternaryFill(const QPalette& palette)
{
    return withAlpha(palette.color(QPalette::WindowText), 0.08);
}

QColor accentColor(const QPalette& palette)
{
    return palette.color(QPalette::Highlight);
}

// Sets the alpha and does not multiply it: a colour at 0.55 passed with 0.2 comes back at 0.2.
QColor withAlpha(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QPixmap voiceSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    return symbolImage(symbolPath(name), color, size, devicePixelRatio);
}

QIcon voiceSymbolIcon(const QString& name, const QColor& color, int size)
{
    return symbolImageIcon(symbolPath(name), color, size);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this, QLabel guesses the format, and text that looks like HTML would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace tarno::voice
