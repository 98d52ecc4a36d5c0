#pragma once

#include "voice/ShortcutMonitor.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarno::app {

// The push-to-talk settings as last registered with the monitor.
struct ShortcutConfig
{
    bool enabled = false;
    quint16 keyCode = 0;
    quint64 modifiers = 0;
    bool operator==(const ShortcutConfig&) const = default;
};

// Keeps the global shortcut registration in step with the settings: every
// defaults change schedules a re-check 0.1 s later, which re-registers only
// when the switch, the key code or the modifiers really changed.
class ShortcutRegistrar final : public QObject
{
    Q_OBJECT

public:
    using ConfigReader = std::function<ShortcutConfig()>;

    ShortcutRegistrar(ConfigReader readConfig, voice::ShortcutMonitor& monitor, QObject* parent = nullptr);

    // Installs the press/release callbacks and registers with "initial setup".
    void setupGlobalShortcut(std::function<void(bool)> pressed, std::function<void(bool)> released);
    // One deferred re-check per call; earlier ones are not cancelled.
    void scheduleShortcutUpdate();
    void updateShortcutRegistration(const QString& reason);

    std::optional<ShortcutConfig> lastRegistered() const { return m_last; }

private:
    ConfigReader m_readConfig;
    voice::ShortcutMonitor& m_monitor;
    std::optional<ShortcutConfig> m_last;
};

} // namespace tarno::app
