#pragma once

#include "platform/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarno::platform {

// System sleep through logind on the system bus: an idle inhibitor ("block")
// that keeps the machine awake while something important runs, and a sleep
// inhibitor ("delay") that gives us time to react before the machine sleeps.
// The idle inhibitor is asked of the desktop too, through the portal's
// Inhibit on the session bus (idle and suspend): the desktops' own power
// daemons listen to that, not to logind's idle lock. What the portal answers
// is not taken on trust: the desktop is asked whether it now holds (GNOME's
// session manager, KDE's PowerDevil), and a GNOME session manager that does
// not (its portal backend forwards no application id, which it refuses) is
// asked itself, as "tarno".
// Every call is asynchronous; a missing bus, logind or portal only shows up
// as the failure signals. Use it from the thread it lives in.
class SystemPower final : public QObject
{
    Q_OBJECT

public:
    // On the system bus, and the session bus for the portal.
    explicit SystemPower(QObject* parent = nullptr);
    explicit SystemPower(const QDBusConnection& bus, QObject* parent = nullptr);
    SystemPower(const QDBusConnection& bus, const QDBusConnection& sessionBus, QObject* parent = nullptr);
    ~SystemPower() override;

    SystemPower(const SystemPower&) = delete;
    SystemPower& operator=(const SystemPower&) = delete;

    // Listens for PrepareForSleep and takes the sleep delay inhibitor. Answers
    // once with monitoringStarted() or monitoringFailed(); after a failure
    // nothing more is announced.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return m_monitoring; }

    // Lets an announced sleep go ahead by dropping the delay inhibitor; it is
    // taken again when the system wakes.
    void allowSleepToProceed();

    // Takes the idle inhibitor, named by why; replaces any earlier one. The
    // outcome comes back as idleInhibitTaken(request) or
    // idleInhibitFailed(request, code) with code a QDBusError::ErrorType,
    // and the desktop's as desktopInhibitTaken(request) or
    // desktopInhibitFailed(request, error name). Never answers synchronously.
    void inhibitIdle(quint64 request, const QString& why);
    // Drops the idle inhibitor and closes the desktop's request, also ones
    // still on their way.
    void releaseIdle();

Q_SIGNALS:
    void monitoringStarted();
    void monitoringFailed();
    // PrepareForSleep(true): answer with allowSleepToProceed() when ready.
    void sleepAnnounced();
    // PrepareForSleep(false).
    void wakeAnnounced();
    void idleInhibitTaken(quint64 request);
    void idleInhibitFailed(quint64 request, int code);
    void desktopInhibitTaken(quint64 request);
    void desktopInhibitFailed(quint64 request, const QString& error);
    // What the desktop says it holds after the request: the portal's flags
    // (4 suspend, 8 idle) it holds, and through whom ("GNOME 会话管理器",
    // "PowerDevil"); ownInhibitor when tarno had to ask the session manager
    // itself.
    void desktopInhibitChecked(quint64 request, quint32 heldFlags, const QString& via, bool ownInhibitor);
    // No desktop service to ask was found.
    void desktopInhibitUnchecked(quint64 request);

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    void takeSleepDelay();
    void failMonitoring();
    void askDesktop(quint64 request, const QString& why);
    // After the portal's answer: does the desktop hold?
    void checkDesktop(quint64 request, const QString& why);
    void checkGnome(quint64 request, const QString& why, bool ownInhibitor);
    // IsInhibited(flag) of the session manager; none when it does not answer.
    void askGnome(quint32 flag, std::function<void(std::optional<bool>)> then);
    void checkPowerDevil(quint64 request, const QString& why, int attempt);
    void releaseGnomeCookie();

    QDBusConnection m_bus;
    QDBusConnection m_sessionBus;
    // The portal's Request object of the current idle inhibitor: the
    // desktop holds it until it is closed.
    PortalRequestPtr m_desktopRequest;
    bool m_monitoring = false;
    bool m_outcomeReported = false;
    bool m_sleeping = false;
    bool m_delayPending = false;
    QDBusUnixFileDescriptor m_delayLock;
    quint64 m_idleRequest = 0;
    // The session manager's cookie of the inhibitor tarno took itself.
    std::optional<quint32> m_gnomeCookie;
    QDBusUnixFileDescriptor m_idleLock;
};

} // namespace tarno::platform
