/*
 * Turns raw key events into press and release callbacks for one configured shortcut. Events come
 * from the desktop-wide source or, when that did not start, from an event filter on the
 * application, and handleEvent() sends them down one of three paths chosen by the target key: lone
 * Control, the function key or an ordinary key. A modifier used alone must first be held for a
 * short confirmation time, since it may be the start of another key combination. deliverPress()
 * and deliverRelease() share m_pressDelivered and queue the callbacks on the event loop.
 * startMonitoring() must come first, as without a target events are ignored.
 */
#include "voice/GlobalShortcutMonitor.h"

#include "platform/AccessibilityTrust.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "voice/SyntheticKeyLedger.h"
#include "voice/X11RawKeySource.h"

#include <QCoreApplication>

namespace tarno::voice {
namespace {

constexpr auto kGlobalShortcutMonitorType = u"GlobalShortcutMonitor";
// How long a modifier must stay down without another key before its press goes out. With Ctrl+C, a
// C that comes 30 ms after Control falls inside the 50 ms, so no press is delivered.
constexpr int kConfirmationMs = 50;

void log(QStringView emoji, const QString& message)
{
    logLine(emoji, kGlobalShortcutMonitorType, message);
}

QString number(quint64 value)
{
    return QString::number(value);
}

bool hasControl(const ShortcutKeyEvent& event)
{
    return (event.modifiers & modifier::control) != 0;
}

bool hasFunction(const ShortcutKeyEvent& event)
{
    return (event.modifiers & modifier::function) != 0;
}

} // namespace

GlobalShortcutMonitor::GlobalShortcutMonitor(std::unique_ptr<KeyEventSource> global, TrustCheck trust,
                                             QObject* parent)
    : QObject(parent), m_global(std::move(global)), m_trust(std::move(trust))
{
    // A repeating timer would call the confirm slot again every interval while the key is held,
    // and each call would deliver another press.
    m_controlKeyReleaseTimer.setSingleShot(true);
    m_fnKeyReleaseTimer.setSingleShot(true);
    connect(&m_controlKeyReleaseTimer, &QTimer::timeout, this, &GlobalShortcutMonitor::confirmControlPress);
    connect(&m_fnKeyReleaseTimer, &QTimer::timeout, this, &GlobalShortcutMonitor::confirmFNPress);
}

GlobalShortcutMonitor::~GlobalShortcutMonitor()
{
    // The handler given to the source captures this, so the source has to stop before the members
    // go.
    if (m_global)
        m_global->stop();
    // The application object may already be gone at shutdown, and its filter list with it.
    if (m_localInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

std::unique_ptr<GlobalShortcutMonitor> GlobalShortcutMonitor::createForX11(QObject* parent)
{
    return std::make_unique<GlobalShortcutMonitor>(
        std::make_unique<X11RawKeySource>(SyntheticKeyLedger::shared()),
        [] { return platform::AccessibilityTrust::isTrusted(); }, parent);
}

void GlobalShortcutMonitor::setCallbacks(std::function<void()> pressed, std::function<void()> released)
{
    m_onShortcutPressed = std::move(pressed);
    m_onShortcutReleased = std::move(released);
}

// When set, these take precedence over the plain callbacks: a press or release calls one kind, not
// both.
void GlobalShortcutMonitor::setControlAwareCallbacks(std::function<void(bool)> pressed,
                                                     std::function<void(bool)> released)
{
    m_onShortcutPressedWithCtrl = std::move(pressed);
    m_onShortcutReleasedWithCtrl = std::move(released);
}

void GlobalShortcutMonitor::startMonitoring(quint16 keyCode, quint64 modifiers)
{
    log(u"🔧", QStringLiteral("开始监听快捷键: keyCode=") + number(keyCode) + QStringLiteral(", modifiers=") +
                  number(modifiers));
    // Has to run before the new target is stored, because it clears the target. It also ends a
    // press still open under the previous shortcut.
    stopMonitoring();
    m_targetKeyCode = keyCode;
    m_targetModifiers = modifiers;

    // A missing trust check counts as not trusted. That only logs a hint; monitoring is still
    // attempted below.
    const bool trusted = m_trust ? m_trust() : false;
    log(u"🔧", QStringLiteral("辅助功能权限状态: ") +
                  (trusted ? QStringLiteral("已授权") : QStringLiteral("未授权")));
    if (!trusted) {
        log(u"⚠️", QStringLiteral("警告：未获得辅助功能权限，全局快捷键监听可能无法工作"));
        log(u"💡", QStringLiteral("提示：请在'系统设置 > 隐私与安全性 > 辅助功能'中找到 tarno 并勾选"));
    }

    m_globalInstalled =
        m_global && m_global->start([this](const ShortcutKeyEvent& event) { handleEvent(event); });
    // Reserved, the held shortcut does not type into the focused program.
    if (m_globalInstalled && !m_global->reserve(keyCode, modifiers) && !shortcutKeyTypesNothing(keyCode))
        log(u"⚠️", QStringLiteral("快捷键无法独占，按住时按键也会送到当前程序"));
    // Installed even when the desktop-wide source runs, because only the filter can keep the
    // shortcut from our own widgets.
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_localInstalled = true;
    }

    if (!m_globalInstalled && !m_localInstalled) {
        log(u"❌", QStringLiteral("快捷键监听启动失败（可能需要辅助功能权限）"));
        return;
    }
    log(u"✅", QStringLiteral("快捷键监听已启动（全局: ") + logFlag(m_globalInstalled) +
                  QStringLiteral(", 本地: ") + logFlag(m_localInstalled) + QStringLiteral("）"));
}

void GlobalShortcutMonitor::stopMonitoring()
{
    log(u"🔧", QStringLiteral("停止监听快捷键"));
    // Taken before the flags are cleared below; it only decides whether the log says there was
    // nothing to stop.
    const bool hadMonitor = m_globalInstalled || m_localInstalled;
    if (m_globalInstalled) {
        m_global->stop();
        m_globalInstalled = false;
        log(u"✅", QStringLiteral("已移除全局事件监听器"));
    }
    if (m_localInstalled) {
        if (auto* app = QCoreApplication::instance())
            app->removeEventFilter(this);
        m_localInstalled = false;
        log(u"✅", QStringLiteral("已移除本地事件监听器"));
    }
    if (!hadMonitor)
        log(u"ℹ️", QStringLiteral("没有活动的监听器需要停止"));

    // The key can no longer come up as far as we can see: end its press now,
    // or whoever started recording on it would wait for ever.
    deliverRelease(m_pressControl);

    m_isKeyPressed = false;
    m_targetKeyCode.reset();
    m_targetModifiers.reset();
    m_controlKeyReleaseTimer.stop();
    m_hasOtherKeyPressed = false;
    m_fnKeyReleaseTimer.stop();
    m_hasOtherKeyPressedWithFN = false;
}

// Tells the event filter whether to swallow a key. Only keyDown and flagsChanged events can match,
// so a key coming up still reaches the widget.
bool GlobalShortcutMonitor::matchesShortcut(const ShortcutKeyEvent& event) const
{
    if (!m_targetKeyCode || !m_targetModifiers)
        return false;
    if (*m_targetKeyCode == keycode::loneControl)
        return event.type == KeyEventType::flagsChanged && hasControl(event) && !m_isKeyPressed;
    // The function key may be reported as a modifier change or as a key of its own, so both forms
    // are accepted.
    if (*m_targetKeyCode == keycode::function) {
        if (event.type == KeyEventType::flagsChanged)
            return hasFunction(event) && !m_isKeyPressed;
        return event.type == KeyEventType::keyDown && event.keyCode == keycode::function &&
               hasFunction(event);
    }
    // There is no check of m_isKeyPressed here, so the auto-repeats of a held shortcut are
    // swallowed too. The comparison uses fourMask while handleEvent() uses threeMask; a change to
    // one does not carry over to the other.
    return event.type == KeyEventType::keyDown && event.keyCode == *m_targetKeyCode &&
           (event.modifiers & modifier::fourMask) == (*m_targetModifiers & modifier::fourMask);
}

// The path depends on the configured key, not on the key in the event, because the modifier paths
// must also see other keys in order to cancel.
void GlobalShortcutMonitor::handleEvent(const ShortcutKeyEvent& event)
{
    if (!m_targetKeyCode || !m_targetModifiers)
        return;
    if (*m_targetKeyCode == keycode::loneControl) {
        handleControlKeyEvent(event);
        return;
    }
    if (*m_targetKeyCode == keycode::function) {
        handleFNKeyEvent(event, *m_targetModifiers & modifier::fourMask);
        return;
    }

    switch (event.type) {
    case KeyEventType::keyDown:
        // Auto-repeat sends more keyDown events while the key is held; m_isKeyPressed lets only
        // the first one through.
        if (event.keyCode == *m_targetKeyCode &&
            (event.modifiers & modifier::threeMask) == (*m_targetModifiers & modifier::threeMask) &&
            !m_isKeyPressed) {
            log(u"✅", QStringLiteral("快捷键按下匹配！触发 onShortcutPressed（Ctrl: ") +
                          logFlag(hasControl(event)) + QStringLiteral(", 事件modifiers: ") +
                          number(event.modifiers & modifier::fourMask) + QStringLiteral(", 目标modifiers: ") +
                          number(*m_targetModifiers & modifier::fourMask) + QStringLiteral("）"));
            m_isKeyPressed = true;
            deliverPress(hasControl(event));
        }
        break;
    case KeyEventType::keyUp:
        // The modifiers are not compared, as they may come up before the key. With Ctrl+Space,
        // letting go of Control first and then Space still ends the press, and the release then
        // reports Control as false.
        if (event.keyCode == *m_targetKeyCode && m_isKeyPressed) {
            log(u"✅", QStringLiteral("快捷键释放匹配！触发 onShortcutReleased（Ctrl: ") +
                          logFlag(hasControl(event)) + QStringLiteral("）"));
            m_isKeyPressed = false;
            deliverRelease(hasControl(event));
        }
        break;
    case KeyEventType::flagsChanged:
        break;
    }
}

// A keyDown of the function key delivers the press at once, while a modifier change has to wait
// for confirmFNPress(). The target arrives already reduced to fourMask.
void GlobalShortcutMonitor::handleFNKeyEvent(const ShortcutKeyEvent& event, quint64 target)
{
    const bool isFN = event.keyCode == keycode::function && hasFunction(event);
    const quint64 m = event.modifiers & modifier::fourMask;

    switch (event.type) {
    case KeyEventType::keyDown:
        if (!isFN) {
            // Stopping the timer here is what keeps a combination such as the function key plus a
            // letter from starting a dictation when the letter comes within the confirmation time.
            if (m_isKeyPressed) {
                log(u"⚠️", QStringLiteral("FN键按下时检测到其他键按下（keyCode=") +
                                   number(event.keyCode) + QStringLiteral("），取消触发"));
                m_hasOtherKeyPressedWithFN = true;
                m_fnKeyReleaseTimer.stop();
            }
            return;
        }
        log(u"🔑", QStringLiteral("FN键 keyDown: modifiers=") + number(m) +
                      QStringLiteral(", 目标modifiers=") + number(target));
        // If a flagsChanged event for the same press came first, m_isKeyPressed is already set and
        // the timer decides instead.
        if (m == target && !m_isKeyPressed) {
            log(u"✅", QStringLiteral("FN键按下匹配！触发 onShortcutPressed"));
            m_isKeyPressed = true;
            m_hasOtherKeyPressedWithFN = false;
            deliverPress(hasControl(event));
        }
        return;
    case KeyEventType::keyUp:
        if (isFN && m_isKeyPressed) {
            log(u"✅", QStringLiteral("FN键释放（keyUp）！触发 onShortcutReleased"));
            handleFNKeyRelease();
        }
        return;
    case KeyEventType::flagsChanged:
        // The missing function flag alone means release, whatever key code the event has. If a
        // keyUp has already ended the press, m_isKeyPressed is false and nothing happens twice.
        if (!hasFunction(event)) {
            if (m_isKeyPressed) {
                log(u"🔑", QStringLiteral("FN键function标志消失，触发释放"));
                handleFNKeyRelease();
            }
            return;
        }
        log(u"🔑", QStringLiteral("FN键 flagsChanged: keyCode=") + number(event.keyCode) +
                      QStringLiteral(", hasFunctionFlag=true, modifiers=") + number(m) +
                      QStringLiteral(", 目标modifiers=") + number(target) +
                      QStringLiteral(", isKeyPressed=") + logFlag(m_isKeyPressed));
        // Updated before the returns below, so Control joining late still counts: function key at
        // 0 ms, Control at 20 ms, and the press confirmed at 50 ms reports Control as true.
        m_isCtrlPressedWithFN = hasControl(event);
        // Control is allowed on top of the target. With a target of 0, the function key plus
        // Control differs from it but still starts a press.
        if (m != target && !hasControl(event))
            return;
        if (m_isKeyPressed)
            return;
        log(u"✅", QStringLiteral("FN键按下检测到（Ctrl: ") + logFlag(hasControl(event)) +
                      QStringLiteral("），等待确认没有其他键..."));
        // Set before the press is confirmed, so that another key during the wait is noticed and
        // further flag changes do not restart the timer.
        m_isKeyPressed = true;
        m_hasOtherKeyPressedWithFN = false;
        m_fnKeyReleaseTimer.start(platform::TimeScale::scaled(kConfirmationMs));
        return;
    }
}

void GlobalShortcutMonitor::confirmFNPress()
{
    if (!m_isKeyPressed || m_hasOtherKeyPressedWithFN)
        return;
    log(u"✅", QStringLiteral("确认FN键按下（Ctrl: ") + logFlag(m_isCtrlPressedWithFN) +
                  QStringLiteral("），触发 onShortcutPressed"));
    deliverPress(m_isCtrlPressedWithFN);
}

// Ends the hold by one of three ways; a tap of 30 ms, for instance, stops the timer before it
// fires and sends nothing. The flags are reset last because the branches above still read them.
void GlobalShortcutMonitor::handleFNKeyRelease()
{
    m_fnKeyReleaseTimer.stop();
    if (m_hasOtherKeyPressedWithFN) {
        log(u"ℹ️", QStringLiteral("FN键释放，但之前按了其他键，不触发释放事件"));
    } else if (!m_pressDelivered) {
        log(u"ℹ️", QStringLiteral("FN键释放，但按下尚未确认，不触发释放事件"));
    } else {
        log(u"✅", QStringLiteral("FN键释放（Ctrl: ") + logFlag(m_isCtrlPressedWithFN) +
                      QStringLiteral("），触发 onShortcutReleased"));
        deliverRelease(m_isCtrlPressedWithFN);
    }
    m_isKeyPressed = false;
    m_hasOtherKeyPressedWithFN = false;
    m_isCtrlPressedWithFN = false;
}

// Follows the control flag rather than a key code, so either Control key can start the press, and
// it ends when an event arrives without the flag.
void GlobalShortcutMonitor::handleControlKeyEvent(const ShortcutKeyEvent& event)
{
    const quint64 m = event.modifiers & modifier::fourMask;
    if (event.type == KeyEventType::flagsChanged) {
        log(u"🔑", QStringLiteral("Control键 flagsChanged: hasControl=") + logFlag(hasControl(event)) +
                      QStringLiteral(", modifiers=") + number(m) + QStringLiteral(", isKeyPressed=") +
                      logFlag(m_isKeyPressed) + QStringLiteral(", hasOtherKeyPressed=") +
                      logFlag(m_hasOtherKeyPressed));
        if (hasControl(event)) {
            // Control has to be the only modifier within fourMask for a press to begin. Once it
            // has begun, another modifier joining changes nothing here.
            if (m == modifier::control && !m_isKeyPressed) {
                log(u"✅", QStringLiteral("Control键按下（单独），等待确认没有其他键..."));
                m_isKeyPressed = true;
                m_hasOtherKeyPressed = false;
                m_controlKeyReleaseTimer.start(platform::TimeScale::scaled(kConfirmationMs));
            }
            return;
        }
        if (!m_isKeyPressed)
            return;
        log(u"🔑", QStringLiteral("Control键释放"));
        m_controlKeyReleaseTimer.stop();
        if (m_hasOtherKeyPressed) {
            log(u"ℹ️", QStringLiteral("Control键释放，但之前按了其他键，不触发释放事件"));
            m_hasOtherKeyPressed = false;
        } else if (!m_pressDelivered) {
            // A tap shorter than the confirmation: no press went out, so no
            // release either.
            log(u"ℹ️", QStringLiteral("Control键释放，但按下尚未确认，不触发释放事件"));
        } else {
            log(u"✅", QStringLiteral("Control键释放（单独），触发 onShortcutReleased"));
            // The flag is fixed at true, as in confirmControlPress(), since the shortcut is
            // Control itself.
            deliverRelease(true);
        }
        m_isKeyPressed = false;
        return;
    }
    // Control's own keyDown events are left out, or they would cancel the very press they belong
    // to.
    if (event.type == KeyEventType::keyDown && m_isKeyPressed && event.keyCode != keycode::leftControl &&
        event.keyCode != keycode::rightControl) {
        log(u"⚠️", QStringLiteral("Control键按下时检测到其他键按下（keyCode=") + number(event.keyCode) +
                           QStringLiteral("），取消录音"));
        m_hasOtherKeyPressed = true;
        m_controlKeyReleaseTimer.stop();
    }
}

void GlobalShortcutMonitor::confirmControlPress()
{
    if (!m_isKeyPressed || m_hasOtherKeyPressed)
        return;
    log(u"✅", QStringLiteral("确认Control键单独按下，触发 onShortcutPressed"));
    deliverPress(true);
}

// Records the press at once but queues the callback, so that it runs from the event loop and not
// inside the key source's handler or the event filter. A callback may therefore call
// stopMonitoring() without pulling the source away beneath itself. The callback is looked up when
// the queued call runs, and the call is dropped if the monitor is destroyed first.
void GlobalShortcutMonitor::deliverPress(bool control)
{
    m_pressDelivered = true;
    // Kept so that stopMonitoring() can end the press with the same Control value it began with.
    m_pressControl = control;
    QMetaObject::invokeMethod(
        this,
        [this, control] {
            if (m_onShortcutPressedWithCtrl)
                m_onShortcutPressedWithCtrl(control);
            else if (m_onShortcutPressed)
                m_onShortcutPressed();
        },
        Qt::QueuedConnection);
}

void GlobalShortcutMonitor::deliverRelease(bool control)
{
    if (!m_pressDelivered)
        return;
    // Cleared at once, not in the queued call, so a stopMonitoring() right after the key came up
    // does not queue a second release. Queued calls to one receiver run in order, which keeps the
    // release behind its press.
    m_pressDelivered = false;
    QMetaObject::invokeMethod(
        this,
        [this, control] {
            if (m_onShortcutReleasedWithCtrl)
                m_onShortcutReleasedWithCtrl(control);
            else if (m_onShortcutReleased)
                m_onShortcutReleased();
        },
        Qt::QueuedConnection);
}

bool GlobalShortcutMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const std::optional<ShortcutKeyEvent> key = shortcutEventForFilter(*watched, *event);
    if (!key)
        return false;
    // The desktop-wide source sees our own keys too; let it bring its state
    // up to this key instead of handling the key twice.
    if (m_globalInstalled)
        m_global->drain();
    else
        handleEvent(*key);
    // Asked after the key has been handled, so m_isKeyPressed may already include it. On the local
    // path, a lone Control press that was just accepted gives false and goes on to the widget,
    // while an ordinary shortcut gives true and stops here.
    return matchesShortcut(*key);
}

} // namespace tarno::voice
