#pragma once

#include "voice/ShortcutMonitor.h"

namespace tarno::voice {

// Stands in for the global shortcut monitor where none can run (no X11).
class NullShortcutMonitor final : public ShortcutMonitor
{
public:
    void setControlAwareCallbacks(std::function<void(bool)> pressed, std::function<void(bool)> released) override;
    void startMonitoring(quint16 keyCode, quint64 modifiers) override;
    void stopMonitoring() override;

    bool isMonitoring() const { return m_monitoring; }

private:
    std::function<void(bool)> m_pressed;
    std::function<void(bool)> m_released;
    bool m_monitoring = false;
};

} // namespace tarno::voice
