#pragma once

#include <QColor>
#include <QGraphicsEffect>

namespace tarno {

// Draws a widget, children included, scaled about its centre over a soft
// shadow, in a look between its resting and its lifted one (a hovered card
// grows and its shadow deepens).
class LiftEffect final : public QGraphicsEffect
{
    Q_OBJECT

public:
    struct Look
    {
        qreal scale = 1.0;
        // The shadow's colour (clear for none), blur radius and how far down
        // it falls.
        QColor shadow = QColor(0, 0, 0, 0);
        qreal radius = 0;
        qreal down = 0;
    };

    // cornerRadius: of the shape whose shadow is drawn.
    LiftEffect(Look rest, Look lifted, qreal cornerRadius, QObject* parent = nullptr);

    // The look at amount 0 (rest) to 1 (lifted); a spring may pass 1.
    static Look lookAt(const Look& rest, const Look& lifted, qreal amount);
    Look look() const { return lookAt(m_rest, m_lifted, m_amount); }
    qreal amount() const { return m_amount; }
    void setAmount(qreal amount);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    Look m_rest;
    Look m_lifted;
    qreal m_cornerRadius;
    qreal m_amount = 0;
};

} // namespace tarno
