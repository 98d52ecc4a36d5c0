/*
 * Shows the chat manager's sessions as a list whose rows are built on demand, and turns clicks
 * into calls on the view model. Data enters through reload(), which takes a snapshot of the
 * sessions with their selected flags, hands the difference from the previous snapshot to the list,
 * and chooses between the list and the empty notice. It runs at the end of construction and again
 * on sessionsChanged and currentSessionIdChanged. The row builder and the row updater both look
 * sessions up in m_shown by index, so m_shown has to be current before the list hears of a change.
 */
#include "chat/screens/ChatSessionListView.h"

#include "platform/screens/LazyRowList.h"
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

    m_list = new LazyRowList([this](int index, QWidget* parent) { return makeRow(index, parent); }, m_stack);
    m_list->setObjectName(QStringLiteral("sessionScroll"));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalPadding(6);
    m_list->setRowSpacing(4);
    // Rows are matched to sessions by id and brought up to date in place, so
    // hover and an open alert survive a change.
    m_list->setRowUpdater([this](int index, QWidget* holder) {
        // makeRow() puts the row directly inside the holder, so a search of direct children is
        // enough. A holder without a row returns false instead of using a null pointer.
        auto* row = holder->findChild<ChatSessionRow*>(QString(), Qt::FindDirectChildrenOnly);
        if (!row)
            return false;
        // Both setters return early on an equal value, so passing unchanged data again causes no
        // refresh.
        row->setSession(m_shown.at(index).session);
        row->setSelected(m_shown.at(index).selected);
        return true;
    });
    m_stack->addWidget(m_list);
    layout->addWidget(m_stack, 1);

    connect(m_newButton, &QPushButton::clicked, this, [this] { m_viewModel.createNewSession(); });
    connect(&m_chatManager, &ChatManager::sessionsChanged, this, &ChatSessionListView::reload);
    connect(&m_viewModel, &AIChatViewModel::currentSessionIdChanged, this, &ChatSessionListView::reload);
    // This has to come last, since reload() uses m_list, m_stack and m_empty. It compares against
    // an empty m_shown, so the sessions that exist already count as new.
    reload();
}

bool ChatSessionListView::isShowingEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

QScrollArea* ChatSessionListView::scrollArea() const
{
    return m_list;
}

QList<ChatSessionRow*> ChatSessionListView::rows() const
{
    QList<ChatSessionRow*> out;
    for (QWidget* holder : m_list->builtRows()) {
        if (auto* row = holder->findChild<ChatSessionRow*>(QString(), Qt::FindDirectChildrenOnly))
            out.append(row);
    }
    return out;
}

// Searches the built rows by id, so null does not prove that the session is gone: its row may not
// have been built yet.
ChatSessionRow* ChatSessionListView::rowFor(const QUuid& sessionId) const
{
    for (ChatSessionRow* row : rows()) {
        if (row->session().id == sessionId)
            return row;
    }
    return nullptr;
}

// Wraps the row in a holder whose margins keep it 8 pixels from the sides of the list. The row
// must stay a direct child of the holder, because rows() and the updater find it that way.
QWidget* ChatSessionListView::makeRow(int index, QWidget* parent)
{
    const Shown& shown = m_shown.at(index);
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(8, 0, 8, 0);
    auto* row = new ChatSessionRow(shown.session, shown.selected, holder);
    layout->addWidget(row);
    // The handlers outlive this entry of m_shown, which reload() replaces, so they capture a copy
    // of the id and not the reference or the index.
    const QUuid id = shown.id;
    connect(row, &ChatSessionRow::selectRequested, this, [this, id] {
        // The session is looked up at the time of the click, so the view model gets its present
        // state, and a click on a session that has gone does nothing.
        if (auto found = m_chatManager.session(id))
            m_viewModel.selectSession(*found);
    });
    connect(row, &ChatSessionRow::deleteConfirmed, this, [this, id] { m_viewModel.deleteSession(id); });
    return holder;
}

void ChatSessionListView::reload()
{
    const QList<ChatSession>& sessions = m_chatManager.sessions();
    const std::optional<QUuid> current = m_viewModel.currentSessionId();
    QList<Shown> shown;
    shown.reserve(sessions.size());
    // Without a current session the flag is false for each entry.
    for (const ChatSession& session : sessions)
        shown.append({session.id, session, current && *current == session.id});
    // Needs the old and the new snapshot side by side, so it must run before the move below. When
    // the selection goes from A to B and nothing else changes, just the entries for A and B differ
    // from before, in their selected flag.
    const std::vector<LazyRowList::Entry> changes = lazyRowEntries(m_shown, shown);
    // Replaced before setEntries(), because the list's callbacks read m_shown with the new
    // indexes.
    m_shown = std::move(shown);
    m_list->setEntries(changes);
    m_stack->setCurrentWidget(sessions.isEmpty() ? m_empty : static_cast<QWidget*>(m_list));
}

} // namespace tarno::chat
