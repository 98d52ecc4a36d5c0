#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tarno {

// The SVG symbol at a resource path painted in one colour, size×size
// device-independent pixels; transparent when the file is missing.
QPixmap symbolImage(const QString& path, const QColor& color, int size, qreal devicePixelRatio = 1.0);
// The symbol for normal and double-density screens.
QIcon symbolImageIcon(const QString& path, const QColor& color, int size);

} // namespace tarno
