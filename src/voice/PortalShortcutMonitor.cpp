#include "voice/PortalShortcutMonitor.h"

#include "platform/DesktopPortal.h"
#include "platform/Log.h"
#include "preferences/L10n.h"
#include "voice/ShortcutKeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>

#include <utility>

namespace tarno::voice {
namespace {

constexpr QStringView kType = u"PortalShortcutMonitor";
constexpr auto kShortcutId = "push-to-talk";
// Names the desktop's record of our shortcuts (KDE's global shortcut
// component).
constexpr auto kSessionToken = "tarno";

QString shortcutsInterface()
{
    return QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
}
using platform::portal::pathText;
using platform::portal::service;
using platform::portal::sessionInterface;

// One element of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

using PortalShortcuts = QList<PortalShortcut>;

// Our shortcut's trigger description in a list the portal sent, or none
// when the list does not hold it.
std::optional<QString> triggerIn(const QVariant& list)
{
    PortalShortcuts shortcuts;
    if (list.metaType() == QMetaType::fromType<QDBusArgument>())
        list.value<QDBusArgument>() >> shortcuts;
    for (const PortalShortcut& shortcut : shortcuts) {
        if (shortcut.id == QLatin1String(kShortcutId))
            return shortcut.properties.value(QStringLiteral("trigger_description")).toString();
    }
    return std::nullopt;
}

// Our one shortcut as the portal takes it, with the user's shortcut as the
// preferred trigger where a desktop can take it as one.
PortalShortcuts shortcutsFor(quint16 keyCode, quint64 modifiers)
{
    QVariantMap properties{{QStringLiteral("description"), preferences::localized(u"按住说话（语音输入）")}};
    if (const std::optional<QString> trigger = portalTrigger(keyCode, modifiers))
        properties.insert(QStringLiteral("preferred_trigger"), *trigger);
    return {{QLatin1String(kShortcutId), properties}};
}

} // namespace
} // namespace tarno::voice

Q_DECLARE_METATYPE(tarno::voice::PortalShortcut)

namespace tarno::voice {

using State = platform::DesktopShortcutStatus::State;

PortalShortcutMonitor::PortalShortcutMonitor(QDBusConnection bus, platform::DesktopShortcutStatus& status,
                                             QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_status(status)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    if (m_bus.isConnected()) {
        // No service name: naming one makes QtDBus look its owner up with a
        // blocking call. The sender is checked against the portal's instead.
        m_bus.connect(QString(), platform::portal::objectPath(), shortcutsInterface(), QStringLiteral("Activated"), this,
                      SLOT(onActivated(QDBusMessage)));
        m_bus.connect(QString(), platform::portal::objectPath(), shortcutsInterface(), QStringLiteral("Deactivated"), this,
                      SLOT(onDeactivated(QDBusMessage)));
        m_bus.connect(QString(), platform::portal::objectPath(), shortcutsInterface(), QStringLiteral("ShortcutsChanged"),
                      this, SLOT(onShortcutsChanged(QDBusMessage)));
    }
    probe();
}

std::unique_ptr<PortalShortcutMonitor> PortalShortcutMonitor::createForSession(QObject* parent)
{
    return std::make_unique<PortalShortcutMonitor>(QDBusConnection::sessionBus(),
                                                   platform::DesktopShortcutStatus::shared(), parent);
}

PortalShortcutMonitor::~PortalShortcutMonitor()
{
    m_request.reset();
    closeSession();
}

void PortalShortcutMonitor::setControlAwareCallbacks(std::function<void(bool)> pressed,
                                                     std::function<void(bool)> released)
{
    m_pressed = std::move(pressed);
    m_released = std::move(released);
}

void PortalShortcutMonitor::startMonitoring(quint16 keyCode, quint64 modifiers)
{
    logLine(u"🔧", kType,
            QStringLiteral("开始监听快捷键: keyCode=%1, modifiers=%2").arg(keyCode).arg(modifiers));
    endSession();
    m_wanted = Wanted{keyCode, modifiers};
    m_told = true;
    if (m_probed && m_offered)
        openSession();
}

void PortalShortcutMonitor::openSession()
{
    // Every session has the same token, so the old one must be gone first.
    if (m_closing) {
        m_status.setBinding({State::asking, {}});
        m_reopen = true;
    } else {
        createSession();
    }
}

void PortalShortcutMonitor::stopMonitoring()
{
    logLine(u"🔧", kType, u"停止监听快捷键");
    endSession();
    m_wanted.reset();
    m_told = true;
    if (m_offered)
        m_status.setBinding({State::unused, {}});
}

void PortalShortcutMonitor::endSession()
{
    if (m_down)
        deliverRelease();
    m_request.reset();
    closeSession();
}

void PortalShortcutMonitor::probe()
{
    if (!m_bus.isConnected()) {
        m_probed = true;
        logLine(u"ℹ️", kType, u"没有会话总线，无法使用桌面门户的全局快捷键");
        m_status.setBinding({State::unavailable, {}});
        return;
    }
    m_status.setBinding({State::asking, {}});
    QDBusMessage get = QDBusMessage::createMethodCall(
        service(), platform::portal::objectPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << shortcutsInterface() << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        m_probed = true;
        if (reply.isError()) {
            logLine(u"ℹ️", kType,
                    QStringLiteral("桌面门户不提供全局快捷键（GlobalShortcuts）: ") + reply.error().name());
            m_status.setBinding({State::unavailable, {}});
            return;
        }
        m_offered = true;
        m_portal = reply.reply().service();
        logLine(u"✅", kType,
                QStringLiteral("桌面门户提供全局快捷键（GlobalShortcuts 版本 %1）")
                    .arg(reply.value().variant().toUInt()));
        // Before the start-up registration the desktop is about to be asked.
        if (m_wanted)
            openSession();
        else if (m_told)
            m_status.setBinding({State::unused, {}});
    });
}

void PortalShortcutMonitor::createSession()
{
    m_status.setBinding({State::asking, {}});
    // Some desktops bind only the shortcuts named when the session is made,
    // and keep what the user chose under the session's token: the same token
    // at every start gives a restarted tarno its key back.
    const QVariantMap options{{QStringLiteral("session_handle_token"), QLatin1String(kSessionToken)},
                              {QStringLiteral("shortcuts"),
                               QVariant::fromValue(shortcutsFor(m_wanted->keyCode, m_wanted->modifiers))}};
    request(QStringLiteral("CreateSession"), {}, options, Waiting::session, u"桌面门户未能创建快捷键会话: ");
}

void PortalShortcutMonitor::bindShortcut()
{
    const PortalShortcuts shortcuts = shortcutsFor(m_wanted->keyCode, m_wanted->modifiers);
    logLine(u"🔧", kType,
            QStringLiteral("请求桌面门户绑定快捷键（首选: %1）")
                .arg(shortcuts.first()
                         .properties.value(QStringLiteral("preferred_trigger"), QStringLiteral("由桌面指定"))
                         .toString()));
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString()}, {},
            Waiting::bind, u"桌面门户拒绝了快捷键绑定请求: ");
}

void PortalShortcutMonitor::request(const QString& method, const QVariantList& arguments, const QVariantMap& options,
                                    Waiting what, QStringView failure)
{
    m_request.reset(new platform::PortalRequest(m_bus, platform::PortalRequest::dialogBound, this));
    connect(m_request.get(), &platform::PortalRequest::refused, this,
            [this, failure = failure.toString()](const QDBusError& error) {
                m_request.reset();
                logLine(u"❌", kType, failure + error.message());
                closeSession();
                settle(State::failed);
            });
    connect(m_request.get(), &platform::PortalRequest::timedOut, this, [this] {
        m_request.reset();
        logLine(u"⚠️", kType, u"桌面门户未应答全局快捷键请求");
        closeSession();
        settle(State::failed);
    });
    connect(m_request.get(), &platform::PortalRequest::responded, this,
            [this, what](uint code, const QVariantMap& results) {
                m_request.reset();
                onResponse(what, code, results);
            });
    m_request->send(shortcutsInterface(), method, arguments, options);
}

void PortalShortcutMonitor::onResponse(Waiting what, uint code, const QVariantMap& results)
{
    if (code != 0) {
        if (code == 1)
            logLine(u"⚠️", kType, u"用户拒绝了桌面门户的全局快捷键");
        else
            logLine(u"⚠️", kType, QStringLiteral("桌面门户结束了全局快捷键请求（响应 %1）").arg(code));
        closeSession();
        settle(code == 1 ? State::declined : State::failed);
        return;
    }
    if (what == Waiting::session) {
        m_session = pathText(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            logLine(u"❌", kType, u"桌面门户的会话应答没有会话");
            settle(State::failed);
            return;
        }
        m_bus.connect(QString(), m_session, sessionInterface(), QStringLiteral("Closed"), this,
                      SLOT(onSessionClosed(QDBusMessage)));
        // A desktop that binds the shortcuts named at the session's making
        // answers with what it bound; asking again would only send the user
        // to its settings.
        if (!results.contains(QStringLiteral("shortcuts"))) {
            bindShortcut();
            return;
        }
    }
    const std::optional<QString> trigger = triggerIn(results.value(QStringLiteral("shortcuts")));
    if (!trigger) {
        logLine(u"⚠️", kType, u"桌面门户没有绑定按住说话的快捷键");
        closeSession();
        settle(State::failed);
        return;
    }
    if (trigger->isEmpty())
        logLine(u"⚠️", kType, u"桌面门户接受了按住说话的快捷键，但没有为它指定按键");
    else
        logLine(u"✅", kType, QStringLiteral("桌面门户已绑定快捷键: ") + *trigger);
    settle(State::bound, *trigger);
}

bool PortalShortcutMonitor::ofOurSession(const QDBusMessage& message) const
{
    const QVariantList args = message.arguments();
    return fromPortal(message) && !m_session.isEmpty() && args.size() >= 2 &&
           pathText(args.at(0)) == m_session;
}

bool PortalShortcutMonitor::ofOurShortcut(const QDBusMessage& message) const
{
    return ofOurSession(message) && message.arguments().at(1).toString() == QLatin1String(kShortcutId);
}

void PortalShortcutMonitor::onActivated(const QDBusMessage& message)
{
    if (!ofOurShortcut(message) || m_down)
        return;
    logLine(u"✅", kType, u"桌面快捷键按下（Activated），触发 onShortcutPressed");
    deliverPress();
}

void PortalShortcutMonitor::onDeactivated(const QDBusMessage& message)
{
    if (!ofOurShortcut(message) || !m_down)
        return;
    logLine(u"✅", kType, u"桌面快捷键释放（Deactivated），触发 onShortcutReleased");
    deliverRelease();
}

void PortalShortcutMonitor::onShortcutsChanged(const QDBusMessage& message)
{
    if (!ofOurSession(message))
        return;
    if (const std::optional<QString> trigger = triggerIn(message.arguments().at(1))) {
        logLine(u"🔄", kType,
                QStringLiteral("桌面更改了快捷键: ") +
                    (trigger->isEmpty() ? QStringLiteral("（未指定）") : *trigger));
        settle(State::bound, *trigger);
    }
}

void PortalShortcutMonitor::onSessionClosed(const QDBusMessage& message)
{
    if (!fromPortal(message) || message.path() != m_session)
        return;
    logLine(u"⚠️", kType, u"桌面门户关闭了快捷键会话");
    m_bus.disconnect(QString(), m_session, sessionInterface(), QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    m_session.clear();
    if (m_down)
        deliverRelease();
    settle(State::failed);
}

void PortalShortcutMonitor::closeSession()
{
    if (m_session.isEmpty())
        return;
    m_bus.disconnect(QString(), m_session, sessionInterface(), QStringLiteral("Closed"), this,
                     SLOT(onSessionClosed(QDBusMessage)));
    m_closing = true;
    auto* watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(service(), m_session, sessionInterface(), QStringLiteral("Close"))),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_closing = false;
        if (std::exchange(m_reopen, false) && m_wanted)
            createSession();
    });
    m_session.clear();
}

void PortalShortcutMonitor::settle(State state, const QString& trigger)
{
    m_status.setBinding({state, trigger});
}

bool PortalShortcutMonitor::fromPortal(const QDBusMessage& message) const
{
    return !m_portal.isEmpty() && message.service() == m_portal;
}

void PortalShortcutMonitor::deliverPress()
{
    m_down = true;
    const bool control = m_wanted && (m_wanted->modifiers & modifier::control);
    QMetaObject::invokeMethod(
        this,
        [this, control] {
            if (m_pressed)
                m_pressed(control);
        },
        Qt::QueuedConnection);
}

void PortalShortcutMonitor::deliverRelease()
{
    m_down = false;
    const bool control = m_wanted && (m_wanted->modifiers & modifier::control);
    QMetaObject::invokeMethod(
        this,
        [this, control] {
            if (m_released)
                m_released(control);
        },
        Qt::QueuedConnection);
}

} // namespace tarno::voice
