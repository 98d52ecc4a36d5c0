#include "voice/VoiceInputService.h"

#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "voice/PulseAudioCapture.h"

#include <QFutureWatcher>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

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

constexpr auto kType = u"VoiceInputService";
constexpr int kTickMs = 50;
// A server that takes the connection and never answers must not leave the
// recorder starting for ever.
constexpr int kStartTimeoutMs = 5000;
constexpr double kTargetRate = 16000.0;
constexpr quint32 kTargetChannels = 1;

void log(QStringView emoji, const QString& message)
{
    logLine(emoji, kType, message);
}

// 48000 -> "48000.0", 44100.5 -> "44100.5".
QString rate(double value)
{
    if (std::isfinite(value) && std::trunc(value) == value)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray joined(const QList<QByteArray>& blocks, qsizetype from = 0, qsizetype to = -1)
{
    if (to < 0)
        to = blocks.size();
    qsizetype size = 0;
    for (qsizetype i = from; i < to; ++i)
        size += blocks[i].size();
    QByteArray all;
    all.reserve(size);
    for (qsizetype i = from; i < to; ++i)
        all.append(blocks[i]);
    return all;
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

// QFuture wants a default-constructible result.
struct Conversion
{
    std::optional<VoiceRecording> recording;
    QString error;
};

} // namespace

struct VoiceInputService::StopJob
{
    QList<QByteArray> blocks;
    AudioInputFormat format;
    qsizetype batchSize = 1;
    qsizetype next = 0;
    QByteArray total;
    // Guarded by the caller's context.
    StopCallback done;
};

VoiceInputService::VoiceInputService(AudioCaptureFactory captureFactory, QObject* parent)
    : QObject(parent), m_captureFactory(std::move(captureFactory)),
      m_buffer(std::make_shared<RecordingBuffer>())
{
    connect(&m_audioLevelTimer, &QTimer::timeout, this, &VoiceInputService::tick);
    m_startTimeout.setSingleShot(true);
    connect(&m_startTimeout, &QTimer::timeout, this,
            [this] { onCaptureFailed(m_generation, QStringLiteral("连接音频服务器超时")); });
}

VoiceInputService::~VoiceInputService()
{
    releaseCapture();
}

VoiceInputService& VoiceInputService::shared()
{
    static auto* service = new VoiceInputService(pulseAudioCaptureFactory());
    return *service;
}

AudioCaptureFactory VoiceInputService::pulseAudioCaptureFactory()
{
    return [] { return std::make_unique<PulseAudioCapture>(); };
}

void VoiceInputService::startRecording()
{
    log(u"🎤", QStringLiteral("startRecording() 被调用，当前 isRecording=") + logFlag(m_isRecording));
    if (m_isRecording || m_capture) {
        log(u"ℹ️", QStringLiteral("已在录音中，跳过"));
        return;
    }
    const quint64 generation = ++m_generation;
    m_buffer->clear();
    m_recordingStartTime = QDateTime::currentDateTimeUtc();
    m_lastSegmentTime = m_recordingStartTime;
    setRecordingDuration(0);

    log(u"🎤", QStringLiteral("启动音频引擎..."));
    m_capture = m_captureFactory ? m_captureFactory() : nullptr;
    if (!m_capture) {
        onCaptureFailed(generation, QStringLiteral("没有可用的音频输入设备"));
        return;
    }
    m_startTimeout.start(platform::TimeScale::scaled(kStartTimeoutMs));

    const std::shared_ptr<RecordingBuffer> buffer = m_buffer;
    m_capture->start(
        // On the capture thread; it never waits here.
        [this, buffer, generation](const float* samples, qsizetype frames) {
            float sum = 0;
            for (qsizetype i = 0; i < frames; ++i)
                sum += samples[i] * samples[i];
            const float level = frames > 0 ? std::sqrt(sum / static_cast<float>(frames)) : 0.0f;
            buffer->append(QByteArray(reinterpret_cast<const char*>(samples),
                                      frames * static_cast<qsizetype>(sizeof(float))));
            QMetaObject::invokeMethod(
                this,
                [this, generation, level] {
                    if (generation != m_generation)
                        return;
                    setAudioLevel(level);
                    if (m_onAudioData)
                        m_onAudioData(level);
                },
                Qt::QueuedConnection);
        },
        [this, generation](const AudioInputFormat& format) {
            QMetaObject::invokeMethod(
                this, [this, generation, format] { onCaptureStarted(generation, format); },
                Qt::QueuedConnection);
        },
        [this, generation](const QString& message) {
            QMetaObject::invokeMethod(
                this, [this, generation, message] { onCaptureFailed(generation, message); },
                Qt::QueuedConnection);
        });
}

void VoiceInputService::onCaptureStarted(quint64 generation, const AudioInputFormat& format)
{
    if (generation != m_generation || !m_capture || m_isRecording)
        return;
    m_startTimeout.stop();
    // No consent to ask for on Linux: a server that offers a source is as far
    // as authorisation goes.
    log(u"🎤", QStringLiteral("麦克风权限状态: 3 (已授权)"));
    log(u"✅", QStringLiteral("麦克风权限已授权，继续录音设置"));
    log(u"✅", QStringLiteral("成功获取音频输入格式: ") + format.description);
    m_recordingOriginalFormat = format;
    setIsRecording(true);
    log(u"✅", QStringLiteral("音频引擎已启动，isRecording=true"));
    m_audioLevelTimer.start(platform::TimeScale::scaled(kTickMs));
    log(u"✅", QStringLiteral("音频电平定时器已启动"));
    Q_EMIT recordingStarted();
}

void VoiceInputService::onCaptureFailed(quint64 generation, const QString& message)
{
    if (generation != m_generation || m_isRecording)
        return;
    m_startTimeout.stop();
    log(u"❌", QStringLiteral("启动音频引擎失败: ") + message);
    releaseCapture();
    m_buffer->clear();
    ++m_generation;
    Q_EMIT recordingFailed(VoiceInputError::failedToStartRecording(message));
}

void VoiceInputService::releaseCapture()
{
    m_audioLevelTimer.stop();
    m_startTimeout.stop();
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
}

void VoiceInputService::tick()
{
    if (m_isRecording && m_recordingStartTime) {
        setRecordingDuration(
            static_cast<double>(m_recordingStartTime->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0);
        return;
    }
    if (!m_isRecording) {
        const float decayed = m_audioLevel * 0.9f;
        setAudioLevel(decayed < 0.01f ? 0.0f : decayed);
    }
}

void VoiceInputService::setIsRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged(recording);
}

void VoiceInputService::setAudioLevel(float level)
{
    m_audioLevel = level;
    Q_EMIT audioLevelChanged(level);
}

void VoiceInputService::setRecordingDuration(double seconds)
{
    m_recordingDuration = seconds;
    Q_EMIT recordingDurationChanged(seconds);
}

void VoiceInputService::stopRecording(QObject* context, StopCallback done)
{
    auto job = std::make_shared<StopJob>();
    job->done = platform::guarded(context, std::move(done));

    log(u"🎤", QStringLiteral("stopRecording() 被调用，当前 isRecording=") + logFlag(m_isRecording));
    if (!m_isRecording) {
        log(u"ℹ️", QStringLiteral("未在录音中，返回 nil"));
        // A start still on its way is called off.
        if (m_capture) {
            ++m_generation;
            releaseCapture();
            m_buffer->clear();
        }
        QMetaObject::invokeMethod(
            this, [this, job] { finishStop(job, std::nullopt); }, Qt::QueuedConnection);
        return;
    }

    log(u"🎤", QStringLiteral("停止音频引擎和定时器..."));
    // The capture hands over what it still holds before it stops.
    releaseCapture();
    ++m_generation;
    setIsRecording(false);
    setAudioLevel(0);

    job->blocks = m_buffer->takeRecorded();
    if (job->blocks.isEmpty() || !m_recordingOriginalFormat) {
        log(u"⚠️", QStringLiteral("录音数据为空或未知原始格式"));
        m_recordingOriginalFormat.reset();
        QMetaObject::invokeMethod(
            this, [this, job] { finishStop(job, std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    job->format = *std::exchange(m_recordingOriginalFormat, std::nullopt);

    if (m_onConvertedAudioData) {
        const qsizetype n = job->blocks.size();
        job->batchSize = n >= 10 ? n / 10 : 1;
        runBatches(job);
        return;
    }
    convertWhole(job);
}

void VoiceInputService::runBatches(const std::shared_ptr<StopJob>& job)
{
    const qsizetype n = job->blocks.size();
    while (job->next < n) {
        const qsizetype from = job->next;
        const qsizetype to = std::min(n, from + job->batchSize);
        job->next = to;
        QByteArray batch = joined(job->blocks, from, to);
        if (batch.isEmpty())
            continue;
        convertAsync(std::move(batch), job->format, [this, job](const Result<VoiceRecording>& result) {
            if (!result) {
                log(u"⚠️",
                    QStringLiteral("批量转换失败: ") +
                        VoiceInputError::failedToStartRecording(result.error().message).description());
            } else {
                job->total.append(result.value().pcmData);
                if (m_onConvertedAudioData)
                    m_onConvertedAudioData(result.value().pcmData);
            }
            runBatches(job);
        });
        return;
    }
    if (!job->total.isEmpty()) {
        log(u"✅",
            QStringLiteral("录音已停止，返回内存音频数据，字节数=") + QString::number(job->total.size()));
        finishStop(job, VoiceRecording{job->total, kTargetRate, static_cast<int>(kTargetChannels)});
        return;
    }
    convertWhole(job);
}

void VoiceInputService::convertWhole(const std::shared_ptr<StopJob>& job)
{
    convertAsync(joined(job->blocks), job->format, [this, job](const Result<VoiceRecording>& result) {
        if (!result) {
            log(u"⚠️", QStringLiteral("PCM转换失败: ") +
                               VoiceInputError::failedToStartRecording(result.error().message).description());
            finishStop(job, std::nullopt);
            return;
        }
        log(u"✅", QStringLiteral("录音已停止，返回内存音频数据，字节数=") +
                      QString::number(result.value().pcmData.size()));
        finishStop(job, result.value());
    });
}

void VoiceInputService::finishStop(const std::shared_ptr<StopJob>& job,
                                   std::optional<VoiceRecording> recording)
{
    job->done(std::move(recording));
}

void VoiceInputService::cancelRecording()
{
    releaseCapture();
    ++m_generation;
    m_buffer->clear();
    setIsRecording(false);
    setAudioLevel(0);
    setRecordingDuration(0);
    m_recordingStartTime.reset();
    m_lastSegmentTime.reset();
}

void VoiceInputService::extractSegment(QObject* context, SegmentCallback done)
{
    auto finish = platform::guarded(context, std::move(done));
    auto later = [this, finish] {
        QMetaObject::invokeMethod(
            this, [finish] { finish(std::nullopt, std::nullopt); }, Qt::QueuedConnection);
    };

    if (!m_isRecording) {
        log(u"⚠️", QStringLiteral("未在录音中,无法提取段落"));
        later();
        return;
    }
    if (!m_recordingOriginalFormat) {
        log(u"⚠️", QStringLiteral("未知录音格式"));
        later();
        return;
    }
    const QList<QByteArray> blocks = m_buffer->takeSegment();
    if (blocks.isEmpty()) {
        log(u"⚠️", QStringLiteral("段落数据为空"));
        later();
        return;
    }
    m_lastSegmentTime = QDateTime::currentDateTimeUtc();
    QByteArray segment = joined(blocks);
    log(u"📊", QStringLiteral("提取段落数据: ") + QString::number(segment.size()) + QStringLiteral(" 字节"));
    convertAsync(
        std::move(segment), *m_recordingOriginalFormat, [finish](const Result<VoiceRecording>& result) {
            if (!result) {
                const VoiceInputError error = VoiceInputError::failedToStartRecording(result.error().message);
                log(u"⚠️", QStringLiteral("段落PCM转换失败: ") + error.description());
                finish(std::nullopt, error);
                return;
            }
            finish(result.value(), std::nullopt);
        });
}

double VoiceInputService::lastSegmentOffset() const
{
    if (!m_recordingStartTime || !m_lastSegmentTime)
        return 0;
    return static_cast<double>(m_recordingStartTime->msecsTo(*m_lastSegmentTime)) / 1000.0;
}

void VoiceInputService::convertAsync(QByteArray blocks, AudioInputFormat format,
                                     std::function<void(const Result<VoiceRecording>&)> then)
{
    auto* watcher = new QFutureWatcher<Conversion>(this);
    connect(watcher, &QFutureWatcher<Conversion>::finished, this, [watcher, then = std::move(then)] {
        const Conversion conversion = watcher->result();
        watcher->deleteLater();
        if (conversion.recording)
            then(*conversion.recording);
        else
            then(conversionError(conversion.error));
    });
    watcher->setFuture(QtConcurrent::run([blocks = std::move(blocks), format = std::move(format)] {
        Result<VoiceRecording> result = convertToPCM(blocks, format, kTargetRate, kTargetChannels);
        Conversion conversion;
        if (result)
            conversion.recording = std::move(result).value();
        else
            conversion.error = result.error().message;
        return conversion;
    }));
}

Result<VoiceRecording> VoiceInputService::convertToPCM(const QByteArray& blocks,
                                                       const AudioInputFormat& source, double targetRate,
                                                       quint32 targetChannels)
{
    const qsizetype bytes = blocks.size();
    if (bytes < 4)
        return conversionError(QStringLiteral("无有效音频数据"));
    const qsizetype frames = bytes / 4;
    if (frames > std::numeric_limits<int>::max())
        return conversionError(QStringLiteral("无法创建源缓冲"));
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
    const std::unique_ptr<SwrContext, void (*)(SwrContext*)> owner(swr, [](SwrContext* s) { swr_free(&s); });

    const double expected = std::ceil(targetRate * static_cast<double>(frames) / source.sampleRate);
    const auto capacity = static_cast<quint32>(expected * 1.1);
    log(u"🔄", QStringLiteral("开始转换: 源帧数=") + QString::number(frames) + QStringLiteral(", 源采样率=") +
                  rate(source.sampleRate) + QStringLiteral(", 目标采样率=") + rate(targetRate) +
                  QStringLiteral(", 目标容量=") + QString::number(capacity));
    if (capacity == 0 || capacity > static_cast<quint32>(std::numeric_limits<int>::max() / 2))
        return conversionError(QStringLiteral("无法创建输出缓冲"));

    QByteArray output(static_cast<qsizetype>(capacity) * 2, Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uint8_t*>(blocks.constData());
    auto* out = reinterpret_cast<uint8_t*>(output.data());
    const int converted = swr_convert(swr, &out, static_cast<int>(capacity), &in, static_cast<int>(frames));
    if (converted < 0)
        return conversionError(QStringLiteral("转换失败: ") + avError(converted));
    // The resampler holds back the last input for its filter until it is told
    // the input has ended; without this the recording's tail would be lost.
    int flushed = 0;
    if (static_cast<quint32>(converted) < capacity) {
        uint8_t* rest = out + static_cast<ptrdiff_t>(converted) * 2;
        flushed = swr_convert(swr, &rest, static_cast<int>(capacity) - converted, nullptr, 0);
        if (flushed < 0)
            return conversionError(QStringLiteral("转换失败: ") + avError(flushed));
    }
    const int total = converted + flushed;
    log(u"✅", QStringLiteral("转换完成: 输出帧数=") + QString::number(total));
    if (total <= 0)
        return conversionError(QStringLiteral("转换结果为空"));
    output.resize(static_cast<qsizetype>(total) * 2);
    return VoiceRecording{output, targetRate, static_cast<int>(targetChannels)};
}

} // namespace tarno::voice
