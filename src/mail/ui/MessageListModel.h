#pragma once

#include "mail/store/EmailMessage.h"

#include <QAbstractListModel>
#include <QList>

namespace tarno::mail {

// The rows of the message list: one per message, in the given order. A new
// list that only appends, removes one row or changes rows in place is
// applied as such, so the view keeps its scroll position and selection.
class MessageListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role
    {
        IdRole = Qt::UserRole + 1,
        SenderRole,
        DateRole,
    };

    explicit MessageListModel(QObject* parent = nullptr);

    void setMessages(const QList<EmailMessage>& messages);
    // Adds rows after the last, leaving the others untouched.
    void appendMessages(const QList<EmailMessage>& messages);
    // Room for this many rows, made once: growing row by row would move
    // every message held each time the list outgrows its memory.
    void reserve(qsizetype rows) { m_messages.reserve(rows); }
    const QList<EmailMessage>& messages() const { return m_messages; }
    const EmailMessage* messageAt(int row) const;
    // -1 when no row shows the message.
    int rowOf(const QUuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<EmailMessage> m_messages;
};

// The contact's name when it has one, else the address.
QString senderText(const EmailContact& contact);

} // namespace tarno::mail
