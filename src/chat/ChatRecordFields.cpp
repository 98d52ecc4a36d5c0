#include "chat/ChatRecordFields.h"

#include "platform/RecordStore.h"

namespace tarno::chat {

using platform::RecordCodec;

bool ChatRecordFields::readOptional(const QJsonObject& object, const QString& key,
                                    std::optional<QString>& out)
{
    out.reset();
    if (RecordCodec::isAbsent(object, key))
        return true;
    out = RecordCodec::stringField(object, key);
    return out.has_value();
}

bool ChatRecordFields::readOptional(const QJsonObject& object, const QString& key, std::optional<qint64>& out)
{
    out.reset();
    if (RecordCodec::isAbsent(object, key))
        return true;
    out = RecordCodec::integerField(object, key);
    return out.has_value();
}

void ChatRecordFields::writeOptional(QJsonObject& object, const QString& key,
                                     const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

void ChatRecordFields::writeOptional(QJsonObject& object, const QString& key,
                                     const std::optional<qint64>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace tarno::chat
