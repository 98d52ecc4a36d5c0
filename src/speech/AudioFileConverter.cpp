/*
 * Turns the audio of a media file into a 16 kHz mono 16-bit WAV file, and reads such 16-bit WAV
 * data back as floats. preprocessAudio() opens a decoder and a resampler for each usable audio
 * stream, sends packets through receiveFrames() into one shared Mixer, drains what is left, and
 * has wavBytes() and writeNewFile() produce the file. loadAudioSamples() walks the chunks of a WAV
 * file and scales its samples with the inverse of the factor used for writing. Failures travel
 * back as error results, and the FFmpeg objects are released by their owning pointers on every
 * return.
 */
#include "speech/AudioFileConverter.h"

#include "media/FileRemoval.h"
#include "media/MediaFile.h"
#include "speech/SpeechErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace tarno::speech {

namespace {

constexpr int kRate = 16000;

QString averror(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The FFmpeg free functions take the address of a pointer and null it; here that is the deleter's
// own copy, which is enough for unique_ptr.
struct CodecCloser
{
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrCloser
{
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameCloser
{
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser
{
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// One decoded audio stream, resampled to 16 kHz mono float and added into the
// mix from the mix's start.
struct StreamDecoder
{
    int index = -1;
    std::unique_ptr<AVCodecContext, CodecCloser> codec;
    std::unique_ptr<SwrContext, SwrCloser> resampler;
    // Where this stream's next output goes in the mix, counted in 16 kHz samples, so 16000 is one
    // second in.
    std::size_t cursor = 0;
};

// Sums the streams into one buffer that grows to the longest of them. With streams of 3 and 5
// seconds, samples ends at 80000 entries, and the first 48000 hold the sum of both.
class Mixer
{
public:
    std::vector<float> samples;

    // Resamples frame (or drains the resampler for a null frame) into the mix.
    int add(StreamDecoder& stream, const AVFrame* frame)
    {
        const int inCount = frame ? frame->nb_samples : 0;
        // An upper bound that includes samples the resampler still holds. A frame of 1024 samples
        // at 48 kHz gives about 341 at 16 kHz, plus any held back.
        const int capacity = swr_get_out_samples(stream.resampler.get(), inCount);
        if (capacity < 0)
            return capacity;
        // The extra 16 keep the buffer non-empty, and its pointer usable, even when the bound is
        // 0.
        m_buffer.resize(static_cast<std::size_t>(capacity) + 16);
        auto* out = reinterpret_cast<uint8_t*>(m_buffer.data());
        // A null input with a count of 0 tells swr_convert() to flush. The output is mono, so one
        // plane pointer is enough.
        const int produced =
            swr_convert(stream.resampler.get(), &out, static_cast<int>(m_buffer.size()),
                        frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inCount);
        if (produced < 0)
            return produced;
        const std::size_t end = stream.cursor + static_cast<std::size_t>(produced);
        // Only the new tail is filled with silence; what other streams have already added must
        // stay, which is also why the loop below adds and does not assign.
        if (samples.size() < end)
            samples.resize(end, 0.0f);
        for (int i = 0; i < produced; ++i)
            samples[stream.cursor + static_cast<std::size_t>(i)] += m_buffer[static_cast<std::size_t>(i)];
        stream.cursor = end;
        return 0;
    }

private:
    std::vector<float> m_buffer;
};

// Takes frames until the decoder wants more input (EAGAIN) or has been drained (EOF), both of
// which count as success. A negative result comes from the mixer alone.
int receiveFrames(StreamDecoder& stream, AVFrame* frame, Mixer& mixer)
{
    while (true) {
        const int r = avcodec_receive_frame(stream.codec.get(), frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return 0;
        if (r < 0)
            return 0; // a bad frame is skipped, as players do
        const int added = mixer.add(stream, frame);
        // Released before the error check, so the shared frame is empty on the failing path as
        // well.
        av_frame_unref(frame);
        if (added < 0)
            return added;
    }
}

std::unique_ptr<SwrContext, SwrCloser> makeResampler(const AVCodecContext* codec)
{
    AVChannelLayout inLayout;
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || codec->ch_layout.nb_channels < 1) {
        // Without a usable layout, the default one for the channel count is assumed: 2 channels
        // become stereo, and a count of 0 is treated as 1, mono.
        av_channel_layout_default(&inLayout, std::max(codec->ch_layout.nb_channels, 1));
    } else if (av_channel_layout_copy(&inLayout, &codec->ch_layout) < 0) {
        return nullptr;
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    const int r = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, kRate, &inLayout, codec->sample_fmt,
                                      codec->sample_rate, 0, nullptr);
    // The resampler's options hold their own copy of the layout, so this one is freed here whether
    // or not the allocation worked.
    av_channel_layout_uninit(&inLayout);
    if (r < 0 || !swr)
        return nullptr;
    std::unique_ptr<SwrContext, SwrCloser> owned(swr);
    // Downmix weights summing to 1, so identical channels keep their level
    // and a loud stereo track does not clip.
    av_opt_set_double(swr, "rematrix_maxval", 1.0, 0);
    // The downmix matrix is built during initialisation, so rematrix_maxval has to be set before
    // this call.
    if (swr_init(swr) < 0)
        return nullptr;
    return owned;
}

void putLe16(QByteArray& out, uint16_t v)
{
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>(v >> 8));
}

// Lowest byte first: 16000 is 0x3E80 and is written as 80 3E 00 00.
void putLe32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Writes a 44-byte header and then two bytes per sample. One second is 16000 samples, so 32000
// data bytes and a file of 32044. The caller must have limited the length, because the sizes are
// 32-bit fields. An empty mix gives the header alone.
QByteArray wavBytes(const std::vector<float>& mix)
{
    const auto dataBytes = static_cast<uint32_t>(mix.size() * 2);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(44 + dataBytes));
    out.append("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file, so it is 36 header bytes plus the
    // data: 32036 for one second.
    putLe32(out, 36 + dataBytes);
    out.append("WAVEfmt ", 8);
    putLe32(out, 16);
    putLe16(out, 1); // linear PCM
    putLe16(out, 1);
    putLe32(out, kRate);
    // Bytes per second: 16000 samples of 2 bytes each, 32000.
    putLe32(out, kRate * 2);
    putLe16(out, 2);
    putLe16(out, 16);
    out.append("data", 4);
    putLe32(out, dataBytes);
    for (const float s : mix) {
        // Summed streams can pass full scale, so the value is clamped before the cast. 0.5 becomes
        // 16384, 1.0 becomes 32768 and is cut to 32767, and -1.0 fits exactly as -32768.
        const float scaled = std::round(s * 32768.0f);
        const auto v = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
        putLe16(out, static_cast<uint16_t>(v));
    }
    return out;
}

// Writes all of bytes to a new file (exclusive, mode 0600).
Result<void> writeNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // If the path already exists this fails and that file is left alone. From here on the file is
    // one this function created, so later failures delete it.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error{
            kFileErrorCode,
            QStringLiteral(u"无法创建文件 %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure too, otherwise the loop could spin without
        // progress.
        if (n <= 0) {
            // The reason is read first because close() and the removal can overwrite errno.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            video::removeFileIgnoringError(path);
            return transcriptionFailed(QStringLiteral(u"音频预处理失败: ") + reason);
        }
        p += n;
        left -= n;
    }
    // Some file systems report a failed write only on close, so the file is not accepted until
    // close succeeds.
    if (::close(fd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        video::removeFileIgnoringError(path);
        return transcriptionFailed(QStringLiteral(u"音频预处理失败: ") + reason);
    }
    return {};
}

} // namespace

// Returns the path of a new WAV file in temporaryFolder, which the caller then has to dispose of.
// An audio stream that cannot be set up is left out as long as another one works.
Result<QString> preprocessAudio(const QString& source, const QString& temporaryFolder)
{
    const QString output =
        QDir(temporaryFolder)
            .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"));
    // writeNewFile() refuses an existing path, so a leftover with the same name has to go first.
    if (QFileInfo::exists(output) && !QFile::remove(output))
        return Error{kFileErrorCode, QStringLiteral(u"无法删除文件 %1").arg(output)};

    Result<video::FormatContextPtr> opened = video::openMediaFile(source);
    if (!opened)
        return opened.error();
    video::FormatContextPtr format = std::move(opened).value();
    int r = 0;

    std::vector<StreamDecoder> streams;
    bool anyAudio = false;
    bool resamplerFailed = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            // Lets the demuxer drop the packets of video and other streams instead of handing them
            // over.
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        // Set before the decoder is looked up, so a file whose audio cannot be decoded is reported
        // differently from a file with no audio.
        anyAudio = true;
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            continue;
        std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
        if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
            avcodec_open2(codec.get(), decoder, nullptr) < 0 || codec->sample_rate <= 0)
            continue;
        auto resampler = makeResampler(codec.get());
        if (!resampler) {
            resamplerFailed = true;
            continue;
        }
        StreamDecoder decoded;
        decoded.index = static_cast<int>(i);
        decoded.codec = std::move(codec);
        decoded.resampler = std::move(resampler);
        streams.push_back(std::move(decoded));
    }
    if (!anyAudio)
        return noAudioTrack();
    // A resampler failure decides the error if there was one. With one stream lacking a decoder
    // and another failing at the resampler, the result is transcriptionFailed, not
    // compositionFailed.
    if (streams.empty()) {
        if (resamplerFailed)
            return transcriptionFailed(QStringLiteral(u"无法添加音频输出"));
        return compositionFailed();
    }

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame)
        return transcriptionFailed(QStringLiteral(u"无法开始读取音频: ") + averror(AVERROR(ENOMEM)));
    Mixer mixer;
    // Gives null for packets of audio streams that were left out above. The vector no longer grows
    // at this point, so the returned pointers stay valid.
    const auto streamFor = [&](int index) -> StreamDecoder* {
        for (StreamDecoder& s : streams) {
            if (s.index == index)
                return &s;
        }
        return nullptr;
    };
    while (true) {
        r = av_read_frame(format.get(), packet.get());
        if (r == AVERROR_EOF)
            break;
        // An error while reading the container ends the conversion, unlike a packet the decoder
        // rejects.
        if (r < 0)
            return transcriptionFailed(QStringLiteral(u"音频预处理失败: ") + averror(r));
        if (StreamDecoder* stream = streamFor(packet->stream_index)) {
            // A damaged packet is dropped; the rest of the stream still plays.
            if (avcodec_send_packet(stream->codec.get(), packet.get()) >= 0) {
                if ((r = receiveFrames(*stream, frame.get(), mixer)) < 0) {
                    av_packet_unref(packet.get());
                    return transcriptionFailed(QStringLiteral(u"音频预处理失败: ") + averror(r));
                }
            }
        }
        av_packet_unref(packet.get());
    }
    for (StreamDecoder& stream : streams) {
        // A null packet starts draining. The decoder is emptied before the resampler because its
        // last frames still have to pass through it.
        avcodec_send_packet(stream.codec.get(), nullptr);
        if ((r = receiveFrames(stream, frame.get(), mixer)) < 0 || (r = mixer.add(stream, nullptr)) < 0)
            return transcriptionFailed(QStringLiteral(u"音频预处理失败: ") + averror(r));
    }

    // Keeps the 32-bit sizes in the WAV header from overflowing. The limit is 2147483625 samples,
    // about 37 hours at 16 kHz.
    if (mixer.samples.size() > (std::numeric_limits<uint32_t>::max() - 44) / 2)
        return transcriptionFailed(QStringLiteral(u"音频预处理失败: 音频过长"));
    if (Result<void> written = writeNewFile(output, wavBytes(mixer.samples)); !written)
        return written.error();
    return output;
}

namespace {

uint32_t le32(const char* p)
{
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
    // higher bits.
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 |
           static_cast<uint32_t>(u[2]) << 16 | static_cast<uint32_t>(u[3]) << 24;
}

uint16_t le16(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(u[0] | u[1] << 8);
}

} // namespace

// Walks the chunks, remembers the format from "fmt " and returns the samples of the first "data"
// chunk. Chunks with other names are stepped over, and reaching the end without data gives
// noAudioTrack.
Result<std::vector<float>> loadAudioSamples(const QString& wavPath)
{
    const Result<QByteArray> read = readFileBytes(wavPath);
    if (!read)
        return read.error();
    const QByteArray& bytes = read.value();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return noAudioTrack();

    bool haveFormat = false;
    uint16_t formatTag = 0;
    uint16_t bits = 0;
    qsizetype pos = 12;
    // A chunk header takes 8 bytes, a name and a size; a shorter remainder ends the walk.
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const qsizetype size = le32(bytes.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // The declared size is cut to the bytes present, so a truncated file still yields the
        // samples it has.
        const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
        // The bit depth sits at offsets 14 and 15 of the body, hence the minimum of 16 bytes.
        if (id == "fmt " && available >= 16) {
            haveFormat = true;
            formatTag = le16(bytes.constData() + body);
            bits = le16(bytes.constData() + body + 14);
        } else if (id == "data") {
            if (!haveFormat)
                return noAudioTrack();
            // Tag 1 is plain PCM and 0xFFFE the extensible form; either is accepted only with
            // 16-bit samples.
            if ((formatTag != 1 && formatTag != 0xFFFE) || bits != 16)
                return transcriptionFailed(QStringLiteral(u"无法添加音频输出"));
            // An odd last byte is dropped: 5 bytes give 2 samples.
            const qsizetype count = available / 2;
            std::vector<float> samples(static_cast<std::size_t>(count));
            const char* p = bytes.constData() + body;
            // The factor is 1/32768, so the bytes 00 40 read as 16384 and become 0.5, and 00 80
            // become -1.0.
            for (qsizetype i = 0; i < count; ++i)
                samples[static_cast<std::size_t>(i)] =
                    static_cast<float>(static_cast<int16_t>(le16(p + 2 * i))) * 0.000030517578125f;
            return samples;
        }
        // Chunks are padded to an even length that the size does not count. A body at 20 with size
        // 5 puts the next chunk at 26.
        pos = body + size + (size & 1);
    }
    return noAudioTrack();
}

} // namespace tarno::speech
