#include "platform/screens/BusyIndicator.h"

#include "platform/SystemColors.h"

#include <QPainter>

namespace tarno {

BusyIndicator::BusyIndicator(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter)
{
    // The secondary text colour.
    m_color = withOpacity(palette().color(QPalette::WindowText), 0.55);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusyIndicator::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize BusyIndicator::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        QColor c = m_color;
        c.setAlphaF(static_cast<float>(m_color.alphaF() * (0.15 + 0.85 * ((i + 12 - m_step) % 12) / 11.0)));
        p.setPen(QPen(c, std::max(1.5, d / 12.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -d * 0.22), QPointF(0, -d * 0.45));
        p.rotate(30);
    }
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace tarno
