/*
 * Sends a paste shortcut to the focused X11 window as fake XTEST key events and tells which
 * shortcut that window expects. focusedTarget climbs from the focused window towards the root
 * until it finds a WM_CLASS and derives the keys from it; postPaste takes such a choice and plays
 * it. Both share one display connection, opened on first use and closed by the destructor. Each
 * fake event is entered in the ledger before it is issued.
 */
#include "voice/X11PasteKeyPoster.h"

#include "voice/SyntheticKeyLedger.h"
#include "voice/TerminalWindows.h"

// X11 after Qt: it defines macros such as None, Bool and KeyPress.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <vector>

namespace tarno::voice {
namespace {

constexpr std::array kModifierKeysyms{
    XK_Shift_L, XK_Shift_R, XK_Control_L,        XK_Control_R,   XK_Alt_L,
    XK_Alt_R,   XK_Meta_L,  XK_Meta_R,           XK_Super_L,     XK_Super_R,
    XK_Hyper_L, XK_Hyper_R, XK_ISO_Level3_Shift, XK_Mode_switch,
};

// Compares with the fixed list above, which leaves out Caps Lock and Num Lock, so postPaste does
// not touch those.
bool isModifier(KeySym keysym)
{
    for (const auto modifier : kModifierKeysyms) {
        if (static_cast<KeySym>(modifier) == keysym)
            return true;
    }
    return false;
}

} // namespace

X11PasteKeyPoster::X11PasteKeyPoster(SyntheticKeyLedger& ledger, QByteArray displayName)
    : m_ledger(ledger), m_displayName(std::move(displayName))
{
}

X11PasteKeyPoster::~X11PasteKeyPoster()
{
    if (m_display)
        XCloseDisplay(m_display);
}

// A failed open is tried again on the next call, while the XTEST query runs once per connection.
// Without the extension the connection stays open but callers get null.
_XDisplay* X11PasteKeyPoster::display()
{
    if (!m_display) {
        m_display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
        if (m_display) {
            int event = 0;
            int error = 0;
            int major = 0;
            int minor = 0;
            m_hasXTest = XTestQueryExtension(m_display, &event, &error, &major, &minor);
        }
    }
    return m_hasXTest ? m_display : nullptr;
}

QString X11PasteKeyPoster::way() const
{
    return QStringLiteral("XTest");
}

PasteWindow X11PasteKeyPoster::focusedTarget()
{
    Display* d = display();
    if (!d)
        return {};
    Window focus = 0;
    int revert = 0;
    // May give None or PointerRoot instead of a window; the loop's condition rejects both, and the
    // result is then an empty PasteWindow.
    XGetInputFocus(d, &focus, &revert);
    // The focus is often a child of the client window that carries WM_CLASS.
    for (int depth = 0; focus != 0 && focus != PointerRoot && depth < 16; ++depth) {
        // The struct is ours, but Xlib allocates its two strings, so each is copied into a QString
        // and then freed on its own.
        XClassHint hint{};
        if (XGetClassHint(d, focus, &hint)) {
            const QString instance = QString::fromLocal8Bit(hint.res_name ? hint.res_name : "");
            const QString windowClass = QString::fromLocal8Bit(hint.res_class ? hint.res_class : "");
            if (hint.res_name)
                XFree(hint.res_name);
            if (hint.res_class)
                XFree(hint.res_class);
            return {pasteKeysForWindowClass(instance, windowClass), windowClass.isEmpty() ? instance : windowClass};
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, focus, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        // A direct child of the root is the last candidate; the root itself is not asked for a
        // class.
        if (parent == root)
            break;
        focus = parent;
    }
    return {};
}

Result<void> X11PasteKeyPoster::postPaste(int keyDelayMs, PasteKeys keys)
{
    Display* d = display();
    if (!d)
        return Error{noEventSource, QStringLiteral("无法创建事件源")};
    // Modifiers in the order they go down; they are released in reverse.
    std::vector<KeySym> held;
    KeySym key = XK_v;
    switch (keys) {
    case PasteKeys::controlV: held = {XK_Control_L}; break;
    case PasteKeys::controlShiftV: held = {XK_Control_L, XK_Shift_L}; break;
    case PasteKeys::shiftInsert:
        held = {XK_Shift_L};
        key = XK_Insert;
        break;
    }
    std::vector<KeyCode> codes;
    for (const KeySym sym : held)
        codes.push_back(XKeysymToKeycode(d, sym));
    const KeyCode keyCode = XKeysymToKeycode(d, key);
    // Zero means no key on the current layout gives the keysym. All codes are checked before the
    // first event, so a failure leaves no key half pressed.
    for (const KeyCode code : codes) {
        if (code == 0)
            return Error{noKeyEvents, QStringLiteral("无法创建按键事件")};
    }
    if (keyCode == 0)
        return Error{noKeyEvents, QStringLiteral("无法创建按键事件")};

    char pressed[32] = {};
    XQueryKeymap(d, pressed);
    for (int code = 8; code < 256; ++code) {
        // The key map has one bit per keycode: code 37 is bit 5 of byte 4. Codes start at 8, the
        // lowest X allows.
        if (!(pressed[code / 8] & (1 << (code % 8))))
            continue;
        // Only modifiers are let go; an ordinary key the user holds stays as it is. The unshifted
        // keysym is looked up, so a held Shift does not change the answer.
        if (!isModifier(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0)))
            continue;
        // Noted first, so that the entry is there by the time the monitor can see the event.
        m_ledger.expect(static_cast<quint32>(code), false);
        XTestFakeKeyEvent(d, static_cast<unsigned>(code), False, CurrentTime);
    }

    // The server waits `delay` ms before each event, so the sequence keeps
    // its spacing without holding up our thread.
    const auto delay = static_cast<unsigned long>(keyDelayMs > 0 ? keyDelayMs : 0);
    struct Step
    {
        KeyCode code;
        bool press;
    };
    // For controlShiftV this gives Control down, Shift down, V down, V up, Shift up, Control up.
    std::vector<Step> sequence;
    for (const KeyCode code : codes)
        sequence.push_back({code, true});
    sequence.push_back({keyCode, true});
    sequence.push_back({keyCode, false});
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        sequence.push_back({*it, false});
    // The first event goes out without delay and the others wait, so six events at 10 ms take
    // about 50 ms on the server.
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        m_ledger.expect(sequence[i].code, sequence[i].press);
        XTestFakeKeyEvent(d, sequence[i].code, sequence[i].press ? True : False, i == 0 ? CurrentTime : delay);
    }
    // Pushes the queued requests out without waiting for them to be played, so success means the
    // events were handed over, not that the target has pasted.
    XFlush(d);
    return {};
}

} // namespace tarno::voice
