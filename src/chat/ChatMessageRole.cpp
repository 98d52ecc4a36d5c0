#include "chat/ChatMessageRole.h"

#include "platform/RawValues.h"

namespace tarno::chat {
namespace {

constexpr auto kChatMessageRoleRawValues = rawValueTable<ChatMessageRole>({
    {ChatMessageRole::user, u"user"},
    {ChatMessageRole::assistant, u"assistant"},
    {ChatMessageRole::system, u"system"},
});

} // namespace

QString rawValue(ChatMessageRole role)
{
    return rawValueIn(kChatMessageRoleRawValues, role, u"user").toString();
}

std::optional<ChatMessageRole> messageRoleFromRaw(QStringView raw)
{
    return fromRawIn(kChatMessageRoleRawValues, raw);
}

} // namespace tarno::chat
