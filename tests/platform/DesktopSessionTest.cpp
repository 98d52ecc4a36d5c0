/*
 * Tests how a session's facts are turned into ways to paste, take shortcuts and reach the
 * clipboard. The facts are passed in as plain values, so each desktop can be tried without running
 * it. Tables of cases go through choose and preferredQtPlatform, and for Wayland the chosen
 * session is then handed to AccessibilityTrust::checkSession, which must name what that choice
 * leaves missing.
 */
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
    // The first four fields are the facts put in, the others what must come out.
    struct Case
    {
        const char* sessionType;
        bool waylandDisplay;
        bool virtualKeyboard;
        // 0 stands for no remote desktop portal: with no virtual keyboard either, pasting falls
        // back to the clipboard.
        quint32 remoteDesktopVersion;
        Kind kind;
        Shortcut shortcut;
        Paste paste;
        Missing missing; // what the settings row and the start-up check report
    };
    // The session type decides first, and an empty one is settled by whether there is a Wayland
    // display. Among Wayland sessions the paste way is the virtual keyboard if offered, then the
    // portal, then the clipboard alone.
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
        // Names the failing row in the output, since all rows share the same checks.
        SCOPED_TRACE(std::string(c.sessionType) + (c.waylandDisplay ? " +display" : "") +
                     (c.virtualKeyboard ? " +vk" : ""));
        const DesktopSession session = DesktopSession::choose(
            {QString::fromLatin1(c.sessionType), c.waylandDisplay, c.virtualKeyboard, c.remoteDesktopVersion});
        EXPECT_EQ(session.kind(), c.kind);
        EXPECT_EQ(session.shortcutWay(), c.shortcut);
        EXPECT_EQ(session.pasteWay(), c.paste);
        // The version is kept only where the portal is the chosen way. The row with a virtual
        // keyboard and version 2 must therefore report 0.
        EXPECT_EQ(session.remoteDesktopVersion(), c.paste == Paste::remoteDesktop ? c.remoteDesktopVersion : 0U);
        // The session check is compared for the Wayland rows only.
        if (c.kind == Kind::wayland) {
            EXPECT_EQ(AccessibilityTrust::checkSession(session), c.missing);
        }
    }
}

TEST(DesktopSession, OurWindowsGoThroughXWaylandUnderGnomeUnlessTheUserChoseAPlatform)
{
    struct Case
    {
        // May be a list separated by colons. "ubuntu:GNOME" matches through its second entry and
        // "gnome" regardless of case, but "GNOME-Flashback" is a different entry, so a search for
        // the substring would be wrong.
        const char* currentDesktop;
        bool waylandDisplay;
        bool x11Display;
        bool userChose;
        // An empty name means no preference, which leaves the choice of platform to Qt.
        const char* platform;
    };
    const Case cases[] = {
        {"GNOME", true, true, false, "xcb"},
        {"ubuntu:GNOME", true, true, false, "xcb"},
        {"gnome", true, true, false, "xcb"},
        {"GNOME", true, true, true, ""},
        // No XWayland to go through, or no Wayland at all.
        {"GNOME", true, false, false, ""},
        {"GNOME", false, true, false, ""},
        // KDE's clipboard reaches Wayland windows only from Wayland clients;
        // wlroots compositors give no focus to a window that takes none.
        {"KDE", true, true, false, ""},
        {"sway", true, true, false, ""},
        {"", true, true, false, ""},
        {"GNOME-Flashback", true, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.currentDesktop) + (c.waylandDisplay ? " +wayland" : "") +
                     (c.x11Display ? " +x11" : "") + (c.userChose ? " chosen" : ""));
        // "xcb" is expected only if the desktop is GNOME, both displays exist and the user chose
        // nothing; failing any one of these gives an empty name.
        EXPECT_EQ(DesktopSession::preferredQtPlatform(QString::fromLatin1(c.currentDesktop), c.waylandDisplay,
                                                      c.x11Display, c.userChose),
                  QByteArray(c.platform));
    }
}

TEST(DesktopSession, TheClipboardWayFollowsTheCompositor)
{
    // Both values are tried, so a result that ignored the fact would fail one of them.
    for (const bool dataControl : {false, true}) {
        DesktopSession::Facts facts{QStringLiteral("wayland"), true, false, 1};
        facts.dataControl = dataControl;
        EXPECT_EQ(DesktopSession::choose(facts).dataControl(), dataControl);
    }
    DesktopSession::Facts x11{QStringLiteral("x11"), true, true, 0};
    // The fact is set on purpose, to show that the X11 session overrides it.
    x11.dataControl = true;
    EXPECT_FALSE(DesktopSession::choose(x11).dataControl()) << "an X11 session's clipboard is the X server's";
}

} // namespace
