#pragma once

#include "platform/Result.h"
#include "voice/AudioCapture.h"

#include <QByteArray>
#include <QStringView>

#include <memory>

struct SwrContext;

namespace tarno::voice {

// One resampler for one recording: captured blocks (first-channel floats,
// machine order) in, 16-bit PCM at the target rate out. A recording handed
// over in pieces goes through the same filter, so the pieces join without a
// seam; the last piece also takes out what the filter still holds. Not
// thread-safe: feed it one piece after the other.
class PcmConverter final
{
public:
    // Fails with "无法创建转换器".
    static Result<std::shared_ptr<PcmConverter>> create(const AudioInputFormat& source, double targetRate,
                                                        quint32 targetChannels);
    ~PcmConverter();

    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // At least one frame (4 bytes) per piece; logs the two conversion lines.
    Result<QByteArray> convert(const QByteArray& blocks, bool last);
    // One captured block as it arrives, without a log line; flush() at the
    // end takes out what the filter still holds.
    Result<QByteArray> feed(const float* samples, qsizetype frames);
    Result<QByteArray> flush();

    // The two log lines of a conversion of `sourceFrames` frames into
    // `outputFrames`, under the given type.
    static void logStart(QStringView type, qint64 sourceFrames, double sourceRate, double targetRate);
    static void logDone(QStringView type, qint64 outputFrames);

private:
    PcmConverter(SwrContext* swr, const AudioInputFormat& source, double targetRate);
    // The output's capacity for a piece of this many frames.
    static qint64 capacityFor(qint64 frames, double sourceRate, double targetRate);
    Result<QByteArray> run(const uint8_t* in, qsizetype frames, bool last, bool log);

    SwrContext* m_swr;
    AudioInputFormat m_source;
    double m_targetRate;
};

} // namespace tarno::voice
