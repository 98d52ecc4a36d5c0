#include "todo/AITodoStatus.h"

#include "platform/RawValues.h"

namespace tarno::todo {
namespace {

constexpr auto kAITodoStatusRawValues = rawValueTable<AITodoStatus>({
    {AITodoStatus::pending, u"pending"},
    {AITodoStatus::completed, u"completed"},
    {AITodoStatus::archived, u"archived"},
});

} // namespace

QString rawValue(AITodoStatus status)
{
    return rawValueIn(kAITodoStatusRawValues, status).toString();
}

std::optional<AITodoStatus> statusFromRaw(QStringView raw)
{
    return fromRawIn(kAITodoStatusRawValues, raw);
}

} // namespace tarno::todo
