#pragma once

#include "platform/RecordStore.h"
#include "platform/Result.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::ai {

// The error of a stored record that does not decode.
inline Error recordError(const QString& message)
{
    return {1, message};
}

// An optional field of a stored record through one of RecordCodec's readers:
// none when the key is absent or null, a failure naming the key and `what`
// ("a string") when it holds anything the reader refuses.
template <class T>
Result<std::optional<T>> optionalField(const QJsonObject& object, const QString& key,
                                       std::optional<T> (*read)(const QJsonObject&, const QString&),
                                       QStringView what)
{
    if (platform::RecordCodec::isAbsent(object, key))
        return std::optional<T>();
    std::optional<T> value = read(object, key);
    if (!value)
        return recordError(QStringLiteral("\"%1\" is not %2").arg(key, what));
    return value;
}

} // namespace tarno::ai
