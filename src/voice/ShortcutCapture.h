#pragma once

#include "voice/ShortcutKeys.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tarno::voice {

// Records a new push-to-talk shortcut from the keys the user presses in our
// window: a key with its modifiers, FN alone or Control alone. While
// capturing, a local filter on the application's key events takes the keys;
// a recorded key ends the capture 0.2 s later (0.3 s for Control or FN alone)
// and the end writes the recorded key code and modifiers. Lives on the GUI
// thread.
class ShortcutCapture final : public QObject
{
    Q_OBJECT

public:
    using Writer = std::function<void(quint16 keyCode, quint64 modifiers)>;

    explicit ShortcutCapture(Writer write, QObject* parent = nullptr);
    ~ShortcutCapture() override;

    bool isCapturing() const { return m_isCapturing; }
    std::optional<quint16> capturedKeyCode() const { return m_capturedKeyCode; }
    quint64 capturedModifiers() const { return m_capturedModifiers; }
    bool isMonitorInstalled() const { return m_monitorInstalled; }

    // The button: starts a capture, or ends the running one.
    void toggle();
    // The capture handler; true when the event is taken.
    bool handle(const ShortcutKeyEvent& event);

Q_SIGNALS:
    void capturingChanged(bool capturing);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void record(quint16 keyCode, quint64 modifiers);
    void scheduleEnd(int ms);
    void endCapture();

    Writer m_write;
    bool m_isCapturing = false;
    std::optional<quint16> m_capturedKeyCode;
    quint64 m_capturedModifiers = 0;
    bool m_monitorInstalled = false;
};

} // namespace tarno::voice
