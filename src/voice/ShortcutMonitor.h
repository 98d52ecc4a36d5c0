#pragma once

#include <QtGlobal>

#include <functional>

namespace tarno::voice {

// What the shell needs of the global push-to-talk shortcut monitor: key codes
// and modifier bits as the settings store them (9 = V, 0x80000 = Alt).
class ShortcutMonitor
{
public:
    virtual ~ShortcutMonitor() = default;
    // Called on the GUI thread; the flag tells whether Control was held.
    virtual void setControlAwareCallbacks(std::function<void(bool)> pressed, std::function<void(bool)> released) = 0;
    virtual void startMonitoring(quint16 keyCode, quint64 modifiers) = 0;
    virtual void stopMonitoring() = 0;
};

} // namespace tarno::voice
