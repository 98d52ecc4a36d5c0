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
    virtual void setCallbacks(std::function<void()> pressed, std::function<void()> released) = 0;
    virtual void startMonitoring(quint16 keyCode, quint64 modifiers) = 0;
    virtual void stopMonitoring() = 0;
};

} // namespace tarno::voice
