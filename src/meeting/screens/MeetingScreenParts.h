#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace tarno::meeting {

// Small pieces the meeting screens share: text styles, colours, symbols.
enum class TextStyle
{
    title2,
    headline,
    body,
    subheadline,
    caption,
};
QFont textFont(TextStyle style, const QWidget* widget);
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);

QColor primaryColor(const QWidget* widget);
QColor secondaryColor(const QWidget* widget);
QColor tertiaryColor(const QWidget* widget);
QColor controlBackground(const QWidget* widget);
QColor textBackground(const QWidget* widget);

// ":/tarno/meeting/icons/<name>.svg" in one colour.
QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
// A label that shows its text as it is, never as rich text.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
void setLabelColor(QLabel* label, const QColor& color);
// A symbol and a text side by side; the text label is named by its text.
QWidget* symbolTextLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                         QWidget* parent);
// A read-only, selectable plain-text view that grows with its text.
QPlainTextEdit* readOnlyText(const QString& text, const QFont& font, QWidget* parent);
QWidget* divider(QWidget* parent);

// The record text a user reads: the optimised text when there is one, even
// an empty one, else the transcript.
QString displayText(const std::optional<QString>& optimized, const QString& transcript);
// User-perceived characters without the ASCII blanks.
qsizetype displayCharacterCount(const QString& text);

} // namespace tarno::meeting
