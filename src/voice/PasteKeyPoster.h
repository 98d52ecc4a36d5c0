#pragma once

#include "platform/Result.h"

#include <QString>

#include <functional>
#include <vector>

namespace tarno::voice {

// The keys a window pastes the clipboard with: most take Control+V;
// terminals take Control+Shift+V, and xterm and its kin Shift+Insert (which
// pastes the primary selection, so that is set as well).
enum class PasteKeys
{
    controlV,
    controlShiftV,
    shiftInsert,
};

QString pasteKeysName(PasteKeys keys);

// Where a paste goes: the keys its window takes and, for the log, what the
// window is (its WM_CLASS or app id; empty when unknown).
struct PasteWindow
{
    PasteKeys keys = PasteKeys::controlV;
    QString windowClass;
    bool isTerminal() const { return keys != PasteKeys::controlV; }
};

// One event of a paste key sequence on Linux (evdev) key codes, with the
// modifier bits (Shift 1, Control 4) held once it is sent.
struct PasteKeyEvent
{
    quint32 evdevCode = 0;
    bool pressed = false;
    quint32 modifiers = 0;
};

// The modifiers go down, the key goes down and up, the modifiers come up in
// reverse order.
std::vector<PasteKeyEvent> pasteKeyEvents(PasteKeys keys);

// Types the paste shortcut into whatever window has the keyboard focus.
class PasteKeyPoster
{
public:
    enum ErrorCode
    {
        noEventSource = 1, // no way to send keys (no display, no XTEST)
        noKeyEvents = 2,   // the keys cannot be made on this keyboard map
        keysNotOffered = 3, // the desktop takes no synthetic keys from us
        keysDeclined = 4,  // the user did not allow us to send keys
    };

    using PasteDone = std::function<void(const Result<void>& outcome)>;

    virtual ~PasteKeyPoster() = default;
    // How the keys go out, for the log ("XTest").
    virtual QString way() const = 0;
    // The window that has the keyboard focus now.
    virtual PasteWindow focusedTarget() { return {}; }
    // For ways whose desktop answers later: asked once no window of ours
    // holds the focus any more, with what focusedTarget() saw before; found
    // runs on the caller's thread with the window or, where the desktop did
    // not say in time, an unknown one.
    virtual void findTarget(const PasteWindow& seen, std::function<void(const PasteWindow& target)> found)
    {
        found(seen);
    }
    // Whether focusedTarget() tells the focused window's kind; where it
    // cannot (the desktop does not say), a terminal gets the usual keys.
    virtual bool knowsTarget() const { return true; }
    // An insertion begins: a way whose target needs time to get ready for
    // our keys starts on it while the clipboard is being set.
    virtual void prepare() {}
    // Sends the key sequence without waiting for it to be typed; keyDelayMs
    // separates its events.
    virtual Result<void> postPaste(int keyDelayMs, PasteKeys keys) = 0;
    // Sends the keys and calls done, on the caller's thread, once they went
    // out; ways that need the desktop's answers first override it. The
    // usual ones send at once.
    virtual void sendPaste(int keyDelayMs, PasteKeys keys, PasteDone done) { done(postPaste(keyDelayMs, keys)); }
};

// Used where the desktop offers no way to type into other programs: the
// text stays on the clipboard for the user to paste.
class ClipboardOnlyPasteKeyPoster final : public PasteKeyPoster
{
public:
    QString way() const override;
    Result<void> postPaste(int keyDelayMs, PasteKeys keys) override;
};

} // namespace tarno::voice
