#pragma once

#include <QString>

namespace tarno::voice {

// The floating window of one dictation as the push-to-talk pipeline drives
// it; the waveform window manager is the program's one.
class DictationWindow
{
public:
    virtual ~DictationWindow() = default;

    // A new window in the recording state, replacing any current one.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void setTranscribing() = 0;
    virtual void setAICorrecting() = 0;
    virtual void setAICorrected() = 0;
    virtual void setAICorrectionFailed() = 0;
    virtual void setAICorrectionDisabled() = 0;
    // The recognition failed: its message, briefly, instead of the text.
    virtual void setRecognitionFailed(const QString& message) = 0;
    // Whether the window is showing the recording state (levels go only there).
    virtual bool isRecordingState() const = 0;
    virtual void setAudioLevel(float level) = 0;
};

} // namespace tarno::voice
