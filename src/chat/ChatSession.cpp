#include "chat/ChatSession.h"

#include "chat/ChatRecordFields.h"
#include "platform/RecordStore.h"

#include <QLocale>

namespace tarno::chat {

using platform::RecordCodec;

QString ChatSession::formattedDate(const QDateTime& now) const
{
    const QDateTime local = updatedAt.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return QLocale(QLocale::Chinese, QLocale::China).toString(local.time(), QLocale::ShortFormat);
    if (local.date() == today.addDays(-1))
        return QStringLiteral("昨天");
    return QLocale().toString(local.date(), QStringLiteral("MM-dd"));
}

QJsonObject ChatSession::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), RecordCodec::encodeUuid(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("model"), model},
        {QStringLiteral("createdAt"), RecordCodec::encodeDate(createdAt)},
        {QStringLiteral("updatedAt"), RecordCodec::encodeDate(updatedAt)},
        {QStringLiteral("messageCount"), messageCount},
    };
    ChatRecordFields::writeOptional(o, QStringLiteral("lastMessagePreview"), lastMessagePreview);
    ChatRecordFields::writeOptional(o, QStringLiteral("summary"), summary);
    return o;
}

std::optional<ChatSession> ChatSession::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    const auto title = RecordCodec::stringField(object, QStringLiteral("title"));
    const auto model = RecordCodec::stringField(object, QStringLiteral("model"));
    const auto createdAt = RecordCodec::dateField(object, QStringLiteral("createdAt"));
    const auto updatedAt = RecordCodec::dateField(object, QStringLiteral("updatedAt"));
    const auto count = RecordCodec::integerField(object, QStringLiteral("messageCount"));
    if (!id || !title || !model || !createdAt || !updatedAt || !count)
        return std::nullopt;
    ChatSession s;
    s.id = *id;
    s.title = *title;
    s.model = *model;
    s.createdAt = *createdAt;
    s.updatedAt = *updatedAt;
    s.messageCount = *count;
    if (!ChatRecordFields::readOptional(object, QStringLiteral("lastMessagePreview"), s.lastMessagePreview) ||
        !ChatRecordFields::readOptional(object, QStringLiteral("summary"), s.summary))
        return std::nullopt;
    return s;
}

} // namespace tarno::chat
