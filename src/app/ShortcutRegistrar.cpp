/*
 * Registers the push-to-talk shortcut with the monitor and repeats this only when the settings
 * differ from those last applied. Both the initial setup and the deferred re-checks end in
 * updateShortcutRegistration, which reads the settings afresh and compares them with m_last.
 */
#include "app/ShortcutRegistrar.h"

#include "platform/Log.h"
#include "platform/TimeScale.h"

#include <QTimer>

namespace tarno::app {
namespace {
constexpr auto kShortcutRegistrarType = u"tarnoApp";
constexpr int kUpdateDelayMs = 100;
} // namespace

ShortcutRegistrar::ShortcutRegistrar(ConfigReader readConfig, voice::ShortcutMonitor& monitor, QObject* parent)
    : QObject(parent), m_readConfig(std::move(readConfig)), m_monitor(monitor)
{
}

void ShortcutRegistrar::setupGlobalShortcut(std::function<void(bool)> pressed, std::function<void(bool)> released)
{
    logLine(u"🔧", kShortcutRegistrarType, u"开始设置全局快捷键");
    // This copy is only logged; the registration below reads the settings again.
    const ShortcutConfig config = m_readConfig();
    logLine(u"🔧", kShortcutRegistrarType,
            QStringLiteral("语音输入设置: enableVoiceInput=%1, keyCode=%2, modifiers=%3")
                .arg(logFlag(config.enabled))
                .arg(config.keyCode)
                .arg(config.modifiers));
    logLine(u"🔧", kShortcutRegistrarType, u"设置快捷键回调函数");
    // Installed before monitoring starts, so that the first key press already finds its callbacks.
    m_monitor.setControlAwareCallbacks(std::move(pressed), std::move(released));
    updateShortcutRegistration(QStringLiteral("initial setup"));
}

void ShortcutRegistrar::scheduleShortcutUpdate()
{
    // The settings are read when the timer fires, so after a burst of calls the first re-check
    // applies the final state and the others find nothing changed. With this as context, a pending
    // timer does nothing once the registrar is gone.
    QTimer::singleShot(platform::TimeScale::scaled(kUpdateDelayMs), this,
                       [this] { updateShortcutRegistration(QStringLiteral("UserDefaults.didChangeNotification")); });
}

void ShortcutRegistrar::updateShortcutRegistration(const QString& reason)
{
    const ShortcutConfig config = m_readConfig();
    // m_last is empty until the first call, which therefore always goes through, even with the
    // shortcut disabled.
    if (m_last && *m_last == config) {
        logLine(u"ℹ️", kShortcutRegistrarType, QStringLiteral("快捷键配置未变化（原因: ") + reason + QStringLiteral("），跳过重新注册"));
        return;
    }
    m_last = config;
    if (config.enabled) {
        logLine(u"🔧", kShortcutRegistrarType, QStringLiteral("快捷键配置已更新（原因: ") + reason + QStringLiteral("），重新注册监听"));
        m_monitor.startMonitoring(config.keyCode, config.modifiers);
    } else {
        logLine(u"ℹ️", kShortcutRegistrarType, QStringLiteral("语音输入已禁用（原因: ") + reason + QStringLiteral("），停止快捷键监听"));
        m_monitor.stopMonitoring();
    }
}

} // namespace tarno::app
