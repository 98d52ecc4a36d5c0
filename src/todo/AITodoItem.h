#pragma once

#include "todo/AITodoPriority.h"
#include "todo/AITodoStatus.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::todo {

// One to-do; items compare by id only, where code compares them at all.
struct AITodoItem
{
    QUuid id;
    QString title;
    std::optional<QString> description;
    AITodoPriority priority = AITodoPriority::notImportantNotUrgent;
    AITodoStatus status = AITodoStatus::pending;
    std::optional<QDateTime> dueDate;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> completedAt;
    std::optional<QDateTime> archivedAt;
    std::optional<QString> reminderIdentifier;
    std::optional<QUuid> groupId;

    friend bool operator==(const AITodoItem&, const AITodoItem&) = default;

    // Pending, with a due date strictly before now.
    bool isOverdue(const QDateTime& now) const;
    bool isOverdue() const;

    QJsonObject toJson() const;
    // None for a missing required key, a wrong type, a bad UUID or an
    // unknown priority or status.
    static std::optional<AITodoItem> fromJson(const QJsonObject& object);
};

} // namespace tarno::todo
