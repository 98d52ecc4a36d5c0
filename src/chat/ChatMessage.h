#pragma once

#include "chat/ChatAttachment.h"
#include "chat/ChatMessageContentType.h"
#include "chat/ChatMessageRole.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::chat {

// One message of a chat session.
struct ChatMessage
{
    QUuid id;
    QUuid sessionId;
    ChatMessageRole role = ChatMessageRole::user;
    // Markdown for answers; may be empty when only attachments are carried.
    QString content;
    ChatMessageContentType contentType = ChatMessageContentType::text;
    QList<ChatAttachment> attachments;
    QDateTime createdAt;
    QDateTime updatedAt;
    // The message's request is in flight.
    bool isSending = false;
    std::optional<QString> sendError;
    // The model's reasoning text, when the provider gave one.
    std::optional<QString> thinking;

    // A fresh id, createdAt and updatedAt both `now`, not sending, no error.
    // The default is UTC: taking it and encoding it convert no local time,
    // which goes through one process-wide lock that a writer encoding local
    // times holds for most of its work.
    static ChatMessage make(const QUuid& sessionId, ChatMessageRole role, const QString& content,
                            ChatMessageContentType contentType, const QList<ChatAttachment>& attachments = {},
                            const QDateTime& now = QDateTime::currentDateTimeUtc());

    // createdAt as the zh_CN short time ("14:05") in the local time zone,
    // whatever the interface language.
    QString formattedTime() const;

    QJsonObject toJson() const;
    // Needs every non-optional field; a role or content type outside the
    // vocabularies, a bad attachment or a wrong JSON type fails the record.
    static std::optional<ChatMessage> fromJson(const QJsonObject& object);

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

} // namespace tarno::chat
