#include "chat/screens/AIChatView.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "chat/AIChatViewModel.h"
#include "chat/ChatAIService.h"
#include "chat/ChatManager.h"
#include "chat/screens/ChatScreenParts.h"
#include "chat/screens/ChatSessionListView.h"
#include "chat/screens/ChatStyle.h"
#include "chat/screens/ChatWindowView.h"

#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarno::chat {

namespace {
// The session list: 250 wide where there is room, down to 200 in a narrow
// window, so the conversation keeps room for its messages and title.
constexpr int kListIdealWidth = 250;
constexpr int kListMinimumWidth = 200;
constexpr int kConversationRoom = 450;
} // namespace

AIChatView::AIChatView(ChatScreenHooks hooks, QWidget* parent)
    : AIChatView(ChatManager::shared(), ChatAIService::shared(), preferences::UserPreferences::shared(),
                 std::move(hooks), parent)
{
}

AIChatView::AIChatView(ChatManager& chatManager, ChatAIService& chatService,
                       preferences::UserPreferences& preferences, ChatScreenHooks hooks, QWidget* parent)
    : QWidget(parent), m_preferences(preferences), m_hooks(std::move(hooks))
{
    m_viewModel = new AIChatViewModel(chatManager, chatService, preferences, this);
    build(chatManager);
}

AIChatView::~AIChatView() = default;

void AIChatView::build(ChatManager& chatManager)
{
    setObjectName(QStringLiteral("aiChatPage"));
    setWindowTitle(QStringLiteral("AI Chat"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("chatSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_list = new ChatSessionListView(*m_viewModel, chatManager, m_splitter);
    m_list->setMinimumWidth(kListMinimumWidth);
    m_list->setMaximumWidth(300);
    m_splitter->addWidget(m_list);

    m_right = new QStackedWidget(m_splitter);
    m_empty = new QWidget(m_right);
    m_empty->setObjectName(QStringLiteral("chatPageEmpty"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch();
    emptyLayout->addWidget(
        symbolLabel(QStringLiteral("message.fill"), withOpacity(secondaryColor(this), 0.5), 48, m_empty), 0,
        Qt::AlignHCenter);
    auto* title =
        plainLabel(preferences::localized(u"开始新对话"), pixelFont(20, QFont::DemiBold), primaryColor(this), m_empty);
    title->setObjectName(QStringLiteral("chatPageEmptyTitle"));
    emptyLayout->addWidget(title, 0, Qt::AlignHCenter);
    auto* hint =
        plainLabel(preferences::localized(u"点击左侧的按钮创建新会话"), pixelFont(14), secondaryColor(this), m_empty);
    emptyLayout->addWidget(hint, 0, Qt::AlignHCenter);
    emptyLayout->addSpacing(8);
    m_createButton = prominentButton(QStringLiteral("plus.circle.fill"), preferences::localized(u"创建新会话"), 14,
                                     pixelFont(13), m_empty);
    m_createButton->setObjectName(QStringLiteral("createSessionButton"));
    emptyLayout->addWidget(m_createButton, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_right->addWidget(m_empty);
    m_splitter->addWidget(m_right);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({kListIdealWidth, 800});
    layout->addWidget(m_splitter);

    connect(m_createButton, &QPushButton::clicked, this, [this] { m_viewModel->createNewSession(); });
    connect(m_viewModel, &AIChatViewModel::currentSessionIdChanged, this, &AIChatView::showCurrent);
    showCurrent();
}

bool AIChatView::isShowingEmptyState() const
{
    return m_right->currentWidget() == m_empty;
}

void AIChatView::showCurrent()
{
    if (m_viewModel->currentSessionId()) {
        // One window for as long as some session is open; it follows the
        // view model from one session to the next.
        if (!m_window) {
            m_window = new ChatWindowView(*m_viewModel, m_preferences, m_hooks, m_right);
            m_right->addWidget(m_window);
        }
        m_right->setCurrentWidget(m_window);
        return;
    }
    m_right->setCurrentWidget(m_empty);
    if (m_window) {
        m_right->removeWidget(m_window);
        m_window->deleteLater();
        m_window = nullptr;
    }
}

void AIChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_sized)
        return;
    m_sized = true;
    const int total = m_splitter->width();
    const int list = total < kListIdealWidth + kConversationRoom ? kListMinimumWidth : kListIdealWidth;
    m_splitter->setSizes({list, std::max(0, total - list)});
}

} // namespace tarno::chat
