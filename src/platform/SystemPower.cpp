#include "platform/SystemPower.h"

#include "platform/TimeScale.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QVariantMap>

#include <functional>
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
// GNOME's session manager numbers them the same.
constexpr quint32 kPortalSuspendAndIdle = 4 | 8;
constexpr quint32 kSuspend = 4;
constexpr quint32 kIdle = 8;
constexpr int kPowerDevilAttempts = 10;

QString gnomeService()
{
    return QStringLiteral("org.gnome.SessionManager");
}
QString gnomePath()
{
    return QStringLiteral("/org/gnome/SessionManager");
}
QDBusMessage gnomeCall(const QString& method)
{
    return QDBusMessage::createMethodCall(gnomeService(), gnomePath(), gnomeService(), method);
}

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
    m_desktopRequest.reset();
    releaseGnomeCookie();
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
    m_desktopRequest.reset();
    releaseGnomeCookie();
}

void SystemPower::releaseGnomeCookie()
{
    const std::optional<quint32> cookie = std::exchange(m_gnomeCookie, std::nullopt);
    if (!cookie || !m_sessionBus.isConnected())
        return;
    QDBusMessage call = gnomeCall(QStringLiteral("Uninhibit"));
    call << *cookie;
    m_sessionBus.asyncCall(call);
}

void SystemPower::checkDesktop(quint64 request, const QString& why)
{
    if (request != m_idleRequest || !m_sessionBus.isConnected())
        return;
    checkGnome(request, why, false);
}

void SystemPower::askGnome(quint32 flag, std::function<void(std::optional<bool>)> then)
{
    QDBusMessage call = gnomeCall(QStringLiteral("IsInhibited"));
    call << flag;
    auto* watcher = new QDBusPendingCallWatcher(callOn(m_sessionBus, call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [then = std::move(then)](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<bool> reply = *w;
        then(reply.isError() ? std::nullopt : std::optional<bool>(reply.value()));
    });
}

void SystemPower::checkGnome(quint64 request, const QString& why, bool ownInhibitor)
{
    const QString via = QStringLiteral("GNOME 会话管理器");
    // Idle, then suspend: the session manager answers each on its own.
    askGnome(kIdle, [this, request, why, ownInhibitor, via](std::optional<bool> idle) {
        if (request != m_idleRequest)
            return;
        if (!idle) {
            // No GNOME session here: KDE's daemon may say.
            if (ownInhibitor)
                Q_EMIT desktopInhibitChecked(request, 0, via, true);
            else
                checkPowerDevil(request, why, 1);
            return;
        }
        askGnome(kSuspend, [this, request, why, ownInhibitor, via, idle](std::optional<bool> suspend) {
            if (request != m_idleRequest)
                return;
            const quint32 held = (*idle ? kIdle : 0) | (suspend.value_or(false) ? kSuspend : 0);
            if (held == kPortalSuspendAndIdle || ownInhibitor) {
                Q_EMIT desktopInhibitChecked(request, held, via, ownInhibitor);
                return;
            }
            // The portal's request did not reach it: asked directly, under
            // our own name, for what does not hold yet.
            QDBusMessage inhibit = gnomeCall(QStringLiteral("Inhibit"));
            inhibit << QStringLiteral("tarno") << quint32(0) << why << quint32(kPortalSuspendAndIdle & ~held);
            auto* taken = new QDBusPendingCallWatcher(callOn(m_sessionBus, inhibit), this);
            connect(taken, &QDBusPendingCallWatcher::finished, this,
                    [this, request, why, held, via](QDBusPendingCallWatcher* t) {
                        t->deleteLater();
                        const QDBusPendingReply<quint32> cookie = *t;
                        if (cookie.isError()) {
                            if (request == m_idleRequest)
                                Q_EMIT desktopInhibitChecked(request, held, via, false);
                            return;
                        }
                        if (request != m_idleRequest) {
                            // Released meanwhile: what was taken goes at once.
                            QDBusMessage undo = gnomeCall(QStringLiteral("Uninhibit"));
                            undo << cookie.value();
                            m_sessionBus.asyncCall(undo);
                            return;
                        }
                        releaseGnomeCookie();
                        m_gnomeCookie = cookie.value();
                        checkGnome(request, why, true);
                    });
        });
    });
}

void SystemPower::checkPowerDevil(quint64 request, const QString& why, int attempt)
{
    // PowerDevil lists what it was asked to hold, the portal's requests
    // among them (with an empty application name), by their reasons.
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.Solid.PowerManagement.PolicyAgent"),
        QStringLiteral("/org/kde/Solid/PowerManagement/PolicyAgent"),
        QStringLiteral("org.kde.Solid.PowerManagement.PolicyAgent"), QStringLiteral("ListInhibitions"));
    auto* watcher = new QDBusPendingCallWatcher(callOn(m_sessionBus, call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request, why, attempt](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (request != m_idleRequest)
            return;
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            Q_EMIT desktopInhibitUnchecked(request);
            return;
        }
        // a{ss}: application name to reason.
        bool held = false;
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginMap();
        while (!list.atEnd()) {
            QString application;
            QString reason;
            list.beginMapEntry();
            list >> application >> reason;
            list.endMapEntry();
            held = held || reason == why;
        }
        list.endMap();
        // The portal hands the request on after it answers: PowerDevil is
        // given a few seconds to list it.
        if (!held && attempt < kPowerDevilAttempts) {
            QTimer::singleShot(TimeScale::scaled(1000), this,
                               [this, request, why, attempt] { checkPowerDevil(request, why, attempt + 1); });
            return;
        }
        // One inhibition there covers both the screen's idling and suspend.
        Q_EMIT desktopInhibitChecked(request, held ? kPortalSuspendAndIdle : 0, QStringLiteral("PowerDevil"), false);
    });
}

void SystemPower::askDesktop(quint64 request, const QString& why)
{
    // Replaced or released, the request is dropped and closed: nothing of it
    // comes back.
    m_desktopRequest.reset(new PortalRequest(m_sessionBus, std::nullopt, this));
    connect(m_desktopRequest.get(), &PortalRequest::refused, this, [this, request, why](const QDBusError& error) {
        Q_EMIT desktopInhibitFailed(request, error.name());
        checkDesktop(request, why);
    });
    connect(m_desktopRequest.get(), &PortalRequest::accepted, this, [this, request, why] {
        Q_EMIT desktopInhibitTaken(request);
        checkDesktop(request, why);
    });
    m_desktopRequest->send(QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"),
                           {QString(), QVariant::fromValue(kPortalSuspendAndIdle)}, {{QStringLiteral("reason"), why}});
}

} // namespace tarno::platform
