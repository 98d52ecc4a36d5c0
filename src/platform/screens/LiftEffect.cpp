#include "platform/screens/LiftEffect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarno {

LiftEffect::LiftEffect(Look rest, Look lifted, qreal cornerRadius, QObject* parent)
    : QGraphicsEffect(parent), m_rest(rest), m_lifted(lifted), m_cornerRadius(cornerRadius)
{
}

LiftEffect::Look LiftEffect::lookAt(const Look& rest, const Look& lifted, qreal amount)
{
    const auto mix = [amount](qreal a, qreal b) { return a + (b - a) * amount; };
    Look look;
    look.scale = mix(rest.scale, lifted.scale);
    look.radius = std::max<qreal>(0, mix(rest.radius, lifted.radius));
    look.down = mix(rest.down, lifted.down);
    // A clear end takes the other end's hue, so only the opacity moves.
    const QColor from = rest.shadow.alpha() == 0 ? lifted.shadow : rest.shadow;
    const QColor to = lifted.shadow.alpha() == 0 ? rest.shadow : lifted.shadow;
    look.shadow = QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                                   float(mix(from.blueF(), to.blueF())),
                                   float(std::clamp<qreal>(mix(rest.shadow.alphaF(), lifted.shadow.alphaF()), 0, 1)));
    return look;
}

void LiftEffect::setAmount(qreal amount)
{
    if (amount == m_amount)
        return;
    m_amount = amount;
    update();
}

QRectF LiftEffect::boundingRectFor(const QRectF& rect) const
{
    // Room for the largest look a spring's overshoot can reach.
    const qreal grow = std::max(m_rest.scale, m_lifted.scale) * 1.05 - 1;
    const qreal dx = rect.width() * grow / 2 + std::max(m_rest.radius, m_lifted.radius) + 1;
    const qreal dy = rect.height() * grow / 2 + std::max(m_rest.radius, m_lifted.radius) + 1;
    const qreal down = std::max({m_rest.down, m_lifted.down, qreal(0)});
    return rect.adjusted(-dx, -dy, dx, dy + down);
}

void LiftEffect::draw(QPainter* painter)
{
    const Look now = look();
    if (now.scale == 1.0 && now.shadow.alpha() == 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) {
        drawSource(painter);
        return;
    }
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = bounds.center();
    painter->translate(centre);
    painter->scale(now.scale, now.scale);
    painter->translate(-centre);
    if (now.shadow.alpha() > 0) {
        // A soft edge of widening, fainter outlines around the shape; their
        // opacities add up to the shadow's.
        const int rings = std::max(1, int(std::lround(now.radius)));
        const QRectF body = bounds.translated(0, now.down);
        painter->setPen(Qt::NoPen);
        for (int ring = rings; ring >= 1; --ring) {
            QColor c = now.shadow;
            c.setAlphaF(float(now.shadow.alphaF() * 2.0 * (rings + 1 - ring) / (rings * (rings + 1.0))));
            painter->setBrush(c);
            painter->drawRoundedRect(body.adjusted(-ring, -ring, ring, ring), m_cornerRadius + ring,
                                     m_cornerRadius + ring);
        }
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace tarno
