#pragma once

#include "chat/ChatMessage.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QUuid>

#include <optional>

class QLabel;
class QPropertyAnimation;
class QVBoxLayout;

namespace tarno::chat {

class ChatMessageView;

// The scrolling list of one session's messages. Rows are built for a window
// of the list that grows as the user scrolls, so a long session does not
// build every row at once. Takes no keyboard focus.
class ChatMessageListView final : public QScrollArea
{
    Q_OBJECT
public:
    // Rows built at a time.
    static constexpr int batchSize = 30;

    explicit ChatMessageListView(QWidget* parent = nullptr);

    // Shows the messages of a session; assistant rows show modelName. A
    // changed count scrolls to the newest message, except the first time.
    void setMessages(const std::optional<QUuid>& sessionId, const QList<ChatMessage>& messages,
                     const QString& modelName);

    bool isShowingEmptyState() const;
    // The built rows, oldest first.
    QList<ChatMessageView*> rows() const { return m_built; }
    ChatMessageView* rowFor(const QUuid& messageId) const;
    qsizetype messageCount() const { return m_messages.size(); }
    // Index range [first, end) of the built rows.
    std::pair<qsizetype, qsizetype> builtRange() const { return {m_first, m_end}; }
    // Whether the newest message is in view at the bottom.
    bool isScrolledToBottom() const;
    void scrollToNewest(bool animated = true);

Q_SIGNALS:
    void scrolledToNewest();

private:
    void rebuildWindow(qsizetype first, qsizetype end);
    void onScrolled(int value);
    void finishScroll();

    std::optional<QUuid> m_sessionId;
    QList<ChatMessage> m_messages;
    QString m_modelName;
    qsizetype m_first = 0;
    qsizetype m_end = 0;
    qsizetype m_lastCount = -1;
    bool m_extending = false;
    QList<ChatMessageView*> m_built;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_empty = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
};

} // namespace tarno::chat
