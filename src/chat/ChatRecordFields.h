#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarno::chat {

// The optional members of the chat records: left out when absent; a missing
// key or null reads as absent, any other JSON type fails the record.
struct ChatRecordFields final
{
    static bool readOptional(const QJsonObject& object, const QString& key, std::optional<QString>& out);
    static bool readOptional(const QJsonObject& object, const QString& key, std::optional<qint64>& out);
    static void writeOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value);
    static void writeOptional(QJsonObject& object, const QString& key, const std::optional<qint64>& value);
};

} // namespace tarno::chat
