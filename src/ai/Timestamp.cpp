/*
 * Converts between a moment and its stored seconds through RecordCodec, so timestamps use the same
 * encoding as the dates in records.
 */
#include "ai/Timestamp.h"

#include "platform/RecordStore.h"

#include <QJsonValue>

namespace tarno::ai {

using platform::RecordCodec;

Timestamp Timestamp::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

Timestamp Timestamp::fromDateTime(const QDateTime& moment)
{
    return {RecordCodec::encodeDate(moment)};
}

QDateTime Timestamp::toDateTime() const
{
    // Seconds the codec refuses give an invalid QDateTime, not an error, so callers can test
    // isValid.
    return RecordCodec::decodeDate(QJsonValue(seconds)).value_or(QDateTime());
}

} // namespace tarno::ai
