#include "mail/ui/screens/MessageRowDelegate.h"

#include "mail/store/EmailMessage.h"
#include "mail/ui/MessageDateFormat.h"
#include "mail/ui/MessageListModel.h"
#include "mail/ui/screens/MailStyle.h"
#include "preferences/L10n.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

constexpr int padTop = 8;
constexpr int padSide = 4;
constexpr int avatarGap = 14;

QFont senderFont(bool unread)
{
    return unread ? mailFont(MailTextStyle::headline, QFont::DemiBold) : mailFont(MailTextStyle::subheadline);
}

QFont subjectFont(bool unread)
{
    return mailFont(MailTextStyle::subheadline, unread ? QFont::Medium : QFont::Normal);
}

// Up to `lines` lines of wrapped text from the top of `rect`, the last one
// elided; returns the height used.
int drawWrapped(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, int lines)
{
    if (text.isEmpty() || rect.width() <= 0)
        return 0;
    const QFontMetrics metrics(font);
    QTextLayout layout(QString(text).replace(u'\n', u' '), font);
    layout.beginLayout();
    int y = 0;
    QList<std::pair<int, int>> ranges;
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    painter->setFont(font);
    const QString flat = layout.text();
    for (qsizetype n = 0; n < ranges.size(); ++n) {
        QString piece = flat.mid(ranges[n].first, n + 1 == ranges.size() ? -1 : ranges[n].second);
        if (n + 1 == ranges.size())
            piece = metrics.elidedText(piece.trimmed(), Qt::ElideRight, rect.width());
        painter->drawText(QRect(rect.left(), rect.top() + y, rect.width(), metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.trimmed());
        y += metrics.height();
    }
    return y;
}

} // namespace

MessageRowDelegate::MessageRowDelegate(QAbstractItemView* view, AvatarFetch fetch)
    : QStyledItemDelegate(view), m_view(view), m_fetch(fetch ? std::move(fetch) : defaultAvatarFetch())
{
}

void MessageRowDelegate::setShowAttachments(bool show)
{
    if (m_showAttachments == show)
        return;
    m_showAttachments = show;
    Q_EMIT sizeHintChanged({});
    if (m_view)
        m_view->viewport()->update();
}

int MessageRowDelegate::rowHeight() const
{
    const int first = QFontMetrics(senderFont(true)).height();
    const int subject = QFontMetrics(subjectFont(true)).height() * 2;
    const int third = QFontMetrics(mailFont(MailTextStyle::caption)).height() * 2;
    int height = padTop + first + 6 + 2 + subject + 6 + 2 + third + padTop;
    if (m_showAttachments)
        height += 6 + 4 + QFontMetrics(mailFont(MailTextStyle::caption2)).height();
    return qMax(height, padTop * 2 + avatarSize);
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {qMax(option.rect.width(), 300), rowHeight()};
}

const EmailMessage* MessageRowDelegate::messageAt(const QModelIndex& index) const
{
    const auto* model = qobject_cast<const MessageListModel*>(index.model());
    return model ? model->messageAt(index.row()) : nullptr;
}

std::optional<QImage> MessageRowDelegate::avatarFor(const QString& email) const
{
    if (const auto it = m_avatars.constFind(email); it != m_avatars.constEnd())
        return *it;
    if (!m_pending.contains(email)) {
        m_pending.insert(email);
        ++m_requests;
        auto* self = const_cast<MessageRowDelegate*>(this);
        m_fetch(email, avatarSize, self, [self, email](std::optional<QImage> image) {
            self->m_pending.remove(email);
            self->m_avatars.insert(email, std::move(image));
            if (self->m_view)
                self->m_view->viewport()->update();
        });
    }
    return std::nullopt;
}

void MessageRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const EmailMessage* message = messageAt(index);
    if (!message) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = option.widget;
    painter->save();
    const QRect row = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(row, withOpacity(mailAccentColor(widget), 0.25));
    else if (!message->isRead)
        painter->fillRect(row, withOpacity(systemBlue(), 0.03));

    const QRect inner = row.adjusted(padSide, padTop, -padSide, -padTop);
    paintAvatar(*painter, QRectF(inner.left(), inner.top(), avatarSize, avatarSize), message->from.email,
                avatarFor(message->from.email));

    const int left = inner.left() + avatarSize + avatarGap;
    const int width = inner.right() - left;
    int y = inner.top();
    const bool unread = !message->isRead;

    // Sender and date.
    const QFont dateFont = mailFont(MailTextStyle::caption);
    const QString date = formatMessageDate(message->date);
    const int dateWidth = QFontMetrics(dateFont).horizontalAdvance(date);
    const QFont sender = senderFont(unread);
    const int firstHeight = QFontMetrics(sender).height();
    painter->setFont(dateFont);
    painter->setPen(mailTertiaryColor(widget));
    painter->drawText(QRect(left + width - dateWidth, y, dateWidth, firstHeight), Qt::AlignRight | Qt::AlignVCenter,
                      date);
    painter->setFont(sender);
    painter->setPen(unread ? mailPrimaryColor(widget) : mailSecondaryColor(widget));
    const QString senderText = mail::senderText(message->from);
    painter->drawText(QRect(left, y, width - dateWidth - 8, firstHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(sender).elidedText(senderText, Qt::ElideRight, width - dateWidth - 8));
    y += firstHeight + 6 + 2;

    // Subject, after the replied mark.
    int subjectLeft = left;
    if (message->hasBeenReplied) {
        const int side = QFontMetrics(mailFont(MailTextStyle::caption2)).height();
        painter->drawPixmap(left, y + 2, mailSymbolPixmap(u"arrowshape.turn.up.left.fill"_s, mailSecondaryColor(widget),
                                                          side, painter->device()->devicePixelRatioF()));
        subjectLeft += side + 6;
    }
    painter->setPen(unread ? mailPrimaryColor(widget) : mailSecondaryColor(widget));
    y += drawWrapped(painter, QRect(subjectLeft, y, left + width - subjectLeft, 0), message->subject,
                     subjectFont(unread), 2);

    // The summary, else the preview.
    const bool hasSummary = message->aiSummary && !message->aiSummary->isEmpty();
    const QString third = hasSummary ? *message->aiSummary : message->preview;
    if (!third.isEmpty()) {
        y += 2;
        painter->setPen(hasSummary ? mailSecondaryColor(widget) : mailTertiaryColor(widget));
        y += drawWrapped(painter, QRect(left, y, width, 0), third, mailFont(MailTextStyle::caption), 2);
    }

    if (m_showAttachments && message->hasAttachments) {
        y += 4;
        const QFont font = mailFont(MailTextStyle::caption2);
        const int side = QFontMetrics(font).height();
        painter->drawPixmap(left, y, mailSymbolPixmap(u"paperclip"_s, systemBlue(), side,
                                                      painter->device()->devicePixelRatioF()));
        painter->setFont(font);
        painter->setPen(systemBlue());
        painter->drawText(QRect(left + side + 6, y, width - side - 6, side), Qt::AlignLeft | Qt::AlignVCenter,
                          preferences::localizedFormat(u"%lld 个附件", {qlonglong(message->attachments.size())}));
    }
    painter->restore();
}

} // namespace tarno::mail
