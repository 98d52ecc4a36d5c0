/*
 * Fetches single frames of a local video as images, either on the calling thread (the blocking
 * functions) or as a media job. The asynchronous functions go through grabFrame, which resolves
 * the URL inside the job and then runs the matching blocking function. Those end in frameOf, which
 * opens a reader, picks a time and converts the frame found there.
 */
#include "video/FrameGrabbing.h"

#include "media/MediaFile.h"
#include "video/FrameReader.h"
#include "video/MediaJob.h"

#include <cmath>

namespace tarno::video {

double roundedToMediaTime(double seconds)
{
    // Rounds to the nearest tick: 0.034 s is 20.4 ticks, so the result is 20/600, about 0.0333 s.
    return static_cast<double>(std::llround(seconds * 600.0)) / 600.0;
}

double lastFrameTime(double duration)
{
    // A 10 s video gives about 9.967 s; one of 0.02 s would give a negative time, so 0 is used.
    const double t = duration - 1.0 / 30.0;
    return t > 0 ? t : 0.0;
}

namespace blocking {

namespace {

Result<QImage> frameOf(const QString& path, const std::function<double(const FrameReader&)>& time)
{
    Result<std::unique_ptr<FrameReader>> reader = FrameReader::open(path, FrameReader::Access::scattered);
    if (!reader)
        return reader.error();
    FrameReader& r = *reader.value();
    // The time is worked out only after opening, since the last frame's depends on the duration.
    // The frame belongs to the reader, so it must be converted before the reader is destroyed on
    // return.
    const Result<const AVFrame*> frame = r.frameAt(time(r));
    if (!frame)
        return frame.error();
    return r.image(frame.value());
}

} // namespace

Result<QImage> extractFirstFrame(const QString& path)
{
    return frameOf(path, [](const FrameReader&) { return 0.0; });
}

Result<QImage> extractLastFrame(const QString& path)
{
    return frameOf(path, [](const FrameReader& r) { return lastFrameTime(r.duration()); });
}

Result<QImage> extractFrameAtTime(const QString& path, double seconds)
{
    return frameOf(path, [seconds](const FrameReader&) { return roundedToMediaTime(seconds); });
}

} // namespace blocking

void grabFrame(const QUrl& url, QObject* context, ImageCallback done,
               std::function<Result<QImage>(const QString&)> work)
{
    runMediaJob<QImage>(
        context,
        [url, work = std::move(work)](const JobLifetime&) -> Result<QImage> {
            const Result<QString> path = localMediaPath(url);
            if (!path)
                return path.error();
            return work(path.value());
        },
        std::move(done));
}

void extractFirstFrame(const QUrl& url, QObject* context, ImageCallback done)
{
    grabFrame(url, context, std::move(done), [](const QString& p) { return blocking::extractFirstFrame(p); });
}

void extractLastFrame(const QUrl& url, QObject* context, ImageCallback done)
{
    grabFrame(url, context, std::move(done), [](const QString& p) { return blocking::extractLastFrame(p); });
}

void extractFrameAtTime(const QUrl& url, double seconds, QObject* context, ImageCallback done)
{
    grabFrame(url, context, std::move(done),
              [seconds](const QString& p) { return blocking::extractFrameAtTime(p, seconds); });
}

} // namespace tarno::video
