#pragma once

#include "platform/DesktopSession.h"

#include <QByteArray>

namespace tarno::platform {

// Whether we may watch the keyboard globally and type into other programs.
// On Wayland that is what the session offers (see DesktopSession).
// On X11 nobody grants that: it works when the display is reachable and has
// XInput 2.2 or later (raw key events) and XTEST (synthetic input). There is
// nothing to prompt for, so asking again gives the same answer.
class AccessibilityTrust final
{
public:
    // The first piece found missing, or none.
    enum class Missing
    {
        none,
        display,
        xinput22,
        xtest,
        // Wayland: no global shortcut (only the desktop's key binding of
        // the command); the paste keys go through the virtual keyboard.
        waylandShortcut,
        // The same, with the paste keys through the desktop portal once the
        // user allows it.
        waylandShortcutPortalPaste,
        // Wayland, and no way to type either: the text stays on the clipboard.
        waylandShortcutAndPaste,
    };

    // displayName empty: $DISPLAY.
    static Missing check(const QByteArray& displayName = {});
    static bool isTrusted(const QByteArray& displayName = {});
    // What the session we run in lacks: the X11 check in an X11 session.
    static Missing checkSession(const DesktopSession& session = DesktopSession::current());
};

} // namespace tarno::platform
