#pragma once

#include "platform/Result.h"

#include <QString>
#include <QUrl>

#include <memory>

struct AVFormatContext;

// How both media engines open a file with FFmpeg: local files only, through
// the "file" protocol, and only the demuxers of real container formats.
namespace tarno::video {

// The code of every failure FFmpeg reports, with FFmpeg's own text.
inline constexpr int kMediaErrorCode = 302;

// The demuxers FFmpeg may use.
extern const char* const kMediaFormatWhitelist;

struct FormatContextCloser
{
    void operator()(AVFormatContext* context) const;
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;

// FFmpeg's text of an AVERROR code.
QString averrorText(int code);
extern const char16_t kEmptyFileText[];
extern const char16_t kIncompleteFileText[];
extern const char16_t kNotMediaText[];

// kMediaErrorCode with what + FFmpeg's text.
Error mediaError(const QString& what, int code);

// The local path of a file URL; anything else fails with kMediaErrorCode.
Result<QString> localMediaPath(const QUrl& url);

// Opens the file and reads its stream information. A file FFmpeg cannot
// open fails with what it is: kEmptyFileText, kIncompleteFileText (an MP4 or
// MOV cut off before its index) or kNotMediaText; else with
// "无法打开媒体文件: …" or "无法读取媒体文件: …".
Result<FormatContextPtr> openMediaFile(const QString& path);

// The first video stream that is no attached picture (cover art), or -1.
int firstVideoStream(const AVFormatContext* format);
// The first audio stream, or -1.
int firstAudioStream(const AVFormatContext* format);

// The container's duration in seconds, else its longest stream's; 0 when
// neither is known.
double mediaDuration(const AVFormatContext* format);

// Degrees the stream's display matrix turns the picture clockwise to show it
// upright: 0, 90, 180 or 270.
int displayRotation(const AVFormatContext* format, int streamIndex);

} // namespace tarno::video
