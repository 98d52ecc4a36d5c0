/*
 * Reads 16 kHz WAV audio as mono floats. open walks the file's chunks until it reaches the
 * samples, checks the format it met on the way and keeps the data offset, the sample layout and
 * the number of frames. read uses these to seek straight to a range of frames and mix its
 * channels, so open has to succeed first. The raw buffer is shared by successive reads, and each
 * read moves the file position.
 */
#include "meeting/diarization/WavReader.h"

#include <QtEndian>

#include <cstring>

namespace tarno::meeting::diarization {
namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatFloat = 3;
constexpr quint16 kFormatExtensible = 0xFFFE;

Error notReadable(const QString& why)
{
    return Error{1, why};
}

} // namespace

Result<void> WavReader::open(const QString& path)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return notReadable(QStringLiteral("无法读取音频文件"));
    const QByteArray head = m_file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return notReadable(QStringLiteral("文件不是 WAV 音频 (缺少 RIFF/WAVE 头)"));

    bool haveFormat = false;
    quint16 format = 0;
    int bits = 0;
    int rate = 0;
    for (;;) {
        const QByteArray chunk = m_file.read(8);
        // A short header means the end of the file; the message depends on whether a fmt chunk was
        // met before it.
        if (chunk.size() < 8)
            return notReadable(haveFormat ? QStringLiteral("WAV 文件没有 data 块")
                                          : QStringLiteral("WAV 文件没有 fmt 块"));
        const QByteArray id = chunk.left(4);
        const quint32 size = qFromLittleEndian<quint32>(chunk.constData() + 4);
        if (id == "fmt ") {
            const QByteArray fmt = m_file.read(std::min<quint32>(size, 64));
            if (fmt.size() < 16)
                return notReadable(QStringLiteral("WAV 文件的 fmt 块不完整"));
            format = qFromLittleEndian<quint16>(fmt.constData());
            m_channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            rate = static_cast<int>(qFromLittleEndian<quint32>(fmt.constData() + 4));
            bits = qFromLittleEndian<quint16>(fmt.constData() + 14);
            // The extensible format keeps the real format code in the first two bytes of its
            // sub-format, at offset 24. A chunk too short for it keeps 0xFFFE and is refused at
            // the data chunk.
            if (format == kFormatExtensible && fmt.size() >= 26)
                format = qFromLittleEndian<quint16>(fmt.constData() + 24);
            haveFormat = true;
            // Goes back to the chunk's start, then past its full size and the pad byte of an odd
            // size. With a size of 100, 64 bytes were read and the seek lands 100 after the start.
            if (!m_file.seek(m_file.pos() - fmt.size() + size + (size & 1)))
                return notReadable(QStringLiteral("WAV 文件的 fmt 块不完整"));
            continue;
        }
        if (id == "data") {
            if (!haveFormat)
                return notReadable(QStringLiteral("WAV 文件的 data 块在 fmt 块之前"));
            m_dataOffset = m_file.pos();
            const qint64 available = m_file.size() - m_dataOffset;
            // Headers of unfinished recordings say 0 or 0xFFFFFFFF.
            const qint64 declared =
                size == 0 || size == 0xFFFFFFFFu ? available : std::min<qint64>(size, available);
            if (format == kFormatPcm && bits == 16) {
                m_float = false;
            } else if (format == kFormatFloat && bits == 32) {
                m_float = true;
            } else {
                return notReadable(QStringLiteral("只支持 16 位 PCM 或 32 位浮点 WAV (格式 %1, %2 位)")
                                       .arg(format)
                                       .arg(bits));
            }
            // This also keeps the division below from dividing by zero.
            if (m_channels < 1 || m_channels > 16)
                return notReadable(QStringLiteral("WAV 文件的声道数无效: %1").arg(m_channels));
            if (rate != kSampleRate)
                return notReadable(QStringLiteral("采样率必须是 16000 Hz (文件为 %1 Hz)").arg(rate));
            m_bytesPerSample = bits / 8;
            // Whole frames only: 10 bytes of 16-bit stereo, at 4 bytes a frame, give 2 frames.
            m_frames = declared / (m_bytesPerSample * m_channels);
            return {};
        }
        if (!m_file.seek(m_file.pos() + size + (size & 1)))
            return notReadable(QStringLiteral("WAV 文件的块大小无效"));
    }
}

bool WavReader::read(qint64 first, qint64 count, std::vector<float>& out)
{
    out.clear();
    // With 1000 frames, asking for 300 from 900 gives 100. A start at or past the end gives an
    // empty result, which is no error.
    count = std::min(count, m_frames - first);
    if (count <= 0)
        return true;
    const qint64 frameBytes = static_cast<qint64>(m_bytesPerSample) * m_channels;
    m_raw.resize(static_cast<std::size_t>(count * frameBytes));
    if (!m_file.seek(m_dataOffset + first * frameBytes) ||
        m_file.read(m_raw.data(), count * frameBytes) != count * frameBytes)
        return false;
    out.resize(static_cast<std::size_t>(count));
    const char* p = m_raw.data();
    // Averaging keeps the mix within [-1, 1]: stereo samples 0.5 and -0.1 give 0.2.
    const float scale = 1.0f / static_cast<float>(m_channels);
    for (qint64 i = 0; i < count; ++i) {
        float sum = 0;
        for (int c = 0; c < m_channels; ++c, p += m_bytesPerSample) {
            if (m_float) {
                float v;
                // The raw bytes need not be aligned for a float, hence the copy.
                std::memcpy(&v, p, sizeof v);
                sum += std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
            } else {
                // Dividing by 32768 maps -32768 to exactly -1; the largest sample, 32767, stays
                // just under 1.
                sum += static_cast<float>(qFromLittleEndian<qint16>(p)) / 32768.0f;
            }
        }
        out[static_cast<std::size_t>(i)] = sum * scale;
    }
    return true;
}

} // namespace tarno::meeting::diarization
