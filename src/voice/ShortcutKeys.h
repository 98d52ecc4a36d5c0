#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

class QEvent;
class QKeyEvent;
class QObject;

namespace tarno::voice {

// Shortcuts are stored as a 16-bit key code with modifier bits, in the form
// the settings have always used (key code 9 = V, 0x80000 = Option). On Linux,
// Option is Alt, Command is Super, and FN is the XF86WakeUp key that many
// laptops send for Fn alone.
namespace modifier {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 function = 0x800000;
inline constexpr quint64 fourMask = 0x1E0000;  // Shift, Control, Option, Command
inline constexpr quint64 threeMask = 0x1A0000; // the same without Control
} // namespace modifier

namespace keycode {
inline constexpr quint16 v = 9;
inline constexpr quint16 command = 55;
inline constexpr quint16 leftControl = 59;
inline constexpr quint16 rightControl = 62;
inline constexpr quint16 function = 63;
// The shortcut "Control alone"; no key reports it.
inline constexpr quint16 loneControl = 65535;
// A key outside the table: still a key, never a shortcut.
inline constexpr quint16 unknown = 65534;
} // namespace keycode

enum class KeyEventType : int
{
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12, // a modifier key (or FN) went down or up
};

// One keyboard event in stored form: the key code of the key and the
// modifier bits in effect after the event.
struct ShortcutKeyEvent
{
    KeyEventType type = KeyEventType::keyDown;
    quint16 keyCode = 0;
    quint64 modifiers = 0;
    bool operator==(const ShortcutKeyEvent&) const = default;
};

// The key table: stored key codes against X11 keysyms (the unshifted symbol
// of the key) and Qt keys.
std::optional<quint16> keyCodeForKeysym(quint32 keysym);
std::optional<quint32> keysymForKeyCode(quint16 keyCode);
std::optional<quint16> keyCodeForQtKey(int qtKey);
// The modifier bit a modifier keysym stands for (FN gives the Function bit);
// 0 for any other key.
quint64 modifierBitForKeysym(quint32 keysym);
bool isModifierKeyCode(quint16 keyCode);
// Whether a shortcut on this key types nothing of its own into the focused
// program while held: modifier keys, FN and Control alone.
bool shortcutKeyTypesNothing(quint16 keyCode);

// The event in stored form of a key event Qt delivered, or none for events
// of no key (input-method composition and the like).
std::optional<ShortcutKeyEvent> shortcutEventFromQt(const QKeyEvent& event);
// The same for an application-wide event filter: only key events on their
// way through a window, so each key is taken once.
std::optional<ShortcutKeyEvent> shortcutEventForFilter(const QObject& watched, const QEvent& event);

// The names shortcuts are shown with, as Linux desktops label keys: "V",
// "5", "F5", "=", "Space", "Ctrl" (Control alone), "Fn"; "键<code>" only for
// a code no X11 key stands for.
QString keyName(quint16 keyCode);
// "Ctrl", "Alt", "Shift", "Super" for the bits that are set, in that order.
QStringList modifierNames(quint64 modifiers);
// The modifier names, then the key's name.
QStringList shortcutKeyParts(quint16 keyCode, quint64 modifiers);
// The same joined with "+": "Alt+V", "Ctrl+Shift+F5".
QString shortcutText(quint16 keyCode, quint64 modifiers);
// The shortcut in the trigger form desktop portals take: the modifiers
// "CTRL", "ALT", "SHIFT", "LOGO", then the key's keysym name ("ALT+v",
// "LOGO+space"). None for a modifier key, FN or Control alone, which no
// desktop binds as a trigger, and for keys outside the table.
std::optional<QString> portalTrigger(quint16 keyCode, quint64 modifiers);

} // namespace tarno::voice
