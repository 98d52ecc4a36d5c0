#include "app/screens/WindowActivation.h"

#include <QApplication>
#include <QString>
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

bool bringFirstWindowToFront(const QString& activationToken)
{
    QWidget* w = firstWindow();
    if (!w)
        return false;
    // Qt's Wayland platform activates a window through xdg-activation with
    // the token in our environment, and takes it from there once used. A
    // compositor gives the focus only with a token of the launch the user
    // made; without one it may only mark the window.
    const bool wayland = !activationToken.isEmpty() && QGuiApplication::platformName() == u"wayland";
    if (wayland)
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toLatin1());
    w->show();
    w->raise();
    w->activateWindow();
    if (wayland)
        qunsetenv("XDG_ACTIVATION_TOKEN");
    return true;
}

} // namespace tarno::app
