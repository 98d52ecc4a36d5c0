#pragma once

#include "voice/KeyEventSource.h"
#include "voice/ShortcutKeys.h"
#include "voice/ShortcutMonitor.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::voice {

// Watches the whole desktop for the push-to-talk shortcut and reports when
// it goes down and comes up. Three kinds of shortcut: a key with modifiers
// (delivered at once), FN alone (key code 63) and Control alone (65535),
// the last two confirmed after 50 ms without another key. Two monitors feed
// one handler: the desktop-wide source, which only observes, and a local
// one on the application's own key events, which swallows the shortcut so
// it does not type into our own windows. Deliveries are queued on this
// object's thread, never made inside the event handler. A release is
// delivered only for a press that was delivered, and stopping the monitor
// while the shortcut is down delivers that release.
// Lives on the GUI thread.
class GlobalShortcutMonitor final : public QObject, public ShortcutMonitor
{
    Q_OBJECT

public:
    using TrustCheck = std::function<bool()>;

    // global may be null (no desktop-wide events); trust answers whether we
    // may watch the keyboard, for the log.
    GlobalShortcutMonitor(std::unique_ptr<KeyEventSource> global, TrustCheck trust, QObject* parent = nullptr);
    ~GlobalShortcutMonitor() override;

    // The monitor of this X11 session: raw XInput 2 events and the
    // accessibility check of the platform layer.
    static std::unique_ptr<GlobalShortcutMonitor> createForX11(QObject* parent = nullptr);

    void setCallbacks(std::function<void()> pressed, std::function<void()> released);
    // The Control-aware forms: the flag tells whether Control was held. They
    // take precedence over the plain callbacks when set.
    void setControlAwareCallbacks(std::function<void(bool)> pressed, std::function<void(bool)> released) override;

    void startMonitoring(quint16 keyCode, quint64 modifiers) override;
    void stopMonitoring() override;

    // Whether the local monitor swallows the event.
    bool matchesShortcut(const ShortcutKeyEvent& event) const;
    // The handler both monitors feed.
    void handleEvent(const ShortcutKeyEvent& event);

    bool isKeyPressed() const { return m_isKeyPressed; }
    bool isGlobalMonitorInstalled() const { return m_globalInstalled; }
    bool isLocalMonitorInstalled() const { return m_localInstalled; }
    std::optional<quint16> targetKeyCode() const { return m_targetKeyCode; }
    std::optional<quint64> targetModifiers() const { return m_targetModifiers; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handleFNKeyEvent(const ShortcutKeyEvent& event, quint64 target);
    void handleFNKeyRelease();
    void handleControlKeyEvent(const ShortcutKeyEvent& event);
    void confirmFNPress();
    void confirmControlPress();
    void deliverPress(bool control);
    void deliverRelease(bool control);

    std::unique_ptr<KeyEventSource> m_global;
    TrustCheck m_trust;
    bool m_globalInstalled = false;
    bool m_localInstalled = false;

    std::function<void()> m_onShortcutPressed;
    std::function<void()> m_onShortcutReleased;
    std::function<void(bool)> m_onShortcutPressedWithCtrl;
    std::function<void(bool)> m_onShortcutReleasedWithCtrl;

    bool m_isKeyPressed = false;
    std::optional<quint16> m_targetKeyCode;
    std::optional<quint64> m_targetModifiers;
    QTimer m_controlKeyReleaseTimer;
    bool m_hasOtherKeyPressed = false;
    QTimer m_fnKeyReleaseTimer;
    bool m_hasOtherKeyPressedWithFN = false;
    bool m_isCtrlPressedWithFN = false;
    // A press went out and its release has not: the release is owed.
    bool m_pressDelivered = false;
    bool m_pressControl = false;
};

} // namespace tarno::voice
