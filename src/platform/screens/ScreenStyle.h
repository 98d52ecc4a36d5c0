#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The text styles, colour roles and small labels the feature screens share.
// Sizes are points, taken as device-independent pixels. Each feature keeps
// its own symbols, sizes and the colours only it uses.
namespace tarno {

enum class TextStyle
{
    title2,
    title3,
    headline,
    body,
    subheadline,
    caption,
    caption2,
};

// The application's font at a pixel size and weight.
QFont pixelFont(int pixelSize, QFont::Weight weight = QFont::Normal);
// title2 17, title3 15, headline 13 semibold, body 13, subheadline 11,
// caption 10, caption2 9.
QFont styleFont(TextStyle style, QFont::Weight weight = QFont::Normal);

// Colour roles of the widget's palette (the application's without one).
QColor primaryColor(const QWidget* widget);
QColor secondaryColor(const QWidget* widget);
QColor tertiaryColor(const QWidget* widget);
QColor accentColor(const QWidget* widget);
QColor textBackground(const QWidget* widget);
QColor separatorColor(const QWidget* widget);

// A label showing the symbol at a resource path; its object name is
// "symbol:<name>".
QLabel* symbolPathLabel(const QString& path, const QString& name, const QColor& color, int size, QWidget* parent);

// A label showing plain text (never rich text) in a font and colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
void setLabelColor(QLabel* label, const QColor& color);
// A thin horizontal line between sections.
QWidget* divider(QWidget* parent);
// A push button named by its text that is never a default button, so
// Return presses nothing in the windows and sheets that hold it.
QPushButton* plainButton(const QString& text, QWidget* parent);

} // namespace tarno
