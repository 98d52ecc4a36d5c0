#include "meeting/RecordFields.h"

#include "platform/RecordStore.h"

namespace tarno::meeting::fields {

using platform::RecordCodec;

void writeDate(QJsonObject& object, const QString& key, const std::optional<QDateTime>& value)
{
    if (value)
        object.insert(key, RecordCodec::encodeDate(*value));
}

void writeString(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

bool readDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>& out)
{
    out.reset();
    if (RecordCodec::isAbsent(object, key))
        return true;
    out = RecordCodec::dateField(object, key);
    return out.has_value();
}

bool readString(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    out.reset();
    if (RecordCodec::isAbsent(object, key))
        return true;
    out = RecordCodec::stringField(object, key);
    return out.has_value();
}

} // namespace tarno::meeting::fields
