#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarno::meeting {

// The system-audio device on Linux: a sound-server sink whose name holds
// "BlackHole" (or "blackHole"); its monitor carries what is played into it.
class BlackHoleSetup final
{
public:
    // The set-up text of live transcription's error.
    static QString liveTranscriptionText();
    // The set-up text of system-audio capture's error (line 3 names the
    // other side of the meeting).
    static QString systemAudioText();
    // Asks the sound server ($PULSE_SERVER or the default) for its sinks;
    // the monitor source of the first BlackHole sink, none when there is no
    // such sink or no server answers within timeoutMs. Blocks: call it off
    // the GUI thread.
    static std::optional<QByteArray> findMonitorSource(int timeoutMs = 5000);
};

} // namespace tarno::meeting
