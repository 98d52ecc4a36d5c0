/*
 * Runs the tray icon and its menu. The constructor sets up the icon, which in turn builds the
 * menu; the menu's actions lead back to showMainWindow() and quitApplication(). The manager holds
 * both objects as raw pointers, and removeStatusItem() deletes them and resets the pointers.
 */
#include "app/screens/StatusBarManager.h"

#include "preferences/L10n.h"
#include "app/screens/Icons.h"
#include "app/screens/WindowActivation.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tarno::app {

StatusBarManager::StatusBarManager(QObject* parent) : QObject(parent)
{
    setupStatusItem();
}

// QCoreApplication::instance() is already null while the application object deletes its children,
// so the removal is skipped at that point.
StatusBarManager::~StatusBarManager()
{
    // As a child of the application object this runs after the window
    // system is gone; the program removes the item at quit.
    if (QCoreApplication::instance())
        removeStatusItem();
}

StatusBarManager& StatusBarManager::shared()
{
    // The application object must exist before the first call, since it becomes the parent and
    // deletes the manager with its other children. A static object in place of the pointer would
    // be destroyed twice.
    static auto* manager = new StatusBarManager(qApp);
    return *manager;
}

void StatusBarManager::setupStatusItem()
{
    m_statusItem = new QSystemTrayIcon(this);
    const QString name = preferences::localized(u"app.name");
    m_statusItem->setIcon(symbolIcon(QStringLiteral("bolt.fill")));
    m_statusItem->setToolTip(name);
    // A click opens the menu, whichever button.
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Context clicks are not handled here because setContextMenu() already gives the icon a
        // menu for them.
        if (m_menu && (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::MiddleClick))
            m_menu->popup(QCursor::pos());
    });
    setupMenu();
}

void StatusBarManager::setupMenu()
{
    if (!m_statusItem)
        return;
    // Lets the menu be built again. It has no parent widget, so nothing else deletes it.
    delete m_menu;
    m_menu = new QMenu();
    m_menu->setObjectName(QStringLiteral("statusMenu"));
    QAction* show = m_menu->addAction(preferences::localizedFormat(u"show.app", {preferences::localized(u"app.name")}));
    show->setObjectName(QStringLiteral("showMainWindow"));
    connect(show, &QAction::triggered, this, &StatusBarManager::showMainWindow);
    m_menu->addSeparator();
    QAction* quit = m_menu->addAction(QStringLiteral("退出"));
    quit->setObjectName(QStringLiteral("quitApplication"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &StatusBarManager::quitApplication);
    m_statusItem->setContextMenu(m_menu);
}

void StatusBarManager::setVisible(bool visible)
{
    if (m_statusItem)
        m_statusItem->setVisible(visible);
}

void StatusBarManager::showMainWindow()
{
    bringFirstWindowToFront();
}

void StatusBarManager::quitApplication()
{
    QApplication::quit();
}

void StatusBarManager::removeStatusItem()
{
    if (m_statusItem) {
        m_statusItem->hide();
        // The icon must let go of the menu before either is deleted. With both pointers null
        // afterwards, a second call does nothing.
        m_statusItem->setContextMenu(nullptr);
        delete m_statusItem;
    }
    m_statusItem = nullptr;
    delete m_menu;
    m_menu = nullptr;
}

} // namespace tarno::app
