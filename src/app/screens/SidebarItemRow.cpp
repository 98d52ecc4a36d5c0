/*
 * Draws sidebar rows and animates their icons. bounce() records a start time for the row and
 * starts one frame timer shared by all rows; each tick requests a repaint, and paint() asks
 * bounceScale() for the icon's size at that moment. The size depends on elapsed time and not on
 * the number of ticks, so late frames do not slow the bounce.
 */
#include "app/screens/SidebarItemRow.h"

#include "app/SidebarModel.h"
#include "app/screens/Icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarno::app {
namespace {
constexpr int kBounceMs = 450;
constexpr int kHorizontalPadding = 8;
constexpr int kVerticalPadding = 6;
constexpr int kSpacing = 10;
constexpr int kIconFrame = 20;
constexpr int kIconSize = 16;
constexpr int kTitlePixelSize = 14;
} // namespace

SidebarItemRow::SidebarItemRow(QWidget* view) : QStyledItemDelegate(view), m_view(view)
{
    // About 60 ticks a second, and only while some row is bouncing.
    m_frame.setInterval(16);
    connect(&m_frame, &QTimer::timeout, this, [this] {
        // erase() already returns the next entry, so the iterator is advanced by hand only when
        // nothing was removed.
        for (auto it = m_bounces.begin(); it != m_bounces.end();) {
            if (it->elapsed() > kBounceMs)
                it = m_bounces.erase(it);
            else
                ++it;
        }
        if (m_bounces.isEmpty())
            m_frame.stop();
        m_view->update();
    });
}

void SidebarItemRow::bounce(int row)
{
    if (row < 0)
        return;
    // Creates the row's clock if there is none and restarts a running one, so a second bounce
    // begins from the start.
    m_bounces[row].start();
    if (!m_frame.isActive())
        m_frame.start();
}

qreal SidebarItemRow::bounceScale(int row) const
{
    const auto it = m_bounces.constFind(row);
    if (it == m_bounces.constEnd())
        return 1.0;
    // After about 113 of the 450 ms, t is 0.25 and the scale 1 + 0.25 * 1 * 0.75 = 1.1875, which
    // makes the 16 px icon 19 px. At t = 0.75 it dips to 0.9375, or 15 px. Capping t at 1 holds
    // the scale at 1 until the timer drops the entry.
    const double t = std::min(1.0, static_cast<double>(it->elapsed()) / kBounceMs);
    // A damped upward hop.
    return 1.0 + 0.25 * std::sin(t * M_PI * 2.0) * (1.0 - t);
}

QSize SidebarItemRow::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    QFont font = option.font;
    font.setPixelSize(kTitlePixelSize);
    // The height must agree with the insets in paint(). A font up to 20 px high gives 20 + 12 + 4
    // = 36; paint() takes 2 px of margin and 6 px of padding off the top and bottom, which leaves
    // 20 for the icon frame.
    const int line = std::max(QFontMetrics(font).height(), kIconFrame);
    // The row takes the list's width; asking for more would scroll the list sideways.
    return {120, line + 2 * kVerticalPadding + 4};
}

void SidebarItemRow::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool isSelected = option.state & QStyle::State_Selected;
    const bool isHovered = option.state & QStyle::State_MouseOver;
    const QPalette& palette = option.palette;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF rowRect = QRectF(option.rect).adjusted(4, 2, -4, -2);
    QColor fill = Qt::transparent;
    if (isSelected) {
        fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.15f);
    } else if (isHovered) {
        fill = palette.color(QPalette::PlaceholderText);
        fill.setAlphaF(0.08f);
    }
    if (fill.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(rowRect, 8, 8);
        painter->fillPath(path, fill);
    }

    const QRectF content = rowRect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    const QRectF iconFrame(content.left(), content.center().y() - kIconFrame / 2.0, kIconFrame, kIconFrame);
    const qreal scale = bounceScale(index.row());
    const qreal side = kIconSize * scale;
    // Scaling about the frame's centre keeps the title in place while the icon bounces.
    const QRectF iconRect(iconFrame.center().x() - side / 2, iconFrame.center().y() - side / 2, side, side);
    const QIcon icon = symbolIcon(index.data(SidebarModel::IconNameRole).toString());
    painter->setOpacity(isSelected ? 1.0 : 0.6);
    icon.paint(painter, iconRect.toAlignedRect());
    painter->setOpacity(1.0);

    QFont font = option.font;
    font.setPixelSize(kTitlePixelSize);
    font.setWeight(isSelected ? QFont::DemiBold : QFont::Normal);
    painter->setFont(font);
    painter->setPen(isSelected ? palette.color(QPalette::Text) : palette.color(QPalette::PlaceholderText));
    const QRectF textRect = content.adjusted(kIconFrame + kSpacing, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

} // namespace tarno::app
