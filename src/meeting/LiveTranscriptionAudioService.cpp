#include "meeting/LiveTranscriptionAudioService.h"

#include "meeting/BlackHoleSetup.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingWavFile.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "voice/PcmConverter.h"
#include "voice/VoiceInputService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUuid>

#include <cmath>

namespace tarno::meeting {
namespace {
constexpr auto kLiveTranscriptionAudioServiceType = u"LiveTranscriptionAudioService";
constexpr int kTimerMs = 50;
// The file takes the converted audio once a second (20 ticks).
constexpr int kTicksPerSpill = 20;
} // namespace

LiveTranscriptionAudioService::LiveTranscriptionAudioService(SystemAudioCaptureService& systemAudio,
                                                             SystemAudioCaptureService::CaptureFactory factory,
                                                             QObject* parent)
    : QObject(parent)
    , m_systemAudio(systemAudio)
    , m_factory(factory ? std::move(factory) : SystemAudioCaptureService::pulseAudioFactory())
    , m_buffer(std::make_shared<voice::RecordingBuffer>())
    , m_file(std::make_unique<MeetingWavFile>())
{
    m_levelTimer.setInterval(kTimerMs);
    connect(&m_levelTimer, &QTimer::timeout, this, &LiveTranscriptionAudioService::tick);
}

LiveTranscriptionAudioService::~LiveTranscriptionAudioService()
{
    releaseCapture();
    discardRecording();
}

QString LiveTranscriptionAudioService::recordingPath() const
{
    return m_file->path();
}

qint64 LiveTranscriptionAudioService::recordedBytes() const
{
    return m_file->dataSize();
}

IncrementalTranscriptionManager::PcmReader LiveTranscriptionAudioService::recordedAudio() const
{
    auto file = std::make_shared<QFile>(m_file->path());
    if (!m_file->isOpen() || !file->open(QIODevice::ReadOnly))
        return [](qint64, qint64) { return QByteArray(); };
    return [file](qint64 offset, qint64 count) {
        return file->seek(MeetingWavFile::headerSize + offset) ? file->read(count) : QByteArray();
    };
}

void LiveTranscriptionAudioService::discardRecording()
{
    if (!m_file->isOpen())
        return;
    const QString path = m_file->path();
    m_file->close();
    QFile::remove(path);
    m_fileSourceFrames = 0;
}

void LiveTranscriptionAudioService::spill()
{
    if (!m_file->isOpen())
        return;
    voice::RecordedPcm taken = m_buffer->takeRecorded();
    if (taken.pcm.isEmpty())
        return;
    m_file->append(taken.pcm);
    m_fileSourceFrames += taken.sourceFrames;
}

LiveTranscriptionAudioService& LiveTranscriptionAudioService::shared()
{
    static auto* instance =
        new LiveTranscriptionAudioService(SystemAudioCaptureService::shared(), {}, QCoreApplication::instance());
    return *instance;
}

QString LiveTranscriptionAudioService::errorText(LiveTranscriptionError error, const QString& detail)
{
    switch (error) {
    case LiveTranscriptionError::failedToStartCapturing:
        return QStringLiteral("无法开始捕获: ") + detail;
    case LiveTranscriptionError::blackHoleNotInstalled:
        return BlackHoleSetup::liveTranscriptionText();
    case LiveTranscriptionError::capturingInUse:
        return QStringLiteral("系统音频捕获正被其他应用使用");
    }
    return {};
}

double LiveTranscriptionAudioService::currentSegmentStartTime() const
{
    if (!m_startTime || !m_lastSegmentTime)
        return 0;
    return static_cast<double>(m_startTime->msecsTo(*m_lastSegmentTime)) / 1000.0;
}

double LiveTranscriptionAudioService::pendingSegmentSeconds() const
{
    if (!m_format || m_format->sampleRate <= 0)
        return 0;
    return double(m_buffer->segmentSourceFrames()) / m_format->sampleRate;
}

void LiveTranscriptionAudioService::setAudioLevel(float level)
{
    m_audioLevel = level;
    Q_EMIT audioLevelChanged(level);
}

void LiveTranscriptionAudioService::startCapturing(QObject* context, std::function<void(const Result<void>&)> done)
{
    auto deliver = platform::guarded<const Result<void>&>(context, std::move(done));
    logLine(u"🎤", kLiveTranscriptionAudioServiceType, QStringLiteral("startCapturing() 被调用，当前 isCapturing=") + logFlag(m_isCapturing));
    if (m_isCapturing || m_starting) {
        logLine(u"ℹ️", kLiveTranscriptionAudioServiceType, u"已在捕获中，跳过");
        deliver(Result<void>());
        return;
    }
    m_starting = true;
    QPointer<LiveTranscriptionAudioService> self(this);
    m_systemAudio.checkBlackHoleAvailability(this, [self, deliver](bool available) {
        if (!self)
            return;
        if (!available) {
            self->m_starting = false;
            deliver(Error{int(LiveTranscriptionError::blackHoleNotInstalled),
                          errorText(LiveTranscriptionError::blackHoleNotInstalled)});
            return;
        }
        self->begin(deliver);
    });
}

void LiveTranscriptionAudioService::begin(const std::function<void(const Result<void>&)>& done)
{
    releaseCapture();
    const quint64 generation = ++m_generation;
    m_buffer->clear();
    discardRecording();
    // A file the next start finds with no record is removed; "live_" is never kept.
    m_file->initialize(QDir(MeetingAudioFiles::folder())
                           .filePath(QStringLiteral("live_") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                     QStringLiteral(".wav")));
    if (!m_file->isOpen())
        logLine(u"⚠️", kLiveTranscriptionAudioServiceType, u"无法创建临时音频文件，音频保留在内存中");
    m_ticksSinceSpill = 0;
    m_startTime = QDateTime::currentDateTime();
    m_lastSegmentTime = QDateTime::currentDateTime();
    m_capturingDuration = 0;
    Q_EMIT capturingDurationChanged(0);
    m_capture = m_factory(m_systemAudio.blackHoleMonitor());
    QPointer<LiveTranscriptionAudioService> self(this);
    auto level = platform::guarded<float>(this, [self, generation](float value) {
        if (!self || generation != self->m_generation)
            return;
        self->setAudioLevel(value);
        if (self->m_onAudioData)
            self->m_onAudioData(value);
    });
    auto started = platform::guarded<voice::AudioInputFormat>(this, [self, generation, done](voice::AudioInputFormat format) {
        if (!self || generation != self->m_generation)
            return;
        self->m_starting = false;
        logLine(u"✅", kLiveTranscriptionAudioServiceType, QStringLiteral("成功获取音频输入格式: ") + format.description);
        // From here on the blocks are kept as 16 kHz mono.
        if (Result<void> converting = self->m_buffer->setFormat(format); !converting) {
            self->releaseCapture();
            logLine(u"❌", kLiveTranscriptionAudioServiceType,
                    QStringLiteral("启动音频引擎失败: ") + converting.error().message);
            done(Error{int(LiveTranscriptionError::failedToStartCapturing),
                       errorText(LiveTranscriptionError::failedToStartCapturing, converting.error().message)});
            return;
        }
        self->m_format = format;
        logLine(u"🎤", kLiveTranscriptionAudioServiceType, u"启动音频引擎...");
        self->m_isCapturing = true;
        Q_EMIT self->isCapturingChanged(true);
        logLine(u"✅", kLiveTranscriptionAudioServiceType, u"音频引擎已启动，isCapturing=true");
        self->m_levelTimer.start();
        logLine(u"✅", kLiveTranscriptionAudioServiceType, u"音频电平定时器已启动");
        done(Result<void>());
    });
    auto failed = platform::guarded<QString>(this, [self, generation, done](QString message) {
        if (!self || generation != self->m_generation)
            return;
        if (self->m_isCapturing) {
            // Broke off: what was captured waits for the stop, and whoever
            // transcribes is told.
            logLine(u"⚠️", kLiveTranscriptionAudioServiceType, QStringLiteral("捕获中断: ") + message);
            self->releaseCapture();
            Q_EMIT self->capturingInterrupted(message);
            return;
        }
        self->m_starting = false;
        self->m_capture.reset();
        logLine(u"❌", kLiveTranscriptionAudioServiceType, QStringLiteral("启动音频引擎失败: ") + message);
        done(Error{int(LiveTranscriptionError::failedToStartCapturing),
                   errorText(LiveTranscriptionError::failedToStartCapturing, message)});
    });
    std::shared_ptr<voice::RecordingBuffer> buffer = m_buffer;
    m_capture->start(
        [buffer, level](const float* samples, qsizetype frames) {
            float sum = 0;
            for (qsizetype i = 0; i < frames; ++i)
                sum += samples[i] * samples[i];
            level(std::sqrt(sum / static_cast<float>(frames)));
            buffer->append(samples, frames);
        },
        [started](const voice::AudioInputFormat& format) { started(format); }, failed);
}

void LiveTranscriptionAudioService::tick()
{
    if (!m_isCapturing) {
        const float decayed = m_audioLevel * 0.9f;
        setAudioLevel(decayed < 0.01f ? 0.0f : decayed);
        if (m_audioLevel == 0)
            m_levelTimer.stop();
        return;
    }
    if (m_startTime) {
        m_capturingDuration = static_cast<double>(m_startTime->msecsTo(QDateTime::currentDateTime())) / 1000.0;
        Q_EMIT capturingDurationChanged(m_capturingDuration);
    }
    if (++m_ticksSinceSpill >= kTicksPerSpill) {
        m_ticksSinceSpill = 0;
        spill();
    }
}

void LiveTranscriptionAudioService::releaseCapture()
{
    if (m_capture)
        m_capture->stop();
    m_capture.reset();
}

void LiveTranscriptionAudioService::stopCapturing(QObject* context, RecordingDone done)
{
    auto deliver = platform::guarded<const Result<std::optional<voice::VoiceRecording>>&>(context, std::move(done));
    logLine(u"🎤", kLiveTranscriptionAudioServiceType, QStringLiteral("stopCapturing() 被调用，当前 isCapturing=") + logFlag(m_isCapturing));
    if (!m_isCapturing) {
        logLine(u"ℹ️", kLiveTranscriptionAudioServiceType, u"未在捕获中，返回 nil");
        deliver(std::optional<voice::VoiceRecording>());
        return;
    }
    logLine(u"🎤", kLiveTranscriptionAudioServiceType, u"停止音频引擎和定时器...");
    m_levelTimer.stop();
    releaseCapture();
    ++m_generation;
    m_isCapturing = false;
    Q_EMIT isCapturingChanged(false);
    setAudioLevel(0);
    m_buffer->finish();
    spill();
    voice::RecordedPcm taken = m_buffer->takeRecorded();
    const bool inFile = m_file->isOpen();
    if ((inFile ? m_file->dataSize() == 0 : taken.pcm.isEmpty()) || !m_format) {
        logLine(u"⚠️", kLiveTranscriptionAudioServiceType, u"捕获数据为空或未知原始格式");
        m_format.reset();
        discardRecording();
        deliver(std::optional<voice::VoiceRecording>());
        return;
    }
    const voice::AudioInputFormat format = *std::exchange(m_format, std::nullopt);
    if (inFile) {
        // The whole capture is in the file: its sizes are brought up to date.
        m_file->updateHeader();
        voice::PcmConverter::logStart(kLiveTranscriptionAudioServiceType, m_fileSourceFrames, format.sampleRate, 16000.0);
        voice::PcmConverter::logDone(kLiveTranscriptionAudioServiceType, m_file->dataSize() / 2);
        logLine(u"✅", kLiveTranscriptionAudioServiceType,
                QStringLiteral("捕获已停止，音频保存在文件中，字节数=") + QString::number(m_file->dataSize()));
        QMetaObject::invokeMethod(
            this, [deliver] { deliver(std::optional<voice::VoiceRecording>(voice::VoiceRecording{})); },
            Qt::QueuedConnection);
        return;
    }
    handOver(std::move(taken), format.sampleRate, true, deliver);
}

void LiveTranscriptionAudioService::handOver(voice::RecordedPcm taken, double sourceRate, bool stopping,
                                             const RecordingDone& done)
{
    // Converted as it was captured: only the lines of the conversion remain.
    voice::PcmConverter::logStart(kLiveTranscriptionAudioServiceType, taken.sourceFrames, sourceRate, 16000.0);
    voice::PcmConverter::logDone(kLiveTranscriptionAudioServiceType, taken.pcm.size() / 2);
    if (stopping)
        logLine(u"✅", kLiveTranscriptionAudioServiceType,
                QStringLiteral("捕获已停止，返回内存音频数据，字节数=") + QString::number(taken.pcm.size()));
    voice::VoiceRecording recording{std::move(taken.pcm), 16000.0, 1};
    QMetaObject::invokeMethod(
        this, [done, recording = std::move(recording)] { done(std::optional<voice::VoiceRecording>(recording)); },
        Qt::QueuedConnection);
}

void LiveTranscriptionAudioService::cancelCapturing()
{
    m_levelTimer.stop();
    releaseCapture();
    ++m_generation;
    m_starting = false;
    m_buffer->clear();
    discardRecording();
    if (m_isCapturing) {
        m_isCapturing = false;
        Q_EMIT isCapturingChanged(false);
    }
    setAudioLevel(0);
    m_capturingDuration = 0;
    Q_EMIT capturingDurationChanged(0);
    m_startTime.reset();
    m_lastSegmentTime.reset();
}

void LiveTranscriptionAudioService::extractSegment(QObject* context, RecordingDone done)
{
    auto deliver = platform::guarded<const Result<std::optional<voice::VoiceRecording>>&>(context, std::move(done));
    if (!m_isCapturing) {
        logLine(u"⚠️", kLiveTranscriptionAudioServiceType, u"未在捕获中,无法提取段落");
        deliver(std::optional<voice::VoiceRecording>());
        return;
    }
    if (!m_format) {
        logLine(u"⚠️", kLiveTranscriptionAudioServiceType, u"未知捕获格式");
        deliver(std::optional<voice::VoiceRecording>());
        return;
    }
    voice::RecordedPcm segment = m_buffer->takeSegment();
    if (segment.pcm.isEmpty()) {
        logLine(u"⚠️", kLiveTranscriptionAudioServiceType, u"段落数据为空");
        deliver(std::optional<voice::VoiceRecording>());
        return;
    }
    m_lastSegmentTime = QDateTime::currentDateTime();
    logLine(u"📊", kLiveTranscriptionAudioServiceType,
            QStringLiteral("提取段落数据: ") + QString::number(segment.sourceFrames * 4) + QStringLiteral(" 字节"));
    handOver(std::move(segment), m_format->sampleRate, false, deliver);
}

} // namespace tarno::meeting
