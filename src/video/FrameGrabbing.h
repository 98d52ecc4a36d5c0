#pragma once

#include "platform/Result.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

namespace tarno::video {

using ImageCallback = std::function<void(Result<QImage>)>;

// One exact frame of a local video, upright and at full size; each call
// opens the file anew. Failures are FFmpeg's errors (a file without video
// gives noVideoTrack).
void extractFirstFrame(const QUrl& url, QObject* context, ImageCallback done);
// The frame at max(duration − 1/30 s, 0).
void extractLastFrame(const QUrl& url, QObject* context, ImageCallback done);
// The frame at t rounded to 1/600 s; a time past the end fails.
void extractFrameAtTime(const QUrl& url, double seconds, QObject* context, ImageCallback done);

// `work` on the media threads with the local file the URL names (a URL
// that names none fails at once), its image handed to `done` on the
// context's thread.
void grabFrame(const QUrl& url, QObject* context, ImageCallback done,
               std::function<Result<QImage>(const QString&)> work);

// t in seconds on the 1/600 s grid frame requests use.
double roundedToMediaTime(double seconds);
// max(duration − 1/30 s, 0).
double lastFrameTime(double duration);

namespace blocking {
Result<QImage> extractFirstFrame(const QString& path);
Result<QImage> extractLastFrame(const QString& path);
Result<QImage> extractFrameAtTime(const QString& path, double seconds);
} // namespace blocking

} // namespace tarno::video
