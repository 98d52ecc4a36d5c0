#include "voice/PcmConverter.h"

#include "platform/Log.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace tarno::voice {
namespace {

constexpr auto kPcmConverterType = u"VoiceInputService";

// 48000 -> "48000.0", 44100.5 -> "44100.5".
QString rate(double value)
{
    if (std::isfinite(value) && std::trunc(value) == value)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

Error conversionError(const QString& message)
{
    return Error{0, message};
}

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

Result<std::shared_ptr<PcmConverter>> PcmConverter::create(const AudioInputFormat& source, double targetRate,
                                                           quint32 targetChannels)
{
    if (!(source.sampleRate > 0) || !(targetRate > 0) || targetChannels == 0 ||
        source.sampleRate > std::numeric_limits<int>::max() || targetRate > std::numeric_limits<int>::max())
        return conversionError(QStringLiteral("无法创建转换器"));
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, static_cast<int>(targetRate), &mono,
                            AV_SAMPLE_FMT_FLT, static_cast<int>(source.sampleRate), 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return conversionError(QStringLiteral("无法创建转换器"));
    }
    return std::shared_ptr<PcmConverter>(new PcmConverter(swr, source, targetRate));
}

PcmConverter::PcmConverter(SwrContext* swr, const AudioInputFormat& source, double targetRate)
    : m_swr(swr), m_source(source), m_targetRate(targetRate)
{
}

PcmConverter::~PcmConverter()
{
    swr_free(&m_swr);
}

qint64 PcmConverter::capacityFor(qint64 frames, double sourceRate, double targetRate)
{
    const double expected = std::ceil(targetRate * static_cast<double>(frames) / sourceRate);
    return static_cast<qint64>(expected * 1.1);
}

void PcmConverter::logStart(QStringView type, qint64 sourceFrames, double sourceRate, double targetRate)
{
    logLine(u"🔄", type,
            QStringLiteral("开始转换: 源帧数=") + QString::number(sourceFrames) + QStringLiteral(", 源采样率=") +
                rate(sourceRate) + QStringLiteral(", 目标采样率=") + rate(targetRate) +
                QStringLiteral(", 目标容量=") + QString::number(capacityFor(sourceFrames, sourceRate, targetRate)));
}

void PcmConverter::logDone(QStringView type, qint64 outputFrames)
{
    logLine(u"✅", type, QStringLiteral("转换完成: 输出帧数=") + QString::number(outputFrames));
}

Result<QByteArray> PcmConverter::convert(const QByteArray& blocks, bool last)
{
    return run(reinterpret_cast<const uint8_t*>(blocks.constData()), blocks.size() / 4, last, true);
}

Result<QByteArray> PcmConverter::feed(const float* samples, qsizetype frames)
{
    return run(reinterpret_cast<const uint8_t*>(samples), frames, false, false);
}

Result<QByteArray> PcmConverter::flush()
{
    const int64_t held = swr_get_out_samples(m_swr, 0);
    if (held <= 0)
        return QByteArray();
    QByteArray output(static_cast<qsizetype>(held) * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    const int flushed = swr_convert(m_swr, &out, static_cast<int>(held), nullptr, 0);
    if (flushed < 0)
        return conversionError(QStringLiteral("转换失败: ") + avError(flushed));
    output.resize(static_cast<qsizetype>(flushed) * 2);
    return output;
}

Result<QByteArray> PcmConverter::run(const uint8_t* in, qsizetype frames, bool last, bool log)
{
    if (frames < 1)
        return conversionError(QStringLiteral("无有效音频数据"));
    if (frames > std::numeric_limits<int>::max())
        return conversionError(QStringLiteral("无法创建源缓冲"));

    // What the filter still holds from the pieces before comes out too.
    const int64_t bound = swr_get_out_samples(m_swr, static_cast<int>(frames));
    const auto capacity = static_cast<quint32>(std::max<double>(
        static_cast<double>(capacityFor(frames, m_source.sampleRate, m_targetRate)), static_cast<double>(bound)));
    if (log)
        logStart(kPcmConverterType, frames, m_source.sampleRate, m_targetRate);
    if (capacity == 0 || capacity > static_cast<quint32>(std::numeric_limits<int>::max() / 2))
        return conversionError(QStringLiteral("无法创建输出缓冲"));

    QByteArray output(static_cast<qsizetype>(capacity) * 2, Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    const int converted = swr_convert(m_swr, &out, static_cast<int>(capacity), &in, static_cast<int>(frames));
    if (converted < 0)
        return conversionError(QStringLiteral("转换失败: ") + avError(converted));
    output.resize(static_cast<qsizetype>(converted) * 2);
    // The resampler holds back the last input for its filter until it is told
    // the input has ended; without this the recording's tail would be lost.
    if (last) {
        Result<QByteArray> tail = flush();
        if (!tail)
            return tail.error();
        output.append(tail.value());
    }
    if (log)
        logDone(kPcmConverterType, output.size() / 2);
    return output;
}

} // namespace tarno::voice
