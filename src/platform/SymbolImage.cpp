#include "platform/SymbolImage.h"

#include <QPainter>
#include <QSvgRenderer>

namespace tarno {

QPixmap symbolImage(const QString& path, const QColor& color, int size, qreal devicePixelRatio)
{
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolImageIcon(const QString& path, const QColor& color, int size)
{
    QIcon icon;
    icon.addPixmap(symbolImage(path, color, size, 1.0));
    icon.addPixmap(symbolImage(path, color, size, 2.0));
    return icon;
}

} // namespace tarno
