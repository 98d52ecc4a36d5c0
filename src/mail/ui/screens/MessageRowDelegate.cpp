/*
 * Paints and measures the rows of a message list. The view asks sizeHint for a row's height, which
 * comes from an estimated line count, and paint draws the row from the same count, so both go
 * through linesOf. Paint fills the selection or unread tint directly, then draws the content from
 * a cached picture, which paintContent fills when the key is new. Avatars arrive asynchronously:
 * the first paint that needs one starts the fetch, and the reply stores the result and repaints
 * the viewport. The caches are mutable because painting is const.
 */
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

// Used above and below the content. The horizontal values enter both linesOf and paintContent, so
// the width that lines are counted for follows the width they are drawn in.
constexpr int padTop = 8;
constexpr int padSide = 4;
constexpr int avatarGap = 14;

// The weight and the text style both differ by read state; rowHeight measures the unread variant
// for every row.
QFont senderFont(bool unread)
{
    return unread ? styleFont(TextStyle::headline, QFont::DemiBold) : styleFont(TextStyle::subheadline);
}

QFont subjectFont(bool unread)
{
    return styleFont(TextStyle::subheadline, unread ? QFont::Medium : QFont::Normal);
}

// Up to `lines` lines of wrapped text from the top of `rect`, the last one
// elided; returns the height used.
int drawWrapped(QPainter* painter, const QRect& rect, const QString& text, const QFont& font, int lines)
{
    // Only the left, top and width of the rectangle matter, so callers pass a height of 0.
    if (text.isEmpty() || rect.width() <= 0)
        return 0;
    const QFontMetrics metrics(font);
    // Newlines become spaces so that the text flows as one paragraph and a line break in a preview
    // does not use up one of the few lines.
    QTextLayout layout(QString(text).replace(u'\n', u' '), font);
    layout.beginLayout();
    int y = 0;
    QList<std::pair<int, int>> ranges;
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        // An invalid line means the text ran out before the limit, so a short text gives fewer
        // ranges and a smaller returned height.
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    painter->setFont(font);
    const QString flat = layout.text();
    for (qsizetype n = 0; n < ranges.size(); ++n) {
        // The last piece takes the rest of the text, not just its own line, so the elision sees
        // what was left over. With a limit of 2 and text that wraps to three lines, the second
        // piece holds lines two and three and is cut with an ellipsis.
        QString piece = flat.mid(ranges[n].first, n + 1 == ranges.size() ? -1 : ranges[n].second);
        if (n + 1 == ranges.size())
            piece = metrics.elidedText(piece.trimmed(), Qt::ElideRight, rect.width());
        painter->drawText(QRect(rect.left(), rect.top() + y, rect.width(), metrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.trimmed());
        y += metrics.height();
    }
    return y;
}

// How many of at most `limit` lines `text` takes at `width`, estimated from
// its characters without laying it out: the list sizes thousands of rows.
// Wide (CJK) characters count an em, others a little over half of one.
int estimatedLines(const QString& text, const QFont& font, int width, int limit)
{
    if (text.isEmpty())
        return 0;
    // With no room to divide by, the limit is assumed; this also avoids a division by zero.
    if (width <= 0)
        return limit;
    // pixelSize is -1 for a font set in points, in which case the font's height stands in for the
    // em.
    const double em = font.pixelSize() > 0 ? font.pixelSize() : QFontMetricsF(font).height();
    double advance = 0;
    for (const QChar c : text)
        advance += c.unicode() >= 0x1100 ? em : em * 0.6;
    // With a 13 pixel font and a width of 200, 40 Latin characters come to 312 pixels, so 2 lines;
    // 40 CJK characters come to 520, so 3 lines, clamped to the limit of 2.
    return std::clamp(int(std::ceil(advance / width)), 1, limit);
}

} // namespace

// An empty fetch function is replaced by the default one, so avatarFor can call m_fetch without a
// check. The view is also the parent and so owns the delegate.
MessageRowDelegate::MessageRowDelegate(QAbstractItemView* view, AvatarFetch fetch)
    : QStyledItemDelegate(view), m_view(view), m_fetch(fetch ? std::move(fetch) : defaultAvatarFetch())
{
}

void MessageRowDelegate::setShowAttachments(bool show)
{
    if (m_showAttachments == show)
        return;
    m_showAttachments = show;
    // Views lay their items out again on this signal; without it the rows would keep heights
    // computed for the old setting.
    Q_EMIT sizeHintChanged({});
    if (m_view)
        m_view->viewport()->update();
}

// The text under the subject: the summary, else a preview that says more
// than the subject (a message known only by its headers has its subject as
// its preview).
QString MessageRowDelegate::thirdLine(const EmailMessage& message)
{
    if (message.aiSummary && !message.aiSummary->isEmpty())
        return *message.aiSummary;
    // Trimmed on both sides, so a difference in surrounding whitespace does not count as new text.
    // The empty result gives zero third lines, which also drops the gap above them.
    if (message.preview.trimmed() == message.subject.trimmed())
        return {};
    return message.preview;
}

MessageRowDelegate::Lines MessageRowDelegate::linesOf(const EmailMessage& message, int rowWidth) const
{
    // A row 300 wide leaves 300 - 8 - 36 - 14 = 242 for text.
    const int textWidth = rowWidth - 2 * padSide - avatarSize - avatarGap;
    int subjectWidth = textWidth;
    if (message.hasBeenReplied)
        subjectWidth -= QFontMetrics(styleFont(TextStyle::caption2)).height() + 6;
    Lines lines;
    // At least one line is reserved, so a message without a subject does not get a shorter row
    // than one with a short subject.
    lines.subject = std::max(1, estimatedLines(message.subject, subjectFont(!message.isRead), subjectWidth, 2));
    lines.third = estimatedLines(thirdLine(message), styleFont(TextStyle::caption), textWidth, 2);
    lines.attachments = m_showAttachments && message.hasAttachments;
    return lines;
}

// Adds up the blocks that paintContent stacks, with the same gaps: 6 + 2 before the subject and
// the third line, 6 + 4 before the attachments. A change to a gap has to be made in both places.
// The unread fonts are used whatever the message's state, so the font change on reading does not
// alter the height.
int MessageRowDelegate::rowHeight(const Lines& lines) const
{
    int height = padTop + QFontMetrics(senderFont(true)).height() + 6 + 2 +
                 QFontMetrics(subjectFont(true)).height() * lines.subject;
    if (lines.third > 0)
        height += 6 + 2 + QFontMetrics(styleFont(TextStyle::caption)).height() * lines.third;
    if (lines.attachments)
        height += 6 + 4 + QFontMetrics(styleFont(TextStyle::caption2)).height();
    // The added padTop is the bottom padding. The minimum, 16 + 36 = 52, keeps the avatar inside
    // the row when the text is shorter.
    return qMax(height + padTop, padTop * 2 + avatarSize);
}

int MessageRowDelegate::rowHeight(const EmailMessage& message, int rowWidth) const
{
    return rowHeight(linesOf(message, rowWidth));
}

int MessageRowDelegate::rowHeight() const
{
    return rowHeight(Lines{2, 2, m_showAttachments});
}

QSize MessageRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The option's rectangle can be empty when the view is only measuring, so the viewport's width
    // is taken if larger. A row without a message gets the tallest height.
    const int width = qMax(option.rect.width(), m_view ? m_view->viewport()->width() : 0);
    const EmailMessage* message = messageAt(index);
    return {qMax(width, 1), message ? rowHeight(*message, width) : rowHeight()};
}

const EmailMessage* MessageRowDelegate::messageAt(const QModelIndex& index) const
{
    // An index from another kind of model, or an invalid one, gives null; paint then falls back to
    // the standard drawing.
    const auto* model = qobject_cast<const MessageListModel*>(index.model());
    return model ? model->messageAt(index.row()) : nullptr;
}

std::optional<QImage> MessageRowDelegate::avatarFor(const QString& email) const
{
    // An entry may hold no image: a fetch that ended without one is remembered too, so it is not
    // requested again on each repaint.
    if (const auto it = m_avatars.constFind(email); it != m_avatars.constEnd())
        return *it;
    if (!m_pending.contains(email)) {
        // Marked before the fetch starts, so several rows from one sender, or repaints while
        // waiting, share a single request.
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
    const QRect row = option.rect;
    // The tints stay outside the cached picture, so selecting a row does not need its content
    // drawn again. Selection takes precedence over the unread tint.
    if (option.state & QStyle::State_Selected)
        painter->fillRect(row, withOpacity(accentColor(option.widget), 0.25));
    else if (!message->isRead)
        painter->fillRect(row, withOpacity(systemBlue(), 0.03));

    // The row's content is drawn once into a picture and reused while the
    // list scrolls: laying out its texts is most of what a row costs.
    const std::optional<QImage> avatar = avatarFor(message->from.email);
    const Lines lines = linesOf(*message, row.width());
    const QString date = formatMessageDate(message->date);
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QString third = thirdLine(*message);
    // Changed content leads to a new key instead of an explicit invalidation, and outdated
    // pictures are left for the cache to evict. The formatted date is hashed, so a change in its
    // wording redraws the row, and the avatar's cacheKey does the same when an image arrives.
    const QString key = message->id.toString(QUuid::Id128) + u':' + QString::number(row.width()) + u'x' +
                        QString::number(row.height()) + u'@' + QString::number(ratio) + u':' +
                        QString::number(qHashMulti(0, message->subject, third, message->from.name.value_or(QString()),
                                                   message->from.email, date, message->attachments.size(),
                                                   message->isRead, message->hasBeenReplied, lines.attachments,
                                                   lines.subject, lines.third, avatar.has_value(),
                                                   avatar ? avatar->cacheKey() : 0,
                                                   message->aiSummary && !message->aiSummary->isEmpty()));
    if (const QPixmap* cached = m_rowPictures.object(key)) {
        painter->drawPixmap(row.topLeft(), *cached);
        return;
    }
    // Allocated in device pixels; setting the ratio lets paintContent work in logical coordinates
    // and still draw sharply on scaled screens.
    auto* picture = new QPixmap(row.size() * ratio);
    picture->setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, and the tint already painted has to show through.
    picture->fill(Qt::transparent);
    {
        // The scope ends this painter before the picture is drawn. It starts with default render
        // hints, so the outer painter's are copied.
        QPainter content(picture);
        content.setRenderHints(painter->renderHints());
        paintContent(&content, QRect(QPoint(), row.size()), *message, lines, third, date, avatar, option.widget);
    }
    painter->drawPixmap(row.topLeft(), *picture);
    // The cache takes ownership and deletes the picture at once if its cost exceeds the whole
    // limit, so it must be drawn before this call and not touched afterwards. A 300 by 80 row at
    // ratio 2 costs 600 * 160 * 4 / 1024 = 375 KiB, so about 43 of them fit.
    m_rowPictures.insert(key, picture, int(picture->width() * picture->height() * 4 / 1024));
}

// Draws at the origin of the row's picture, moving y down block by block. The line counts come
// from linesOf, so the text stays within what was measured.
void MessageRowDelegate::paintContent(QPainter* painter, const QRect& row, const EmailMessage& message,
                                      const Lines& lines, const QString& third, const QString& date,
                                      const std::optional<QImage>& avatar, const QWidget* widget) const
{
    const QRect inner = row.adjusted(padSide, padTop, -padSide, -padTop);
    paintAvatar(*painter, QRectF(inner.left(), inner.top(), avatarSize, avatarSize), message.from.email, avatar);

    const int left = inner.left() + avatarSize + avatarGap;
    const int width = inner.right() - left;
    int y = inner.top();
    const bool unread = !message.isRead;

    // Sender and date.
    const QFont dateFont = styleFont(TextStyle::caption);
    // The date is measured first and keeps its full width; the sender gets the rest less a gap of
    // 8 and is elided to fit.
    const int dateWidth = QFontMetrics(dateFont).horizontalAdvance(date);
    const QFont sender = senderFont(unread);
    const int firstHeight = QFontMetrics(sender).height();
    painter->setFont(dateFont);
    painter->setPen(tertiaryColor(widget));
    painter->drawText(QRect(left + width - dateWidth, y, dateWidth, firstHeight), Qt::AlignRight | Qt::AlignVCenter,
                      date);
    painter->setFont(sender);
    painter->setPen(unread ? primaryColor(widget) : secondaryColor(widget));
    // Qualified because the local variable hides the function of the same name within its own
    // initializer.
    const QString senderText = mail::senderText(message.from);
    painter->drawText(QRect(left, y, width - dateWidth - 8, firstHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(sender).elidedText(senderText, Qt::ElideRight, width - dateWidth - 8));
    y += firstHeight + 6 + 2;

    // Subject, after the replied mark.
    int subjectLeft = left;
    if (message.hasBeenReplied) {
        const int side = QFontMetrics(styleFont(TextStyle::caption2)).height();
        painter->drawPixmap(left, y + 2, mailSymbolPixmap(u"arrowshape.turn.up.left.fill"_s, secondaryColor(widget),
                                                          side, painter->device()->devicePixelRatioF()));
        subjectLeft += side + 6;
    }
    painter->setPen(unread ? primaryColor(widget) : secondaryColor(widget));
    y += drawWrapped(painter, QRect(subjectLeft, y, left + width - subjectLeft, 0), message.subject,
                     subjectFont(unread), std::max(1, lines.subject));

    // The summary, else the preview.
    if (lines.third > 0) {
        // Tells a summary from a preview by the same test as thirdLine, so the stronger color goes
        // with the summary text.
        const bool hasSummary = message.aiSummary && !message.aiSummary->isEmpty();
        y += 6 + 2;
        painter->setPen(hasSummary ? secondaryColor(widget) : tertiaryColor(widget));
        y += drawWrapped(painter, QRect(left, y, width, 0), third, styleFont(TextStyle::caption), lines.third);
    }

    if (lines.attachments) {
        y += 6 + 4;
        const QFont font = styleFont(TextStyle::caption2);
        const int side = QFontMetrics(font).height();
        painter->drawPixmap(left, y, mailSymbolPixmap(u"paperclip"_s, systemBlue(), side,
                                                      painter->device()->devicePixelRatioF()));
        painter->setFont(font);
        painter->setPen(systemBlue());
        painter->drawText(QRect(left + side + 6, y, width - side - 6, side), Qt::AlignLeft | Qt::AlignVCenter,
                          preferences::localizedFormat(u"%lld 个附件", {qlonglong(message.attachments.size())}));
    }
}

} // namespace tarno::mail
