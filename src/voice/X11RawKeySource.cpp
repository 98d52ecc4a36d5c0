#include "voice/X11RawKeySource.h"

#include "voice/SyntheticKeyLedger.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>

// X11 after Qt: it defines macros such as None, Bool and KeyPress.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace tarno::voice {

X11RawKeySource::X11RawKeySource(SyntheticKeyLedger& ledger, QByteArray displayName, QObject* parent)
    : QObject(parent), m_ledger(ledger), m_displayName(std::move(displayName))
{
}

X11RawKeySource::~X11RawKeySource()
{
    stop();
}

bool X11RawKeySource::start(Handler handler)
{
    stop();
    Display* display = XOpenDisplay(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!display)
        return false;

    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &m_opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        XCloseDisplay(display);
        return false;
    }

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    // Master devices only: selecting slaves as well would bring each key twice.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);

    char keys[32] = {};
    XQueryKeymap(display, keys);
    m_held.clear();
    for (int code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            m_held.insert(static_cast<quint32>(code));
    }
    XFlush(display);

    m_display = display;
    m_handler = std::move(handler);
    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
    // Xlib may have read events into its queue while we were sending; the
    // socket would not wake us for those.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        m_aboutToBlock =
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { drain(); });
    return true;
}

void X11RawKeySource::stop()
{
    disconnect(m_aboutToBlock);
    m_notifier.reset();
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    m_handler = {};
    m_held.clear();
}

void X11RawKeySource::drain()
{
    if (!m_display || m_draining)
        return;
    m_draining = true;
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode ||
            !XGetEventData(m_display, cookie))
            continue;
        const int type = cookie->evtype;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const auto keyCode = static_cast<quint32>(raw->detail);
        XFreeEventData(m_display, cookie);
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
            handleRaw(type == XI_RawKeyPress, keyCode);
    }
    m_draining = false;
}

quint32 X11RawKeySource::keysymOf(quint32 keyCode) const
{
    return static_cast<quint32>(XkbKeycodeToKeysym(m_display, static_cast<KeyCode>(keyCode), 0, 0));
}

quint64 X11RawKeySource::heldModifiers() const
{
    quint64 bits = 0;
    for (const quint32 code : m_held)
        bits |= modifierBitForKeysym(keysymOf(code));
    return bits;
}

void X11RawKeySource::handleRaw(bool press, quint32 keyCode)
{
    const bool wasHeld = m_held.contains(keyCode);
    if (press)
        m_held.insert(keyCode);
    else
        m_held.remove(keyCode);
    if (m_ledger.consume(keyCode, press))
        return;
    // A release of a key that is not down is an echo of one already seen.
    if (!press && !wasHeld)
        return;

    const quint32 keysym = keysymOf(keyCode);
    const quint16 code = keyCodeForKeysym(keysym).value_or(keycode::unknown);
    ShortcutKeyEvent event;
    event.keyCode = code;
    event.modifiers = heldModifiers();
    if (modifierBitForKeysym(keysym) != 0) {
        // Modifier keys do not repeat.
        if (press && wasHeld)
            return;
        event.type = KeyEventType::flagsChanged;
    } else {
        event.type = press ? KeyEventType::keyDown : KeyEventType::keyUp;
    }
    if (m_handler)
        m_handler(event);
}

} // namespace tarno::voice
