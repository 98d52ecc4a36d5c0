#pragma once

#include "chat/ChatSession.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace tarno {
class LazyRowList;
}

namespace tarno::chat {

class AIChatViewModel;
class ChatManager;
class ChatSessionRow;

// The left column of the chat page: the new-session button, then the
// sessions (newest created first) or a notice that there are none.
class ChatSessionListView final : public QWidget
{
    Q_OBJECT
public:
    ChatSessionListView(AIChatViewModel& viewModel, ChatManager& chatManager, QWidget* parent = nullptr);

    QPushButton* newSessionButton() const { return m_newButton; }
    bool isShowingEmptyState() const;
    // The rows built so far in their order (rows are built as they come
    // into view).
    QList<ChatSessionRow*> rows() const;
    // The session's row when it is built, else null.
    ChatSessionRow* rowFor(const QUuid& sessionId) const;
    QScrollArea* scrollArea() const;
    LazyRowList* list() const { return m_list; }

private:
    // A session as its row shows it.
    struct Shown
    {
        QUuid id;
        ChatSession session;
        bool selected = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };

    void reload();
    QWidget* makeRow(int index, QWidget* parent);

    AIChatViewModel& m_viewModel;
    ChatManager& m_chatManager;
    QPushButton* m_newButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    LazyRowList* m_list = nullptr;
    QList<Shown> m_shown;
};

} // namespace tarno::chat
