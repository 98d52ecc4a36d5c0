/*
 * Builds chat messages, converts them to and from their stored JSON form and formats their time
 * for display. Reading has three stages: fetch the fields, check that the required ones are
 * present and their words known, then fill a message. A failure at any stage gives nullopt, which
 * the store's decoder counts as one rejected record.
 */
#include "chat/ChatMessage.h"

#include "chat/ChatRecordFields.h"
#include "platform/RecordStore.h"

#include <QJsonArray>
#include <QLocale>

namespace tarno::chat {

using platform::RecordCodec;

ChatMessage ChatMessage::make(const QUuid& sessionId, ChatMessageRole role, const QString& content,
                              ChatMessageContentType contentType, const QList<ChatAttachment>& attachments,
                              const QDateTime& now)
{
    ChatMessage m;
    m.id = QUuid::createUuid();
    m.sessionId = sessionId;
    m.role = role;
    m.content = content;
    m.contentType = contentType;
    m.attachments = attachments;
    // Both stamps come from the same value, so a message that was never edited has equal times.
    m.createdAt = now;
    m.updatedAt = now;
    return m;
}

QString ChatMessage::formattedTime() const
{
    // The stamp is usually UTC and must be converted before its time of day is taken: 06:05 UTC
    // shows as 14:05 in a UTC+8 zone.
    return QLocale(QLocale::Chinese, QLocale::China)
        .toString(createdAt.toLocalTime().time(), QLocale::ShortFormat);
}

QJsonObject ChatMessage::toJson() const
{
    // The array is written even when it is empty, because fromJson refuses a record without one.
    QJsonArray list;
    for (const ChatAttachment& a : attachments)
        list.append(a.toJson());
    QJsonObject o{
        {QStringLiteral("id"), RecordCodec::encodeUuid(id)},
        {QStringLiteral("sessionId"), RecordCodec::encodeUuid(sessionId)},
        {QStringLiteral("role"), rawValue(role)},
        {QStringLiteral("content"), content},
        {QStringLiteral("contentType"), rawValue(contentType)},
        {QStringLiteral("attachments"), list},
        {QStringLiteral("createdAt"), RecordCodec::encodeDate(createdAt)},
        {QStringLiteral("updatedAt"), RecordCodec::encodeDate(updatedAt)},
        {QStringLiteral("isSending"), isSending},
    };
    // These two are left out when unset, unlike the fields above, which are always written because
    // reading requires them.
    ChatRecordFields::writeOptional(o, QStringLiteral("sendError"), sendError);
    ChatRecordFields::writeOptional(o, QStringLiteral("thinking"), thinking);
    return o;
}

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    const auto sessionId = RecordCodec::uuidField(object, QStringLiteral("sessionId"));
    const auto roleText = RecordCodec::stringField(object, QStringLiteral("role"));
    const auto content = RecordCodec::stringField(object, QStringLiteral("content"));
    const auto typeText = RecordCodec::stringField(object, QStringLiteral("contentType"));
    const QJsonValue attachments = object.value(QStringLiteral("attachments"));
    const auto createdAt = RecordCodec::dateField(object, QStringLiteral("createdAt"));
    const auto updatedAt = RecordCodec::dateField(object, QStringLiteral("updatedAt"));
    const auto isSending = RecordCodec::boolField(object, QStringLiteral("isSending"));
    // The tests ask whether a field was read, not what it holds: a stored isSending of false is a
    // valid value and passes.
    if (!id || !sessionId || !roleText || !content || !typeText || !attachments.isArray() || !createdAt ||
        !updatedAt || !isSending)
        return std::nullopt;
    // Looked up only now because the texts may be dereferenced only after the check above.
    const auto role = messageRoleFromRaw(*roleText);
    const auto type = contentTypeFromRaw(*typeText);
    if (!role || !type)
        return std::nullopt;

    ChatMessage m;
    m.id = *id;
    m.sessionId = *sessionId;
    m.role = *role;
    m.content = *content;
    m.contentType = *type;
    for (const QJsonValue& value : attachments.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        // One unreadable attachment fails the whole message, so a message is never loaded with
        // part of its attachments missing.
        auto attachment = ChatAttachment::fromJson(value.toObject());
        if (!attachment)
            return std::nullopt;
        m.attachments.append(std::move(*attachment));
    }
    m.createdAt = *createdAt;
    m.updatedAt = *updatedAt;
    m.isSending = *isSending;
    if (!ChatRecordFields::readOptional(object, QStringLiteral("sendError"), m.sendError) ||
        !ChatRecordFields::readOptional(object, QStringLiteral("thinking"), m.thinking))
        return std::nullopt;
    return m;
}

} // namespace tarno::chat
