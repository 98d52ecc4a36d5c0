#include "platform/AccessibilityTrust.h"
#include "platform/DesktopSession.h"

#include <gtest/gtest.h>

using tarno::platform::AccessibilityTrust;
using tarno::platform::DesktopSession;

namespace {

TEST(DesktopSession, TheWaysFollowTheSession)
{
    using Kind = DesktopSession::Kind;
    using Paste = DesktopSession::PasteWay;
    using Shortcut = DesktopSession::ShortcutWay;
    using Missing = AccessibilityTrust::Missing;
    struct Case
    {
        const char* sessionType;
        bool waylandDisplay;
        bool virtualKeyboard;
        quint32 remoteDesktopVersion;
        Kind kind;
        Shortcut shortcut;
        Paste paste;
        Missing missing; // what the settings row and the start-up check report
    };
    const Case cases[] = {
        {"x11", false, false, 0, Kind::x11, Shortcut::x11Keys, Paste::x11Keys, Missing::none},
        // A stray WAYLAND_DISPLAY does not make an X11 session Wayland.
        {"x11", true, true, 1, Kind::x11, Shortcut::x11Keys, Paste::x11Keys, Missing::none},
        {"", false, false, 0, Kind::x11, Shortcut::x11Keys, Paste::x11Keys, Missing::none},
        {"wayland", true, true, 0, Kind::wayland, Shortcut::commandOnly, Paste::virtualKeyboard,
         Missing::waylandShortcut},
        {"", true, true, 0, Kind::wayland, Shortcut::commandOnly, Paste::virtualKeyboard, Missing::waylandShortcut},
        // The compositor's virtual keyboard comes before the portal.
        {"wayland", true, true, 2, Kind::wayland, Shortcut::commandOnly, Paste::virtualKeyboard,
         Missing::waylandShortcut},
        // GNOME and KDE offer no virtual keyboard, but the portal's.
        {"wayland", true, false, 1, Kind::wayland, Shortcut::commandOnly, Paste::remoteDesktop,
         Missing::waylandShortcutPortalPaste},
        // Neither: the text stays on the clipboard.
        {"wayland", true, false, 0, Kind::wayland, Shortcut::commandOnly, Paste::clipboardOnly,
         Missing::waylandShortcutAndPaste},
        {"wayland", false, false, 0, Kind::wayland, Shortcut::commandOnly, Paste::clipboardOnly,
         Missing::waylandShortcutAndPaste},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sessionType) + (c.waylandDisplay ? " +display" : "") +
                     (c.virtualKeyboard ? " +vk" : ""));
        const DesktopSession session = DesktopSession::choose(
            {QString::fromLatin1(c.sessionType), c.waylandDisplay, c.virtualKeyboard, c.remoteDesktopVersion});
        EXPECT_EQ(session.kind(), c.kind);
        EXPECT_EQ(session.shortcutWay(), c.shortcut);
        EXPECT_EQ(session.pasteWay(), c.paste);
        EXPECT_EQ(session.remoteDesktopVersion(), c.paste == Paste::remoteDesktop ? c.remoteDesktopVersion : 0U);
        if (c.kind == Kind::wayland) {
            EXPECT_EQ(AccessibilityTrust::checkSession(session), c.missing);
        }
    }
}

} // namespace
