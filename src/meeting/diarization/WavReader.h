#pragma once

#include "platform/Result.h"

#include <QFile>
#include <QString>

#include <vector>

namespace tarno::meeting::diarization {

// Reads the samples of a PCM WAV file block by block, as mono floats in
// [-1, 1]: 16-bit integer or 32-bit float samples, channels averaged. The
// sample rate must be 16 kHz. A data size that runs past the file's end (a
// header written before the recording ended) is cut to what the file holds.
class WavReader final
{
public:
    static constexpr int kSampleRate = 16000;

    // A readable message when the file is no WAV we can read.
    Result<void> open(const QString& path);

    qint64 frameCount() const { return m_frames; }
    // Seeks to sample frame `first` and fills `out` with up to `count`
    // frames; fewer at the end of the data. False on a read error.
    bool read(qint64 first, qint64 count, std::vector<float>& out);

private:
    QFile m_file;
    qint64 m_dataOffset = 0;
    qint64 m_frames = 0;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    bool m_float = false;
    std::vector<char> m_raw;
};

} // namespace tarno::meeting::diarization
