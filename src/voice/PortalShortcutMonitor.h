#pragma once

#include "platform/DesktopShortcutStatus.h"
#include "platform/PortalRequest.h"
#include "voice/ShortcutMonitor.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QDBusMessage;

namespace tarno::voice {

// Push-to-talk from the desktop portal's global shortcuts, where a Wayland
// compositor gives us no keys of other windows. One shortcut in a session
// of ours, bound with the user's shortcut as the preferred trigger; the
// desktop decides the key, and its Activated and Deactivated become the
// press and the release. Every call is asynchronous. A session binds only
// once, so a changed shortcut closes the session and binds in a new one.
// Where the portal offers no global shortcuts or the user declines, nothing
// is delivered (a key binding of the desktop that runs `tarno
// --push-to-talk` still works) and the status says which it is.
// Lives on the GUI thread.
class PortalShortcutMonitor final : public QObject, public ShortcutMonitor
{
    Q_OBJECT

public:
    // Asks the portal at once whether it offers global shortcuts.
    PortalShortcutMonitor(QDBusConnection bus, platform::DesktopShortcutStatus& status,
                          QObject* parent = nullptr);
    ~PortalShortcutMonitor() override;

    // On the session bus, writing the process's status.
    static std::unique_ptr<PortalShortcutMonitor> createForSession(QObject* parent = nullptr);

    void setControlAwareCallbacks(std::function<void(bool)> pressed,
                                  std::function<void(bool)> released) override;
    void startMonitoring(quint16 keyCode, quint64 modifiers) override;
    void stopMonitoring() override;

private Q_SLOTS:
    // QDBusConnection has no functor form for bus signals.
    void onActivated(const QDBusMessage& message);
    void onDeactivated(const QDBusMessage& message);
    void onShortcutsChanged(const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);

private:
    enum class Waiting
    {
        session,
        bind,
    };
    struct Wanted
    {
        quint16 keyCode = 0;
        quint64 modifiers = 0;
    };

    void probe();
    // Creates the session now, or once the one before is closed.
    void openSession();
    void createSession();
    void bindShortcut();
    // Sends a call that answers with a request handle and awaits the
    // request's Response, the only one awaited; a call the portal refuses
    // leaves the shortcut unbound, logged with failure and the portal's
    // message.
    void request(const QString& method, const QVariantList& arguments, const QVariantMap& options,
                 Waiting what, QStringView failure);
    void onResponse(Waiting what, uint code, const QVariantMap& results);
    void closeSession();
    // Drops the session and any answer still coming; a press that is down
    // is released.
    void endSession();
    void settle(platform::DesktopShortcutStatus::State state, const QString& trigger = {});
    bool fromPortal(const QDBusMessage& message) const;
    // A signal of the portal about our session (its first argument), and
    // about our shortcut in it (its second).
    bool ofOurSession(const QDBusMessage& message) const;
    bool ofOurShortcut(const QDBusMessage& message) const;
    void deliverPress();
    void deliverRelease();

    QDBusConnection m_bus;
    platform::DesktopShortcutStatus& m_status;
    std::function<void(bool)> m_pressed;
    std::function<void(bool)> m_released;

    bool m_probed = false;
    bool m_offered = false;
    // The frontend's unique name: signals from anyone else are not its.
    QString m_portal;
    std::optional<Wanted> m_wanted;
    // Started or stopped at least once: the start-up registration is made.
    bool m_told = false;
    platform::PortalRequestPtr m_request;
    QString m_session;
    // A Close of ours is not answered yet; a session is wanted after it.
    bool m_closing = false;
    bool m_reopen = false;
    bool m_down = false;
};

} // namespace tarno::voice
