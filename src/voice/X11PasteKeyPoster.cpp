#include "voice/X11PasteKeyPoster.h"

#include "voice/SyntheticKeyLedger.h"

// X11 after Qt: it defines macros such as None, Bool and KeyPress.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>

namespace tarno::voice {
namespace {

constexpr std::array kModifierKeysyms{
    XK_Shift_L, XK_Shift_R, XK_Control_L,        XK_Control_R,   XK_Alt_L,
    XK_Alt_R,   XK_Meta_L,  XK_Meta_R,           XK_Super_L,     XK_Super_R,
    XK_Hyper_L, XK_Hyper_R, XK_ISO_Level3_Shift, XK_Mode_switch,
};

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

Result<void> X11PasteKeyPoster::postPaste(int keyDelayMs)
{
    Display* d = display();
    if (!d)
        return Error{noEventSource, QStringLiteral("无法创建事件源")};
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(d, XK_v);
    if (control == 0 || v == 0)
        return Error{noKeyEvents, QStringLiteral("无法创建按键事件")};

    char keys[32] = {};
    XQueryKeymap(d, keys);
    for (int code = 8; code < 256; ++code) {
        if (!(keys[code / 8] & (1 << (code % 8))))
            continue;
        if (!isModifier(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), 0, 0)))
            continue;
        m_ledger.expect(static_cast<quint32>(code), false);
        XTestFakeKeyEvent(d, static_cast<unsigned>(code), False, CurrentTime);
    }

    // The server waits `delay` ms before each event, so the four keep their
    // spacing without holding up our thread.
    const auto delay = static_cast<unsigned long>(keyDelayMs > 0 ? keyDelayMs : 0);
    const struct
    {
        KeyCode code;
        bool press;
        unsigned long delay;
    } sequence[] = {
        {control, true, CurrentTime}, {v, true, delay}, {v, false, delay}, {control, false, delay}};
    for (const auto& step : sequence) {
        m_ledger.expect(step.code, step.press);
        XTestFakeKeyEvent(d, step.code, step.press ? True : False, step.delay);
    }
    XFlush(d);
    return {};
}

} // namespace tarno::voice
