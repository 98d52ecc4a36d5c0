/*
 * Counts the reasons to stay awake, asks SystemPower to hold or release the idle inhibition, and
 * passes sleep and wake announcements on to callbacks. Calls from any thread change the counts
 * under m_lock and post the actual work to the power object's thread. Its answers return as
 * signals and are matched by request number, so late ones are ignored. The awake flag and the
 * callbacks are not covered by the lock and belong to the main thread.
 */
#include "app/SleepWakeNotifier.h"

#include "platform/Log.h"
#include "platform/SystemPower.h"

#include <QCoreApplication>
#include <QThread>

namespace tarno::app {
namespace {

using platform::SystemPower;

constexpr QStringView kSleepWakeNotifierType = u"SleepWakeNotifier";

} // namespace

SleepWakeNotifier::SleepWakeNotifier(SystemPower* power, QObject* parent) : QObject(parent), m_power(power)
{
    Q_ASSERT(power && power->thread() == thread());
    connect(power, &SystemPower::monitoringStarted, this,
            [] { logLine(u"✅", kSleepWakeNotifierType, u"系统睡眠/唤醒监听已启动"); });
    connect(power, &SystemPower::monitoringFailed, this,
            [] { logLine(u"❌", kSleepWakeNotifierType, u"注册系统电源通知失败"); });
    connect(power, &SystemPower::sleepAnnounced, this, &SleepWakeNotifier::onSleepAnnounced);
    connect(power, &SystemPower::wakeAnnounced, this, &SleepWakeNotifier::onWakeAnnounced);
    connect(power, &SystemPower::idleInhibitTaken, this, &SleepWakeNotifier::onIdleInhibitTaken);
    connect(power, &SystemPower::idleInhibitFailed, this, &SleepWakeNotifier::onIdleInhibitFailed);
    // The portal's answer alone proves nothing: the desktop is asked next.
    connect(power, &SystemPower::desktopInhibitTaken, this,
            [] { logLine(u"ℹ️", kSleepWakeNotifierType, u"门户已答复防睡眠请求，正在确认桌面是否生效"); });
    connect(power, &SystemPower::desktopInhibitChecked, this,
            [](quint64, quint32 held, const QString& via, bool own) {
                const QString how = QStringLiteral(" (") + via +
                                    (own ? QStringLiteral("，由 tarno 直接请求") : QString()) + QStringLiteral(")");
                // held is a bit mask, and each of the two bits is reported on its own: 12 logs
                // both as blocked, while 8 logs the first as blocked and the second as not.
                for (const auto& [flag, what] : {std::pair{8u, QStringLiteral("空闲")}, std::pair{4u, QStringLiteral("挂起")}}) {
                    if (held & flag)
                        logLine(u"✅", kSleepWakeNotifierType, QStringLiteral("桌面已阻止") + what + how);
                    else
                        logLine(u"⚠️", kSleepWakeNotifierType, QStringLiteral("桌面未阻止") + what + how);
                }
            });
    connect(power, &SystemPower::desktopInhibitUnchecked, this, [] {
        logLine(u"ℹ️", kSleepWakeNotifierType, u"无法确认桌面是否阻止睡眠（没有 GNOME 会话管理器或 PowerDevil）");
    });
    // Only logged: the holds stay counted, since this failure does not end the request.
    connect(power, &SystemPower::desktopInhibitFailed, this, [](quint64, const QString& error) {
        logLine(u"ℹ️", kSleepWakeNotifierType, QStringLiteral("桌面门户不可用，仅由 logind 防睡眠: ") + error);
    });
    // Started after all connections are made, so that the outcome signals find their listeners.
    power->startMonitoring();
}

SleepWakeNotifier::~SleepWakeNotifier()
{
    if (!m_power)
        return;
    // Cut first, so that nothing the calls below may emit reaches an object that is being
    // destroyed.
    m_power->disconnect(this);
    // The remaining calls are made directly, not queued, and so are allowed only on the power
    // object's own thread.
    if (m_power->thread() != QThread::currentThread())
        return;
    m_power->stopMonitoring();
    QMutexLocker lock(&m_lock);
    if (!m_holds.isEmpty())
        m_power->releaseIdle();
}

SleepWakeNotifier* SleepWakeNotifier::shared()
{
    static QMutex mutex;
    // Becomes null when the application deletes the notifier, so no stale pointer is handed out.
    static QPointer<SleepWakeNotifier> instance;
    QMutexLocker lock(&mutex);
    if (instance)
        return instance;
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    auto* power = new SystemPower;
    auto* notifier = new SleepWakeNotifier(power);
    // Parented before the move, because moveToThread takes children along.
    power->setParent(notifier);
    if (notifier->thread() != app->thread())
        notifier->moveToThread(app->thread());
    // Comes after the move: an object with a parent cannot change threads, and parent and child
    // must share one.
    notifier->setParent(app);
    instance = notifier;
    return notifier;
}

void SleepWakeNotifier::setOnSystemWillSleep(Callback callback)
{
    m_onSystemWillSleep = std::move(callback);
}

void SleepWakeNotifier::setOnSystemDidWake(Callback callback)
{
    m_onSystemDidWake = std::move(callback);
}

void SleepWakeNotifier::setSystemAwake(bool awake)
{
    // A repeated announcement emits no second signal, though its callback still runs.
    if (m_systemAwake == awake)
        return;
    m_systemAwake = awake;
    Q_EMIT isSystemAwakeChanged(awake);
}

void SleepWakeNotifier::onSleepAnnounced()
{
    logLine(u"💤", kSleepWakeNotifierType, u"系统即将睡眠");
    // Changed before the callback runs, so that code asking isSystemAwake from there already gets
    // false.
    setSystemAwake(false);
    // A copy: the callback may replace itself.
    if (const Callback callback = m_onSystemWillSleep)
        callback();
    // Given with or without a callback; the power object waits for this answer before sleep goes
    // ahead.
    if (m_power)
        m_power->allowSleepToProceed();
}

void SleepWakeNotifier::onWakeAnnounced()
{
    logLine(u"☀️", kSleepWakeNotifierType, u"系统已唤醒");
    setSystemAwake(true);
    if (const Callback callback = m_onSystemDidWake)
        callback();
}

void SleepWakeNotifier::preventSleep(const QString& reason)
{
    QMutexLocker lock(&m_lock);
    // Only the first hold sends a request; later ones just count. Two calls for one reason and one
    // for another give counts of 2 and 1, and the release follows the third matching allowSleep. A
    // new reason starts from 0 in the hash and so becomes 1.
    if (!m_holds.isEmpty()) {
        ++m_holds[reason];
        logLine(u"ℹ️", kSleepWakeNotifierType, u"已经在防止睡眠模式");
        return;
    }
    m_holds.insert(reason, 1);
    // Numbers each request so that answers can be told apart. After prevent, allow and prevent
    // again, m_request is 2 and a late answer to request 1 is dropped.
    const quint64 request = ++m_request;
    m_requestReason = reason;
    if (!m_power)
        return;
    // Queued even on the power's own thread, so that calls from several
    // threads reach it in the order they took the lock.
    SystemPower* power = m_power;
    // The power object is also the context of the call, so a call still queued when it is
    // destroyed is discarded.
    QMetaObject::invokeMethod(
        power, [power, request, reason] { power->inhibitIdle(request, reason); }, Qt::QueuedConnection);
}

void SleepWakeNotifier::allowSleep(const QString& reason)
{
    QMutexLocker lock(&m_lock);
    const auto it = m_holds.find(reason);
    // A reason without a hold changes nothing, so a surplus call cannot use up another reason's
    // count.
    if (it == m_holds.end()) {
        logLine(u"ℹ️", kSleepWakeNotifierType, u"没有活动的防睡眠断言");
        return;
    }
    if (--it.value() > 0)
        return;
    m_holds.erase(it);
    if (m_holds.isEmpty())
        releaseAllLocked();
}

void SleepWakeNotifier::allowSleep()
{
    QMutexLocker lock(&m_lock);
    if (m_holds.isEmpty()) {
        logLine(u"ℹ️", kSleepWakeNotifierType, u"没有活动的防睡眠断言");
        return;
    }
    releaseAllLocked();
}

void SleepWakeNotifier::releaseAllLocked()
{
    m_holds.clear();
    m_requestReason.clear();
    // Queued like the request, so a release cannot overtake the request posted before it.
    if (SystemPower* power = m_power)
        QMetaObject::invokeMethod(
            power, [power] { power->releaseIdle(); }, Qt::QueuedConnection);
    logLine(u"✅", kSleepWakeNotifierType, u"已禁用防睡眠断言");
}

bool SleepWakeNotifier::isPreventingSleep() const
{
    QMutexLocker lock(&m_lock);
    return !m_holds.isEmpty();
}

void SleepWakeNotifier::onIdleInhibitTaken(quint64 request)
{
    QMutexLocker lock(&m_lock);
    // The number alone is not enough: a release leaves m_request unchanged, so an answer arriving
    // after it still matches and is caught by the empty holds.
    if (request != m_request || m_holds.isEmpty())
        return;
    logLine(u"✅", kSleepWakeNotifierType, QStringLiteral("已启用防睡眠断言: ") + m_requestReason);
}

void SleepWakeNotifier::onIdleInhibitFailed(quint64 request, int code)
{
    QMutexLocker lock(&m_lock);
    if (request != m_request || m_holds.isEmpty())
        return;
    // All reasons are dropped, not just the first. Their later allowSleep calls find nothing and
    // only log, and the next preventSleep sends a fresh request.
    m_holds.clear();
    m_requestReason.clear();
    // The desktop's request, if it came, goes with the holds.
    if (SystemPower* power = m_power)
        power->releaseIdle();
    logLine(u"❌", kSleepWakeNotifierType, QStringLiteral("启用防睡眠断言失败: ") + QString::number(code));
}

} // namespace tarno::app
