/*
 * Converts one history record to and from its JSON object. Both readers return nullopt as soon as
 * one required field cannot be read, so no half-filled record reaches the caller. The duration key
 * decides which form an object has.
 */
#include "voice/VoiceInputHistoryItem.h"

#include "platform/RecordStore.h"

namespace tarno::voice {

using platform::RecordCodec;

QJsonObject VoiceInputHistoryItem::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), RecordCodec::encodeUuid(id)},
        {QStringLiteral("text"), text},
        {QStringLiteral("timestamp"), RecordCodec::encodeDate(timestamp)},
        {QStringLiteral("duration"), duration},
    };
    // Written only when false, so a pasted record has just the four keys and fromJson takes the
    // missing key as true.
    if (!pasted)
        object.insert(QStringLiteral("pasted"), false);
    return object;
}

std::optional<VoiceInputHistoryItem> VoiceInputHistoryItem::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    const auto text = RecordCodec::stringField(object, QStringLiteral("text"));
    const auto timestamp = RecordCodec::dateField(object, QStringLiteral("timestamp"));
    const auto duration = RecordCodec::numberField(object, QStringLiteral("duration"));
    if (!id || !text || !timestamp || !duration)
        return std::nullopt;
    // Only a stored false says it was not pasted.
    const bool pasted = object.value(QStringLiteral("pasted")) != QJsonValue(false);
    return VoiceInputHistoryItem{*id, *text, *timestamp, *duration, pasted};
}

std::optional<VoiceInputHistoryItem> VoiceInputHistoryItem::fromLegacyJson(const QJsonObject& object)
{
    // A duration that is present but unreadable does not make a record an old one, so it is
    // refused here and not loaded as 0.
    if (!RecordCodec::isAbsent(object, QStringLiteral("duration")))
        return std::nullopt;
    // The old id must be readable, but it is not carried over.
    const auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    const auto text = RecordCodec::stringField(object, QStringLiteral("text"));
    const auto timestamp = RecordCodec::dateField(object, QStringLiteral("timestamp"));
    if (!id || !text || !timestamp)
        return std::nullopt;
    return VoiceInputHistoryItem{QUuid::createUuid(), *text, *timestamp, 0};
}

} // namespace tarno::voice
