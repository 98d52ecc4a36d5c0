#pragma once

#include "platform/Result.h"

#include <QString>

#include <vector>

// Turns any audio or video file into the recogniser's 16 kHz mono 16-bit WAV,
// and reads such a file back. FFmpeg opens only local files of real
// container formats.
namespace tarno::speech {

// Decodes every audio stream of source, mixes them (aligned at their start)
// and writes "<UUID>.wav" into temporaryFolder (created 0600). Fails with
// noAudioTrack when the file has no audio stream and compositionFailed when
// none can be decoded; no file is left behind on any failure.
Result<QString> preprocessAudio(const QString& source, const QString& temporaryFolder);

// The 16-bit samples of a PCM WAV file scaled by 1/32768, channels
// interleaved as stored.
Result<std::vector<float>> loadAudioSamples(const QString& wavPath);

} // namespace tarno::speech
