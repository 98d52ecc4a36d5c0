#pragma once

#include "chat/screens/ChatScreenHooks.h"
#include "chat/screens/ChatWindowView.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QSplitter;
class QStackedWidget;

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::chat {

class AIChatViewModel;
class ChatAIService;
class ChatManager;
class ChatSessionListView;

// The AI chat page: the session list beside the open session's chat window,
// or an invitation to start one. It owns the one view model that the list,
// the window and the input area share.
class AIChatView final : public QWidget
{
    Q_OBJECT
public:
    // Over the program's store, request service and settings.
    explicit AIChatView(ChatScreenHooks hooks, QWidget* parent = nullptr);
    // The three must outlive the page.
    AIChatView(ChatManager& chatManager, ChatAIService& chatService, preferences::UserPreferences& preferences,
               ChatScreenHooks hooks, QWidget* parent = nullptr);
    ~AIChatView() override;

    AIChatViewModel& viewModel() const { return *m_viewModel; }
    ChatSessionListView* sessionList() const { return m_list; }
    // The chat window while a session is open.
    ChatWindowView* chatWindow() const { return m_window; }
    bool isShowingEmptyState() const;
    QPushButton* createSessionButton() const { return m_createButton; }
    QSplitter* splitter() const { return m_splitter; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build(ChatManager& chatManager);
    void showCurrent();

    preferences::UserPreferences& m_preferences;
    ChatScreenHooks m_hooks;
    AIChatViewModel* m_viewModel = nullptr;
    QSplitter* m_splitter = nullptr;
    ChatSessionListView* m_list = nullptr;
    QStackedWidget* m_right = nullptr;
    QWidget* m_empty = nullptr;
    QPushButton* m_createButton = nullptr;
    QPointer<ChatWindowView> m_window;
    bool m_sized = false;
};

} // namespace tarno::chat
