#pragma once

#include "voice/PasteKeyPoster.h"

#include <chrono>
#include <optional>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

namespace tarno::voice {

// The paste keys through the compositor's virtual-keyboard protocol
// (zwp_virtual_keyboard_manager_v1, offered by sway and Hyprland), on a
// Wayland connection of our own, so it serves tarno on XWayland as well as
// on Qt's Wayland platform. On sway the focused window's app id comes from
// its IPC socket, so terminals get their own paste keys, and the focus goes
// back to it where our own window took it.
class WaylandPasteKeyPoster final : public PasteKeyPoster
{
public:
    WaylandPasteKeyPoster();
    ~WaylandPasteKeyPoster() override;

    WaylandPasteKeyPoster(const WaylandPasteKeyPoster&) = delete;
    WaylandPasteKeyPoster& operator=(const WaylandPasteKeyPoster&) = delete;

    QString way() const override;
    PasteWindow focusedTarget() override;
    // Makes ours the seat's active keyboard, so that the focused client
    // receives our keymap before the keys.
    void prepare() override;
    Result<void> postPaste(int keyDelayMs, PasteKeys keys) override;

    // Registry callback.
    void addGlobal(wl_registry* registry, quint32 name, const char* interface, quint32 version);

private:
    bool connectKeyboard();
    void disconnect();

    wl_display* m_display = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_prepared;
};

// The window of sway's tree (swaymsg -t get_tree) a paste goes to: the
// focused one, or, where that is one of ours (sway focuses the waveform
// window when it appears), the one focused before it.
struct SwayWindow
{
    qint64 id = -1;
    QString windowClass; // its app id, or X11 class
    bool focused = false;
};
SwayWindow swayPasteWindow(const QByteArray& treeJson, qint64 ownPid);

} // namespace tarno::voice
