#pragma once

#include "mail/ui/screens/EmailAvatarView.h"

#include <QCache>
#include <QHash>
#include <QPixmap>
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
    // The height of the message's row at a width: its subject and its
    // summary or preview on the lines they need, up to two each, and the
    // attachment line where one shows.
    int rowHeight(const EmailMessage& message, int rowWidth) const;
    // The tallest a row can be.
    int rowHeight() const;
    // The summary, else the preview unless it only repeats the subject.
    static QString thirdLine(const EmailMessage& message);
    int avatarRequests() const { return m_requests; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Lines
    {
        int subject = 1;
        int third = 0;
        bool attachments = false;
    };
    Lines linesOf(const EmailMessage& message, int rowWidth) const;
    int rowHeight(const Lines& lines) const;
    void paintContent(QPainter* painter, const QRect& row, const EmailMessage& message, const Lines& lines,
                      const QString& third, const QString& date, const std::optional<QImage>& avatar,
                      const QWidget* widget) const;
    const EmailMessage* messageAt(const QModelIndex& index) const;
    std::optional<QImage> avatarFor(const QString& email) const;

    QAbstractItemView* m_view;
    AvatarFetch m_fetch;
    bool m_showAttachments = true;
    mutable QHash<QString, std::optional<QImage>> m_avatars;
    mutable QSet<QString> m_pending;
    mutable int m_requests = 0;
    // Drawn row contents by message, size and what they show; cost in KiB.
    mutable QCache<QString, QPixmap> m_rowPictures{16 * 1024};
};

} // namespace tarno::mail
