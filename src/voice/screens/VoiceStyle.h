#pragma once

#include "platform/SystemColors.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QLabel;

namespace tarno::voice {

// Sizes are the screens' points, taken as device-independent pixels.
QFont voiceFont(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal);
QFont captionFont(const QFont& base);
QFont subheadlineFont(const QFont& base, QFont::Weight weight = QFont::Normal);

QColor secondaryColor(const QPalette& palette);
QColor tertiaryColor(const QPalette& palette);
// The faint fill of badges and key caps.
QColor quaternaryFill(const QPalette& palette);
QColor accentColor(const QPalette& palette);
using tarno::systemBlue;
using tarno::systemGreen;
using tarno::systemOrange;
using tarno::systemRed;
// The colour with its alpha set to opacity, whatever it was.
QColor withAlpha(QColor color, double opacity);
using tarno::cssColor;

// A symbol image of the voice screens ("trash", "waveform", …) in one colour.
QPixmap voiceSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon voiceSymbolIcon(const QString& name, const QColor& color, int size = 16);

// A label showing plain text in a font and colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);

} // namespace tarno::voice
