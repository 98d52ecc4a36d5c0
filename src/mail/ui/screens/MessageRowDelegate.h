#pragma once

#include "mail/ui/screens/EmailAvatarView.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>

#include <optional>

namespace tarno::mail {

struct EmailMessage;

// Draws the rows of a MessageListModel without a widget per row: avatar,
// sender and date, subject, summary or preview, the attachment line.
// Avatars are asked for when a row is first painted, so only for rows that
// come into view, and the list repaints when one arrives.
class MessageRowDelegate final : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int avatarSize = 36;

    // view: the list the rows are painted in (repainted when avatars arrive).
    explicit MessageRowDelegate(QAbstractItemView* view, AvatarFetch fetch = {});

    void setShowAttachments(bool show);
    bool showAttachments() const { return m_showAttachments; }
    // Every row is this tall: a list of thousands lays out at once.
    int rowHeight() const;
    int avatarRequests() const { return m_requests; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const EmailMessage* messageAt(const QModelIndex& index) const;
    std::optional<QImage> avatarFor(const QString& email) const;

    QAbstractItemView* m_view;
    AvatarFetch m_fetch;
    bool m_showAttachments = true;
    mutable QHash<QString, std::optional<QImage>> m_avatars;
    mutable QSet<QString> m_pending;
    mutable int m_requests = 0;
};

} // namespace tarno::mail
