#include "todo/AITodoItem.h"

#include "platform/RecordStore.h"

namespace tarno::todo {
namespace {

using platform::RecordCodec;

const QString kId = QStringLiteral("id");
const QString kTitle = QStringLiteral("title");
const QString kDescription = QStringLiteral("description");
const QString kPriority = QStringLiteral("priority");
const QString kStatus = QStringLiteral("status");
const QString kDueDate = QStringLiteral("dueDate");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kCompletedAt = QStringLiteral("completedAt");
const QString kArchivedAt = QStringLiteral("archivedAt");
const QString kReminderIdentifier = QStringLiteral("reminderIdentifier");
const QString kGroupId = QStringLiteral("groupId");

// An optional key: absent or null is none; present must decode.
template <class T, class Read>
bool readOptional(const QJsonObject& o, const QString& key, std::optional<T>& out, Read read)
{
    if (RecordCodec::isAbsent(o, key))
        return true;
    out = read(o, key);
    return out.has_value();
}

} // namespace

bool AITodoItem::isOverdue(const QDateTime& now) const
{
    return dueDate && status == AITodoStatus::pending && now > *dueDate;
}

bool AITodoItem::isOverdue() const
{
    return isOverdue(QDateTime::currentDateTimeUtc());
}

QJsonObject AITodoItem::toJson() const
{
    QJsonObject o{
        {kId, RecordCodec::encodeUuid(id)},
        {kTitle, title},
        {kPriority, rawValue(priority)},
        {kStatus, rawValue(status)},
        {kCreatedAt, RecordCodec::encodeDate(createdAt)},
        {kUpdatedAt, RecordCodec::encodeDate(updatedAt)},
    };
    if (description)
        o.insert(kDescription, *description);
    if (dueDate)
        o.insert(kDueDate, RecordCodec::encodeDate(*dueDate));
    if (completedAt)
        o.insert(kCompletedAt, RecordCodec::encodeDate(*completedAt));
    if (archivedAt)
        o.insert(kArchivedAt, RecordCodec::encodeDate(*archivedAt));
    if (reminderIdentifier)
        o.insert(kReminderIdentifier, *reminderIdentifier);
    if (groupId)
        o.insert(kGroupId, RecordCodec::encodeUuid(*groupId));
    return o;
}

std::optional<AITodoItem> AITodoItem::fromJson(const QJsonObject& o)
{
    AITodoItem item;
    const auto id = RecordCodec::uuidField(o, kId);
    const auto title = RecordCodec::stringField(o, kTitle);
    const auto priorityText = RecordCodec::stringField(o, kPriority);
    const auto statusText = RecordCodec::stringField(o, kStatus);
    const auto createdAt = RecordCodec::dateField(o, kCreatedAt);
    const auto updatedAt = RecordCodec::dateField(o, kUpdatedAt);
    if (!id || !title || !priorityText || !statusText || !createdAt || !updatedAt)
        return std::nullopt;
    const auto priority = priorityFromRaw(*priorityText);
    const auto status = statusFromRaw(*statusText);
    if (!priority || !status)
        return std::nullopt;
    item.id = *id;
    item.title = *title;
    item.priority = *priority;
    item.status = *status;
    item.createdAt = *createdAt;
    item.updatedAt = *updatedAt;
    if (!readOptional(o, kDescription, item.description, RecordCodec::stringField) ||
        !readOptional(o, kDueDate, item.dueDate, RecordCodec::dateField) ||
        !readOptional(o, kCompletedAt, item.completedAt, RecordCodec::dateField) ||
        !readOptional(o, kArchivedAt, item.archivedAt, RecordCodec::dateField) ||
        !readOptional(o, kReminderIdentifier, item.reminderIdentifier, RecordCodec::stringField) ||
        !readOptional(o, kGroupId, item.groupId, RecordCodec::uuidField))
        return std::nullopt;
    return item;
}

} // namespace tarno::todo
