#include "platform/SystemPower.h"

#include "platform/DesktopPortal.h"

#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

namespace tarno::platform {
namespace {

QString service()
{
    return QStringLiteral("org.freedesktop.login1");
}
QString objectPath()
{
    return QStringLiteral("/org/freedesktop/login1");
}
QString managerInterface()
{
    return QStringLiteral("org.freedesktop.login1.Manager");
}

QDBusMessage inhibitCall(const QString& what, const QString& why, const QString& mode)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service(), objectPath(), managerInterface(),
                                                       QStringLiteral("Inhibit"));
    call << what << QStringLiteral("tarno") << why << mode;
    return call;
}

// asyncCall on a bus that is not there gives a call that never finishes.
QDBusPendingCall callOn(const QDBusConnection& bus, const QDBusMessage& message)
{
    if (!bus.isConnected())
        return QDBusPendingCall::fromError(
            QDBusError(QDBusError::Disconnected, QStringLiteral("No bus")));
    return bus.asyncCall(message);
}

// The portal's flags: 4 suspend, 8 idle. Logout and user switching stay free.
constexpr quint32 kPortalSuspendAndIdle = 4 | 8;

// The error of a finished Inhibit call, or NoError with the lock in *lock.
QDBusError::ErrorType takeLock(QDBusPendingCallWatcher* watcher, QDBusUnixFileDescriptor* lock)
{
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError())
        return reply.error().type() == QDBusError::NoError ? QDBusError::Failed : reply.error().type();
    const QDBusUnixFileDescriptor fd = reply.value();
    // A bus without descriptor passing hands back nothing usable.
    if (!fd.isValid())
        return QDBusError::Failed;
    *lock = fd;
    return QDBusError::NoError;
}

} // namespace

SystemPower::SystemPower(QObject* parent) : SystemPower(QDBusConnection::systemBus(), parent) {}

SystemPower::SystemPower(const QDBusConnection& bus, QObject* parent)
    : SystemPower(bus, QDBusConnection::sessionBus(), parent)
{
}

SystemPower::SystemPower(const QDBusConnection& bus, const QDBusConnection& sessionBus, QObject* parent)
    : QObject(parent), m_bus(bus), m_sessionBus(sessionBus)
{
}

// The locks close with their members; watchers still waiting are children and
// take their replies (and any descriptor in them) with them.
SystemPower::~SystemPower()
{
    stopMonitoring();
    releaseIdle();
}

void SystemPower::startMonitoring()
{
    if (m_monitoring)
        return;
    m_outcomeReported = false;
    // QDBusConnection has no functor form for bus signals; the slot is ours.
    if (!m_bus.isConnected() ||
        !m_bus.connect(service(), objectPath(), managerInterface(), QStringLiteral("PrepareForSleep"), this,
                       SLOT(onPrepareForSleep(bool)))) {
        m_outcomeReported = true;
        Q_EMIT monitoringFailed();
        return;
    }
    m_monitoring = true;
    m_sleeping = false;
    takeSleepDelay();
}

void SystemPower::stopMonitoring()
{
    if (!m_monitoring)
        return;
    m_monitoring = false;
    m_bus.disconnect(service(), objectPath(), managerInterface(), QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)));
    m_delayLock = QDBusUnixFileDescriptor();
}

void SystemPower::failMonitoring()
{
    stopMonitoring();
    if (m_outcomeReported)
        return;
    m_outcomeReported = true;
    Q_EMIT monitoringFailed();
}

void SystemPower::allowSleepToProceed()
{
    m_delayLock = QDBusUnixFileDescriptor();
}

void SystemPower::takeSleepDelay()
{
    if (m_delayLock.isValid() || m_delayPending)
        return;
    m_delayPending = true;
    auto* watcher = new QDBusPendingCallWatcher(
        callOn(m_bus, inhibitCall(QStringLiteral("sleep"), QStringLiteral("Let recordings prepare for sleep"),
                                  QStringLiteral("delay"))),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // The reply holds the descriptor too: it must go for the lock to drop.
        w->deleteLater();
        m_delayPending = false;
        if (!m_monitoring)
            return;
        QDBusUnixFileDescriptor lock;
        if (takeLock(w, &lock) != QDBusError::NoError) {
            if (!m_outcomeReported)
                failMonitoring();
            return;
        }
        // The sleep is already under way: let it go.
        if (m_sleeping)
            return;
        m_delayLock = lock;
        if (!m_outcomeReported) {
            m_outcomeReported = true;
            Q_EMIT monitoringStarted();
        }
    });
}

void SystemPower::onPrepareForSleep(bool start)
{
    if (!m_monitoring)
        return;
    m_sleeping = start;
    if (start) {
        Q_EMIT sleepAnnounced();
        return;
    }
    takeSleepDelay();
    Q_EMIT wakeAnnounced();
}

void SystemPower::inhibitIdle(quint64 request, const QString& why)
{
    m_idleLock = QDBusUnixFileDescriptor();
    closeDesktopRequest(std::exchange(m_desktopHandle, QString()));
    m_idleRequest = request;
    askDesktop(request, why);
    auto* watcher = new QDBusPendingCallWatcher(
        callOn(m_bus, inhibitCall(QStringLiteral("idle"), why, QStringLiteral("block"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Released or replaced before the answer came: whatever came is dropped.
        if (request != m_idleRequest)
            return;
        QDBusUnixFileDescriptor lock;
        const QDBusError::ErrorType error = takeLock(w, &lock);
        if (error != QDBusError::NoError) {
            m_idleRequest = 0;
            Q_EMIT idleInhibitFailed(request, static_cast<int>(error));
            return;
        }
        m_idleLock = lock;
        Q_EMIT idleInhibitTaken(request);
    });
}

void SystemPower::releaseIdle()
{
    m_idleRequest = 0;
    m_idleLock = QDBusUnixFileDescriptor();
    closeDesktopRequest(std::exchange(m_desktopHandle, QString()));
}

void SystemPower::askDesktop(quint64 request, const QString& why)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portal::service(), portal::objectPath(),
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"),
                                                       QStringLiteral("Inhibit"));
    const QVariantMap options{{QStringLiteral("handle_token"), QStringLiteral("tarno%1").arg(request)},
                              {QStringLiteral("reason"), why}};
    call << QString() << kPortalSuspendAndIdle << options;
    auto* watcher = new QDBusPendingCallWatcher(callOn(m_sessionBus, call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            if (request == m_idleRequest)
                Q_EMIT desktopInhibitFailed(request, reply.error().name());
            return;
        }
        const QString handle = reply.value().path();
        // Released or replaced while the desktop answered: its request goes too.
        if (request != m_idleRequest) {
            closeDesktopRequest(handle);
            return;
        }
        m_desktopHandle = handle;
        Q_EMIT desktopInhibitTaken(request);
    });
}

void SystemPower::closeDesktopRequest(const QString& handle)
{
    if (handle.isEmpty() || !m_sessionBus.isConnected())
        return;
    m_sessionBus.asyncCall(QDBusMessage::createMethodCall(portal::service(), handle,
                                                          portal::requestInterface(),
                                                          QStringLiteral("Close")));
}

} // namespace tarno::platform
