#include "chat/ChatMessageRole.h"

namespace tarno::chat {

QString rawValue(ChatMessageRole role)
{
    switch (role) {
    case ChatMessageRole::user:
        return QStringLiteral("user");
    case ChatMessageRole::assistant:
        return QStringLiteral("assistant");
    case ChatMessageRole::system:
        return QStringLiteral("system");
    }
    return QStringLiteral("user");
}

std::optional<ChatMessageRole> messageRoleFromRaw(QStringView raw)
{
    for (const ChatMessageRole role :
         {ChatMessageRole::user, ChatMessageRole::assistant, ChatMessageRole::system}) {
        if (raw == rawValue(role))
            return role;
    }
    return std::nullopt;
}

} // namespace tarno::chat
