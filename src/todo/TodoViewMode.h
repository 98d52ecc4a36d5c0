#pragma once

#include <QString>

namespace tarno::todo {

// The two presentations of the to-do screen.
enum class TodoViewMode
{
    list,
    quadrant,
};

QString rawValue(TodoViewMode mode);
// "todo.view.mode.list" / "todo.view.mode.quadrant" in the current tables.
QString displayName(TodoViewMode mode);

} // namespace tarno::todo
