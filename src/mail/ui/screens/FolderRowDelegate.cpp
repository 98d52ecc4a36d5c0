/*
 * Paints one sidebar row at a time from the model's roles, and gives rows of every kind the same
 * height. A row is laid out from both ends: the symbol's frame fixes where the text starts, an
 * unread badge, when there is one, fixes where it ends, and the text is cut to what lies between.
 * The text colour of the all-mail row depends on a flag set from outside, not on the model, so
 * whoever changes it must also ask for a repaint.
 */
#include "mail/ui/screens/FolderRowDelegate.h"

#include "mail/ui/MailFolderListModel.h"
#include "mail/ui/screens/MailStyle.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

constexpr int sidePadding = 8;
constexpr int iconFrame = 20;
constexpr int spacing = 8;

} // namespace

QSize FolderRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The 16 pixel font is the larger of the two used for row text, so rows match in height
    // whatever their kind; a font height of 19 gives 19 + 8 + 4 = 31.
    return {option.rect.width(), QFontMetrics(pixelFont(16)).height() + 2 * 4 + 4};
}

void FolderRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* widget = option.widget;
    const auto kind = MailFolderListModel::RowKind(index.data(MailFolderListModel::KindRole).toInt());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QString icon = index.data(MailFolderListModel::IconNameRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_Selected) {
        QPainterPath highlight;
        highlight.addRoundedRect(QRectF(option.rect).adjusted(2, 1, -2, -1), 6, 6);
        painter->fillPath(highlight, withOpacity(accentColor(widget), 0.2));
    }
    const QRect inner = option.rect.adjusted(sidePadding, 0, -sidePadding, 0);
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QFont font = kind == MailFolderListModel::RowKind::compose ? pixelFont(16, QFont::Medium) : pixelFont(13);
    const int iconSize = kind == MailFolderListModel::RowKind::compose ? 16 : 14;
    const QColor iconColor =
        kind == MailFolderListModel::RowKind::compose ? systemBlue() : secondaryColor(widget);
    const QPixmap symbol = mailSymbolPixmap(icon, iconColor, iconSize, ratio);
    // Centres the symbol in a 20 pixel frame, so that text starts at the same x beside either
    // size: a 14 pixel symbol is moved in by 3, a 16 pixel one by 2.
    painter->drawPixmap(inner.left() + (iconFrame - iconSize) / 2, inner.center().y() - iconSize / 2, symbol);

    int right = inner.right();
    if (kind == MailFolderListModel::RowKind::folder) {
        if (const auto badge = unreadBadgeText(index.data(MailFolderListModel::UnreadCountRole).toLongLong())) {
            const QFont badgeFont = styleFont(TextStyle::caption);
            const QFontMetrics metrics(badgeFont);
            const QSize size(metrics.horizontalAdvance(*badge) + 12, metrics.height() + 4);
            const QRect capsule(right - size.width(), inner.center().y() - size.height() / 2, size.width(),
                                size.height());
            QPainterPath path;
            path.addRoundedRect(QRectF(capsule), size.height() / 2.0, size.height() / 2.0);
            painter->fillPath(path, accentColor(widget));
            painter->setFont(badgeFont);
            painter->setPen(Qt::white);
            painter->drawText(capsule, Qt::AlignCenter, *badge);
            // In a row 200 wide at x 0, inner.right() is 191; a capsule 30 wide starts at 161 and
            // the text then ends at 153, leaving 153 - 36 = 117 for the name.
            right = capsule.left() - spacing;
        }
    }
    const bool primary = kind != MailFolderListModel::RowKind::allMail || m_allMailSelected;
    painter->setFont(font);
    painter->setPen(primary ? primaryColor(widget) : secondaryColor(widget));
    const int left = inner.left() + iconFrame + spacing;
    const QRect textRect(left, option.rect.top(), right - left, option.rect.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

} // namespace tarno::mail
