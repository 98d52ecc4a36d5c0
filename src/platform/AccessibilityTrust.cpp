#include "platform/AccessibilityTrust.h"

// X11 after Qt: it defines macros such as None and Bool.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace tarno::platform {

AccessibilityTrust::Missing AccessibilityTrust::check(const QByteArray& displayName)
{
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!display)
        return Missing::display;

    Missing missing = Missing::xinput22;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
        int major = 2;
        int minor = 2;
        // Answers with the server's version when it is older than asked.
        if (XIQueryVersion(display, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 2))) {
            int testMajor = 0;
            int testMinor = 0;
            missing = XTestQueryExtension(display, &event, &error, &testMajor, &testMinor) ? Missing::none
                                                                                            : Missing::xtest;
        }
    }
    XCloseDisplay(display);
    return missing;
}

bool AccessibilityTrust::isTrusted(const QByteArray& displayName)
{
    return check(displayName) == Missing::none;
}

AccessibilityTrust::Missing AccessibilityTrust::checkSession(const DesktopSession& session)
{
    if (session.kind() == DesktopSession::Kind::x11)
        return check();
    if (session.pasteWay() == DesktopSession::PasteWay::clipboardOnly)
        return Missing::waylandShortcutAndPaste;
    if (session.pasteWay() == DesktopSession::PasteWay::remoteDesktop)
        return Missing::waylandShortcutPortalPaste;
    return session.shortcutWay() == DesktopSession::ShortcutWay::commandOnly ? Missing::waylandShortcut
                                                                               : Missing::none;
}

} // namespace tarno::platform
