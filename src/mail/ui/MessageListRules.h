#pragma once

#include "mail/store/EmailMessage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <optional>

namespace tarno::mail {

// What the message list pane shows in place of its list.
enum class MessageListContent
{
    loading,
    empty,
    list,
};

// Decided on the folder's messages only, whatever the search.
MessageListContent messageListContent(bool isLoading, const QList<EmailMessage>& messages);

// The search results once the field holds any character (a space too).
const QList<EmailMessage>& shownMessages(const QString& searchText, const QList<EmailMessage>& messages,
                                         const QList<EmailMessage>& searchResults);

// Whether the list says that the search found nothing: the field holds a
// query, the run for that very query has answered, and it found nothing.
// While a newer query is still being searched the list says nothing yet.
bool showsNoSearchResults(const QString& searchText, const QString& searchResultsQuery,
                          const QList<EmailMessage>& searchResults);

// The message a list selection opens: looked up in the folder's messages,
// never in the search results; none clears the selection.
std::optional<EmailMessage> messageForSelection(const std::optional<QUuid>& selectedId,
                                                const QList<EmailMessage>& messages);

// What the list pane needs of the mail view model.
class MessageListHost
{
public:
    virtual ~MessageListHost() = default;
    virtual const QList<EmailMessage>& listMessages() const = 0;
    virtual bool listHasMoreMessages() const = 0;
    virtual bool listIsLoadingMore() const = 0;
    virtual void listSelectMessage(const EmailMessage& message) = 0;
    virtual void listClearSelectedMessage() = 0;
    virtual void listLoadMoreMessages() = 0;
};

// The list's two deferred actions: a user's selection written back one
// event-loop turn later, and the footer's request for the next page 0.2 s
// after it came into view, if the flags still allow it.
class MessageListActions final : public QObject
{
    Q_OBJECT
public:
    static constexpr int loadMoreDelayMs = 200;

    // host must outlive this object.
    explicit MessageListActions(MessageListHost& host, QObject* parent = nullptr);

    void userSelected(const std::optional<QUuid>& selectedId);
    void footerCameIntoView();

private:
    MessageListHost& m_host;
};

} // namespace tarno::mail
