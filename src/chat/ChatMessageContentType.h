#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::chat {

// The content type of a message and the kind of an attachment; stored as its
// raw value.
enum class ChatMessageContentType
{
    text,
    image,
    audio,
    video,
    mixed,
};

QString rawValue(ChatMessageContentType type);
// Exact and case-sensitive; anything else is no type.
std::optional<ChatMessageContentType> contentTypeFromRaw(QStringView raw);

} // namespace tarno::chat
