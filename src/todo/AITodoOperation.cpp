#include "todo/AITodoOperation.h"

#include "platform/RawValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace tarno::todo {
namespace {

using Type = AITodoOperation::OperationType;

constexpr auto kAITodoOperationRawValues = rawValueTable<Type>({
    {Type::add, u"add"},
    {Type::update, u"update"},
    {Type::remove, u"delete"},
    {Type::complete, u"complete"},
    {Type::setPriority, u"set_priority"},
    {Type::setDueDate, u"set_due_date"},
});

// False for a present value that is no string.
bool readText(const QJsonObject& o, const QString& key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

void writeText(QJsonObject& o, const QString& key, const std::optional<QString>& value)
{
    if (value)
        o.insert(key, *value);
}

} // namespace

QString rawValue(AITodoOperation::OperationType type)
{
    return rawValueIn(kAITodoOperationRawValues, type).toString();
}

std::optional<AITodoOperation::OperationType> operationTypeFromRaw(QStringView raw)
{
    return fromRawIn(kAITodoOperationRawValues, raw);
}

QJsonObject AITodoOperation::toJson() const
{
    QJsonObject o{{QStringLiteral("type"), rawValue(type)}};
    writeText(o, QStringLiteral("todoId"), todoId);
    writeText(o, QStringLiteral("title"), title);
    writeText(o, QStringLiteral("description"), description);
    writeText(o, QStringLiteral("priority"), priority);
    writeText(o, QStringLiteral("dueDate"), dueDate);
    return o;
}

std::optional<AITodoOperation> AITodoOperation::fromJson(const QJsonObject& o)
{
    const QJsonValue typeValue = o.value(QStringLiteral("type"));
    if (!typeValue.isString())
        return std::nullopt;
    const auto type = operationTypeFromRaw(typeValue.toString());
    if (!type)
        return std::nullopt;
    AITodoOperation op;
    op.type = *type;
    if (!readText(o, QStringLiteral("todoId"), op.todoId) || !readText(o, QStringLiteral("title"), op.title) ||
        !readText(o, QStringLiteral("description"), op.description) ||
        !readText(o, QStringLiteral("priority"), op.priority) ||
        !readText(o, QStringLiteral("dueDate"), op.dueDate))
        return std::nullopt;
    return op;
}

std::optional<QList<AITodoOperation>> AITodoOperation::listFromJson(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QList<AITodoOperation> out;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject())
            return std::nullopt;
        auto op = fromJson(v.toObject());
        if (!op)
            return std::nullopt;
        out.append(std::move(*op));
    }
    return out;
}

} // namespace tarno::todo
