#pragma once

#include <QString>

#include <vector>

namespace tarno::speech::test {

// One audio stream to encode: interleaved float samples in −1 … 1.
struct AudioTrack
{
    std::vector<float> samples;
    int sampleRate = 16000;
    int channels = 1;
};

// Writes a media file with FFmpeg's encoders: "wav" (16-bit PCM), "mp4"
// (AAC, plus MPEG-4 video when videoSeconds > 0) or "matroska". Returns an
// empty text on success, else the reason.
QString writeMediaFile(const QString& path, const char* container, const std::vector<AudioTrack>& audio,
                       double videoSeconds = 0.0);

// A sine tone.
std::vector<float> tone(double frequency, double seconds, int sampleRate, int channels = 1,
                        float amplitude = 0.3f);

} // namespace tarno::speech::test
