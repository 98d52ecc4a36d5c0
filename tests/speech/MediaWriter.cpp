/*
 * Builds small media files by pushing generated samples through FFmpeg's encoders into a muxer.
 * writeMediaFile opens one encoder and one stream per audio track, then an optional video pair,
 * writes the header, encodes the tracks one after another and finishes with the trailer. After
 * each frame, drain moves the finished packets from the encoder to the file. The encoders must be
 * open before their parameters are copied to the streams, and each stream must exist before the
 * header is written.
 */
#include "MediaWriter.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarno::speech::test {
namespace {

QString averror(int code)
{
    // FFmpeg fills a caller's buffer; fromUtf8 copies the text out before the array goes out of
    // scope.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Pairs an encoder with the stream it feeds. Copies share the same raw pointers and nothing is
// freed here: writeMediaFile's cleanup frees the codec, and the stream goes with the format
// context.
struct Encoded
{
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
};

int drain(AVFormatContext* format, Encoded& e, AVPacket* packet)
{
    while (true) {
        int r = avcodec_receive_packet(e.codec, packet);
        // Neither code is a failure: EAGAIN means the encoder wants another frame first,
        // AVERROR_EOF that a flushed encoder has handed out its last packet.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return 0;
        if (r < 0)
            return r;
        // The muxer may pick another time base when it writes the header. In Matroska's
        // milliseconds, a packet at sample 1024 of a 16000 Hz track gets the timestamp 64.
        av_packet_rescale_ts(packet, e.codec->time_base, e.stream->time_base);
        packet->stream_index = e.stream->index;
        // The call takes over the packet's data and leaves the packet blank, so the same one
        // serves the next round.
        if ((r = av_interleaved_write_frame(format, packet)) < 0)
            return r;
    }
}

} // namespace

std::vector<float> tone(double frequency, double seconds, int sampleRate, int channels, float amplitude)
{
    // A fraction of a frame is cut off. Half a second at 16000 Hz gives 8000 frames, which is
    // 16000 floats for two channels, each channel carrying the same value.
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate));
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
    return out;
}

QString writeMediaFile(const QString& path, const char* container, const std::vector<AudioTrack>& audio,
                       double videoSeconds)
{
    AVFormatContext* format = nullptr;
    // Kept in a variable because its bytes are used again when the file is opened.
    const QByteArray file = QFile::encodeName(path);
    int r = avformat_alloc_output_context2(&format, nullptr, container, file.constData());
    if (r < 0 || !format)
        return QStringLiteral("no muxer: ") + averror(r);
    // Audio encoders come first, in the order of the tracks, and video last; the encoding loops
    // below find them by that position.
    std::vector<Encoded> encoders;
    const auto cleanup = [&] {
        for (Encoded& e : encoders)
            avcodec_free_context(&e.codec);
        if (!(format->oformat->flags & AVFMT_NOFILE))
            avio_closep(&format->pb);
        avformat_free_context(format);
    };
    // WAV gets interleaved 16-bit PCM; other containers get AAC, which takes planar floats.
    const bool wav = std::string_view(container) == "wav";
    for (const AudioTrack& track : audio) {
        const AVCodec* codec = avcodec_find_encoder(wav ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_AAC);
        Encoded e;
        e.codec = avcodec_alloc_context3(codec);
        e.codec->sample_fmt = wav ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        e.codec->sample_rate = track.sampleRate;
        av_channel_layout_default(&e.codec->ch_layout, track.channels);
        e.codec->bit_rate = 128000;
        e.codec->time_base = AVRational{1, track.sampleRate};
        // Containers that keep codec setup data in their header need this flag before
        // avcodec_open2, which produces that data.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // Stored before opening, so that cleanup also frees a context that failed to open.
        encoders.push_back(e);
        if ((r = avcodec_open2(encoders.back().codec, codec, nullptr)) < 0) {
            cleanup();
            return QStringLiteral("audio encoder: ") + averror(r);
        }
        encoders.back().stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(encoders.back().stream->codecpar, encoders.back().codec);
        encoders.back().stream->time_base = encoders.back().codec->time_base;
    }
    // Rounded down at 25 frames a second: 0.5 s gives 12 frames, and less than 0.04 s gives no
    // video stream.
    const int videoFrames = static_cast<int>(videoSeconds * 25);
    if (videoFrames > 0) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        Encoded e;
        e.codec = avcodec_alloc_context3(codec);
        e.codec->width = 64;
        e.codec->height = 64;
        e.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        e.codec->time_base = AVRational{1, 25};
        e.codec->framerate = AVRational{25, 1};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        encoders.push_back(e);
        if ((r = avcodec_open2(encoders.back().codec, codec, nullptr)) < 0) {
            cleanup();
            return QStringLiteral("video encoder: ") + averror(r);
        }
        encoders.back().stream = avformat_new_stream(format, nullptr);
        avcodec_parameters_from_context(encoders.back().stream->codecpar, encoders.back().codec);
        encoders.back().stream->time_base = encoders.back().codec->time_base;
    }
    if (!(format->oformat->flags & AVFMT_NOFILE) &&
        (r = avio_open(&format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0) {
        cleanup();
        return QStringLiteral("open: ") + averror(r);
    }
    if ((r = avformat_write_header(format, nullptr)) < 0) {
        cleanup();
        return QStringLiteral("header: ") + averror(r);
    }

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (std::size_t t = 0; t < audio.size(); ++t) {
        Encoded& e = encoders[t];
        const AudioTrack& track = audio[t];
        const int channels = track.channels;
        // PCM reports a frame size of 0, as it takes blocks of any length; 1024 is used then.
        const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
        const auto total = static_cast<int64_t>(track.samples.size() / static_cast<std::size_t>(channels));
        for (int64_t start = 0; start < total; start += frameSize) {
            const int n = static_cast<int>(std::min<int64_t>(frameSize, total - start));
            av_frame_unref(frame);
            frame->format = e.codec->sample_fmt;
            frame->sample_rate = e.codec->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &e.codec->ch_layout);
            // AAC gets full frames, so the last one is padded with silence. Of 16000 samples, 15
            // frames of 1024 leave 640, followed by 384 zeros. WAV just gets a shorter last frame.
            frame->nb_samples = wav ? n : frameSize;
            av_frame_get_buffer(frame, 0);
            for (int i = 0; i < frame->nb_samples; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const float v =
                        i < n ? track.samples[static_cast<std::size_t>((start + i) * channels + c)] : 0.0f;
                    // S16 has all channels interleaved in one plane, the float format one plane
                    // per channel. Clamping keeps loud input from wrapping: 1.5 scales to 49151
                    // and is stored as 32767.
                    if (wav)
                        reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c] =
                            static_cast<int16_t>(std::clamp(std::lround(v * 32767.0f), -32768L, 32767L));
                    else
                        reinterpret_cast<float*>(frame->extended_data[c])[i] = v;
                }
            }
            // With a time base of one sample, the index of the first sample is the timestamp.
            frame->pts = start;
            if ((r = avcodec_send_frame(e.codec, frame)) < 0 || (r = drain(format, e, packet)) < 0)
                break;
        }
        // A null frame starts the flush, which releases packets the encoder still holds back.
        avcodec_send_frame(e.codec, nullptr);
        drain(format, e, packet);
    }
    if (videoFrames > 0) {
        Encoded& e = encoders.back();
        for (int i = 0; i < videoFrames; ++i) {
            av_frame_unref(frame);
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = 64;
            frame->height = 64;
            av_frame_get_buffer(frame, 0);
            // Chroma planes have half the height, 32 rows, and 128 means no colour. The grey level
            // rises by 4 a frame and starts again at 0 with frame 64. Filling by linesize includes
            // the row padding.
            for (int p = 0; p < 3; ++p)
                std::fill(frame->data[p], frame->data[p] + frame->linesize[p] * (p ? 32 : 64),
                          static_cast<uint8_t>(p ? 128 : i * 4));
            frame->pts = i;
            avcodec_send_frame(e.codec, frame);
            drain(format, e, packet);
        }
        avcodec_send_frame(e.codec, nullptr);
        drain(format, e, packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    // The trailer needs the output still open, so it comes before cleanup.
    r = av_write_trailer(format);
    cleanup();
    return r < 0 ? QStringLiteral("trailer: ") + averror(r) : QString();
}

} // namespace tarno::speech::test
