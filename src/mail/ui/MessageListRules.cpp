#include "mail/ui/MessageListRules.h"

#include "platform/TimeScale.h"

namespace tarno::mail {

MessageListContent messageListContent(bool isLoading, const QList<EmailMessage>& messages)
{
    if (!messages.isEmpty())
        return MessageListContent::list;
    return isLoading ? MessageListContent::loading : MessageListContent::empty;
}

const QList<EmailMessage>& shownMessages(const QString& searchText, const QList<EmailMessage>& messages,
                                         const QList<EmailMessage>& searchResults)
{
    return searchText.isEmpty() ? messages : searchResults;
}

bool showsNoSearchResults(const QString& searchText, const QString& searchResultsQuery,
                          const QList<EmailMessage>& searchResults)
{
    return !searchText.isEmpty() && searchText == searchResultsQuery && searchResults.isEmpty();
}

std::optional<EmailMessage> messageForSelection(const std::optional<QUuid>& selectedId,
                                                const QList<EmailMessage>& messages)
{
    if (!selectedId)
        return std::nullopt;
    for (const EmailMessage& message : messages) {
        if (message.id == *selectedId)
            return message;
    }
    return std::nullopt;
}

MessageListActions::MessageListActions(MessageListHost& host, QObject* parent) : QObject(parent), m_host(host) {}

void MessageListActions::userSelected(const std::optional<QUuid>& selectedId)
{
    QTimer::singleShot(0, this, [this, selectedId] {
        if (const std::optional<EmailMessage> message = messageForSelection(selectedId, m_host.listMessages()))
            m_host.listSelectMessage(*message);
        else
            m_host.listClearSelectedMessage();
    });
}

void MessageListActions::footerCameIntoView()
{
    QTimer::singleShot(platform::TimeScale::scaled(loadMoreDelayMs), this, [this] {
        if (m_host.listHasMoreMessages() && !m_host.listIsLoadingMore())
            m_host.listLoadMoreMessages();
    });
}

} // namespace tarno::mail
