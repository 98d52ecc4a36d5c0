#pragma once

#include <QHash>
#include <QUuid>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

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
    // The rows in their order.
    QList<ChatSessionRow*> rows() const;
    ChatSessionRow* rowFor(const QUuid& sessionId) const { return m_rows.value(sessionId); }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    void reload();

    AIChatViewModel& m_viewModel;
    ChatManager& m_chatManager;
    QPushButton* m_newButton = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QHash<QUuid, ChatSessionRow*> m_rows;
};

} // namespace tarno::chat
