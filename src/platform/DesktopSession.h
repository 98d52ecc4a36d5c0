#pragma once

#include <QByteArray>
#include <QString>

namespace tarno::platform {

// Which desktop session we run in and which ways it offers to watch the
// push-to-talk shortcut and to send the paste keys. On X11 both go through
// the X server. A Wayland compositor gives X11 clients (XWayland) neither
// the keys typed into native windows nor a way to type into them, so there
// the shortcut comes from the desktop portal or a key binding of the
// desktop that runs `tarno --push-to-talk=…`, and the paste keys from the
// compositor's virtual-keyboard protocol (sway, Hyprland) or else the desktop
// portal's RemoteDesktop keyboard (GNOME, KDE); without either the text
// stays on the clipboard.
class DesktopSession final
{
public:
    enum class Kind
    {
        x11,
        wayland,
    };
    enum class ShortcutWay
    {
        x11Keys,
        // Only key bindings of the desktop that run the command.
        commandOnly,
    };
    enum class PasteWay
    {
        x11Keys,
        virtualKeyboard,
        // org.freedesktop.portal.RemoteDesktop, after the user's consent.
        remoteDesktop,
        clipboardOnly,
    };

    // What the session shows of itself; probe() reads it from the
    // environment and the compositor.
    struct Facts
    {
        QString sessionType;     // $XDG_SESSION_TYPE
        bool waylandDisplay = false; // $WAYLAND_DISPLAY names a compositor
        bool virtualKeyboard = false; // it offers zwp_virtual_keyboard_manager_v1
        // The session bus's portal offers RemoteDesktop with a keyboard, in
        // this version of its interface (0: not offered).
        quint32 remoteDesktopVersion = 0;
        // It lets a client set the clipboard without a surface of its own
        // (zwlr_data_control_manager_v1 or ext_data_control_manager_v1);
        // without it a clipboard helper such as wl-copy opens a window,
        // which takes the keyboard focus for a moment.
        bool dataControl = false;
    };

    static Facts probe();
    static DesktopSession choose(const Facts& facts);
    // Probed once, at the first call.
    static const DesktopSession& current();

    Kind kind() const { return m_kind; }
    ShortcutWay shortcutWay() const { return m_shortcut; }
    PasteWay pasteWay() const { return m_paste; }
    quint32 remoteDesktopVersion() const { return m_remoteDesktopVersion; }
    bool dataControl() const { return m_dataControl; }

    // The Qt platform our windows take in this session when the user chose
    // none (QT_QPA_PLATFORM): XWayland under GNOME, whose compositor gives
    // the keyboard focus to every new Wayland window and has no way to set
    // the clipboard from outside, while an X11 window that takes no focus
    // never gets it there and the X11 clipboard reaches Wayland windows.
    // Empty where Qt's own choice stands. currentDesktop is
    // $XDG_CURRENT_DESKTOP, a colon-separated list.
    static QByteArray preferredQtPlatform(const QString& currentDesktop, bool waylandDisplay, bool x11Display,
                                          bool userChosePlatform);

private:
    Kind m_kind = Kind::x11;
    ShortcutWay m_shortcut = ShortcutWay::x11Keys;
    PasteWay m_paste = PasteWay::x11Keys;
    quint32 m_remoteDesktopVersion = 0;
    bool m_dataControl = false;
};

} // namespace tarno::platform
