/*
 * Decodes one video stream and serves the frame shown at a requested time, then turns frames into
 * images or small brightness summaries. After open has set up the demuxer and decoder, frameAt
 * converts seconds to stream ticks, calls seekBefore only when reading on would not do, and pulls
 * frames through decodeInto in presentation order. These steps share one State, which holds the
 * current frame and one decoded ahead of it; the one ahead shows where the current frame ends.
 * Nothing here locks, so callers must keep calls that use the same State apart.
 */
#include "video/FrameReader.h"

#include "media/MediaFile.h"
#include "media/VideoProcessingError.h"

#include <QThread>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace tarno::video {

namespace {

// Summed over the readers of the whole process. It is only a count and orders no other data, so
// relaxed access is enough.
std::atomic<qint64> g_decodedInProcess = 0;

struct CodecCloser
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerCloser
{
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Marks a timestamp not known yet; it lies below every real one, so it must be tested for before
// any arithmetic.
constexpr int64_t kNoPts = std::numeric_limits<int64_t>::min();

Error signatureError(const char16_t* text)
{
    return VideoProcessingError::unknown(QString::fromUtf16(text)).toError();
}

// Tells the scaler how the frame's colours are coded, and that the output is
// full range.
void setColourDetails(SwsContext* scaler, const AVFrame* frame, bool fullRangeOut)
{
    int* inTable = nullptr;
    int* outTable = nullptr;
    int inRange = 0;
    int outRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    if (sws_getColorspaceDetails(scaler, &inTable, &inRange, &outTable, &outRange, &brightness, &contrast,
                                 &saturation) < 0)
        return;
    // The same coefficient table serves input and output. Brightness, contrast and saturation go
    // back as they were read, so only the table and the ranges change.
    const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : frame->colorspace;
    const int* table = sws_getCoefficients(space);
    sws_setColorspaceDetails(scaler, table, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0, table,
                             fullRangeOut ? 1 : outRange, brightness, contrast, saturation);
}

// Turns a packed gray bitmap clockwise by a multiple of 90°.
GrayBitmap rotated(GrayBitmap in, int degrees)
{
    // Degrees must already be 0, 90, 180 or 270: any other value would take the last branch and be
    // turned by 270°. An empty bitmap comes back as it is.
    if (degrees == 0 || in.width == 0 || in.height == 0)
        return in;
    GrayBitmap out;
    const bool swap = degrees == 90 || degrees == 270;
    out.width = swap ? in.height : in.width;
    out.height = swap ? in.width : in.height;
    out.pixels.resize(in.pixels.size());
    for (int y = 0; y < in.height; ++y) {
        for (int x = 0; x < in.width; ++x) {
            int nx = x;
            int ny = y;
            // For a bitmap 3 wide and 2 high turned by 90°, the top left pixel (0, 0) goes to x =
            // 2 - 1 - 0 = 1, y = 0, the top right of a result 2 wide and 3 high.
            if (degrees == 90) {
                nx = in.height - 1 - y;
                ny = x;
            } else if (degrees == 180) {
                nx = in.width - 1 - x;
                ny = in.height - 1 - y;
            } else {
                nx = y;
                ny = in.width - 1 - x;
            }
            out.pixels[static_cast<std::size_t>(ny) * static_cast<std::size_t>(out.width) +
                       static_cast<std::size_t>(nx)] =
                in.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(in.width) +
                          static_cast<std::size_t>(x)];
        }
    }
    return out;
}

// The sum of the bytes at even offsets of [p, p + n): eight bytes at a
// time, their even bytes added in four 16-bit lanes that cannot overflow
// within one run of at most 256 loads.
uint64_t evenByteSum(const uint8_t* p, int n)
{
    uint64_t sum = 0;
    int i = 0;
    while (i + 8 <= n) {
        uint64_t lanes = 0;
        // 256 loads of at most 255 add up to 65280, which still fits a 16-bit lane; one more full
        // run could carry into the neighbouring lane, so the lanes are emptied into the sum first.
        for (int loads = 0; loads < 256 && i + 8 <= n; ++loads, i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, p + i, sizeof word);
            // The byte at an even address is the low half of its 16-bit lane on a little-endian
            // machine and the high half on a big-endian one.
            if constexpr (std::endian::native == std::endian::little)
                lanes += word & 0x00FF00FF00FF00FFull;
            else
                lanes += (word >> 8) & 0x00FF00FF00FF00FFull;
        }
        sum += (lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) + ((lanes >> 32) & 0xFFFF) + (lanes >> 48);
    }
    // i is a multiple of 8 here, so the tail goes on at even offsets. With n = 11 the word gives
    // offsets 0, 2, 4 and 6 and the tail 8 and 10: six bytes, which is (n + 1) / 2.
    for (; i < n; i += 2)
        sum += p[i];
    return sum;
}

} // namespace

// Everything that decoding carries from one request to the next. Timestamps are in ticks of the
// stream's time base and include the stream's start offset; seconds handed to callers have that
// offset taken off.
struct FrameReader::State
{
    FormatContextPtr format;
    // Points into the format context, which owns it.
    AVStream* stream = nullptr;
    int streamIndex = -1;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<AVPacket, PacketCloser> packet;
    std::unique_ptr<AVFrame, FrameCloser> current;
    // Decoded one ahead of current and kept between requests. It is valid only while haveNext is
    // set; its timestamp tells when current stops being shown.
    std::unique_ptr<AVFrame, FrameCloser> next;
    std::unique_ptr<SwsContext, ScalerCloser> rgbScaler;
    int rgbWidth = 0;
    int rgbHeight = 0;
    AVPixelFormat rgbFormat = AV_PIX_FMT_NONE;
    std::unique_ptr<SwsContext, ScalerCloser> grayScaler;
    int64_t start = 0;
    int64_t currentPts = kNoPts;
    int64_t nextPts = kNoPts;
    bool haveCurrent = false;
    bool haveNext = false;
    // The current frame is the stream's first: nothing lies before it.
    bool currentIsFirst = false;
    bool decoderDrained = false;
    bool inputEnded = false;
    // Set when reading ended with an error instead of the end of the file; readError then holds
    // the code for frameAt to report.
    bool readFailed = false;
    int readError = 0;
    int64_t lastPacketDts = kNoPts;
    int64_t lastFramePts = kNoPts;
    // What the current request asks for, and what reading in order may drop.
    int64_t target = kNoPts;
    // Ticks one frame lasts at the average rate, used where a packet or frame gives no duration of
    // its own.
    int64_t frameDuration = 1;
    bool skipUnneeded = false;
    // With a needed callback set, droppable then goes by that callback alone and no longer
    // compares with the target.
    bool neededComplete = false;
    std::function<bool(double, double)> needed;
    std::function<void(const AVFrame*, double)> observer;
};

FrameReader::FrameReader() : m_state(std::make_unique<State>()) {}

// Defined here because State must be a complete type where its unique_ptr destroys it.
FrameReader::~FrameReader() = default;

Result<std::unique_ptr<FrameReader>> FrameReader::open(const QString& path, Access access)
{
    Result<FormatContextPtr> opened = openMediaFile(path);
    if (!opened)
        return opened.error();
    std::unique_ptr<FrameReader> reader(new FrameReader);
    State& s = *reader->m_state;
    s.format = std::move(opened).value();
    s.streamIndex = firstVideoStream(s.format.get());
    if (s.streamIndex < 0)
        return VideoProcessingError(VideoProcessingError::Case::noVideoTrack).toError();
    s.stream = s.format->streams[s.streamIndex];
    // The demuxer may skip packets of the other streams; decodeInto still checks the index of the
    // packets it gets.
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        if (static_cast<int>(i) != s.streamIndex)
            s.format->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodec* decoder = avcodec_find_decoder(s.stream->codecpar->codec_id);
    if (!decoder)
        return mediaError(QStringLiteral(u"无法解码视频: "), AVERROR_DECODER_NOT_FOUND);
    s.codec.reset(avcodec_alloc_context3(decoder));
    if (!s.codec)
        return mediaError(QStringLiteral(u"无法解码视频: "), AVERROR(ENOMEM));
    int r = avcodec_parameters_to_context(s.codec.get(), s.stream->codecpar);
    if (r >= 0) {
        // FFmpeg's choice, one a core, for a run; at most four for frames
        // here and there.
        s.codec->thread_count =
            access == Access::sequential ? 0 : std::clamp(QThread::idealThreadCount(), 1, 4);
        // The decoder needs the unit of the packets' timestamps to work out those of its frames.
        s.codec->pkt_timebase = s.stream->time_base;
        r = avcodec_open2(s.codec.get(), decoder, nullptr);
    }
    if (r < 0)
        return mediaError(QStringLiteral(u"无法解码视频: "), r);
    s.packet.reset(av_packet_alloc());
    s.current.reset(av_frame_alloc());
    s.next.reset(av_frame_alloc());
    if (!s.packet || !s.current || !s.next)
        return mediaError(QStringLiteral(u"无法解码视频: "), AVERROR(ENOMEM));
    // Streams need not begin at 0. The start is added to each requested time and subtracted from
    // each reported one.
    s.start = s.stream->start_time != AV_NOPTS_VALUE ? s.stream->start_time : 0;
    reader->m_duration = mediaDuration(s.format.get());
    const AVRational rate = s.stream->avg_frame_rate;
    reader->m_frameRate = rate.den > 0 && rate.num > 0 ? static_cast<float>(av_q2d(rate)) : 0.0f;
    reader->m_rotation = displayRotation(s.format.get(), s.streamIndex);
    if (reader->m_frameRate > 0) {
        // At 25 frames a second and a time base of 1/12800 this is 0.04 × 12800 = 512 ticks. The
        // lower bound of 1 keeps a frame's span from being empty.
        const double perFrame = 1.0 / static_cast<double>(reader->m_frameRate) / av_q2d(s.stream->time_base);
        s.frameDuration = std::max<int64_t>(1, std::llround(perFrame));
    }
    // The first frame decoded after opening has nothing before it, so frameAt need not seek back
    // when asked for a time ahead of it.
    s.currentIsFirst = true;
    return reader;
}

// The next frame in presentation order, 0 or AVERROR_EOF at the end.
int FrameReader::decodeInto(AVFrame* frame, int64_t* pts)
{
    State& s = *m_state;
    av_frame_unref(frame);
    while (true) {
        // Frames the decoder already holds are taken first; a packet is read only when it has none
        // to give. One packet may yield no frame or several, hence the outer loop.
        int r = avcodec_receive_frame(s.codec.get(), frame);
        if (r >= 0) {
            // A frame without a timestamp follows the last one by its duration, or by one tick if
            // that is unknown. The first after opening or a seek gets the stream's start.
            int64_t t = frame->best_effort_timestamp;
            if (t == AV_NOPTS_VALUE)
                t = s.lastFramePts == kNoPts ? s.start : s.lastFramePts + std::max<int64_t>(frame->pkt_duration, 1);
            s.lastFramePts = t;
            // Written back so that secondsOf, which reads the frame alone, sees the filled-in time
            // too.
            frame->best_effort_timestamp = t;
            *pts = t;
            return 0;
        }
        if (r == AVERROR_EOF) {
            s.decoderDrained = true;
            return AVERROR_EOF;
        }
        // Other errors are a damaged frame: skipped, read on.
        if (s.inputEnded)
            return AVERROR_EOF;
        while (true) {
            r = av_read_frame(s.format.get(), s.packet.get());
            if (r < 0) {
                // A read error ends the input like the end of the file, so frames before the break
                // still come out; frameAt reports the error for times after it.
                if (r != AVERROR_EOF) {
                    s.readFailed = true;
                    s.readError = r;
                }
                s.inputEnded = true;
                // A null packet tells the decoder to give out the frames it still holds back for
                // reordering.
                avcodec_send_packet(s.codec.get(), nullptr);
                break;
            }
            if (s.packet->stream_index != s.streamIndex) {
                av_packet_unref(s.packet.get());
                continue;
            }
            // keyframeAhead takes this as the place reading has reached.
            if (s.packet->dts != AV_NOPTS_VALUE)
                s.lastPacketDts = s.packet->dts;
            // Set anew before each packet, as the choice for one packet must not carry over to the
            // next.
            if (s.skipUnneeded)
                s.codec->skip_frame = droppable(*s.packet) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            // A damaged packet is dropped; the rest still plays.
            avcodec_send_packet(s.codec.get(), s.packet.get());
            av_packet_unref(s.packet.get());
            break;
        }
    }
}

// A packet whose picture is shown wholly before the request and at no
// needed time; the decoder still decodes it when later frames refer to it.
bool FrameReader::droppable(const AVPacket& packet) const
{
    const State& s = *m_state;
    // Without a timestamp or a target nothing can be ruled out, and a keyframe is kept because
    // later frames build on it.
    if (packet.pts == AV_NOPTS_VALUE || s.target == kNoPts || (packet.flags & AV_PKT_FLAG_KEY))
        return false;
    const int64_t end = packet.pts + (packet.duration > 0 ? packet.duration : s.frameDuration);
    const double tb = av_q2d(s.stream->time_base);
    if (s.neededComplete && s.needed) {
        // Ahead of the request a frame's span is known from its packet
        // alone: only where the packet lasts one frame of the stream's rate
        // can it be trusted to end where the next frame begins.
        if (packet.duration != s.frameDuration)
            return false;
        // The times a request rounds to this frame's ticks: half a tick
        // earlier on both edges.
        return !s.needed((static_cast<double>(packet.pts - s.start) - 0.5) * tb,
                         (static_cast<double>(end - s.start) - 0.5) * tb);
    }
    // A picture that ends exactly at the target is not shown there. With a target of 1024 and 512
    // ticks a frame, the packet at 512 may go and the one at 1024 stays.
    if (end > s.target)
        return false;
    return !s.needed ||
           !s.needed(static_cast<double>(packet.pts - s.start) * tb, static_cast<double>(end - s.start) * tb);
}

// The callback receives the start and end of a picture's span in seconds from the stream's start
// and returns whether some needed time falls within it. Without a callback only the current target
// counts.
void FrameReader::setSkipUnneeded(bool skip, std::function<bool(double, double)> needed, bool complete)
{
    State& s = *m_state;
    s.skipUnneeded = skip;
    s.needed = std::move(needed);
    s.neededComplete = complete;
    // decodeInto sets this only while skipping is on, so the choice made for the last packet would
    // otherwise stay in force.
    if (!skip)
        s.codec->skip_frame = AVDISCARD_DEFAULT;
}

// The observer gets each frame as it becomes current, including those frameAt only passes on its
// way to the target. The frame is the reader's own and is reused later.
void FrameReader::setObserver(std::function<void(const AVFrame*, double)> observer)
{
    m_state->observer = std::move(observer);
}

double FrameReader::secondsOf(const AVFrame* frame) const
{
    const State& s = *m_state;
    return static_cast<double>(frame->best_effort_timestamp - s.start) * av_q2d(s.stream->time_base);
}

// How long the frame stays on screen, in seconds. A frame without a duration counts as one frame
// of the stream's rate: 512 ticks of 1/12800 s give 0.04 s.
double FrameReader::shownFor(const AVFrame* frame) const
{
    const State& s = *m_state;
    const int64_t ticks = frame->pkt_duration > 0 ? frame->pkt_duration : s.frameDuration;
    return static_cast<double>(ticks) * av_q2d(s.stream->time_base);
}

qint64 FrameReader::decodedInProcess()
{
    return g_decodedInProcess.load(std::memory_order_relaxed);
}

// Must follow each change of the current frame that a request keeps. A frame decoded ahead counts
// only once it is swapped in, and those seekBefore tries and passes over do not count.
void FrameReader::becameCurrent()
{
    State& s = *m_state;
    ++m_decoded;
    g_decodedInProcess.fetch_add(1, std::memory_order_relaxed);
    if (s.observer)
        s.observer(s.current.get(), secondsOf(s.current.get()));
}

// Says whether seeking would skip anything: only if the keyframe for the target lies beyond the
// last packet read. With that packet at 5000 and a target of 9000, a keyframe at 8000 is worth a
// seek, one at 4000 is not. Without an index entry the answer is no, and reading goes on in order.
bool FrameReader::keyframeAhead(int64_t target) const
{
    const State& s = *m_state;
    const int index = av_index_search_timestamp(s.stream, target, AVSEEK_FLAG_BACKWARD);
    if (index < 0)
        return false;
    const AVIndexEntry* entry = avformat_index_get_entry(s.stream, index);
    if (!entry)
        return false;
    // Before any packet is read the position is just ahead of the start, so even a keyframe at the
    // start counts as ahead.
    const int64_t position = s.lastPacketDts == kNoPts ? s.start - 1 : s.lastPacketDts;
    return entry->timestamp > position;
}

// Looks only at the demuxer's index and moves nothing. The result is in seconds from the stream's
// start, or empty if the index has no keyframe at or before the time.
std::optional<double> FrameReader::keyframeAtOrBefore(double seconds) const
{
    const State& s = *m_state;
    const AVRational tb = s.stream->time_base;
    const int64_t target = s.start + std::llround(seconds * tb.den / tb.num);
    const int index = av_index_search_timestamp(s.stream, target, AVSEEK_FLAG_BACKWARD);
    if (index < 0)
        return std::nullopt;
    const AVIndexEntry* entry = avformat_index_get_entry(s.stream, index);
    if (!entry || !(entry->flags & AVINDEX_KEYFRAME))
        return std::nullopt;
    return static_cast<double>(entry->timestamp - s.start) * av_q2d(tb);
}

Result<void> FrameReader::seekBefore(int64_t target)
{
    State& s = *m_state;
    const int64_t second = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, s.stream->time_base));
    int64_t seekTo = target;
    // Each step back is a second longer than the last, so the tries aim at 0, 1, 3, 6, 10 and 15 s
    // before the target.
    for (int attempt = 0; attempt < 6; ++attempt) {
        ++m_seeks;
        int r = seekTo <= s.start
                    ? avformat_seek_file(s.format.get(), s.streamIndex, std::numeric_limits<int64_t>::min(),
                                         s.start, s.start, 0)
                    : av_seek_frame(s.format.get(), s.streamIndex, seekTo, AVSEEK_FLAG_BACKWARD);
        // If the backward seek fails, going to the stream's start still lets frameAt decode
        // forward to the target.
        if (r < 0 && seekTo > s.start)
            r = avformat_seek_file(s.format.get(), s.streamIndex, std::numeric_limits<int64_t>::min(), s.start,
                                   s.start, 0);
        if (r < 0)
            return mediaError(QStringLiteral(u"无法定位视频帧: "), r);
        // The decoder still holds pictures from the old position and may be draining; flushing
        // drops them and lets it take packets again.
        avcodec_flush_buffers(s.codec.get());
        // All that described the old position goes too. A leftover look-ahead frame or end flag
        // would make frameAt serve a wrong frame or stop early.
        s.haveCurrent = s.haveNext = false;
        s.decoderDrained = s.inputEnded = s.readFailed = false;
        s.lastPacketDts = s.lastFramePts = kNoPts;
        s.currentIsFirst = seekTo <= s.start;
        int64_t pts = 0;
        r = decodeInto(s.current.get(), &pts);
        // Not reported here: haveCurrent stays false, so frameAt tries to decode once more and
        // returns the error itself.
        if (r < 0)
            return {};
        s.haveCurrent = true;
        s.currentPts = pts;
        // A keyframe whose picture is shown after the target (reordered
        // frames): go back further.
        if (pts <= target || seekTo <= s.start)
            return {};
        seekTo -= second * (attempt + 1);
    }
    return {};
}

Result<const AVFrame*> FrameReader::frameAt(double seconds)
{
    State& s = *m_state;
    // Written as a negation so that NaN is refused along with negative times. The small margin
    // lets through a time equal to the duration but for rounding.
    if (!(seconds >= 0) || seconds > m_duration + 1e-6)
        return Error{kMediaErrorCode, QStringLiteral(u"无法提取视频帧: 时间超出视频长度 (%1秒)").arg(seconds)};
    const AVRational tb = s.stream->time_base;
    const int64_t target = s.start + std::llround(seconds * tb.den / tb.num);
    // Must be set before anything is decoded, as droppable judges packets by it.
    s.target = target;

    // Decoding runs only forward, so an earlier time needs a seek, unless the current frame is the
    // stream's first, which then also serves times before it.
    const bool behind = s.haveCurrent && target < s.currentPts && !s.currentIsFirst;
    if (behind || (m_seekAhead && keyframeAhead(target))) {
        if (Result<void> sought = seekBefore(target); !sought)
            return sought.error();
        if (s.haveCurrent)
            becameCurrent();
    }
    // True on the first request and after a seek that gave no frame.
    if (!s.haveCurrent) {
        int64_t pts = 0;
        const int r = decodeInto(s.current.get(), &pts);
        if (r < 0) {
            return mediaError(QStringLiteral(u"无法提取视频帧: "),
                              s.readFailed ? s.readError : AVERROR_INVALIDDATA);
        }
        s.haveCurrent = true;
        s.currentPts = pts;
        becameCurrent();
    }
    // Moves on until the frame ahead starts after the target, which leaves the last frame starting
    // at or before it. With frames at 0, 512 and 1024 and a target of 700, 512 becomes current and
    // 1024 waits for the next request. At the end of the stream the last frame stays.
    while (true) {
        if (!s.haveNext && !s.decoderDrained && !(s.inputEnded && s.decoderDrained)) {
            int64_t pts = 0;
            const int r = decodeInto(s.next.get(), &pts);
            if (r >= 0) {
                s.haveNext = true;
                s.nextPts = pts;
            }
        }
        if (s.haveNext && s.nextPts <= target) {
            std::swap(s.current, s.next);
            s.currentPts = s.nextPts;
            s.haveNext = false;
            s.currentIsFirst = false;
            becameCurrent();
            continue;
        }
        break;
    }
    // A file that breaks off: frames after the break cannot be served.
    if (!s.haveNext && s.readFailed) {
        // With the current frame at 5000 lasting 512 ticks, a target of 5511 is still served and
        // 5512 fails.
        const int64_t shown = s.current->pkt_duration > 0 ? s.current->pkt_duration : 1;
        if (target >= s.currentPts + shown)
            return mediaError(QStringLiteral(u"无法提取视频帧: "), s.readError);
    }
    // The frame stays the reader's: a later request may overwrite it, so a caller that keeps it
    // longer needs its own reference.
    return static_cast<const AVFrame*>(s.current.get());
}

Result<QImage> FrameReader::image(const AVFrame* frame)
{
    State& s = *m_state;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // One scaler while the frames keep their size and format. It converts
    // in slices on threads of its own: the accurate rounding is slow on one
    // core for large frames, and the slices give the same pixels.
    if (!s.rgbScaler || s.rgbWidth != frame->width || s.rgbHeight != frame->height || s.rgbFormat != format) {
        s.rgbScaler.reset(sws_alloc_context());
        if (!s.rgbScaler)
            return mediaError(QStringLiteral(u"无法转换视频帧: "), AVERROR(ENOMEM));
        SwsContext* c = s.rgbScaler.get();
        av_opt_set_int(c, "srcw", frame->width, 0);
        av_opt_set_int(c, "srch", frame->height, 0);
        av_opt_set_int(c, "src_format", format, 0);
        av_opt_set_int(c, "dstw", frame->width, 0);
        av_opt_set_int(c, "dsth", frame->height, 0);
        av_opt_set_int(c, "dst_format", AV_PIX_FMT_RGB32, 0);
        av_opt_set_int(c, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
        // Half the cores, from one to four: 6 cores give 3, 16 give 4, and a single core still
        // gives 1.
        av_opt_set_int(c, "threads", std::clamp(QThread::idealThreadCount() / 2, 1, 4), 0);
        if (sws_init_context(c, nullptr, nullptr) < 0) {
            s.rgbScaler.reset();
            return mediaError(QStringLiteral(u"无法转换视频帧: "), AVERROR(EINVAL));
        }
        // Noted only once the scaler is set up; after a failure there is no scaler, so the next
        // call builds one again.
        s.rgbWidth = frame->width;
        s.rgbHeight = frame->height;
        s.rgbFormat = format;
    }
    // Done for each frame, since colour space and range can change while size and format, which
    // decide on a new scaler, stay the same.
    setColourDetails(s.rgbScaler.get(), frame, true);
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull())
        return mediaError(QStringLiteral(u"无法转换视频帧: "), AVERROR(ENOMEM));
    // The scaler writes straight into the image's pixels.
    std::unique_ptr<AVFrame, FrameCloser> out(av_frame_alloc());
    if (!out)
        return mediaError(QStringLiteral(u"无法转换视频帧: "), AVERROR(ENOMEM));
    out->width = frame->width;
    out->height = frame->height;
    out->format = AV_PIX_FMT_RGB32;
    out->data[0] = image.bits();
    out->linesize[0] = static_cast<int>(image.bytesPerLine());
    // The scaler allocates memory of its own for an output frame without a buffer, so the image's
    // pixels are wrapped in one. The image owns them, hence a release function that does nothing.
    out->buf[0] = av_buffer_create(
        image.bits(), static_cast<size_t>(image.sizeInBytes()), [](void*, uint8_t*) {}, nullptr, 0);
    if (!out->buf[0])
        return mediaError(QStringLiteral(u"无法转换视频帧: "), AVERROR(ENOMEM));
    if (sws_scale_frame(s.rgbScaler.get(), out.get(), frame) < 0)
        return mediaError(QStringLiteral(u"无法转换视频帧: "), AVERROR(EINVAL));
    // The wrapper points into the image's pixels, so it goes before the image is turned and
    // replaced.
    out.reset();
    if (m_rotation != 0)
        image = image.transformed(QTransform().rotate(m_rotation));
    return image;
}

// Returns 64 mean brightness values from 0 to 1, row by row over an 8 × 8 grid. A frame too small
// for the grid, or one that cannot be converted, gives zeros instead of an error.
std::vector<float> FrameReader::lumaGrid(const AVFrame* frame)
{
    std::vector<float> grid(64, 0.0f);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    const uint64_t unplain = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                             AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_BE;
    // The direct path needs brightness as the first component of plane 0, unshifted, in samples
    // one or two bytes apart. Other formats go through quarterGray.
    const bool plain = d && !(d->flags & unplain) && d->nb_components >= 1 && d->comp[0].plane == 0 &&
                       d->comp[0].shift == 0 && d->comp[0].offset == 0 &&
                       (d->comp[0].step == 1 || d->comp[0].step == 2) && d->comp[0].depth <= 16;
    if (!plain) {
        Result<GrayBitmap> gray = quarterGray(frame);
        if (!gray || gray.value().width < 8 || gray.value().height < 8)
            return grid;
        const GrayBitmap& g = gray.value();
        // Whole pixels only: columns and rows left over by the division by 8 belong to no cell.
        const int cw = g.width / 8;
        const int ch = g.height / 8;
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                float sum = 0;
                for (int y = r * ch; y < (r + 1) * ch; ++y)
                    for (int x = c * cw; x < (c + 1) * cw; ++x)
                        sum += g.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(g.width) +
                                        static_cast<std::size_t>(x)];
                grid[static_cast<std::size_t>(r * 8 + c)] = sum / (255.0f * static_cast<float>(cw * ch));
            }
        }
        return grid;
    }
    const int cw = frame->width / 8;
    const int ch = frame->height / 8;
    if (cw == 0 || ch == 0)
        return grid;
    const int step = d->comp[0].step;
    const bool wide = d->comp[0].depth > 8;
    // The largest sample value, 255 for 8 bits and 1023 for 10, which scales the mean to at most
    // 1.
    const float top = static_cast<float>((1 << d->comp[0].depth) - 1);
    // Every second row and column is read, about a quarter of a cell's samples, which is enough
    // for a mean.
    const int stride = 2;
    // evenByteSum steps over bytes, so it fits only one-byte samples lying side by side. With a
    // step of 2 the bytes between belong to something else, and the loop below is used.
    const bool evenBytes = !wide && step == 1;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            uint64_t sum = 0;
            uint64_t count = 0;
            for (int y = r * ch; y < (r + 1) * ch; y += stride) {
                const uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
                if (evenBytes) {
                    sum += evenByteSum(row + static_cast<std::ptrdiff_t>(c) * cw, cw);
                    // As many as evenByteSum adds: a cell 5 wide has offsets 0, 2 and 4, and (5 +
                    // 1) / 2 = 3.
                    count += static_cast<uint64_t>(cw + 1) / 2;
                    continue;
                }
                for (int x = c * cw; x < (c + 1) * cw; x += stride) {
                    const uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * step;
                    // Low byte first; big-endian formats were ruled out above.
                    sum += wide ? static_cast<uint64_t>(p[0] | (p[1] << 8)) : p[0];
                    ++count;
                }
            }
            grid[static_cast<std::size_t>(r * 8 + c)] =
                static_cast<float>(static_cast<double>(sum) / static_cast<double>(count)) / top;
        }
    }
    return grid;
}

// Gives a gray copy at a quarter of the width and height, turned by the display rotation. A frame
// under 4 pixels in either direction gives a bitmap without pixels, not an error, so callers must
// check the size.
Result<GrayBitmap> FrameReader::quarterGray(const AVFrame* frame)
{
    State& s = *m_state;
    GrayBitmap bitmap;
    bitmap.width = frame->width / 4;
    bitmap.height = frame->height / 4;
    if (bitmap.width == 0 || bitmap.height == 0)
        return rotated(std::move(bitmap), m_rotation);
    // The call either reuses the old scaler or frees it and makes another, so ownership is
    // released first; otherwise the old one could be freed twice.
    s.grayScaler.reset(sws_getCachedContext(s.grayScaler.release(), frame->width, frame->height,
                                            static_cast<AVPixelFormat>(frame->format), bitmap.width,
                                            bitmap.height, AV_PIX_FMT_GRAY8, SWS_AREA, nullptr, nullptr,
                                            nullptr));
    if (!s.grayScaler)
        return signatureError(u"无法创建单色滤镜");
    setColourDetails(s.grayScaler.get(), frame, true);
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
    if (bitmap.pixels.empty())
        return signatureError(u"无法创建CGImage");
    uint8_t* planes[4] = {bitmap.pixels.data(), nullptr, nullptr, nullptr};
    // Rows are packed without padding, as rotated and lumaGrid expect when they index by width.
    const int strides[4] = {bitmap.width, 0, 0, 0};
    if (sws_scale(s.grayScaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
        return signatureError(u"无法生成灰度图");
    return rotated(std::move(bitmap), m_rotation);
}

} // namespace tarno::video
