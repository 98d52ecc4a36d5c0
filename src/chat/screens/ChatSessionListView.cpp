#include "chat/screens/ChatSessionListView.h"

#include "preferences/L10n.h"
#include "chat/AIChatViewModel.h"
#include "chat/ChatManager.h"
#include "chat/screens/ChatScreenParts.h"
#include "chat/screens/ChatSessionRow.h"
#include "chat/screens/ChatStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarno::chat {

ChatSessionListView::ChatSessionListView(AIChatViewModel& viewModel, ChatManager& chatManager,
                                         QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_chatManager(chatManager)
{
    setObjectName(QStringLiteral("chatSessionList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("sessionListHeader"));
    header->setAutoFillBackground(true);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 10, 12, 10);
    m_newButton = prominentButton(QStringLiteral("plus.circle.fill"), preferences::localized(u"新建会话"), 14,
                                  pixelFont(13, QFont::Medium), header);
    m_newButton->setObjectName(QStringLiteral("newSessionButton"));
    m_newButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    headerLayout->addWidget(m_newButton);
    layout->addWidget(header);
    layout->addWidget(divider(this));

    m_stack = new QStackedWidget(this);
    m_empty = new QWidget(m_stack);
    m_empty->setObjectName(QStringLiteral("sessionListEmpty"));
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch();
    emptyLayout->addWidget(
        symbolLabel(QStringLiteral("message.fill"), withOpacity(secondaryColor(this), 0.4), 48, m_empty), 0,
        Qt::AlignHCenter);
    auto* emptyText =
        plainLabel(preferences::localized(u"暂无会话"), pixelFont(15, QFont::Medium), secondaryColor(this), m_empty);
    emptyText->setObjectName(QStringLiteral("sessionListEmptyText"));
    emptyLayout->addWidget(emptyText, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_stack->addWidget(m_empty);

    m_scroll = new QScrollArea(m_stack);
    m_scroll->setObjectName(QStringLiteral("sessionScroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(m_scroll);
    rows->setObjectName(QStringLiteral("sessionRows"));
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(8, 6, 8, 6);
    m_rowsLayout->setSpacing(4);
    m_rowsLayout->addStretch();
    m_scroll->setWidget(rows);
    m_stack->addWidget(m_scroll);
    layout->addWidget(m_stack, 1);

    connect(m_newButton, &QPushButton::clicked, this, [this] { m_viewModel.createNewSession(); });
    connect(&m_chatManager, &ChatManager::sessionsChanged, this, &ChatSessionListView::reload);
    connect(&m_viewModel, &AIChatViewModel::currentSessionIdChanged, this, &ChatSessionListView::reload);
    reload();
}

bool ChatSessionListView::isShowingEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

QList<ChatSessionRow*> ChatSessionListView::rows() const
{
    QList<ChatSessionRow*> out;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (auto* row = qobject_cast<ChatSessionRow*>(m_rowsLayout->itemAt(i)->widget()))
            out.append(row);
    }
    return out;
}

void ChatSessionListView::reload()
{
    const QList<ChatSession>& sessions = m_chatManager.sessions();
    const std::optional<QUuid> current = m_viewModel.currentSessionId();

    // Rows stay matched to their sessions, so hover and an open alert survive.
    QHash<QUuid, ChatSessionRow*> kept;
    for (int i = 0; i < sessions.size(); ++i) {
        const ChatSession& session = sessions.at(i);
        const bool selected = current && *current == session.id;
        ChatSessionRow* row = m_rows.take(session.id);
        if (row) {
            row->setSession(session);
            row->setSelected(selected);
        } else {
            row = new ChatSessionRow(session, selected, m_scroll->widget());
            const QUuid id = session.id;
            connect(row, &ChatSessionRow::selectRequested, this, [this, id] {
                if (auto found = m_chatManager.session(id))
                    m_viewModel.selectSession(*found);
            });
            connect(row, &ChatSessionRow::deleteConfirmed, this,
                    [this, id] { m_viewModel.deleteSession(id); });
        }
        if (m_rowsLayout->indexOf(row) != i) {
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->insertWidget(i, row);
        }
        row->show();
        kept.insert(session.id, row);
    }
    for (ChatSessionRow* gone : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_rows = kept;
    m_stack->setCurrentWidget(sessions.isEmpty() ? m_empty : static_cast<QWidget*>(m_scroll));
}

} // namespace tarno::chat
