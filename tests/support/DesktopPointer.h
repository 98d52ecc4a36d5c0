#pragma once

#include "DesktopTools.h"

#include <QCursor>
#include <QWidget>

namespace tarno::test {

// Moves the real pointer over the widget (its centre, or a local point).
// "mousemove --sync" waits for a motion, which never comes when the pointer
// is already there, so that case moves nothing.
inline bool moveTo(QWidget* widget, QPoint local = {})
{
    const QPoint at = widget->mapToGlobal(local.isNull() ? widget->rect().center() : local);
    if (QCursor::pos() == at)
        return true;
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                    QString::number(at.y())});
}

inline bool clickOn(QWidget* widget, QPoint local = {})
{
    return moveTo(widget, local) && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace tarno::test
