#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::chat {

// Who speaks in a chat message; stored as its raw value.
enum class ChatMessageRole
{
    user,
    assistant,
    system,
};

QString rawValue(ChatMessageRole role);
// Exact and case-sensitive; anything else is no role.
std::optional<ChatMessageRole> messageRoleFromRaw(QStringView raw);

} // namespace tarno::chat
