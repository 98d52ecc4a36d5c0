#pragma once

#include <QString>
#include <QStringView>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace tarno::ai {

// A grey, word-wrapped plain-text line: footers, captions, link values.
QLabel* captionLabel(const QString& text, QWidget* parent, int pixelSize = 11);

// A flat model chip, tinted when chosen; `shape` is its CSS border-radius and
// padding.
QPushButton* chipButton(const QString& label, bool chosen, QStringView shape, QWidget* parent);

// Takes every item out of the layout. Its widgets are hidden and deleted on
// the next turn, since one of them may be the sender of what led here.
void clearLayout(QLayout* layout);

} // namespace tarno::ai
