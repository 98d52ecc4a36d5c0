#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::todo {

// One change a language model proposes for the to-do list.
struct AITodoOperation
{
    enum class OperationType
    {
        add,
        update,
        remove, // "delete"
        complete,
        setPriority,
        setDueDate,
    };

    OperationType type = OperationType::add;
    std::optional<QString> todoId;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> priority;
    std::optional<QString> dueDate;

    QJsonObject toJson() const;
    // "type" one of the six raw values; the other five keys absent, null or
    // strings; unknown keys ignored.
    static std::optional<AITodoOperation> fromJson(const QJsonObject& object);
    // None unless the bytes are a JSON array of such objects, all of them.
    static std::optional<QList<AITodoOperation>> listFromJson(const QByteArray& bytes);
};

QString rawValue(AITodoOperation::OperationType type);
std::optional<AITodoOperation::OperationType> operationTypeFromRaw(QStringView raw);

} // namespace tarno::todo
