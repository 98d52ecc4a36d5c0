#pragma once

#include "todo/AITodoPriority.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::todo {

// One kanban board of a quadrant; the default board of a priority is "默认".
struct AITodoGroup
{
    QUuid id;
    QString name;
    AITodoPriority priority = AITodoPriority::notImportantNotUrgent;
    qint64 order = 0;
    QDateTime createdAt;
    bool isDefault = false;

    QJsonObject toJson() const;
    // Every one of the six keys is required.
    static std::optional<AITodoGroup> fromJson(const QJsonObject& object);

    friend bool operator==(const AITodoGroup&, const AITodoGroup&) = default;
};

// "默认"
QString defaultGroupName();

} // namespace tarno::todo
