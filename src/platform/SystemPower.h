#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace tarno::platform {

// System sleep through logind on the system bus: an idle inhibitor ("block")
// that keeps the machine awake while something important runs, and a sleep
// inhibitor ("delay") that gives us time to react before the machine sleeps.
// The idle inhibitor is asked of the desktop too, through the portal's
// Inhibit on the session bus (idle and suspend): the desktops' own power
// daemons listen to that, not to logind's idle lock.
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

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    void takeSleepDelay();
    void failMonitoring();
    void askDesktop(quint64 request, const QString& why);
    void closeDesktopRequest(const QString& handle);

    QDBusConnection m_bus;
    QDBusConnection m_sessionBus;
    // The portal's Request object of the current idle inhibitor, once known.
    QString m_desktopHandle;
    bool m_monitoring = false;
    bool m_outcomeReported = false;
    bool m_sleeping = false;
    bool m_delayPending = false;
    QDBusUnixFileDescriptor m_delayLock;
    quint64 m_idleRequest = 0;
    QDBusUnixFileDescriptor m_idleLock;
};

} // namespace tarno::platform
