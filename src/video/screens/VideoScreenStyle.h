#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QBoxLayout;
class QFileDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace tarno {
class RoundedPanel;
}

namespace tarno::video {

// The video screens' symbol ":/tarno/video/icons/<name>.svg" in one colour.
QIcon videoSymbol(const QString& name, const QColor& color, int size = 16);
QPixmap videoSymbolPixmap(const QString& name, const QColor& color, int size);
// The palette's secondary text colour.
QColor secondaryColor();
// A label showing text exactly as given, never as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent);
// A button with a symbol, named for screen readers by its text.
QPushButton* symbolButton(const QString& symbol, const QString& text, QWidget* parent);
// The card frame: a rounded panel (radius 8) with 16 px of inner margin;
// the content goes into the returned panel's layout.
RoundedPanel* cardFrame(QWidget* parent);
// "a/b/folder" → "folder", elided in the middle to width.
void setElidedMiddle(QLabel* label, const QString& text, int width);
// Opens the panel, which answers `chosen` once: with the first file or
// folder picked, or with nothing when it is closed without one.
void openSingleChoicePanel(QFileDialog* panel, std::function<void(std::optional<QUrl>)> chosen);

} // namespace tarno::video
