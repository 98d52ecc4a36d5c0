#include "app/screens/WindowActivation.h"

#include <QApplication>
#include <QWidget>

namespace tarno::app {

QWidget* firstWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && w->property("tarnoMainWindow").toBool())
            return w;
    }
    return nullptr;
}

bool bringFirstWindowToFront()
{
    QWidget* w = firstWindow();
    if (!w)
        return false;
    w->show();
    w->raise();
    w->activateWindow();
    return true;
}

} // namespace tarno::app
