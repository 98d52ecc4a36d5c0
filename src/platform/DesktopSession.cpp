#include "platform/DesktopSession.h"

#include <QtGlobal>

#include <wayland-client.h>

#include <cstring>

namespace tarno::platform {
namespace {

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t)
{
    if (std::strcmp(interface, "zwp_virtual_keyboard_manager_v1") == 0)
        *static_cast<bool*>(data) = true;
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

bool compositorOffersVirtualKeyboard()
{
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
}

} // namespace

DesktopSession::Facts DesktopSession::probe()
{
    Facts facts;
    facts.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE").toLower();
    facts.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (facts.waylandDisplay && facts.sessionType != u"x11")
        facts.virtualKeyboard = compositorOffersVirtualKeyboard();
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
    session.m_paste = facts.virtualKeyboard ? PasteWay::virtualKeyboard : PasteWay::clipboardOnly;
    return session;
}

const DesktopSession& DesktopSession::current()
{
    static const DesktopSession session = choose(probe());
    return session;
}

} // namespace tarno::platform
