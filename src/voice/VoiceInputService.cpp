#include "voice/VoiceInputService.h"

#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "voice/PcmConverter.h"
#include "voice/PulseAudioCapture.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarno::voice {
namespace {

constexpr auto kVoiceInputServiceType = u"VoiceInputService";
constexpr int kTickMs = 50;
// A server that takes the connection and never answers must not leave the
// recorder starting for ever.
constexpr int kStartTimeoutMs = 5000;
constexpr double kTargetRate = 16000.0;
constexpr quint32 kTargetChannels = 1;

void log(QStringView emoji, const QString& message)
{
    logLine(emoji, kVoiceInputServiceType, message);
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

QString statusWord(platform::MicrophoneStatus status)
{
    switch (status) {
    case platform::MicrophoneStatus::NotDetermined:
        return QStringLiteral("未确定");
    case platform::MicrophoneStatus::Restricted:
        return QStringLiteral("受限制");
    case platform::MicrophoneStatus::Denied:
        return QStringLiteral("已拒绝");
    case platform::MicrophoneStatus::Authorized:
        return QStringLiteral("已授权");
    }
    return QStringLiteral("未知状态");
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
    // The batch path's pieces, all through one converter.
    QList<QByteArray> batches;
    std::shared_ptr<PcmConverter> converter;
    qsizetype next = 0;
    QByteArray total;
    // Guarded by the caller's context.
    StopCallback done;
};

VoiceInputService::VoiceInputService(AudioCaptureFactory captureFactory, MicrophoneCheck microphoneCheck,
                                     QObject* parent)
    : QObject(parent), m_captureFactory(std::move(captureFactory)), m_microphoneCheck(std::move(microphoneCheck)),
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
    static auto* service = new VoiceInputService(pulseAudioCaptureFactory(), soundServerMicrophoneCheck());
    return *service;
}

AudioCaptureFactory VoiceInputService::pulseAudioCaptureFactory()
{
    return [] { return std::make_unique<PulseAudioCapture>(); };
}

VoiceInputService::MicrophoneCheck VoiceInputService::soundServerMicrophoneCheck()
{
    return [](QObject* context, std::function<void(platform::MicrophoneStatus)> done) {
        auto* access = new platform::MicrophoneAccess(platform::MicrophoneAccess::defaultTimeout, context);
        connect(access, &platform::MicrophoneAccess::checked, context,
                [access, done = std::move(done)](platform::MicrophoneStatus status) {
                    access->deleteLater();
                    done(status);
                });
        access->check();
    };
}

bool VoiceInputService::refuses(QObject* caller, QStringView action) const
{
    const bool busy = m_isRecording || m_capture || m_checkingAccess || m_interrupted;
    if (!busy || !m_owner || caller == m_owner.data())
        return false;
    log(u"⚠️", QStringLiteral("录音由其他功能发起，拒绝") + action.toString());
    return true;
}

void VoiceInputService::startRecording(QObject* owner)
{
    log(u"🎤", QStringLiteral("startRecording() 被调用，当前 isRecording=") + logFlag(m_isRecording));
    if (m_isRecording || m_capture || m_checkingAccess) {
        log(u"ℹ️", QStringLiteral("已在录音中，跳过"));
        return;
    }
    m_owner = owner;
    const quint64 generation = ++m_generation;
    m_interrupted = false;
    if (!m_microphoneCheck) {
        onMicrophoneStatus(generation, platform::MicrophoneStatus::Restricted);
        return;
    }
    m_checkingAccess = true;
    m_microphoneCheck(this, [this, generation](platform::MicrophoneStatus status) {
        onMicrophoneStatus(generation, status);
    });
}

void VoiceInputService::onMicrophoneStatus(quint64 generation, platform::MicrophoneStatus status)
{
    // A stop or cancel called the start off meanwhile.
    if (generation != m_generation)
        return;
    m_checkingAccess = false;
    log(u"🎤", QStringLiteral("麦克风权限状态: %1 (%2)").arg(static_cast<int>(status)).arg(statusWord(status)));
    if (status != platform::MicrophoneStatus::Authorized) {
        const QString word = status == platform::MicrophoneStatus::Restricted || status == platform::MicrophoneStatus::Denied
                                 ? statusWord(status)
                                 : QStringLiteral("未知状态");
        log(u"❌", QStringLiteral("麦克风权限未授权: ") + word);
        log(u"💡", QStringLiteral("请在'系统设置 > 隐私与安全性 > 麦克风'中找到应用并勾选"));
        ++m_generation;
        m_owner.clear();
        Q_EMIT recordingFailed(VoiceInputError{VoiceInputError::Kind::microphonePermissionDenied, {}});
        return;
    }
    log(u"✅", QStringLiteral("麦克风权限已授权，继续录音设置"));
    startCapture(generation);
}

void VoiceInputService::startCapture(quint64 generation)
{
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
    if (generation != m_generation)
        return;
    if (m_isRecording) {
        onCaptureLost(message);
        return;
    }
    m_startTimeout.stop();
    log(u"❌", QStringLiteral("启动音频引擎失败: ") + message);
    releaseCapture();
    m_buffer->clear();
    ++m_generation;
    m_owner.clear();
    Q_EMIT recordingFailed(VoiceInputError::failedToStartRecording(message));
}

void VoiceInputService::onCaptureLost(const QString& message)
{
    log(u"❌", QStringLiteral("录音中断: ") + message);
    // Whatever the capture still holds joins the blocks taken so far.
    releaseCapture();
    ++m_generation;
    m_interrupted = true;
    setIsRecording(false);
    setAudioLevel(0);
    Q_EMIT recordingInterrupted(message);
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
    if (refuses(context, u"停止")) {
        QMetaObject::invokeMethod(
            this, [this, job] { finishStop(job, std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    m_owner.clear();

    log(u"🎤", QStringLiteral("stopRecording() 被调用，当前 isRecording=") + logFlag(m_isRecording));
    if (!m_isRecording && !m_interrupted) {
        log(u"ℹ️", QStringLiteral("未在录音中，返回 nil"));
        // A start still on its way is called off.
        if (m_capture || m_checkingAccess) {
            ++m_generation;
            m_checkingAccess = false;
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
    m_interrupted = false;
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
        const qsizetype size = n >= 10 ? n / 10 : 1;
        for (qsizetype from = 0; from < n; from += size) {
            QByteArray batch = joined(job->blocks, from, std::min(n, from + size));
            if (!batch.isEmpty())
                job->batches.append(std::move(batch));
        }
        runBatches(job);
        return;
    }
    convertWhole(job);
}

void VoiceInputService::runBatches(const std::shared_ptr<StopJob>& job)
{
    if (job->next < job->batches.size()) {
        const qsizetype index = job->next++;
        const bool last = job->next == job->batches.size();
        // One converter for all batches: each piece continues where the
        // previous one's filter stopped, and only the last drains it.
        auto work = [job, index, last]() -> Result<VoiceRecording> {
            if (!job->converter) {
                Result<std::shared_ptr<PcmConverter>> made =
                    PcmConverter::create(job->format, kTargetRate, kTargetChannels);
                if (!made)
                    return made.error();
                job->converter = made.value();
            }
            Result<QByteArray> pcm = job->converter->convert(job->batches.at(index), last);
            if (!pcm)
                return pcm.error();
            return VoiceRecording{pcm.value(), kTargetRate, static_cast<int>(kTargetChannels)};
        };
        runConversion(std::move(work), [this, job](const Result<VoiceRecording>& result) {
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

void VoiceInputService::cancelRecording(QObject* requester)
{
    if (refuses(requester, u"取消"))
        return;
    m_owner.clear();
    releaseCapture();
    ++m_generation;
    m_checkingAccess = false;
    m_interrupted = false;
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

    if (refuses(context, u"提取段落")) {
        later();
        return;
    }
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
    runConversion(
        [blocks = std::move(blocks), format = std::move(format)] {
            return convertToPCM(blocks, format, kTargetRate, kTargetChannels);
        },
        std::move(then));
}

void VoiceInputService::runConversion(std::function<Result<VoiceRecording>()> work,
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
    watcher->setFuture(QtConcurrent::run([work = std::move(work)] {
        Result<VoiceRecording> result = work();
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
    if (bytes / 4 > std::numeric_limits<int>::max())
        return conversionError(QStringLiteral("无法创建源缓冲"));
    Result<std::shared_ptr<PcmConverter>> converter = PcmConverter::create(source, targetRate, targetChannels);
    if (!converter)
        return converter.error();
    Result<QByteArray> pcm = converter.value()->convert(blocks, true);
    if (!pcm)
        return pcm.error();
    if (pcm.value().isEmpty())
        return conversionError(QStringLiteral("转换结果为空"));
    return VoiceRecording{pcm.value(), targetRate, static_cast<int>(targetChannels)};
}

} // namespace tarno::voice
