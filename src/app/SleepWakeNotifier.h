#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace tarno::platform {
class SystemPower;
}

namespace tarno::app {

// Keeps the machine from idle sleep while recordings run and tells its users
// when the system goes to sleep and when it has woken. Forced sleep (lid,
// menu) is not prevented, only announced; the will-sleep callback finishes
// before the system is let go.
class SleepWakeNotifier final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSystemAwake READ isSystemAwake NOTIFY isSystemAwakeChanged)

public:
    using Callback = std::function<void()>;

    // power must live in this object's thread; it is not owned. Monitoring
    // starts at once.
    explicit SleepWakeNotifier(platform::SystemPower* power, QObject* parent = nullptr);
    ~SleepWakeNotifier() override;

    SleepWakeNotifier(const SleepWakeNotifier&) = delete;
    SleepWakeNotifier& operator=(const SleepWakeNotifier&) = delete;

    // The program's instance on the system bus, made on first use and moved
    // to the application's thread; it lives as long as the application.
    static SleepWakeNotifier* shared();

    // Main thread.
    bool isSystemAwake() const { return m_systemAwake; }
    void setOnSystemWillSleep(Callback callback);
    void setOnSystemDidWake(Callback callback);

    // Any thread. Each reason is counted: the machine may sleep again once
    // every preventSleep(reason) has had its allowSleep(reason).
    void preventSleep(const QString& reason);
    void allowSleep(const QString& reason);
    // Ends the prevention for every reason at once.
    void allowSleep();
    bool isPreventingSleep() const;

Q_SIGNALS:
    void isSystemAwakeChanged(bool awake);

private:
    void onSleepAnnounced();
    void onWakeAnnounced();
    void onIdleInhibitTaken(quint64 request);
    void onIdleInhibitFailed(quint64 request, int code);
    void setSystemAwake(bool awake);
    // With m_lock held.
    void releaseAllLocked();

    QPointer<platform::SystemPower> m_power;
    bool m_systemAwake = true;
    Callback m_onSystemWillSleep;
    Callback m_onSystemDidWake;

    mutable QMutex m_lock;
    // Guarded by m_lock. Preventing while any reason is counted, from the
    // request on; a failed request clears them all.
    QHash<QString, int> m_holds;
    quint64 m_request = 0;
    QString m_requestReason;
};

} // namespace tarno::app
