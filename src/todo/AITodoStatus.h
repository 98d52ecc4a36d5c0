#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::todo {

// Stored as the raw value; no other text is read.
enum class AITodoStatus
{
    pending,
    completed,
    archived,
};

QString rawValue(AITodoStatus status);
std::optional<AITodoStatus> statusFromRaw(QStringView raw);

} // namespace tarno::todo
