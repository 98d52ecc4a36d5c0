#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QPalette;
class QWidget;

class QFrame;

namespace tarno::settings {

// A symbol of these screens in one colour.
QPixmap settingsSymbol(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);
QIcon settingsSymbolIcon(const QString& name, const QColor& color, int size);
// A label holding the symbol, for rows of symbol and text.
QLabel* symbolLabel(const QString& name, const QColor& color, int size, QWidget* parent);

QColor accentColor(const QPalette& palette);
QColor secondaryColor(const QPalette& palette);
QColor tertiaryColor(const QPalette& palette);

// A plain-text label; pointSize 0 keeps the font's size.
QLabel* textLabel(const QString& text, QWidget* parent, int pointSize = 0, QFont::Weight weight = QFont::Normal);
void setTextColor(QWidget* widget, const QColor& color);
// The page title and description every wizard page starts with.
void addPageHeader(QBoxLayout* layout, const QString& symbol, const QString& titleKey,
                   const QString& descriptionKey, QWidget* parent);
// A widget painted as a rounded rectangle in a colour.
QWidget* roundedBox(const QColor& fill, int radius, QWidget* parent);

// The button's label as its accessible name, for screen readers and the
// desktop tests.
void nameAfterText(QAbstractButton* button);
// A sunken horizontal line between groups.
QFrame* divider(QWidget* parent);

} // namespace tarno::settings
