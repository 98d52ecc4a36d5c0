#include "mail/ui/MessageListModel.h"

#include "mail/ui/MessageDateFormat.h"

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

bool sameIds(const QList<EmailMessage>& a, qsizetype aFrom, const QList<EmailMessage>& b, qsizetype bFrom,
             qsizetype count)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (a[aFrom + i].id != b[bFrom + i].id)
            return false;
    }
    return true;
}

} // namespace

QString senderText(const EmailContact& contact)
{
    if (contact.name && !contact.name->isEmpty())
        return *contact.name;
    return contact.email;
}

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

void MessageListModel::setMessages(const QList<EmailMessage>& messages)
{
    const qsizetype oldCount = m_messages.size();
    const qsizetype newCount = messages.size();
    if (oldCount > 0 && newCount >= oldCount && sameIds(m_messages, 0, messages, 0, oldCount)) {
        for (qsizetype row = 0; row < oldCount; ++row)
            m_messages[row] = messages[row];
        Q_EMIT dataChanged(index(0), index(int(oldCount - 1)));
        if (newCount > oldCount) {
            beginInsertRows({}, int(oldCount), int(newCount - 1));
            m_messages.append(messages.mid(oldCount));
            endInsertRows();
        }
        return;
    }
    if (newCount == oldCount - 1 && newCount > 0) {
        qsizetype removed = 0;
        while (removed < newCount && m_messages[removed].id == messages[removed].id)
            ++removed;
        if (sameIds(m_messages, removed + 1, messages, removed, newCount - removed)) {
            beginRemoveRows({}, int(removed), int(removed));
            m_messages.removeAt(removed);
            endRemoveRows();
            m_messages = messages;
            Q_EMIT dataChanged(index(0), index(int(newCount - 1)));
            return;
        }
    }
    beginResetModel();
    m_messages = messages;
    endResetModel();
}

void MessageListModel::appendMessages(const QList<EmailMessage>& messages)
{
    if (messages.isEmpty())
        return;
    const int first = int(m_messages.size());
    beginInsertRows({}, first, first + int(messages.size()) - 1);
    m_messages.append(messages);
    endInsertRows();
}

const EmailMessage* MessageListModel::messageAt(int row) const
{
    if (row < 0 || row >= m_messages.size())
        return nullptr;
    return &m_messages[row];
}

int MessageListModel::rowOf(const QUuid& id) const
{
    for (qsizetype row = 0; row < m_messages.size(); ++row) {
        if (m_messages[row].id == id)
            return int(row);
    }
    return -1;
}

int MessageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const
{
    const EmailMessage* message = index.isValid() ? messageAt(index.row()) : nullptr;
    if (!message)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return message->subject;
    case Qt::AccessibleTextRole:
        return senderText(message->from) + u", "_s + message->subject + u", "_s + formatMessageDate(message->date);
    case IdRole:
        return message->id;
    case SenderRole:
        return senderText(message->from);
    case DateRole:
        return message->date;
    default:
        return {};
    }
}

Qt::ItemFlags MessageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace tarno::mail
