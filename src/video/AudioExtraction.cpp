#include "video/AudioExtraction.h"

#include "media/FileRemoval.h"
#include "media/MediaFile.h"
#include "media/VideoProcessingError.h"
#include "video/MediaJob.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tarno::video {

namespace {

struct CodecCloser
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser
{
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FifoCloser
{
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct FrameCloser
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct OutputCloser
{
    void operator()(AVFormatContext* c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

Error exportFailed()
{
    return VideoProcessingError(VideoProcessingError::Case::exportFailed).toError();
}

Error unknown(int code)
{
    return VideoProcessingError::unknown(averrorText(code)).toError();
}

Error fileError(const QString& what)
{
    return Error{kMediaErrorCode, what + QString::fromLocal8Bit(std::strerror(errno))};
}

// Encodes and writes frames, or flushes with a null frame.
int encode(AVCodecContext* encoder, AVFormatContext* muxer, const AVFrame* frame, AVPacket* packet)
{
    int r = avcodec_send_frame(encoder, frame);
    if (r < 0)
        return r;
    while ((r = avcodec_receive_packet(encoder, packet)) >= 0) {
        av_packet_rescale_ts(packet, encoder->time_base, muxer->streams[0]->time_base);
        packet->stream_index = 0;
        if ((r = av_interleaved_write_frame(muxer, packet)) < 0)
            return r;
    }
    return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? 0 : r;
}

// Whether the demuxer stopped before samples its index lists inside a file
// that ends before them: a file cut off mid-stream.
bool endsEarly(AVFormatContext* format, AVStream* stream, int packetsRead)
{
    const int entries = avformat_index_get_entries_count(stream);
    if (packetsRead >= entries || !format->pb)
        return false;
    const AVIndexEntry* next = avformat_index_get_entry(stream, packetsRead);
    const int64_t size = avio_size(format->pb);
    return next && size > 0 && next->pos + next->size > size;
}

} // namespace

QString audioOutputPath(const QString& output, AudioFormat format)
{
    if (format != AudioFormat::mp3)
        return output;
    const QFileInfo info(output);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return info.dir().filePath(name + QStringLiteral(".m4a"));
}

FractionProgress reportAudioExtractionProgress(StatusProgress callback, double base, double span)
{
    return [callback = std::move(callback), base, span](double f) {
        if (callback)
            // 0.29 × 100 is 28.999…: the small bias keeps it at 29.
            callback(QStringLiteral(u"正在提取音频... %1%").arg(static_cast<long long>(std::floor(f * 100 + 1e-6))),
                     base + f * span);
    };
}

std::function<void(const QString&, double)> reportScaledProgress(StatusProgress callback, double base,
                                                                 double span)
{
    return [callback = std::move(callback), base, span](const QString& status, double f) {
        if (callback)
            callback(status, base + f * span);
    };
}

namespace blocking {

namespace {

// Seconds [first, end) of the resampled sound.
using SampleRange = std::optional<std::pair<double, double>>;

Result<QString> extractAudio(const QString& video, const QString& output, AudioFormat format,
                             const FractionProgress& progress, const std::function<bool()>& keepGoing,
                             const SampleRange& range)
{
    Result<FormatContextPtr> opened = openMediaFile(video);
    if (!opened)
        return opened.error();
    AVFormatContext* input = opened.value().get();
    const int audioIndex = firstAudioStream(input);
    if (audioIndex < 0)
        return VideoProcessingError(VideoProcessingError::Case::noAudioTrack).toError();
    AVStream* stream = input->streams[audioIndex];
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != audioIndex)
            input->streams[i]->discard = AVDISCARD_ALL;
    }
    const double total = mediaDuration(input);

    const AVCodec* decoderCodec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoderCodec)
        return VideoProcessingError(VideoProcessingError::Case::compositionFailed).toError();
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(decoderCodec));
    int r = decoder ? avcodec_parameters_to_context(decoder.get(), stream->codecpar) : AVERROR(ENOMEM);
    if (r >= 0) {
        decoder->pkt_timebase = stream->time_base;
        r = avcodec_open2(decoder.get(), decoderCodec, nullptr);
    }
    if (r < 0)
        return VideoProcessingError(VideoProcessingError::Case::compositionFailed).toError();

    const AudioSettings settings = audioSettings(format);
    const bool pcm = settings.codec == AudioSettings::Codec::pcmS16le;
    const QString path = audioOutputPath(output, format);
    const QByteArray nativePath = QFile::encodeName(path);
    if (format == AudioFormat::m4a) {
        const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return VideoProcessingError::unknown(QString::fromLocal8Bit(std::strerror(errno))).toError();
        ::close(fd);
    } else if (QFileInfo::exists(path) && ::unlink(nativePath.constData()) != 0) {
        return fileError(QStringLiteral(u"无法删除文件 %1: ").arg(path));
    }
    // From here a failure leaves no half-written output behind.
    bool finished = false;
    const auto cleanUp = qScopeGuard([&] {
        if (!finished)
            removeFileIgnoringError(path);
    });

    const AVCodec* encoderCodec = avcodec_find_encoder(pcm ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
    AVFormatContext* rawMuxer = nullptr;
    avformat_alloc_output_context2(&rawMuxer, nullptr, pcm ? "wav" : "ipod", nativePath.constData());
    std::unique_ptr<AVFormatContext, OutputCloser> muxer(rawMuxer);
    if (!encoderCodec || !muxer)
        return exportFailed();
    std::unique_ptr<AVCodecContext, CodecCloser> encoder(avcodec_alloc_context3(encoderCodec));
    if (!encoder)
        return exportFailed();
    encoder->sample_rate = settings.sampleRate;
    av_channel_layout_default(&encoder->ch_layout, settings.channels);
    encoder->sample_fmt = pcm ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
    if (!pcm)
        encoder->bit_rate = settings.bitRate;
    encoder->time_base = AVRational{1, settings.sampleRate};
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder.get(), encoderCodec, nullptr) < 0)
        return exportFailed();
    AVStream* out = avformat_new_stream(muxer.get(), nullptr);
    if (!out || avcodec_parameters_from_context(out->codecpar, encoder.get()) < 0)
        return exportFailed();
    out->time_base = encoder->time_base;
    const QByteArray outUrl = QByteArrayLiteral("file:") + nativePath;
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    r = avio_open2(&muxer->pb, outUrl.constData(), AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (r < 0)
        return unknown(r);
    if ((r = avformat_write_header(muxer.get(), nullptr)) < 0)
        return exportFailed();

    AVChannelLayout inLayout;
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder->ch_layout.nb_channels < 1)
        av_channel_layout_default(&inLayout, std::max(decoder->ch_layout.nb_channels, 1));
    else
        av_channel_layout_copy(&inLayout, &decoder->ch_layout);
    SwrContext* rawSwr = nullptr;
    r = swr_alloc_set_opts2(&rawSwr, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate, &inLayout,
                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    std::unique_ptr<SwrContext, SwrCloser> resampler(rawSwr);
    if (r < 0 || !resampler || swr_init(resampler.get()) < 0)
        return exportFailed();

    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    std::unique_ptr<AVAudioFifo, FifoCloser> fifo(
        av_audio_fifo_alloc(encoder->sample_fmt, settings.channels, frameSize * 4));
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVPacket, PacketCloser> outPacket(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> decoded(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameCloser> chunk(av_frame_alloc());
    if (!fifo || !packet || !outPacket || !decoded || !chunk)
        return unknown(AVERROR(ENOMEM));
    int64_t written = 0;
    // The index of the next resampled sample; known at once without a range.
    int64_t outPos = 0;
    bool positioned = !range;
    const int64_t rangeFirst = range ? std::llround(range->first * settings.sampleRate) : 0;
    const int64_t rangeEnd =
        range ? std::llround(range->second * settings.sampleRate) : std::numeric_limits<int64_t>::max();
    if (range && range->first > 0) {
        const int64_t target = av_rescale_q(std::llround(range->first * AV_TIME_BASE), AV_TIME_BASE_Q,
                                            stream->time_base) +
                               (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0);
        if ((r = av_seek_frame(input, audioIndex, target, AVSEEK_FLAG_BACKWARD)) < 0)
            return unknown(r);
        avcodec_flush_buffers(decoder.get());
    }

    // Moves whole encoder frames (or, at the end, what is left) from the FIFO
    // to the encoder.
    const auto drainFifo = [&](bool final) -> int {
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (final && av_audio_fifo_size(fifo.get()) > 0)) {
            const int count = std::min(frameSize, av_audio_fifo_size(fifo.get()));
            av_frame_unref(chunk.get());
            chunk->nb_samples = count;
            chunk->format = encoder->sample_fmt;
            chunk->sample_rate = encoder->sample_rate;
            av_channel_layout_copy(&chunk->ch_layout, &encoder->ch_layout);
            int e = av_frame_get_buffer(chunk.get(), 0);
            if (e < 0)
                return e;
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(chunk->data), count) < count)
                return AVERROR(EIO);
            chunk->pts = written;
            written += count;
            if ((e = encode(encoder.get(), muxer.get(), chunk.get(), outPacket.get())) < 0)
                return e;
        }
        return 0;
    };
    const auto resample = [&](const AVFrame* frame) -> int {
        const int capacity = swr_get_out_samples(resampler.get(), frame ? frame->nb_samples : 0);
        if (capacity <= 0)
            return capacity;
        uint8_t** buffers = nullptr;
        int e = av_samples_alloc_array_and_samples(&buffers, nullptr, settings.channels, capacity,
                                                   encoder->sample_fmt, 0);
        if (e < 0)
            return e;
        const int produced =
            swr_convert(resampler.get(), buffers, capacity,
                        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                        frame ? frame->nb_samples : 0);
        // Only the samples inside the range go on to the encoder.
        const int64_t skip = produced > 0 ? std::clamp<int64_t>(rangeFirst - outPos, 0, produced) : 0;
        const int64_t keep = produced > 0 ? std::clamp<int64_t>(rangeEnd - (outPos + skip), 0, produced - skip) : 0;
        if (produced > 0)
            outPos += produced;
        void* planes[AV_NUM_DATA_POINTERS] = {};
        const bool planar = av_sample_fmt_is_planar(encoder->sample_fmt);
        const int step = av_get_bytes_per_sample(encoder->sample_fmt) * (planar ? 1 : settings.channels);
        for (int p = 0; p < (planar ? settings.channels : 1); ++p)
            planes[p] = buffers[p] + skip * step;
        if (keep > 0 && av_audio_fifo_write(fifo.get(), planes, int(keep)) < keep)
            e = AVERROR(ENOMEM);
        else
            e = produced < 0 ? produced : 0;
        av_freep(&buffers[0]);
        av_freep(&buffers);
        return e < 0 ? e : drainFifo(false);
    };

    QElapsedTimer sinceReport;
    bool reported = false;
    const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const auto receive = [&]() -> int {
        while (true) {
            int e = avcodec_receive_frame(decoder.get(), decoded.get());
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
                return 0;
            if (e < 0)
                return 0; // a damaged frame is skipped
            if (!positioned && decoded->best_effort_timestamp != AV_NOPTS_VALUE) {
                const double t = static_cast<double>(decoded->best_effort_timestamp - start) * av_q2d(stream->time_base);
                outPos = std::llround(t * settings.sampleRate);
                positioned = true;
            }
            if (progress && total > 0 && decoded->best_effort_timestamp != AV_NOPTS_VALUE &&
                (!reported || sinceReport.elapsed() >= 100)) {
                const double t = static_cast<double>(decoded->best_effort_timestamp - start) * av_q2d(stream->time_base);
                progress(std::clamp(t / total, 0.0, 1.0));
                reported = true;
                sinceReport.start();
            }
            e = resample(decoded.get());
            av_frame_unref(decoded.get());
            if (e < 0)
                return e;
        }
    };

    int packetsRead = 0;
    bool lastCorrupt = false;
    while (true) {
        if (keepGoing && !keepGoing())
            return Error{kMediaErrorCode, QStringLiteral(u"已取消")};
        if (range && positioned && outPos >= rangeEnd)
            break;
        r = av_read_frame(input, packet.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0)
            return unknown(r);
        if (packet->stream_index == audioIndex) {
            ++packetsRead;
            lastCorrupt = packet->flags & AV_PKT_FLAG_CORRUPT;
            // A single damaged packet is skipped, as players do.
            if (avcodec_send_packet(decoder.get(), packet.get()) >= 0 && (r = receive()) < 0) {
                av_packet_unref(packet.get());
                return unknown(r);
            }
        }
        av_packet_unref(packet.get());
    }
    if (!range && (lastCorrupt || endsEarly(input, stream, packetsRead)))
        return unknown(AVERROR_EOF);
    avcodec_send_packet(decoder.get(), nullptr);
    if ((r = receive()) < 0 || (r = resample(nullptr)) < 0 || (r = drainFifo(true)) < 0 ||
        (r = encode(encoder.get(), muxer.get(), nullptr, outPacket.get())) < 0)
        return unknown(r);
    if ((r = av_write_trailer(muxer.get())) < 0)
        return unknown(r);
    if ((r = avio_closep(&muxer->pb)) < 0)
        return unknown(r);
    finished = true;
    return path;
}

} // namespace

Result<QString> extractAudioTrack(const QString& video, const QString& output, AudioFormat format,
                                  const FractionProgress& progress, const std::function<bool()>& keepGoing)
{
    return extractAudio(video, output, format, progress, keepGoing, std::nullopt);
}

Result<void> exportAudioSegment(const QString& audio, const QString& output, double start, double end)
{
    Result<QString> written = extractAudio(audio, output, AudioFormat::m4a, {}, {}, std::pair{start, end});
    if (!written)
        return VideoProcessingError(VideoProcessingError::Case::exportFailed).toError();
    return {};
}

} // namespace blocking

void extractAudioTrack(const QUrl& video, const QUrl& output, AudioFormat format, QObject* context,
                       FractionProgress progress, std::function<void(Result<QUrl>)> done)
{
    auto toContext = platform::guarded<double>(context, [progress = std::move(progress)](double f) {
        if (progress)
            progress(f);
    });
    runMediaJob<QUrl>(
        context,
        [video, output, format, toContext](const JobLifetime& lifetime) -> Result<QUrl> {
            const Result<QString> path = localMediaPath(video);
            if (!path)
                return path.error();
            if (!output.isLocalFile())
                return VideoProcessingError(VideoProcessingError::Case::exportFailed).toError();
            Result<QString> written = blocking::extractAudioTrack(
                path.value(), output.toLocalFile(), format, [&](double f) { toContext(f); }, lifetime.keepGoing());
            if (!written)
                return written.error();
            return QUrl::fromLocalFile(written.value());
        },
        std::move(done));
}

} // namespace tarno::video
