#include "app/screens/AppDelegate.h"

#include "preferences/L10n.h"
#include "app/screens/StatusBarManager.h"
#include "app/screens/WindowActivation.h"
#include "platform/Log.h"
#include "voice/screens/WaveformWindowManager.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace tarno::app {
namespace {
constexpr auto kAppDelegateType = u"AppDelegate";

void titleMainWindows()
{
    const QString title = preferences::localized(u"app.name");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (isMainWindow(*w))
            w->setWindowTitle(title);
    }
}
} // namespace

AppDelegate::AppDelegate(QObject* parent) : QObject(parent) {}

void AppDelegate::applicationDidFinishLaunching()
{
    logLine(u"📱", kAppDelegateType, u"应用启动完成，初始化状态栏");
    StatusBarManager& statusBar = StatusBarManager::shared();
    if (statusBar.hasStatusItem())
        statusBar.setVisible(true);
    QTimer::singleShot(0, this, &AppDelegate::setupWindowTitles);
}

void AppDelegate::setupWindowTitles()
{
    titleMainWindows();
    if (m_titlesObserved)
        return;
    m_titlesObserved = true;
    // Keep the title of a main window each time it becomes the active one.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [](QWindow* window) {
        if (!window)
            return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() == window && isMainWindow(*w))
                w->setWindowTitle(preferences::localized(u"app.name"));
        }
    });
}

void AppDelegate::lastWindowClosed()
{
    // Without a tray a hidden window could only be ended by a kill.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        logLine(u"📱", kAppDelegateType, u"最后一个窗口关闭，没有系统托盘，退出应用");
        QApplication::quit();
        return;
    }
    logLine(u"📱", kAppDelegateType, u"最后一个窗口关闭，隐藏窗口并保留在系统托盘");
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The tray icon is a top-level widget too; it must stay.
        if (w->isWindow() && !w->inherits("QSystemTrayIconSys"))
            w->hide();
    }
}

void AppDelegate::handleReopen()
{
    QWidget* main = firstWindow();
    if (!main || main->isVisible())
        return;
    bringFirstWindowToFront();
}

void AppDelegate::handleSecondLaunch(const QString& activationToken)
{
    // Launching the program again brings it to the front, as the desktop
    // does for a running program, whether its window was hidden or behind
    // others.
    logLine(u"📱", kAppDelegateType,
            activationToken.isEmpty() ? QStringLiteral("收到再次启动的请求，显示主窗口")
                                      : QStringLiteral("收到再次启动的请求（带启动器的激活令牌），显示主窗口"));
    bringFirstWindowToFront(activationToken);
}

void AppDelegate::applicationWillTerminate()
{
    logLine(u"🧹", kAppDelegateType, u"应用即将退出，清理资源");
    voice::WaveformWindowManager::shared().cleanup();
    StatusBarManager::shared().removeStatusItem();
}

} // namespace tarno::app
