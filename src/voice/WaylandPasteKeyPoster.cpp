/*
 * Finds the window a paste should go to and types the paste keys into it through a virtual Wayland
 * keyboard. On sway, focusedTarget reads the window tree over IPC, picks the last focused window
 * of another process and gives it the focus back if needed. prepare connects, makes the virtual
 * keyboard active and notes the time; postPaste then waits only for what is left of the settling
 * time before it sends the keys. Both go through connectKeyboard, which reuses a working
 * connection or builds a new one. The calls block their thread while they wait for the compositor,
 * the IPC socket or the key delays.
 */
#include "voice/WaylandPasteKeyPoster.h"

#include "voice/TerminalWindows.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtEndian>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace tarno::voice {
namespace {

constexpr quint32 kKeymapFormatXkbV1 = 1;
// Bounds each single wait on the socket, not the whole exchange: a reply that arrives in pieces
// may take longer in total.
constexpr int kIpcTimeoutMs = 500;
// The focused client receives our keymap once our keyboard becomes the
// seat's active one and applies it in its own time: GTK and Qt clients on a
// busy machine lose the first keys that come sooner than this. The wait
// runs from the start of the insertion, beside the clipboard's work; the
// keys wait at least the short one after our keyboard is made active again.
constexpr auto kKeymapSettle = std::chrono::milliseconds(250);
constexpr auto kKeymapSettleAgain = std::chrono::milliseconds(30);

// Only the keys we send; xkb codes are the evdev codes + 8.
constexpr char kKeymap[] = R"(xkb_keymap {
xkb_keycodes "tarno" { minimum = 8; maximum = 255; <LCTL> = 37; <LFSH> = 50; <AB04> = 55; <INS> = 118; };
xkb_types "tarno" { include "complete" };
xkb_compatibility "tarno" { include "complete" };
xkb_symbols "tarno" {
  key <LCTL> { [ Control_L ] };
  key <LFSH> { [ Shift_L ] };
  key <AB04> { [ v, V ] };
  key <INS> { [ Insert ] };
  modifier_map Control { <LCTL> };
  modifier_map Shift { <LFSH> };
};
};
)";

// libwayland calls plain C functions, so the poster travels as the listener's data pointer and the
// event is passed on to its addGlobal.
void onKeyboardGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    static_cast<WaylandPasteKeyPoster*>(data)->addGlobal(registry, name, interface, version);
}

// Has nothing to do, but must exist: libwayland calls through the listener's slot when a global
// goes away, and a null entry there would crash.
void onKeyboardGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kKeyboardRegistryListener{onKeyboardGlobal, onKeyboardGlobalRemove};

// Milliseconds of a clock that never runs backwards, cut to the 32 bits the protocol carries. The
// value wraps after about 49.7 days, so only differences between stamps mean anything.
quint32 keyTime()
{
    using namespace std::chrono;
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Depth first, each container's children in the order they last had the
// focus: the first window not ours is the one the user was in.
std::optional<QJsonObject> lastFocusedWindow(const QJsonObject& node, qint64 ownPid)
{
    QList<QJsonObject> children;
    // Sway keeps tiled and floating children in separate lists; both are searched, or a floating
    // window could never be the target.
    for (const auto* list : {u"nodes", u"floating_nodes"}) {
        for (const QJsonValue& child : node.value(QStringView(list)).toArray())
            children.append(child.toObject());
    }
    // A leaf may also be an empty workspace, so it counts as a window only if it carries one of
    // the two window keys. A missing pid reads as -1, which differs from our own, so such a window
    // is accepted.
    if (children.isEmpty()) {
        const bool window = node.contains(u"app_id") || node.contains(u"window_properties");
        if (window && node.value(u"pid").toInteger(-1) != ownPid)
            return node;
        return std::nullopt;
    }
    // The focus list holds ids, most recent first. With children 5, 7, 9 and a focus list of 7, 5
    // the order becomes 7, 5 and then 9 from the loop after it.
    QList<QJsonObject> ordered;
    for (const QJsonValue& id : node.value(u"focus").toArray()) {
        for (const QJsonObject& child : children) {
            if (child.value(u"id").toInteger() == id.toInteger())
                ordered.append(child);
        }
    }
    // Children the focus list does not name are still searched, but after those it does.
    for (const QJsonObject& child : children) {
        if (!ordered.contains(child))
            ordered.append(child);
    }
    for (const QJsonObject& child : ordered) {
        if (const std::optional<QJsonObject> found = lastFocusedWindow(child, ownPid))
            return found;
    }
    return std::nullopt;
}

// One request over sway's IPC socket: "i3-ipc", length, type, payload.
QByteArray swayIpc(const QString& socketPath, quint32 type, const QByteArray& payload = {})
{
    // The socket is local to the call, so each request opens its own connection and closes it on
    // return. A failed connection, a timeout or an incomplete reply gives an empty array.
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kIpcTimeoutMs))
        return {};
    QByteArray request("i3-ipc");
    // Length first, then type, four bytes each. With the six magic bytes before them the header is
    // 14 bytes, in the reply as in the request.
    quint32 header[2] = {qToLittleEndian(static_cast<quint32>(payload.size())), qToLittleEndian(type)};
    request.append(reinterpret_cast<const char*>(header), sizeof header);
    request.append(payload);
    socket.write(request);
    QByteArray reply;
    while (socket.waitForReadyRead(kIpcTimeoutMs)) {
        reply.append(socket.readAll());
        // A read may end anywhere, so the length is taken only once the whole header is in, and
        // the loop goes on until the payload is too. A length of 100 needs 114 bytes.
        if (reply.size() >= 14) {
            quint32 length = 0;
            // Copied rather than read through a cast pointer, since offset 6 is not aligned for a
            // 32-bit integer.
            std::memcpy(&length, reply.constData() + 6, sizeof length);
            length = qFromLittleEndian(length);
            if (reply.size() >= 14 + static_cast<qsizetype>(length))
                return reply.mid(14, length);
        }
    }
    return {};
}

} // namespace

// An empty or malformed tree parses to an empty object, which is no window, so the result keeps
// the default id of -1.
SwayWindow swayPasteWindow(const QByteArray& treeJson, qint64 ownPid)
{
    const std::optional<QJsonObject> found = lastFocusedWindow(QJsonDocument::fromJson(treeJson).object(), ownPid);
    if (!found)
        return {};
    QString windowClass = found->value(u"app_id").toString();
    // X11 windows under XWayland have no app id, so their class from window_properties stands in
    // for it.
    if (windowClass.isEmpty())
        windowClass = found->value(u"window_properties").toObject().value(u"class").toString();
    return {found->value(u"id").toInteger(-1), windowClass, found->value(u"focused").toBool()};
}

WaylandPasteKeyPoster::WaylandPasteKeyPoster() = default;

WaylandPasteKeyPoster::~WaylandPasteKeyPoster()
{
    disconnect();
}

QString WaylandPasteKeyPoster::way() const
{
    return QStringLiteral("Wayland 虚拟键盘");
}

void WaylandPasteKeyPoster::addGlobal(wl_registry* registry, quint32 name, const char* interface, quint32)
{
    // Keeps the first seat and the first manager announced. Version 1 is bound because any
    // compositor offering the interface supports it, and the requests used here need no more.
    if (!m_seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (!m_manager && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        m_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

bool WaylandPasteKeyPoster::connectKeyboard()
{
    // A display error is fatal to a Wayland connection, so an existing keyboard is reused only
    // while there is none; otherwise all is torn down and rebuilt.
    if (m_keyboard && wl_display_get_error(m_display) == 0)
        return true;
    disconnect();
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return false;
    wl_registry* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &kKeyboardRegistryListener, this);
    // The registry announces its globals before it answers this round trip, so m_seat and
    // m_manager are set by now if the compositor has them.
    wl_display_roundtrip(m_display);
    wl_registry_destroy(registry);
    if (!m_seat || !m_manager) {
        disconnect();
        return false;
    }
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_manager, m_seat);
    // Includes the terminating zero of the string literal; the same size goes into the file and
    // into the keymap request.
    const std::size_t size = sizeof kKeymap;
    const int fd = memfd_create("tarno-keymap", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, kKeymap, size) != static_cast<ssize_t>(size)) {
        if (fd >= 0)
            ::close(fd);
        disconnect();
        return false;
    }
    // The keymap must be set before any key or modifier request. libwayland duplicates the
    // descriptor when it queues the request, so ours can be closed right after.
    zwp_virtual_keyboard_v1_keymap(m_keyboard, kKeymapFormatXkbV1, fd, static_cast<quint32>(size));
    ::close(fd);
    // Waits for the compositor's verdict: if it refuses the virtual keyboard, the error shows here
    // rather than in the middle of a paste.
    if (wl_display_roundtrip(m_display) < 0) {
        disconnect();
        return false;
    }
    return true;
}

// Proxies go before the display they belong to. Clearing the pointers lets this run again, on a
// half-built connection too, and makes connectKeyboard start afresh.
void WaylandPasteKeyPoster::disconnect()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_manager)
        zwp_virtual_keyboard_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_display)
        wl_display_disconnect(m_display);
    m_keyboard = nullptr;
    m_manager = nullptr;
    m_seat = nullptr;
    m_display = nullptr;
}

PasteWindow WaylandPasteKeyPoster::focusedTarget()
{
    const QString sway = qEnvironmentVariable("SWAYSOCK");
    if (sway.isEmpty())
        return {};
    constexpr quint32 kRunCommand = 0;
    constexpr quint32 kGetTree = 4;
    const SwayWindow window = swayPasteWindow(swayIpc(sway, kGetTree), QCoreApplication::applicationPid());
    // An id of -1 means no window was found. One that is already focused is left alone, and the
    // reply to the focus command is not looked at.
    if (window.id >= 0 && !window.focused)
        swayIpc(sway, kRunCommand, QStringLiteral("[con_id=%1] focus").arg(window.id).toUtf8());
    return {pasteKeysForWindowClass(window.windowClass, window.windowClass), window.windowClass};
}

void WaylandPasteKeyPoster::prepare()
{
    if (!connectKeyboard())
        return;
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    wl_display_flush(m_display);
    m_prepared = std::chrono::steady_clock::now();
}

Result<void> WaylandPasteKeyPoster::postPaste(int keyDelayMs, PasteKeys keys)
{
    if (!connectKeyboard())
        return Error{noEventSource, QStringLiteral("无法创建事件源（合成器不提供虚拟键盘）")};
    const auto delay = std::chrono::milliseconds(keyDelayMs > 0 ? keyDelayMs : 0);
    // Ours again as the seat's active keyboard (the user's may have typed
    // since), so the focused client has our keymap before the first key.
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    wl_display_roundtrip(m_display);
    // If prepare ran 100 ms ago, 150 ms remain; if it ran 400 ms ago, the rest is -150 ms and the
    // short wait of 30 ms applies. Without prepare the full 250 ms are waited.
    auto settle = kKeymapSettle;
    if (m_prepared)
        settle -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *m_prepared);
    // Used up by this paste, so that a later one without its own prepare does not count from an
    // old time.
    m_prepared.reset();
    std::this_thread::sleep_for(std::max<std::chrono::milliseconds>(settle, kKeymapSettleAgain));
    quint32 mods = 0;
    const std::vector<PasteKeyEvent> events = pasteKeyEvents(keys);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const PasteKeyEvent& event = events[i];
        zwp_virtual_keyboard_v1_key(m_keyboard, keyTime(), event.evdevCode,
                                    event.pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        // Key events alone do not tell the client which modifiers are down; the state is sent
        // separately, after the key that changed it and only when it differs from the last one
        // sent.
        if (event.modifiers != mods) {
            mods = event.modifiers;
            zwp_virtual_keyboard_v1_modifiers(m_keyboard, mods, 0, 0, 0);
        }
        // Flushed before the sleep, or the events would sit in the buffer and reach the client
        // together. The last event needs no pause; the round trip below sends it.
        if (i + 1 < events.size()) {
            wl_display_flush(m_display);
            std::this_thread::sleep_for(delay);
        }
    }
    // A negative result means the connection broke, so it is dropped here and the next call
    // connects anew.
    if (wl_display_roundtrip(m_display) < 0) {
        disconnect();
        return Error{noEventSource, QStringLiteral("与合成器的连接已断开")};
    }
    return {};
}

} // namespace tarno::voice
