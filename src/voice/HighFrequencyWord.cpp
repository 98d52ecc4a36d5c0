/*
 * Converts a counted word to and from the JSON object it is stored as. Both directions use the
 * same four keys and the matching RecordCodec forms for id and date, so a key changed on one side
 * must be changed on the other.
 */
#include "voice/HighFrequencyWord.h"

#include "platform/RecordStore.h"

namespace tarno::voice {

using platform::RecordCodec;

QJsonObject HighFrequencyWord::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), RecordCodec::encodeUuid(id)},
        {QStringLiteral("word"), word},
        {QStringLiteral("frequency"), frequency},
        {QStringLiteral("lastUpdated"), RecordCodec::encodeDate(lastUpdated)},
    };
}

std::optional<HighFrequencyWord> HighFrequencyWord::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    const auto word = RecordCodec::stringField(object, QStringLiteral("word"));
    const auto frequency = RecordCodec::integerField(object, QStringLiteral("frequency"));
    const auto lastUpdated = RecordCodec::dateField(object, QStringLiteral("lastUpdated"));
    // One missing or unreadable field rejects the whole record, so no half-filled word reaches the
    // list.
    if (!id || !word || !frequency || !lastUpdated)
        return std::nullopt;
    return HighFrequencyWord{*id, *word, *frequency, *lastUpdated};
}

} // namespace tarno::voice
