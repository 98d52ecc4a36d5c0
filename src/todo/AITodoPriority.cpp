#include "todo/AITodoPriority.h"

#include "platform/RawValues.h"
#include "preferences/L10n.h"

namespace tarno::todo {
namespace {

constexpr auto kAITodoPriorityRawValues = rawValueTable<AITodoPriority>({
    {AITodoPriority::importantUrgent, u"important_urgent"},
    {AITodoPriority::importantNotUrgent, u"important_not_urgent"},
    {AITodoPriority::notImportantUrgent, u"not_important_urgent"},
    {AITodoPriority::notImportantNotUrgent, u"not_important_not_urgent"},
});
static_assert(valuesIn(kAITodoPriorityRawValues) == allPriorities);

constexpr auto kTitleKeys = rawValueTable<AITodoPriority>({
    {AITodoPriority::importantUrgent, u"todo.priority.important.urgent"},
    {AITodoPriority::importantNotUrgent, u"todo.priority.important.not.urgent"},
    {AITodoPriority::notImportantUrgent, u"todo.priority.not.important.urgent"},
    {AITodoPriority::notImportantNotUrgent, u"todo.priority.not.important.not.urgent"},
});

} // namespace

QString rawValue(AITodoPriority priority)
{
    return rawValueIn(kAITodoPriorityRawValues, priority).toString();
}

std::optional<AITodoPriority> priorityFromRaw(QStringView raw)
{
    return fromRawIn(kAITodoPriorityRawValues, raw);
}

QString titleKey(AITodoPriority priority)
{
    return rawValueIn(kTitleKeys, priority).toString();
}

QString displayName(AITodoPriority priority)
{
    return preferences::localized(titleKey(priority));
}

} // namespace tarno::todo
