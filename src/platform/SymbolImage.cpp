/*
 * Renders an SVG into a transparent pixmap, recolours it and keeps the result in QPixmapCache,
 * which the icon form fills at two densities.
 */
#include "platform/SymbolImage.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace tarno {

QPixmap symbolImage(const QString& path, const QColor& color, int size, qreal devicePixelRatio)
{
    // Lists show the same few symbols on every row: each is drawn from its
    // file once per colour and size.
    const QString key = QStringLiteral("tarno-symbol:%1:%2:%3:%4")
                            .arg(path, QString::number(color.rgba(), 16), QString::number(size),
                                 QString::number(devicePixelRatio));
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const int pixels = qRound(size * devicePixelRatio);
    pixmap = QPixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(path);
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        // SourceIn keeps the alpha just drawn and takes the colour from the fill, so the file's
        // own colours are lost.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
    }
    // Set after painting, so that the drawing above works in device pixels: size 16 at ratio 2.0
    // is painted as 32 and shown as 16.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A file that did not load is cached too, as a transparent pixmap.
    QPixmapCache::insert(key, pixmap);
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
