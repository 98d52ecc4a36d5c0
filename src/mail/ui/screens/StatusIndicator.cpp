/*
 * Paints a small round light whose colour follows the connection state given at construction.
 * color() picks the fill and paintEvent draws the dot and its ring from that one value; a
 * disconnected state falls through to the secondary colour of the style.
 */
#include "mail/ui/screens/StatusIndicator.h"

#include "mail/ui/screens/MailStyle.h"

#include <QPainter>

namespace tarno::mail {

StatusIndicator::StatusIndicator(ConnectionStatus status, QWidget* parent) : QWidget(parent), m_status(status)
{
    setObjectName(QStringLiteral("statusIndicator"));
    setFixedSize(11, 11);
}

QColor StatusIndicator::color() const
{
    switch (m_status) {
    case ConnectionStatus::connected:
        return QColor::fromRgbF(0.2f, 0.78f, 0.35f);
    case ConnectionStatus::connecting:
        return QColor::fromRgbF(1.0f, 0.58f, 0.0f);
    case ConnectionStatus::error:
        return QColor::fromRgbF(1.0f, 0.23f, 0.19f);
    case ConnectionStatus::disconnected:
        break;
    }
    return secondaryColor(this);
}

void StatusIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor fill = color();
    const QPointF centre = QRectF(rect()).center();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(centre, 4.5, 4.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(fill, 0.2), 1.0));
    // The 1 px pen on radius 5.0 covers 4.5 to 5.5, from the dot's edge to the widget's edge.
    painter.drawEllipse(centre, 5.0, 5.0);
}

} // namespace tarno::mail
