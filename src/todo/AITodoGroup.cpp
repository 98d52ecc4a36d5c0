#include "todo/AITodoGroup.h"

#include "platform/RecordStore.h"

namespace tarno::todo {

using platform::RecordCodec;

QString defaultGroupName()
{
    return QStringLiteral("默认");
}

QJsonObject AITodoGroup::toJson() const
{
    return {
        {QStringLiteral("id"), RecordCodec::encodeUuid(id)},
        {QStringLiteral("name"), name},
        {QStringLiteral("priority"), rawValue(priority)},
        {QStringLiteral("order"), order},
        {QStringLiteral("createdAt"), RecordCodec::encodeDate(createdAt)},
        {QStringLiteral("isDefault"), isDefault},
    };
}

std::optional<AITodoGroup> AITodoGroup::fromJson(const QJsonObject& o)
{
    const auto id = RecordCodec::uuidField(o, QStringLiteral("id"));
    const auto name = RecordCodec::stringField(o, QStringLiteral("name"));
    const auto priorityText = RecordCodec::stringField(o, QStringLiteral("priority"));
    const auto order = RecordCodec::integerField(o, QStringLiteral("order"));
    const auto createdAt = RecordCodec::dateField(o, QStringLiteral("createdAt"));
    const auto isDefault = RecordCodec::boolField(o, QStringLiteral("isDefault"));
    if (!id || !name || !priorityText || !order || !createdAt || !isDefault)
        return std::nullopt;
    const auto priority = priorityFromRaw(*priorityText);
    if (!priority)
        return std::nullopt;
    return AITodoGroup{*id, *name, *priority, *order, *createdAt, *isDefault};
}

} // namespace tarno::todo
