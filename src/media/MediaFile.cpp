/*
 * Opens local media files with FFmpeg under a fixed list of protocols and demuxers, and answers
 * basic questions about the opened file. localMediaPath turns a URL into a path, openMediaFile
 * turns the path into an owning FormatContextPtr, and the stream, duration and rotation functions
 * read from that context without changing it. Failures come back as Error values with one shared
 * code, so callers tell them apart by text.
 */
#include "media/MediaFile.h"

#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tarno::video {

const char* const kMediaFormatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,wav,w64,aiff,caf,mp3,flac,ogg,"
    "aac,ac3,eac3,dts,amr,au,wv,ape,tta,avi,flv,asf,mpegts,mpeg,mxf";

const char16_t kEmptyFileText[] = u"文件为空（0 字节）";
const char16_t kIncompleteFileText[] = u"文件不完整：缺少索引，可能未下载完";
const char16_t kNotMediaText[] = u"不是视频文件，或格式无法识别";

namespace {

// An ISO media file (MP4, MOV, 3GP) starts with one of these boxes; one that
// FFmpeg cannot open lacks its index, the "moov" box a download writes last.
bool startsLikeIsoMedia(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(8);
    // An ISO box starts with a 4-byte size and a 4-byte type, so fewer than 8 bytes cannot name
    // one.
    if (head.size() < 8)
        return false;
    static const QByteArrayList boxes = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
    return boxes.contains(head.mid(4, 4));
}

Error openFailure(const QString& path, int code)
{
    const QFileInfo info(path);
    // The closer look at the file is for invalid data only; other codes, such as a missing file,
    // keep FFmpeg's own text.
    if (code == AVERROR_INVALIDDATA && info.isFile()) {
        if (info.size() == 0)
            return Error{kMediaErrorCode, QString::fromUtf16(kEmptyFileText)};
        if (startsLikeIsoMedia(path))
            return Error{kMediaErrorCode, QString::fromUtf16(kIncompleteFileText)};
        return Error{kMediaErrorCode, QString::fromUtf16(kNotMediaText)};
    }
    return mediaError(QStringLiteral(u"无法打开媒体文件: "), code);
}

} // namespace

void FormatContextCloser::operator()(AVFormatContext* context) const
{
    avformat_close_input(&context);
}

QString averrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

Error mediaError(const QString& what, int code)
{
    return Error{kMediaErrorCode, what + averrorText(code)};
}

Result<QString> localMediaPath(const QUrl& url)
{
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        return Error{kMediaErrorCode, QStringLiteral(u"无法打开媒体文件: 仅支持本地文件")};
    return url.toLocalFile();
}

Result<FormatContextPtr> openMediaFile(const QString& path)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", kMediaFormatWhitelist, 0);
    AVFormatContext* raw = nullptr;
    // The "file:" prefix and the absolute path keep a name with a colon, such as "a:b.mp4", from
    // being read as a protocol.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    int r = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    // A failed avformat_open_input frees the context itself, so there is nothing to close here.
    if (r < 0)
        return openFailure(path, r);
    // Owned from here on, so the error return below closes the file.
    FormatContextPtr format(raw);
    if ((r = avformat_find_stream_info(format.get(), nullptr)) < 0)
        return mediaError(QStringLiteral(u"无法读取媒体文件: "), r);
    return format;
}

int firstVideoStream(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return static_cast<int>(i);
    }
    return -1;
}

int firstAudioStream(const AVFormatContext* format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return static_cast<int>(i);
    }
    return -1;
}

double mediaDuration(const AVFormatContext* format)
{
    // The container counts in AV_TIME_BASE units: 12500000 / 1000000 = 12.5 s. A stream counts in
    // its own time base: 1125000 ticks of 1/90000 s are also 12.5 s.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    double longest = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
            longest = std::max(longest, static_cast<double>(stream->duration) * av_q2d(stream->time_base));
    }
    return longest;
}

int displayRotation(const AVFormatContext* format, int streamIndex)
{
    if (streamIndex < 0)
        return 0;
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(format->streams[streamIndex], AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    // The matrix gives the counter-clockwise angle; showing it upright turns
    // the other way.
    const double angle = -av_display_rotation_get(matrix);
    if (std::isnan(angle))
        return 0;
    // Rounds to the nearest quarter turn. A matrix angle of 90 gives -90 here, so -1 quarter; C++
    // keeps the sign in %, and adding 4 gives 3, hence 270.
    int quarter = static_cast<int>(std::lround(angle / 90.0)) % 4;
    if (quarter < 0)
        quarter += 4;
    return quarter * 90;
}

} // namespace tarno::video
