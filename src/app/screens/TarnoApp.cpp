/*
 * Runs the start-up sequence and turns push-to-talk events into pipeline calls.
 * launchStartupTask() leads to runStartupSequence(), which after a pause starts the permission
 * checks, the shortcut setup and, if wanted, the diarization service. System access goes through
 * m_services, whose callbacks may be unset, so they are tested before use. Presses from the global
 * shortcut and from the command line meet in shortcutPressed() and shortcutReleased(), which keep
 * m_pushToTalkDown in step for both.
 */
#include "app/screens/TarnoApp.h"

#include "preferences/L10n.h"
#include "app/ShortcutRegistrar.h"
#include "voice/PushToTalkPipeline.h"
#include "preferences/UserPreferences.h"
#include "app/screens/StatusBarManager.h"
#include "app/screens/WindowActivation.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "voice/screens/WaveformWindowManager.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace tarno::app {
namespace {
constexpr auto kTarnoAppType = u"tarnoApp";
constexpr int kStartupPauseMs = 500;
constexpr int kShortcutDelayMs = 1000;
constexpr int kAlertDelayMs = 1000;

QString statusDescription(int status)
{
    switch (status) {
    case 0: return QStringLiteral("未确定（系统将请求权限）");
    case 1: return QStringLiteral("受限制（可能被家长控制或企业策略限制）");
    case 2: return QStringLiteral("已拒绝（需要在系统设置中手动授权）");
    case 3: return QStringLiteral("已授权");
    default: return QStringLiteral("未知状态");
    }
}
} // namespace

TarnoApp::TarnoApp(preferences::UserPreferences& preferences, platform::DefaultsStore& defaults, ShortcutRegistrar& shortcuts,
                   StartupServices services, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_defaults(defaults), m_shortcuts(shortcuts),
      m_services(std::move(services))
{
}

void TarnoApp::launchStartupTask()
{
    // A zero delay puts the sequence off until the event loop runs, so the caller returns first.
    QTimer::singleShot(0, this, &TarnoApp::runStartupSequence);
}

void TarnoApp::runStartupSequence()
{
    logLine(u"🧹", kTarnoAppType, u"应用启动，清理可能遗留的工具条窗口");
    voice::WaveformWindowManager::shared().cleanup();
    StatusBarManager& statusBar = StatusBarManager::shared();
    if (statusBar.hasStatusItem())
        statusBar.setVisible(true);
    if (QWidget* w = firstWindow())
        w->setWindowTitle(preferences::localized(u"app.name"));
    // All delays count from the step before: the checks begin 500 ms after this point and the
    // shortcut is set up 1000 ms after that, so at about 1500 ms, before time scaling.
    QTimer::singleShot(platform::TimeScale::scaled(kStartupPauseMs), this, [this] {
        beginStartupChecks();
        autoStartDiarizationIfNeeded();
    });
}

void TarnoApp::beginStartupChecks()
{
    // Each check is queued as its own event, so neither runs inside this call.
    QTimer::singleShot(0, this, &TarnoApp::checkMicrophonePermission);
    QTimer::singleShot(0, this, &TarnoApp::checkAccessibilityPermission);
    QTimer::singleShot(platform::TimeScale::scaled(kShortcutDelayMs), this, [this] {
        m_shortcuts.setupGlobalShortcut([this](bool control) { shortcutPressed(control); },
                                        [this](bool control) { shortcutReleased(control); });
    });
    // Every change of the defaults re-checks the shortcut 0.1 s later.
    connect(&m_defaults, &platform::DefaultsStore::changed, &m_shortcuts,
            [this](const QString&) { m_shortcuts.scheduleShortcutUpdate(); });
}

void TarnoApp::autoStartDiarizationIfNeeded()
{
    // Both preferences are needed: automatic start has no effect while speaker diarization itself
    // is turned off.
    if (!m_preferences.autoStartDiarizationService() || !m_preferences.enableSpeakerDiarization())
        return;
    QTimer::singleShot(0, this, [this] {
        logLine(u"🚀", kTarnoAppType, u"自动启动说话人分离服务...");
        auto done = [](const Result<void>& result) {
            if (result.ok())
                logLine(u"✅", kTarnoAppType, u"说话人分离服务已自动启动");
            else
                logLine(u"⚠️", kTarnoAppType, QStringLiteral("自动启动说话人分离服务失败: ") + result.error().message);
        };
        // An unset service is reported through the same done handler as a failed start, so the log
        // shows a reason in either case.
        if (!m_services.startDiarization) {
            done(Error{0, QStringLiteral("说话人分离服务不可用")});
            return;
        }
        // The service may answer after this object is gone; the QPointer is then null and the
        // result is dropped.
        QPointer<TarnoApp> self(this);
        m_services.startDiarization([self, done](Result<void> result) {
            if (!self)
                return;
            // Queued, so done runs later from the event loop of this object's thread, wherever the
            // answer came from.
            QMetaObject::invokeMethod(self, [done, result] { done(result); }, Qt::QueuedConnection);
        });
    });
}

void TarnoApp::checkMicrophonePermission()
{
    if (!m_services.microphoneStatus)
        return;
    QPointer<TarnoApp> self(this);
    m_services.microphoneStatus([self](int status) {
        if (!self)
            return;
        // The queued call moves the logging and the timer to this object's thread, and Qt discards
        // it if the object is destroyed first.
        QMetaObject::invokeMethod(self, [self, status] {
            logLine(u"🎤", kTarnoAppType,
                    QStringLiteral("当前麦克风权限状态: %1 - %2").arg(status).arg(statusDescription(status)));
            // Only 1 and 2 lead to the alert; the other values are just logged.
            switch (status) {
            case 1:
            case 2:
                logLine(u"⚠️", kTarnoAppType, u"麦克风权限被拒绝或受限");
                logLine(u"💡", kTarnoAppType, u"提示：请在'系统设置 > 隐私与安全性 > 麦克风'中找到应用并勾选");
                // With this object as the context, the delayed alert is cancelled if the object is
                // destroyed in the meantime.
                QTimer::singleShot(platform::TimeScale::scaled(kAlertDelayMs), self.data(),
                                   &TarnoApp::showMicrophonePermissionAlert);
                break;
            case 3:
                logLine(u"✅", kTarnoAppType, u"麦克风权限已授权");
                break;
            default:
                logLine(u"⚠️", kTarnoAppType, QStringLiteral("未知的权限状态: %1").arg(status));
                break;
            }
        }, Qt::QueuedConnection);
    });
}

void TarnoApp::checkAccessibilityPermission()
{
    using Missing = platform::AccessibilityTrust::Missing;
    // Without an inputAccess service the check counts as a missing display and ends in the
    // unauthorised messages below.
    const Missing missing = m_services.inputAccess ? m_services.inputAccess() : Missing::display;
    // Three outcomes: nothing missing logs success, the Wayland cases get their own explanation,
    // and the remaining ones break out to the general hint.
    switch (missing) {
    case Missing::none:
        logLine(u"✅", kTarnoAppType, u"辅助功能权限已授权");
        return;
    case Missing::waylandShortcut:
    case Missing::waylandShortcutPortalPaste:
    case Missing::waylandShortcutAndPaste:
        logWaylandWays(missing);
        return;
    case Missing::display:
    case Missing::xinput22:
    case Missing::xtest:
        break;
    }
    logLine(u"⚠️", kTarnoAppType, u"辅助功能权限未授权，请求权限...");
    logLine(u"💡", kTarnoAppType, u"提示：系统将弹出权限请求对话框，请点击'打开系统偏好设置'");
    logLine(u"💡", kTarnoAppType,
            QStringLiteral("然后在'系统设置 > 隐私与安全性 > 辅助功能'中找到 ") + preferences::localized(u"app.name") +
                QStringLiteral(" 并勾选"));
}

// Logs two things for a Wayland session: how the shortcut can be triggered, then how pasted text
// is delivered. While the desktop is still asking the user, it logs nothing, waits for a change
// and calls itself again with the same argument.
void TarnoApp::logWaylandWays(platform::AccessibilityTrust::Missing missing)
{
    using State = platform::DesktopShortcutStatus::State;
    platform::DesktopShortcutStatus* desktop = m_services.desktopShortcut;
    if (desktop && desktop->binding().state == State::asking) {
        // The desktop answers in a moment; the line says what it answered.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(desktop, &platform::DesktopShortcutStatus::changed, this, [this, desktop, missing, once] {
            // A change that leaves the state at asking is not an answer yet, so the connection
            // stays.
            if (desktop->binding().state == State::asking)
                return;
            disconnect(*once);
            logWaylandWays(missing);
        });
        return;
    }
    // A key binding of the desktop runs this, quoted whole in the lines.
    const QString command = u'“' + platform::DesktopShortcutStatus::bindingCommand() + u'”';
    // No desktop object is treated like an unused portal. The asking state has already returned
    // above and is listed only to complete the switch.
    switch (desktop ? desktop->binding().state : State::unused) {
    case State::bound:
        // A binding can exist without a key assigned to it; the user is then told to choose one,
        // since pressing keys would do nothing.
        if (desktop->binding().trigger.isEmpty())
            logLine(u"⚠️", kTarnoAppType,
                    QStringLiteral("Wayland 会话：桌面门户尚未为按住说话指定按键，请在系统设置中指定，或为命令%1绑定快捷键")
                        .arg(command));
        else
            logLine(u"✅", kTarnoAppType,
                    QStringLiteral("Wayland 会话：全局快捷键经桌面门户（GlobalShortcuts）绑定为 %1，按键在系统设置中更改")
                        .arg(desktop->binding().trigger));
        break;
    case State::declined:
        logLine(u"⚠️", kTarnoAppType,
                QStringLiteral("Wayland 会话：用户拒绝了桌面门户的全局快捷键，请在系统设置中为命令%1绑定快捷键").arg(command));
        break;
    case State::failed:
        logLine(u"⚠️", kTarnoAppType,
                QStringLiteral("Wayland 会话：桌面门户未能绑定全局快捷键，请在系统设置中为命令%1绑定快捷键").arg(command));
        break;
    case State::unused:
    case State::unavailable:
    case State::asking:
        logLine(u"⚠️", kTarnoAppType,
                QStringLiteral("Wayland 会话：桌面门户不提供全局快捷键，请在系统设置中为命令%1绑定快捷键").arg(command));
        break;
    }
    // The way of pasting does not depend on the shortcut's state, so this second line follows
    // whichever case was logged above.
    if (missing == platform::AccessibilityTrust::Missing::waylandShortcut)
        logLine(u"✅", kTarnoAppType, u"Wayland 会话：粘贴按键经合成器的虚拟键盘（zwp_virtual_keyboard_manager_v1）发送");
    else if (missing == platform::AccessibilityTrust::Missing::waylandShortcutPortalPaste)
        logLine(u"✅", kTarnoAppType,
                u"Wayland 会话：粘贴按键经桌面门户的 RemoteDesktop 键盘发送（首次粘贴时 GNOME 请求同意，KDE Plasma 只显示通知）");
    else
        logLine(u"⚠️", kTarnoAppType, u"Wayland 会话：合成器不提供虚拟键盘，听写文本将留在剪贴板，需手动粘贴");
}

void TarnoApp::showMicrophonePermissionAlert()
{
    presentMicrophoneAlert(false);
}

void TarnoApp::showMicrophonePermissionWarning()
{
    presentMicrophoneAlert(true);
}

// Shared by the alert and the warning, which differ only in the icon. open() returns at once and
// the box deletes itself on closing, so the signal is emitted while the alert is still on screen.
void TarnoApp::presentMicrophoneAlert(bool warning)
{
    auto* alert = new QMessageBox(firstWindow());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("microphonePermissionAlert"));
    alert->setIcon(warning ? QMessageBox::Warning : QMessageBox::Information);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(preferences::localized(u"microphone.permission.required"));
    alert->setInformativeText(preferences::localized(u"microphone.permission.description"));
    QPushButton* open = alert->addButton(preferences::localized(u"open.system.settings"), QMessageBox::AcceptRole);
    alert->addButton(preferences::localized(u"later"), QMessageBox::RejectRole);
    // The open pointer identifies the button, whatever its translated label. The other button, or
    // an unset service, just closes the box.
    connect(alert, &QMessageBox::buttonClicked, this, [this, open](QAbstractButton* button) {
        if (button == open && m_services.openSoundSettings)
            m_services.openSoundSettings();
    });
    alert->open();
    Q_EMIT microphoneAlertShown();
}

void TarnoApp::handlePushToTalkRequest(const QString& action)
{
    logLine(u"🎯", kTarnoAppType, QStringLiteral("收到命令行请求: --push-to-talk=") + action);
    if (!m_preferences.enableVoiceInput()) {
        logLine(u"ℹ️", kTarnoAppType, u"语音输入未启用，忽略按键请求");
        return;
    }
    // Anything but "toggle" and "press" counts as a release. With the key up, a first "toggle"
    // gives press = true and a second one gives false; a "press" while it is already down equals
    // the stored state and is ignored below.
    const bool press = action == u"toggle" ? !m_pushToTalkDown : action == u"press";
    // A key binding repeats its press while the key is held on some desktops.
    if (press == m_pushToTalkDown)
        return;
    // A refusal is returned only when m_pushToTalk is set, which is why the calls below use it
    // without another check.
    if (press && pushToTalkRefusal(action)) {
        // The pipeline tells the user; the key counts as up again, so the
        // next toggle is a press.
        m_pushToTalk->shortcutPressedCallback(false);
        // Both callbacks are called directly, because going through shortcutPressed() would mark
        // the key as down.
        m_pushToTalk->shortcutReleasedCallback(false);
        return;
    }
    if (press)
        shortcutPressed(false);
    else
        shortcutReleased(false);
}

// Works out the press itself, so it can also be asked before a request is handled. An empty result
// means that the pipeline does not refuse, or that there is nothing to refuse: a release, no
// pipeline, or voice input turned off.
std::optional<QString> TarnoApp::pushToTalkRefusal(const QString& action) const
{
    const bool press = action == u"toggle" ? !m_pushToTalkDown : action == u"press";
    if (!press || !m_pushToTalk || !m_preferences.enableVoiceInput())
        return std::nullopt;
    return m_pushToTalk->pressRefusal();
}

void TarnoApp::shortcutPressed(bool control)
{
    // Recorded even without a pipeline, so that a later "toggle" still knows whether the key is
    // down.
    m_pushToTalkDown = true;
    if (m_pushToTalk)
        m_pushToTalk->shortcutPressedCallback(control);
}

void TarnoApp::shortcutReleased(bool control)
{
    m_pushToTalkDown = false;
    if (m_pushToTalk)
        m_pushToTalk->shortcutReleasedCallback(control);
}

} // namespace tarno::app
