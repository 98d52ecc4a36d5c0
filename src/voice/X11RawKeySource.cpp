#include "voice/X11RawKeySource.h"

#include "voice/SyntheticKeyLedger.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>

// X11 after Qt: it defines macros such as None, Bool and KeyPress.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <atomic>
#include <vector>

namespace tarno::voice {
namespace {
// Xlib reports a refused grab (another client holds the key) asynchronously
// through the process-wide error handler.
std::atomic<bool> g_grabRefused{false};

int noteGrabError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        g_grabRefused = true;
    return 0;
}
} // namespace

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
    // Held keys repeat as presses only, without a release before each.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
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
        // While a reserved key is down its events come to us through the
        // grab rather than as raw events; a raw twin, when one also comes,
        // reads as a repeat of the press or the echo of the release.
        if (event.type == KeyPress || event.type == KeyRelease) {
            handleRaw(event.type == KeyPress, static_cast<quint32>(event.xkey.keycode));
            continue;
        }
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

unsigned int X11RawKeySource::modifierMask(quint32 keysym) const
{
    const KeyCode key = XKeysymToKeycode(m_display, keysym);
    XModifierKeymap* map = XGetModifierMapping(m_display);
    if (!map || key == 0) {
        if (map)
            XFreeModifiermap(map);
        return 0;
    }
    unsigned int mask = 0;
    for (int modifierIndex = 0; modifierIndex < 8 && mask == 0; ++modifierIndex) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifierIndex * map->max_keypermod + k] == key) {
                mask = 1u << modifierIndex;
                break;
            }
        }
    }
    XFreeModifiermap(map);
    return mask;
}

bool X11RawKeySource::reserve(quint16 keyCode, quint64 modifiers)
{
    // Keys that type nothing, and FN combinations, stay unreserved.
    if (!m_display || shortcutKeyTypesNothing(keyCode) || (modifiers & modifier::function) != 0)
        return false;
    const std::optional<quint32> keysym = keysymForKeyCode(keyCode);
    const KeyCode key = keysym ? XKeysymToKeycode(m_display, *keysym) : 0;
    if (key == 0)
        return false;
    unsigned int mask = 0;
    const std::pair<quint64, quint32> bits[] = {
        {modifier::shift, XK_Shift_L}, {modifier::control, XK_Control_L},
        {modifier::option, XK_Alt_L},  {modifier::command, XK_Super_L}};
    for (const auto& [bit, modifierKeysym] : bits) {
        if ((modifiers & bit) == 0)
            continue;
        const unsigned int m = modifierMask(modifierKeysym);
        if (m == 0)
            return false;
        mask |= m;
    }
    // Caps Lock and Num Lock must not defeat the grab.
    const unsigned int numLock = modifierMask(XK_Num_Lock);
    std::vector<unsigned int> variants{0, LockMask};
    if (numLock != 0 && numLock != mask) {
        variants.push_back(numLock);
        variants.push_back(numLock | LockMask);
    }
    const Window root = DefaultRootWindow(m_display);
    XSync(m_display, False);
    g_grabRefused = false;
    XErrorHandler previous = XSetErrorHandler(noteGrabError);
    for (const unsigned int extra : variants)
        XGrabKey(m_display, key, mask | extra, root, False, GrabModeAsync, GrabModeAsync);
    XSync(m_display, False);
    XSetErrorHandler(previous);
    if (g_grabRefused) {
        for (const unsigned int extra : variants)
            XUngrabKey(m_display, key, mask | extra, root);
        XFlush(m_display);
        return false;
    }
    return true;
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
