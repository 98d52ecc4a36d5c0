#include "intel/screens/DayCell.h"

#include "intel/screens/IntelStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tarno::intel {

DayCell::DayCell(int day, bool hasEntries, bool isSelected, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), m_day(day), m_hasEntries(hasEntries), m_selected(isSelected)
{
    setText(QString::number(day));
    setAccessibleName(hasEntries ? QString::number(day) + QStringLiteral(" 有情报") : QString::number(day));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void DayCell::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize DayCell::sizeHint() const
{
    return {28, 28};
}

QSize DayCell::minimumSizeHint() const
{
    return {14, 14};
}

void DayCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    const QColor accent = accentColor(this);
    if (m_selected) {
        QPainterPath path;
        path.addRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(path, chat::withOpacity(accent, 0.2));
        QPen pen(accent, 1);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawPath(path);
    }
    const QFont font = pixelFont(12, m_selected ? QFont::DemiBold : QFont::Normal);
    const QFontMetrics metrics(font);
    const int dot = m_hasEntries ? 4 + 2 : 0;
    const double top = square.center().y() - (metrics.height() + dot) / 2.0;
    painter.setFont(font);
    painter.setPen(m_selected ? accent : primaryColor(this));
    painter.drawText(QRectF(square.left(), top, side, metrics.height()), Qt::AlignCenter, text());
    if (m_hasEntries) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(QRectF(square.center().x() - 2, top + metrics.height() + 2, 4, 4));
    }
}

} // namespace tarno::intel
