#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarno::meeting::fields {

// Optional members: absent ones are left out, null reads as absent, any
// other wrong type rejects the record.
void writeDate(QJsonObject& object, const QString& key, const std::optional<QDateTime>& value);
void writeString(QJsonObject& object, const QString& key, const std::optional<QString>& value);
bool readDate(const QJsonObject& object, const QString& key, std::optional<QDateTime>& out);
bool readString(const QJsonObject& object, const QString& key, std::optional<QString>& out);

} // namespace tarno::meeting::fields
