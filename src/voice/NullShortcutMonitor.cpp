/*
 * Stores the callbacks and tracks a monitoring flag, but watches no keys and calls neither
 * callback, whatever shortcut it is given.
 */
#include "voice/NullShortcutMonitor.h"

namespace tarno::voice {

void NullShortcutMonitor::setControlAwareCallbacks(std::function<void(bool)> pressed, std::function<void(bool)> released)
{
    m_pressed = std::move(pressed);
    m_released = std::move(released);
}

void NullShortcutMonitor::startMonitoring(quint16, quint64) { m_monitoring = true; }

void NullShortcutMonitor::stopMonitoring() { m_monitoring = false; }

} // namespace tarno::voice
