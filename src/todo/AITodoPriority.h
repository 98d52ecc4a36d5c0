#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarno::todo {

// The four quadrants of importance and urgency, in the order every list of
// them is walked; stored as the raw value.
enum class AITodoPriority
{
    importantUrgent,
    importantNotUrgent,
    notImportantUrgent,
    notImportantNotUrgent,
};

inline constexpr std::array<AITodoPriority, 4> allPriorities{
    AITodoPriority::importantUrgent, AITodoPriority::importantNotUrgent, AITodoPriority::notImportantUrgent,
    AITodoPriority::notImportantNotUrgent};

QString rawValue(AITodoPriority priority);
// Exact and case-sensitive.
std::optional<AITodoPriority> priorityFromRaw(QStringView raw);
// "todo.priority.important.urgent" …
QString titleKey(AITodoPriority priority);
// The title key's text in the current tables (the key itself when missing).
QString displayName(AITodoPriority priority);

} // namespace tarno::todo
