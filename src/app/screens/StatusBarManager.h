#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace tarno::app {

// The tray icon that keeps the program reachable with no window on screen:
// a lightning bolt with a menu to show the main window or quit.
class StatusBarManager final : public QObject
{
    Q_OBJECT

public:
    explicit StatusBarManager(QObject* parent = nullptr);
    ~StatusBarManager() override;

    static StatusBarManager& shared();

    bool hasStatusItem() const { return m_statusItem != nullptr; }
    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    QMenu* menu() const { return m_menu; }
    void setVisible(bool visible);

    void setupStatusItem();
    void setupMenu();
    void showMainWindow();
    void quitApplication();
    void removeStatusItem();

private:
    QSystemTrayIcon* m_statusItem = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace tarno::app
