#pragma once

#include "platform/SystemColors.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

// Fonts, colour roles and symbol images of the chat screens. Sizes are
// points, taken as device-independent pixels.
namespace tarno::chat {

enum class TextStyle
{
    title3,
    headline,
    body,
    subheadline,
    caption,
    caption2,
};

QFont chatFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont chatFont(TextStyle style, QFont::Weight weight = QFont::Normal);

QColor primaryColor(const QWidget* widget);
QColor secondaryColor(const QWidget* widget);
QColor tertiaryColor(const QWidget* widget);
QColor accentColor(const QWidget* widget);
QColor controlBackground(const QWidget* widget);
QColor textBackground(const QWidget* widget);
QColor separatorColor(const QWidget* widget);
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

// A label showing plain text (never rich text) in a font and colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A label showing one symbol.
QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
void setLabelColor(QLabel* label, const QColor& color);

// A thin horizontal line between sections.
QWidget* divider(QWidget* parent);

} // namespace tarno::chat
