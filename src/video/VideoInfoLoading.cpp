/*
 * Reads a media file's properties from its opened FFmpeg format context and the file system. The
 * functions in blocking do the work on the calling thread; the overloads taking a URL run those
 * same functions through runMediaJob and hand the outcome to a callback. Failures travel as an
 * Error inside the Result, which videoInfoErrorText turns into text for display.
 */
#include "video/VideoInfoLoading.h"

#include "media/MediaFile.h"
#include "media/VideoProcessingError.h"
#include "preferences/L10n.h"
#include "video/MediaJob.h"

#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tarno::video {

// Rate and channel count are set together or not at all: if either is not positive, both keep the
// defaults of AudioTrackInfo.
AudioTrackInfo loadAudioTrackInfo(const AVStream* stream)
{
    AudioTrackInfo info;
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->sample_rate > 0 && parameters->ch_layout.nb_channels > 0) {
        info.sampleRate = parameters->sample_rate;
        info.channels = parameters->ch_layout.nb_channels;
    }
    return info;
}

// Errors that VideoProcessingError recognises get their wording from videoErrorText; for others
// the localized message replaces %@ in the format.
QString videoInfoErrorText(const Error& error)
{
    if (VideoProcessingError::caseOf(error))
        return videoErrorText(error, QStringLiteral(u"加载视频信息失败"), {});
    return preferences::localizedFormat(u"加载视频信息失败: %@", {preferences::localized(error.message)});
}

namespace blocking {

Result<VideoInfo> loadVideoInfo(const QString& path)
{
    Result<FormatContextPtr> opened = openMediaFile(path);
    if (!opened)
        return opened.error();
    // Borrowed pointer: opened owns the context, so it must outlive format and each stream reached
    // through it.
    const AVFormatContext* format = opened.value().get();
    const int video = firstVideoStream(format);
    if (video < 0)
        return VideoProcessingError(VideoProcessingError::Case::noVideoTrack).toError();
    const AVStream* stream = format->streams[video];
    VideoInfo info;
    info.resolution = QSizeF(stream->codecpar->width, stream->codecpar->height);
    const AVRational rate = stream->avg_frame_rate;
    // FFmpeg leaves the average rate at 0/0 when it is unknown, so both parts are tested before
    // the division. 30000/1001 gives about 29.97, an unknown rate 0.
    info.frameRate = rate.num > 0 && rate.den > 0 ? static_cast<float>(av_q2d(rate)) : 0.0f;
    info.duration = mediaDuration(format);
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return Error{kMediaErrorCode, QStringLiteral(u"无法读取文件信息: ") +
                                          QString::fromLocal8Bit(std::strerror(errno))};
    info.fileSize = static_cast<qint64>(status.st_size);
    // Audio tracks keep the container's stream order; a file without audio leaves the list empty
    // and still succeeds.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            info.audioTracks.append(loadAudioTrackInfo(format->streams[i]));
    }
    return info;
}

Result<PlaybackFacts> loadPlaybackFacts(const QString& path)
{
    Result<FormatContextPtr> opened = openMediaFile(path);
    if (!opened)
        return opened.error();
    const AVFormatContext* format = opened.value().get();
    return PlaybackFacts{displayRotation(format, firstVideoStream(format)), mediaDuration(format)};
}

} // namespace blocking

namespace {

// `load` of the file a URL names, on the media pool.
template <class T>
void loadLocalFile(const QUrl& url, QObject* context, Result<T> (*load)(const QString&),
                   std::function<void(Result<T>)> done)
{
    // The job captures the URL by value because it may run after the caller has returned. Its
    // lifetime argument is ignored, so a load once begun runs to its end.
    runMediaJob<T>(
        context,
        [url, load](const JobLifetime&) -> Result<T> {
            // Resolved inside the job, so a URL that yields no path is reported through the job's
            // result like a failed load.
            const Result<QString> path = localMediaPath(url);
            if (!path)
                return path.error();
            return load(path.value());
        },
        std::move(done));
}

} // namespace

void loadVideoInfo(const QUrl& url, QObject* context, std::function<void(Result<VideoInfo>)> done)
{
    loadLocalFile<VideoInfo>(url, context, &blocking::loadVideoInfo, std::move(done));
}

void loadPlaybackFacts(const QUrl& url, QObject* context, std::function<void(Result<PlaybackFacts>)> done)
{
    loadLocalFile<PlaybackFacts>(url, context, &blocking::loadPlaybackFacts, std::move(done));
}

} // namespace tarno::video
