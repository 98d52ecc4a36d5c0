#pragma once

#include <QString>

namespace tarno::platform {

// Which desktop session we run in and which ways it offers to watch the
// push-to-talk shortcut and to send the paste keys. On X11 both go through
// the X server. A Wayland compositor gives X11 clients (XWayland) neither
// the keys typed into native windows nor a way to type into them, so there
// the shortcut comes from the desktop portal or a key binding of the
// desktop that runs `tarno --push-to-talk=…`, and the paste keys from the
// compositor's virtual-keyboard protocol; without one the text stays on
// the clipboard.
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
        clipboardOnly,
    };

    // What the session shows of itself; probe() reads it from the
    // environment and the compositor.
    struct Facts
    {
        QString sessionType;     // $XDG_SESSION_TYPE
        bool waylandDisplay = false; // $WAYLAND_DISPLAY names a compositor
        bool virtualKeyboard = false; // it offers zwp_virtual_keyboard_manager_v1
    };

    static Facts probe();
    static DesktopSession choose(const Facts& facts);
    // Probed once, at the first call.
    static const DesktopSession& current();

    Kind kind() const { return m_kind; }
    ShortcutWay shortcutWay() const { return m_shortcut; }
    PasteWay pasteWay() const { return m_paste; }

private:
    Kind m_kind = Kind::x11;
    ShortcutWay m_shortcut = ShortcutWay::x11Keys;
    PasteWay m_paste = PasteWay::x11Keys;
};

} // namespace tarno::platform
