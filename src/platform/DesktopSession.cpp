#include "platform/DesktopSession.h"

#include "platform/DesktopPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QtGlobal>

#include <wayland-client.h>

#include <cstring>

namespace tarno::platform {
namespace {

struct CompositorOffers
{
    bool virtualKeyboard = false;
    bool dataControl = false;
};

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    auto* offers = static_cast<CompositorOffers*>(data);
    if (std::strcmp(interface, "zwp_virtual_keyboard_manager_v1") == 0)
        offers->virtualKeyboard = true;
    else if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0 ||
             std::strcmp(interface, "ext_data_control_manager_v1") == 0)
        offers->dataControl = true;
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

CompositorOffers compositorOffers()
{
    CompositorOffers offers;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return offers;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &offers);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offers;
}

// The interface version of the portal's RemoteDesktop where it offers a
// keyboard (device type 1), else 0. The one question at start-up that waits
// for an answer, as the compositor's does: the start-up check and the
// settings tell which way the paste goes.
quint32 portalRemoteDesktopVersion()
{
    constexpr int kProbeTimeoutMs = 1500;
    constexpr quint32 kKeyboard = 1;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 0;
    QDBusMessage call = QDBusMessage::createMethodCall(
        portal::service(), portal::objectPath(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QStringLiteral("org.freedesktop.portal.RemoteDesktop");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kProbeTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    if ((properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt() & kKeyboard) == 0)
        return 0;
    return qMax(1U, properties.value(QStringLiteral("version")).toUInt());
}

} // namespace

DesktopSession::Facts DesktopSession::probe()
{
    Facts facts;
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").toLower();
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (facts.waylandDisplay && facts.sessionType != u"x11") {
        const CompositorOffers offers = compositorOffers();
        facts.virtualKeyboard = offers.virtualKeyboard;
        facts.dataControl = offers.dataControl;
    }
    if (!facts.virtualKeyboard && choose(facts).kind() == Kind::wayland)
        facts.remoteDesktopVersion = portalRemoteDesktopVersion();
    return facts;
}

DesktopSession DesktopSession::choose(const Facts& facts)
{
    DesktopSession session;
    // A session type that says x11 wins over a stray WAYLAND_DISPLAY.
    const bool wayland =
        facts.sessionType == u"wayland" || (facts.waylandDisplay && facts.sessionType != u"x11");
    if (!wayland)
        return session;
    session.m_kind = Kind::wayland;
    session.m_shortcut = ShortcutWay::commandOnly;
    session.m_dataControl = facts.dataControl;
    if (facts.virtualKeyboard) {
        session.m_paste = PasteWay::virtualKeyboard;
    } else if (facts.remoteDesktopVersion > 0) {
        session.m_paste = PasteWay::remoteDesktop;
        session.m_remoteDesktopVersion = facts.remoteDesktopVersion;
    } else {
        session.m_paste = PasteWay::clipboardOnly;
    }
    return session;
}

QByteArray DesktopSession::preferredQtPlatform(const QString& currentDesktop, bool waylandDisplay, bool x11Display,
                                               bool userChosePlatform)
{
    if (userChosePlatform || !waylandDisplay || !x11Display)
        return {};
    for (const QString& desktop : currentDesktop.split(u':', Qt::SkipEmptyParts)) {
        if (desktop.compare(u"GNOME", Qt::CaseInsensitive) == 0)
            return QByteArrayLiteral("xcb");
    }
    return {};
}

const DesktopSession& DesktopSession::current()
{
    static const DesktopSession session = choose(probe());
    return session;
}

} // namespace tarno::platform
