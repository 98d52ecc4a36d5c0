#pragma once

#include <QColor>
#include <QString>

namespace tarno {

// The desktop's named accent colours, the same in light and dark appearance.
QColor systemRed();
QColor systemGreen();
QColor systemBlue();
QColor systemOrange();
QColor systemPurple();
QColor systemYellow();
QColor systemMint();
QColor systemCyan();
QColor systemPink();
QColor systemIndigo();
QColor systemGray();

// The colour drawn at an opacity: its own alpha scaled by it.
QColor withOpacity(QColor color, double opacity);
// "rgba(r, g, b, a)" for style sheets.
QString cssColor(const QColor& color);

} // namespace tarno
