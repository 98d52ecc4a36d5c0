/*
 * Shows a session's messages as a column of row widgets, building rows just for the index window
 * [m_first, m_end) of m_messages. setMessages stores the new data and places the window,
 * rebuildWindow turns it into widgets while reusing rows by message id, and onScrolled widens it
 * near either edge. scrollToNewest moves the window to the end if needed, then scrolls in a later
 * event loop turn, and finishScroll pins the bar and emits the signal. m_extending and a live
 * scroll animation keep onScrolled from widening the window in response to bar movements made
 * here.
 */
#include "chat/screens/ChatMessageListView.h"

#include "preferences/L10n.h"
#include "chat/screens/ChatMessageView.h"
#include "chat/screens/ChatStyle.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tarno::chat {
namespace {

// How close to an end of the list the next rows get built.
constexpr int kExtendMargin = 200;

// Other roles get no name, so setModelName finds nothing changed on their rows and a switch of
// model rebuilds assistant rows alone.
std::optional<QString> badgeModel(const ChatMessage& message, const QString& modelName)
{
    if (message.role == ChatMessageRole::assistant)
        return modelName;
    return std::nullopt;
}

} // namespace

ChatMessageListView::ChatMessageListView(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("messageList"));
    // Typing stays in the input area whatever is clicked in the list.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("messageRows"));
    auto* outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(12);
    m_empty = new QWidget(m_content);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch();
    auto* emptyText = plainLabel(preferences::localized(u"开始对话"), styleFont(TextStyle::subheadline),
                                 secondaryColor(this), m_empty);
    emptyText->setObjectName(QStringLiteral("messageListEmptyText"));
    emptyLayout->addWidget(emptyText, 0, Qt::AlignCenter);
    emptyLayout->addStretch();
    // Stretch 1 gives the spare height to the empty state. Once that is hidden, the trailing
    // stretch takes the height and keeps a short list at the top.
    outer->addWidget(m_empty, 1);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(12);
    outer->addLayout(m_rowsLayout);
    outer->addStretch();
    setWidget(m_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatMessageListView::onScrolled);
}

bool ChatMessageListView::isShowingEmptyState() const
{
    // isHidden reads the row area's own flag; isVisible would also be false while the window is
    // off screen.
    return !m_empty->isHidden();
}

// Searches the built rows alone: a message outside the window gives null although it is in the
// list.
ChatMessageView* ChatMessageListView::rowFor(const QUuid& messageId) const
{
    for (ChatMessageView* row : m_built) {
        if (row->message().id == messageId)
            return row;
    }
    return nullptr;
}

void ChatMessageListView::setMessages(const std::optional<QUuid>& sessionId,
                                      const QList<ChatMessage>& messages, const QString& modelName)
{
    // Both values describe the old state, so they must be read before the members are overwritten.
    const bool sameSession = sessionId == m_sessionId;
    const bool wasAtEnd = m_end >= m_messages.size();
    m_sessionId = sessionId;
    m_messages = messages;
    m_modelName = modelName;
    const qsizetype count = messages.size();

    qsizetype first = 0;
    qsizetype end = std::min<qsizetype>(batchSize, count);
    if (sameSession && !m_built.isEmpty()) {
        // Keep the window over the rows still there; a window that reached
        // the end takes in what was added.
        QHash<QUuid, qsizetype> index;
        for (qsizetype i = 0; i < count; ++i)
            index.insert(messages.at(i).id, i);
        qsizetype low = count;
        qsizetype high = -1;
        for (ChatMessageView* row : m_built) {
            const qsizetype at = index.value(row->message().id, -1);
            if (at >= 0) {
                low = std::min(low, at);
                high = std::max(high, at);
            }
        }
        // With window [10, 40) of 40 messages and two appended, low is 10 and the window becomes
        // [10, 42). Had it ended short of the list, it would stop after the last surviving row. If
        // no row survived, high stays -1 and the first batch is shown.
        if (high >= 0) {
            first = low;
            end = wasAtEnd ? count : high + 1;
        }
    }
    rebuildWindow(first, end);
    m_empty->setVisible(messages.isEmpty());

    const qsizetype previous = m_lastCount;
    m_lastCount = count;
    // m_lastCount starts at -1, which is how the first call is told apart from a list that was
    // empty before.
    if (previous >= 0 && previous != count && count > 0)
        scrollToNewest(true);
}

void ChatMessageListView::rebuildWindow(qsizetype first, qsizetype end)
{
    first = std::clamp<qsizetype>(first, 0, m_messages.size());
    end = std::clamp<qsizetype>(end, first, m_messages.size());
    QHash<QUuid, ChatMessageView*> existing;
    for (ChatMessageView* row : std::as_const(m_built))
        existing.insert(row->message().id, row);
    // Deleting the layout item leaves its row widget alive as a child of m_content, ready for
    // reuse below.
    while (m_rowsLayout->count() > 0)
        delete m_rowsLayout->takeAt(0);

    QList<ChatMessageView*> built;
    for (qsizetype i = first; i < end; ++i) {
        const ChatMessage& message = m_messages.at(i);
        // take also removes the row from the hash, so whatever is left after the loop has dropped
        // out of the window.
        ChatMessageView* row = existing.take(message.id);
        if (row) {
            row->setMessage(message);
            row->setModelName(badgeModel(message, m_modelName));
        } else {
            row = new ChatMessageView(message, badgeModel(message, m_modelName), m_content);
        }
        m_rowsLayout->addWidget(row);
        row->show();
        built.append(row);
    }
    for (ChatMessageView* gone : std::as_const(existing)) {
        gone->hide();
        gone->deleteLater();
    }
    m_built = built;
    m_first = first;
    m_end = end;
}

void ChatMessageListView::onScrolled(int value)
{
    if (m_extending || m_scrollAnimation)
        return;
    QScrollBar* bar = verticalScrollBar();
    if (value <= kExtendMargin && m_first > 0) {
        // Earlier rows go in above; the rows in view stay where they are.
        m_extending = true;
        ChatMessageView* anchor = m_built.isEmpty() ? nullptr : m_built.first();
        // Example: an anchor at y 12 with the bar at 100 gives -88. If the new rows push the
        // anchor to 2412, the bar goes to 2500 and the anchor keeps its place in the viewport.
        const int offset = anchor ? anchor->y() - value : 0;
        rebuildWindow(std::max<qsizetype>(0, m_first - batchSize), m_end);
        QTimer::singleShot(0, this, [this, anchor = QPointer<ChatMessageView>(anchor), offset] {
            if (anchor)
                verticalScrollBar()->setValue(anchor->y() - offset);
            m_extending = false;
        });
    } else if (value >= bar->maximum() - kExtendMargin && m_end < m_messages.size()) {
        m_extending = true;
        rebuildWindow(m_first, std::min<qsizetype>(m_messages.size(), m_end + batchSize));
        QTimer::singleShot(0, this, [this] { m_extending = false; });
    }
}

bool ChatMessageListView::isScrolledToBottom() const
{
    // The bar's end is not enough: the built window may stop before the newest message.
    return m_end >= m_messages.size() && verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

void ChatMessageListView::scrollToNewest(bool animated)
{
    if (m_messages.isEmpty())
        return;
    // The window jumps rather than grows: for 100 messages it becomes [70, 100), and rows before
    // 70 are dropped.
    if (m_end < m_messages.size())
        rebuildWindow(std::max<qsizetype>(0, m_messages.size() - batchSize), m_messages.size());
    // The rows settle in the next layout pass; scroll once they have.
    QTimer::singleShot(0, this, [this, animated] {
        widget()->layout()->activate();
        QScrollBar* bar = verticalScrollBar();
        // A stopped animation does not emit finished, so an interrupted scroll sends no
        // scrolledToNewest of its own.
        if (m_scrollAnimation)
            m_scrollAnimation->stop();
        if (!animated || bar->value() == bar->maximum()) {
            bar->setValue(bar->maximum());
            finishScroll();
            return;
        }
        auto* animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setEndValue(bar->maximum());
        connect(animation, &QPropertyAnimation::finished, this, &ChatMessageListView::finishScroll);
        m_scrollAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void ChatMessageListView::finishScroll()
{
    QScrollBar* bar = verticalScrollBar();
    // The animation's end value was fixed when it started; rows may have grown since, so the
    // current maximum is applied.
    bar->setValue(bar->maximum());
    Q_EMIT scrolledToNewest();
}

} // namespace tarno::chat
