#pragma once

#include "platform/SystemColors.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// Fonts, colour roles and symbol images of the mail screens. Sizes are
// points, taken as device-independent pixels.
namespace tarno::mail {

enum class MailTextStyle
{
    title2,
    title3,
    headline,
    body,
    subheadline,
    caption,
    caption2,
};

QFont mailFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont mailFont(MailTextStyle style, QFont::Weight weight = QFont::Normal);

QColor mailPrimaryColor(const QWidget* widget);
QColor mailSecondaryColor(const QWidget* widget);
QColor mailTertiaryColor(const QWidget* widget);
QColor mailAccentColor(const QWidget* widget);
QColor mailControlBackground(const QWidget* widget);

// A symbol of the mail screens by its system name ("tray.fill", …).
QPixmap mailSymbolPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon mailSymbolIcon(const QString& name, const QColor& color, int size = 16);
bool hasMailSymbol(const QString& name);

// A label of plain text (never markup) in a font and colour.
QLabel* mailPlainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
// A label showing one symbol; its object name is "symbol:<name>".
QLabel* mailSymbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);
void setMailLabelColor(QLabel* label, const QColor& color);
QWidget* mailDivider(QWidget* parent);
// A push button named by its text that is never a default button: the
// mail windows and sheets press nothing on Return.
QPushButton* mailPlainButton(const QString& text, QWidget* parent);

} // namespace tarno::mail
