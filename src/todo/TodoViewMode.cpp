/*
 * Maps a view mode to its fixed raw string and to its localised label; a value other than list is
 * treated as quadrant.
 */
#include "todo/TodoViewMode.h"

#include "preferences/L10n.h"

namespace tarno::todo {

QString rawValue(TodoViewMode mode)
{
    return mode == TodoViewMode::list ? QStringLiteral("list") : QStringLiteral("quadrant");
}

QString displayName(TodoViewMode mode)
{
    return preferences::localized(mode == TodoViewMode::list ? u"todo.view.mode.list"
                                                             : u"todo.view.mode.quadrant");
}

} // namespace tarno::todo
