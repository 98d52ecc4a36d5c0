#include "chat/ChatMessageContentType.h"

namespace tarno::chat {

QString rawValue(ChatMessageContentType type)
{
    switch (type) {
    case ChatMessageContentType::text:
        return QStringLiteral("text");
    case ChatMessageContentType::image:
        return QStringLiteral("image");
    case ChatMessageContentType::audio:
        return QStringLiteral("audio");
    case ChatMessageContentType::video:
        return QStringLiteral("video");
    case ChatMessageContentType::mixed:
        return QStringLiteral("mixed");
    }
    return QStringLiteral("text");
}

std::optional<ChatMessageContentType> contentTypeFromRaw(QStringView raw)
{
    for (const ChatMessageContentType type :
         {ChatMessageContentType::text, ChatMessageContentType::image, ChatMessageContentType::audio,
          ChatMessageContentType::video, ChatMessageContentType::mixed}) {
        if (raw == rawValue(type))
            return type;
    }
    return std::nullopt;
}

} // namespace tarno::chat
