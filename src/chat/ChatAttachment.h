#pragma once

#include "chat/ChatMessageContentType.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::chat {

// Media attached to a chat message, referenced by URL or inlined as Base64.
struct ChatAttachment
{
    QUuid id;
    ChatMessageContentType type = ChatMessageContentType::image;
    std::optional<QString> url;
    // Standard Base64, no line breaks.
    std::optional<QString> base64Data;
    std::optional<QString> fileName;
    std::optional<QString> mimeType;
    std::optional<qint64> fileSize;

    // A fresh random id and nothing else set.
    static ChatAttachment make(ChatMessageContentType type);

    // Absent optionals are left out.
    QJsonObject toJson() const;
    // Needs "id" and "type"; a missing or null optional reads as absent.
    static std::optional<ChatAttachment> fromJson(const QJsonObject& object);

    friend bool operator==(const ChatAttachment&, const ChatAttachment&) = default;
};

} // namespace tarno::chat
