/*
 * Turns key events into a recorded shortcut and hands it to the writer when a timer runs out.
 * toggle() installs the application event filter, eventFilter() translates each event, and
 * handle() decides whether it is a recordable key, which record() stores and scheduleEnd() follows
 * with a timed endCapture(). A key taken before that end overwrites the stored pair, so the last
 * one recorded is what gets written.
 */
#include "voice/ShortcutCapture.h"

#include "platform/Log.h"
#include "platform/TimeScale.h"

#include <QCoreApplication>
#include <QTimer>

namespace tarno::voice {
namespace {
constexpr auto kShortcutCaptureType = u"ShortcutCapture";
constexpr int kEndAfterKeyMs = 200;
constexpr int kEndAfterLoneModifierMs = 300;
} // namespace

ShortcutCapture::ShortcutCapture(Writer write, QObject* parent) : QObject(parent), m_write(std::move(write))
{
}

ShortcutCapture::~ShortcutCapture()
{
    if (m_monitorInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void ShortcutCapture::toggle()
{
    if (m_isCapturing) {
        endCapture();
        return;
    }
    m_isCapturing = true;
    // Forgetting the previous key here means a capture ended by the button before any key was
    // pressed writes nothing.
    m_capturedKeyCode.reset();
    m_capturedModifiers = 0;
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_monitorInstalled = true;
    }
    Q_EMIT capturingChanged(true);
}

void ShortcutCapture::record(quint16 keyCode, quint64 modifiers)
{
    m_capturedKeyCode = keyCode;
    m_capturedModifiers = modifiers;
}

void ShortcutCapture::scheduleEnd(int ms)
{
    // Every recording schedules its own end; an end finds whatever capture
    // is running then.
    QTimer::singleShot(platform::TimeScale::scaled(ms), this, [this] { endCapture(); });
}

bool ShortcutCapture::handle(const ShortcutKeyEvent& event)
{
    if (!m_isCapturing)
        return false;
    // Drops bits outside the four modifiers, so FN (0x800000) and Caps Lock (0x10000) do not reach
    // the stored value.
    const quint64 m = event.modifiers & modifier::fourMask;
    switch (event.type) {
    case KeyEventType::flagsChanged:
        // Control alone is provisional: V pressed during the wait replaces it with key code 9 and
        // 0x40000, because the keyDown case records over it.
        if (m == modifier::control) {
            logLine(u"🔑", kShortcutCaptureType, u"检测到单独的Control键");
            record(keycode::loneControl, 0);
            scheduleEnd(kEndAfterLoneModifierMs);
            return true;
        }
        if (event.keyCode == keycode::function || (event.keyCode == 0 && m == 0)) {
            logLine(u"🔑", kShortcutCaptureType, u"检测到FN键");
            record(keycode::function, 0);
            scheduleEnd(kEndAfterLoneModifierMs);
            return true;
        }
        return false;
    case KeyEventType::keyDown:
        // F1 and the arrows stay with the focused control; a key outside the
        // key table could not be stored.
        if ((event.keyCode >= 122 && event.keyCode <= 127) || event.keyCode == keycode::unknown)
            return false;
        if (event.keyCode == keycode::function)
            record(keycode::function, 0);
        else
            record(event.keyCode, m);
        scheduleEnd(kEndAfterKeyMs);
        return true;
    case KeyEventType::keyUp:
        return false;
    }
    return false;
}

void ShortcutCapture::endCapture()
{
    // Kept from before the flag is cleared, so an end that finds no capture running emits no
    // signal.
    const bool wasCapturing = m_isCapturing;
    m_isCapturing = false;
    if (m_monitorInstalled) {
        if (auto* app = QCoreApplication::instance())
            app->removeEventFilter(this);
        m_monitorInstalled = false;
    }
    if (m_capturedKeyCode && m_write)
        m_write(*m_capturedKeyCode, m_capturedModifiers);
    if (wasCapturing)
        Q_EMIT capturingChanged(false);
}

bool ShortcutCapture::eventFilter(QObject* watched, QEvent* event)
{
    // An event without a key, or one handle() refuses, returns false, and Qt then delivers it as
    // usual.
    const std::optional<ShortcutKeyEvent> key = shortcutEventForFilter(*watched, *event);
    return key && handle(*key);
}

} // namespace tarno::voice
