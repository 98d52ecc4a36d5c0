#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace tarno::intel {

// One line of the intel chat's transcript; kept in memory only.
struct IntelChatMessage
{
    enum class ChatRole
    {
        user,
        assistant,
    };

    QUuid id;
    ChatRole role = ChatRole::user;
    QString content;
    QDateTime timestamp;

    static IntelChatMessage make(ChatRole role, const QString& content, const QDateTime& timestamp);
};

} // namespace tarno::intel
