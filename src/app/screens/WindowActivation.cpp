#include "app/screens/WindowActivation.h"

#include <QApplication>
#include <QWidget>

namespace tarno::app {
namespace {
constexpr char kMainWindowProperty[] = "tarnoMainWindow";
} // namespace

void markAsMainWindow(QWidget& window)
{
    window.setProperty(kMainWindowProperty, true);
}

bool isMainWindow(const QWidget& widget)
{
    return widget.property(kMainWindowProperty).toBool();
}

QWidget* firstWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isWindow() && isMainWindow(*w))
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
