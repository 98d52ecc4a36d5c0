#pragma once

#include <QByteArray>

namespace tarno::voice {

// A recording handed to the recogniser: header-less signed 16-bit
// little-endian samples, one channel, 16000 per second.
struct VoiceRecording
{
    QByteArray pcmData;
    double sampleRate = 16000.0;
    int channelCount = 1;
    // Seconds of the capture that failed conversion and are missing here.
    double lostSeconds = 0;
};

} // namespace tarno::voice
