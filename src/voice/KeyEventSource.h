#pragma once

#include "voice/ShortcutKeys.h"

#include <functional>

namespace tarno::voice {

// Where the shortcut monitor's desktop-wide key events come from: it sees
// the keys sent to every application and only observes them.
class KeyEventSource
{
public:
    using Handler = std::function<void(const ShortcutKeyEvent&)>;

    virtual ~KeyEventSource() = default;
    // Starts watching; false when the desktop offers no way to. Events go to
    // handler on the thread that started the source.
    virtual bool start(Handler handler) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Hands over, now, the events that have arrived but not been delivered.
    virtual void drain() {}
    // Keeps the key with exactly these modifiers (stored form) from reaching
    // the focused application while the source runs, so holding the
    // shortcut does not type into it; false where that cannot be done.
    virtual bool reserve(quint16 keyCode, quint64 modifiers)
    {
        Q_UNUSED(keyCode)
        Q_UNUSED(modifiers)
        return false;
    }
};

} // namespace tarno::voice
