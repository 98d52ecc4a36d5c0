#pragma once

#include "preferences/WaveformWindowOptions.h"
#include "voice/DictationWindow.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::voice {

// What the floating waveform window shows.
enum class WaveformWindowState
{
    recording,
    transcribing,
    aiCorrecting,
    aiCorrected,
    aiCorrectionFailed,
    aiCorrectionDisabled,
    recognitionFailed,
};

// Owns the small floating window that shows a dictation's state beside
// whatever the user works in. It never takes the focus or the pointer.
class WaveformWindowManager final : public QObject, public DictationWindow
{
    Q_OBJECT

public:
    explicit WaveformWindowManager(preferences::UserPreferences& preferences, QObject* parent = nullptr);
    ~WaveformWindowManager() override;

    static WaveformWindowManager& shared();

    // The window's frame for a style and position on a screen's available area.
    static QRect windowFrame(WaveformWindowStyle style, WaveformWindowPosition position, const QRect& available);

    bool isVisible() const { return m_isVisible; }
    WaveformWindowState state() const { return m_state; }
    float audioLevel() const { return m_audioLevel; }
    QWidget* window() const { return m_window; }
    preferences::UserPreferences& preferences() const { return m_preferences; }

    void setState(WaveformWindowState state);
    void setAudioLevel(float level) override;
    bool isRecordingState() const override { return m_state == WaveformWindowState::recording; }

    // Closes any current window and shows a new one in the recording state.
    // It also cancels an end state's pending hide, so a new dictation's
    // window is never closed by the previous dictation.
    void show() override;
    // Closes the window now; the reference goes 0.3 s later.
    void hide() override;
    void setTranscribing() override;
    void setAICorrecting() override;
    void setAICorrected() override;
    void setAICorrectionFailed() override;
    void setAICorrectionDisabled() override;
    // Widens the window to the message and hides it a few seconds later.
    void setRecognitionFailed(const QString& message) override;
    // The message of the recognitionFailed state.
    QString failureMessage() const { return m_failureMessage; }
    // Closes the window and drops every reference at once.
    void cleanup();

Q_SIGNALS:
    void visibleChanged(bool visible);
    void stateChanged(tarno::voice::WaveformWindowState state);
    void audioLevelChanged(float level);

private:
    void setVisible(bool visible);
    void closeWindow();
    void scheduleHide(int delayMs);

    preferences::UserPreferences& m_preferences;
    QPointer<QWidget> m_window;
    QTimer m_cleanupTask;
    QTimer m_pendingHide;
    QPointer<QWidget> m_closedWindow;
    QString m_failureMessage;
    float m_audioLevel = 0;
    bool m_isVisible = false;
    WaveformWindowState m_state = WaveformWindowState::recording;
};

} // namespace tarno::voice
