/*
 * Paints a small set of named symbols as vector strokes and returns them as icons. symbolIcon()
 * prepares a transparent pixmap at the screen's pixel density, and draw() fills it by name with
 * shapes given as fractions of the side length, so they scale to any size. An unknown name leaves
 * the icon transparent.
 */
#include "richtext/screens/SymbolIcon.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarno::richtext {
namespace {

void draw(QPainter& p, const QString& name, const QColor& color, double s)
{
    // The stroke grows with the icon but never falls below 1.2: a side of 22 gives 2.0, while a
    // side of 11 would give 1.0 and gets 1.2.
    QPen pen(color, std::max(1.2, s / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (name == u"chevron.left.forwardslash.chevron.right") {
        p.drawPolyline(QPolygonF{{s * 0.30, s * 0.25}, {s * 0.06, s * 0.5}, {s * 0.30, s * 0.75}});
        p.drawPolyline(QPolygonF{{s * 0.70, s * 0.25}, {s * 0.94, s * 0.5}, {s * 0.70, s * 0.75}});
        p.drawLine(QPointF(s * 0.58, s * 0.18), QPointF(s * 0.42, s * 0.82));
    } else if (name == u"doc.on.doc") {
        p.drawRoundedRect(QRectF(s * 0.32, s * 0.08, s * 0.56, s * 0.66), s * 0.08, s * 0.08);
        // The rear sheet is an open path that stops short of the front one, whose left edge is at
        // 0.32 and bottom at 0.74. Nothing is filled, so a full outline would show through the
        // front sheet.
        QPainterPath back;
        back.moveTo(s * 0.22, s * 0.26);
        back.lineTo(s * 0.12, s * 0.26);
        back.lineTo(s * 0.12, s * 0.92);
        back.lineTo(s * 0.66, s * 0.92);
        back.lineTo(s * 0.66, s * 0.82);
        p.drawPath(back);
    } else if (name == u"checkmark") {
        p.drawPolyline(QPolygonF{{s * 0.16, s * 0.52}, {s * 0.40, s * 0.76}, {s * 0.86, s * 0.24}});
    } else if (name == u"square") {
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8), s * 0.16, s * 0.16);
    } else if (name == u"checkmark.square.fill") {
        // The box is filled without an outline, and the tick is then stroked in white whatever the
        // icon's colour.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.08, s * 0.84, s * 0.84), s * 0.16, s * 0.16);
        QPen mark(Qt::white, std::max(1.5, s / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF{{s * 0.28, s * 0.52}, {s * 0.44, s * 0.68}, {s * 0.74, s * 0.34}});
    } else if (name == u"exclamationmark.triangle") {
        QPainterPath triangle;
        triangle.moveTo(s * 0.5, s * 0.1);
        triangle.lineTo(s * 0.94, s * 0.88);
        triangle.lineTo(s * 0.06, s * 0.88);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.62));
        // With a round cap a single point becomes a dot as wide as the pen.
        p.drawPoint(QPointF(s * 0.5, s * 0.76));
    }
}

} // namespace

QIcon symbolIcon(const QString& name, const QColor& color, int size)
{
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Size 16 at a ratio of 2 allocates 32 by 32 pixels; once the ratio is set below, the painter
    // still works in 0 to 16.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, name, color, size);
    p.end();
    return QIcon(pixmap);
}

} // namespace tarno::richtext
