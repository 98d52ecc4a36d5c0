#pragma once

#include "platform/Result.h"
#include "video/VideoTypes.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

struct AVStream;

namespace tarno::video {

// Describes a local video file: container duration (else the longest
// stream's), the first video track's coded size (rotation not applied) and
// average frame rate, the file's size and every audio track in order. Fails
// with noVideoTrack, FFmpeg's or the file system's error. `done` runs on the
// context's thread, not at all once it is gone.
void loadVideoInfo(const QUrl& url, QObject* context, std::function<void(Result<VideoInfo>)> done);

// One audio stream's rate and channels from its codec parameters; 44100 Hz
// and no channels when none can be read.
AudioTrackInfo loadAudioTrackInfo(const AVStream* stream);

// What a player needs beyond its backend: the turn, in degrees clockwise,
// that shows the frames upright (the first video stream's display matrix)
// and the container's duration in seconds, which the backend does not learn
// for every container.
struct PlaybackFacts
{
    int rotation = 0;
    double duration = 0;
};
void loadPlaybackFacts(const QUrl& url, QObject* context, std::function<void(Result<PlaybackFacts>)> done);

// What the screens say when a load fails, in the interface language:
// "加载视频信息失败: " and the reason, or the error's own text for the
// processing errors.
QString videoInfoErrorText(const Error& error);

namespace blocking {
Result<VideoInfo> loadVideoInfo(const QString& path);
Result<PlaybackFacts> loadPlaybackFacts(const QString& path);
} // namespace blocking

} // namespace tarno::video
