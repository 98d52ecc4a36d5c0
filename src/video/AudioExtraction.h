#pragma once

#include "platform/Result.h"
#include "preferences/VideoFormats.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace tarno::video {

using FractionProgress = std::function<void(double fraction)>;
using StatusProgress = std::function<void(const QString& status, double overall)>;

// Copies the first audio track, resampled to 44100 Hz stereo, into AAC in an
// M4A file (m4a, and mp3, which writes "<name>.m4a") or 16-bit PCM WAVE.
// m4a creates its output exclusively; wav and mp3 replace an existing file.
// The result is the file written. Progress t/T, at most ten a second.
void extractAudioTrack(const QUrl& video, const QUrl& output, AudioFormat format, QObject* context,
                       FractionProgress progress, std::function<void(Result<QUrl>)> done);

// "正在提取音频... 45%" and base + f × span.
FractionProgress reportAudioExtractionProgress(StatusProgress callback, double base, double span);
// The step's own text and base + f × span.
std::function<void(const QString&, double)> reportScaledProgress(StatusProgress callback, double base,
                                                                 double span);

// The file an extraction to `output` writes.
QString audioOutputPath(const QString& output, AudioFormat format);

namespace blocking {
Result<QString> extractAudioTrack(const QString& video, const QString& output, AudioFormat format,
                                  const FractionProgress& progress, const std::function<bool()>& keepGoing = {});
// Seconds [start, end) of a sound file as AAC in a new M4A file (created
// exclusively); any failure is exportFailed and leaves no file.
Result<void> exportAudioSegment(const QString& audio, const QString& output, double start, double end);
}

} // namespace tarno::video
