/*
 * Converts attachments to and from the JSON objects nested in a message's record. Reading is all
 * or nothing: the result is built up locally and returned only after every field has passed, so a
 * caller gets a complete attachment or nullopt.
 */
#include "chat/ChatAttachment.h"

#include "chat/ChatRecordFields.h"
#include "platform/RecordStore.h"

namespace tarno::chat {

using platform::RecordCodec;

ChatAttachment ChatAttachment::make(ChatMessageContentType type)
{
    ChatAttachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.type = type;
    return attachment;
}

QJsonObject ChatAttachment::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), RecordCodec::encodeUuid(id)},
                  {QStringLiteral("type"), rawValue(type)}};
    // The keys here must match those in fromJson: a field written under another name would read
    // back as absent.
    ChatRecordFields::writeOptional(o, QStringLiteral("url"), url);
    ChatRecordFields::writeOptional(o, QStringLiteral("base64Data"), base64Data);
    ChatRecordFields::writeOptional(o, QStringLiteral("fileName"), fileName);
    ChatRecordFields::writeOptional(o, QStringLiteral("mimeType"), mimeType);
    ChatRecordFields::writeOptional(o, QStringLiteral("fileSize"), fileSize);
    return o;
}

std::optional<ChatAttachment> ChatAttachment::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    const auto typeText = RecordCodec::stringField(object, QStringLiteral("type"));
    if (!id || !typeText)
        return std::nullopt;
    // A type string outside the known vocabulary fails the attachment, and with it the message
    // that carries it.
    const auto type = contentTypeFromRaw(*typeText);
    if (!type)
        return std::nullopt;
    ChatAttachment a;
    a.id = *id;
    a.type = *type;
    // The chain stops at the first field that fails to read, and whatever was already filled into
    // `a` is dropped with it.
    if (!ChatRecordFields::readOptional(object, QStringLiteral("url"), a.url) ||
        !ChatRecordFields::readOptional(object, QStringLiteral("base64Data"), a.base64Data) ||
        !ChatRecordFields::readOptional(object, QStringLiteral("fileName"), a.fileName) ||
        !ChatRecordFields::readOptional(object, QStringLiteral("mimeType"), a.mimeType) ||
        !ChatRecordFields::readOptional(object, QStringLiteral("fileSize"), a.fileSize))
        return std::nullopt;
    return a;
}

} // namespace tarno::chat
