#include "intel/screens/ResizableDivider.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tarno::intel {

ResizableDivider::ResizableDivider(Getter height, Setter setHeight, Getter minHeight, Getter maxHeight,
                                   QWidget* parent)
    : QWidget(parent), m_height(std::move(height)), m_setHeight(std::move(setHeight)), m_min(std::move(minHeight)),
      m_max(std::move(maxHeight))
{
    setFixedHeight(8);
    setCursor(Qt::SizeVerCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double ResizableDivider::draggedHeight(double startHeight, double translation, double minHeight, double maxHeight)
{
    return std::max(std::min(startHeight - translation, maxHeight), minHeight);
}

void ResizableDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_dragging) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.1f);
        painter.fillRect(rect(), fill);
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() / 2, width(), height() / 2);
}

void ResizableDivider::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    m_startHeight = m_height();
    m_startY = event->globalPosition().y();
}

void ResizableDivider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return;
    if (!m_dragging) {
        m_dragging = true;
        update();
    }
    m_setHeight(draggedHeight(m_startHeight, event->globalPosition().y() - m_startY, m_min(), m_max()));
}

void ResizableDivider::mouseReleaseEvent(QMouseEvent*)
{
    m_pressed = false;
    m_dragging = false;
    update();
}

ResizableInputDivider::ResizableInputDivider(Getter height, Setter setHeight, double minHeight, double maxHeight,
                                             QWidget* parent)
    : ResizableDivider(std::move(height), std::move(setHeight), [minHeight] { return minHeight; },
                       [maxHeight] { return maxHeight; }, parent)
{
}

} // namespace tarno::intel
