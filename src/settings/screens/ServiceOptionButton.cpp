#include "settings/screens/ServiceOptionButton.h"

#include "platform/SystemColors.h"
#include "settings/AIConfigurationModel.h"
#include "settings/screens/SettingsStyle.h"

#include <QPainter>

#include <algorithm>

namespace tarno::settings {

ServiceOptionButton::ServiceOptionButton(ai::AIProtocolType protocolType, bool isSelected, bool isRecommended,
                                         std::function<void()> onSelect, QWidget* parent)
    : QAbstractButton(parent), m_type(protocolType), m_selected(isSelected), m_recommended(isRecommended)
{
    setObjectName(QStringLiteral("serviceTile_") + ai::rawValue(protocolType).toString());
    setText(ai::displayName(protocolType));
    setAccessibleName(text());
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, this, [onSelect = std::move(onSelect)] {
        if (onSelect)
            onSelect();
    });
}

void ServiceOptionButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize ServiceOptionButton::sizeHint() const
{
    // 80 wide, or as wide as the provider's name ("阿里云 DashScope") so it
    // shows whole.
    return {std::max(80, fontMetrics().horizontalAdvance(text()) + 8), 56 + 8 + fontMetrics().height() + 4};
}

void ServiceOptionButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(palette());
    const QRectF badge((width() - 56) / 2.0, 0, 56, 56);
    QColor fill = m_selected ? accent : QColor(128, 128, 128);
    fill.setAlphaF(m_selected ? 0.15 : 0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(badge);
    const QColor symbolColor = m_selected ? accent : secondaryColor(palette());
    const qreal dpr = devicePixelRatioF();
    painter.drawPixmap(QPointF(badge.center().x() - 12, badge.center().y() - 12),
                       settingsSymbol(AIConfigurationModel::symbolName(m_type), symbolColor, 24, dpr));
    if (m_selected) {
        const QRectF corner(badge.right() - 18, badge.bottom() - 18, 18, 18);
        painter.setBrush(Qt::white);
        painter.drawEllipse(corner);
        painter.drawPixmap(corner.topLeft() + QPointF(1, 1),
                           settingsSymbol(QStringLiteral("checkmark.circle.fill"), accent, 16, dpr));
    }
    if (m_recommended) {
        const QRectF corner(badge.left(), badge.top(), 18, 18);
        painter.setBrush(Qt::white);
        painter.drawEllipse(corner);
        painter.drawPixmap(corner.topLeft() + QPointF(4, 4), settingsSymbol(QStringLiteral("star.fill"), systemOrange(), 10, dpr));
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(badge.adjusted(1, 1, -1, -1));
    }
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    painter.setFont(caption);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRectF textRect(0, 64, width(), height() - 64);
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop,
                     QFontMetrics(caption).elidedText(text(), Qt::ElideRight, width()));
}

} // namespace tarno::settings
