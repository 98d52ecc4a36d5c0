#include "meeting/SystemAudioCaptureService.h"

#include "meeting/BlackHoleSetup.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingWavFile.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "voice/PcmConverter.h"
#include "voice/PulseAudioCapture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QtConcurrent>

namespace tarno::meeting {
namespace {
constexpr auto kSystemAudioCaptureServiceType = u"SystemAudioCapture";
} // namespace

// The file of one recording; the capture thread writes, stop finishes.
class SystemAudioCaptureService::Writer final
{
public:
    Writer(std::unique_ptr<QFile> file, QString path) : m_file(std::move(file)), m_path(std::move(path)) {}

    QString path() const { return m_path; }

    void setFormat(const voice::AudioInputFormat& format)
    {
        const QMutexLocker lock(&m_mutex);
        Result<std::shared_ptr<voice::PcmConverter>> c = voice::PcmConverter::create(format, 16000, 1);
        if (c)
            m_converter = c.value();
    }

    // Converted block by block without a log line (one per block would
    // flood the log); the stop takes out what the filter still holds.
    void block(const float* samples, qsizetype frames)
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_converter || !m_file || frames < 1)
            return;
        write(m_converter->feed(samples, frames));
    }

    void finish()
    {
        const QMutexLocker lock(&m_mutex);
        if (!m_file)
            return;
        if (m_converter)
            write(m_converter->flush());
        const auto data = std::min<qint64>(m_dataSize, MeetingWavFile::maxDataSize);
        const QByteArray header = MeetingWavFile::header(data, 16000, 1);
        if (!m_file->seek(0) || m_file->write(header) != header.size())
            logLine(u"❌", kSystemAudioCaptureServiceType, QStringLiteral("写入音频失败: ") + m_file->errorString());
        m_file->close();
        m_file.reset();
    }

private:
    void write(const Result<QByteArray>& pcm)
    {
        if (!pcm) {
            logFailure(pcm.error().message);
            return;
        }
        if (pcm.value().isEmpty())
            return;
        if (m_file->write(pcm.value()) != pcm.value().size()) {
            logFailure(m_file->errorString());
            return;
        }
        m_dataSize += pcm.value().size();
        m_failing = false;
    }

    // A failing disk fails every block: said once, and again only after a
    // write went through.
    void logFailure(const QString& why)
    {
        if (m_failing)
            return;
        m_failing = true;
        logLine(u"❌", kSystemAudioCaptureServiceType, QStringLiteral("写入音频失败: ") + why);
    }

    QMutex m_mutex;
    std::unique_ptr<QFile> m_file;
    QString m_path;
    std::shared_ptr<voice::PcmConverter> m_converter;
    bool m_failing = false;
    qint64 m_dataSize = 0;
};

SystemAudioCaptureService::SystemAudioCaptureService(Probe probe, CaptureFactory factory, QObject* parent)
    : QObject(parent)
    , m_probe(probe ? std::move(probe) : pulseAudioProbe())
    , m_factory(factory ? std::move(factory) : pulseAudioFactory())
{
    checkBlackHoleAvailability(this, {});
}

SystemAudioCaptureService::~SystemAudioCaptureService()
{
    stopCapture();
}

SystemAudioCaptureService& SystemAudioCaptureService::shared()
{
    static auto* instance = new SystemAudioCaptureService({}, {}, QCoreApplication::instance());
    return *instance;
}

SystemAudioCaptureService::Probe SystemAudioCaptureService::pulseAudioProbe()
{
    return [] { return BlackHoleSetup::findMonitorSource(); };
}

SystemAudioCaptureService::CaptureFactory SystemAudioCaptureService::pulseAudioFactory()
{
    return [](const QByteArray& source) { return std::make_unique<voice::PulseAudioCapture>(source); };
}

QString SystemAudioCaptureService::errorText(SystemAudioError error)
{
    switch (error) {
    case SystemAudioError::blackHoleNotInstalled:
        return BlackHoleSetup::systemAudioText();
    case SystemAudioError::alreadyCapturing:
        return QStringLiteral("系统音频捕获已在进行中");
    default:
        return QStringLiteral("系统音频捕获失败: ");
    }
}

QString SystemAudioCaptureService::outputPath() const
{
    return m_writer ? m_writer->path() : QString();
}

void SystemAudioCaptureService::checkBlackHoleAvailability(QObject* context, std::function<void(bool)> done)
{
    auto deliver = platform::guarded<bool>(context, std::move(done));
    auto* watcher = new QFutureWatcher<std::optional<QByteArray>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QByteArray>>::finished, this, [this, watcher, deliver] {
        const std::optional<QByteArray> monitor = watcher->result();
        watcher->deleteLater();
        m_monitor = monitor.value_or(QByteArray());
        const bool available = monitor.has_value();
        if (available)
            logLine(u"✅", kSystemAudioCaptureServiceType, u"检测到 BlackHole 虚拟音频设备");
        else
            logLine(u"⚠️", kSystemAudioCaptureServiceType, u"未检测到 BlackHole 虚拟音频设备");
        if (available != m_isBlackHoleAvailable) {
            m_isBlackHoleAvailable = available;
            Q_EMIT isBlackHoleAvailableChanged(available);
        }
        deliver(available);
    });
    watcher->setFuture(QtConcurrent::run(m_probe));
}

void SystemAudioCaptureService::startCapture(const QString& path, QObject* context,
                                             std::function<void(const Result<void>&)> done)
{
    auto deliver = platform::guarded<const Result<void>&>(context, std::move(done));
    if (m_isCapturing || m_starting) {
        deliver(Error{int(SystemAudioError::alreadyCapturing), errorText(SystemAudioError::alreadyCapturing)});
        return;
    }
    m_starting = true;
    QPointer<SystemAudioCaptureService> self(this);
    checkBlackHoleAvailability(this, [self, path, deliver](bool available) {
        if (!self)
            return;
        if (!available) {
            self->m_starting = false;
            deliver(Error{int(SystemAudioError::blackHoleNotInstalled),
                          errorText(SystemAudioError::blackHoleNotInstalled)});
            return;
        }
        self->beginCapture(path, deliver);
    });
}

void SystemAudioCaptureService::beginCapture(const QString& path, const std::function<void(const Result<void>&)>& done)
{
    logLine(u"🎤", kSystemAudioCaptureServiceType, QStringLiteral("开始捕获系统音频到: ") + path);
    QString error;
    std::unique_ptr<QFile> file = MeetingAudioFiles::createExclusive(path, &error);
    const QByteArray header = MeetingWavFile::header(0, 16000, 1, true);
    if (!file || file->write(header) != header.size()) {
        m_starting = false;
        if (file) {
            error = file->errorString();
            file->close();
            QFile::remove(path);
        }
        done(Error{int(SystemAudioError::platform), error});
        return;
    }
    auto writer = std::make_shared<Writer>(std::move(file), path);
    std::unique_ptr<voice::AudioCapture> capture = m_factory(m_monitor);
    voice::AudioCapture* raw = capture.get();
    m_capture = std::move(capture);
    m_writer = writer;
    QPointer<SystemAudioCaptureService> self(this);
    auto started = platform::guarded<voice::AudioInputFormat>(this, [self, writer, done](voice::AudioInputFormat format) {
        if (!self || self->m_writer != writer)
            return;
        self->m_starting = false;
        logLine(u"📊", kSystemAudioCaptureServiceType,
                QStringLiteral("输入格式: ") + QString::number(format.sampleRate, 'f', 1) + QStringLiteral("Hz, ") +
                    QString::number(format.channels) + QStringLiteral(" 声道"));
        self->m_isCapturing = true;
        self->m_captureError.reset();
        Q_EMIT self->isCapturingChanged(true);
        logLine(u"✅", kSystemAudioCaptureServiceType, u"系统音频捕获已启动");
        done(Result<void>());
    });
    auto failed = platform::guarded<QString>(this, [self, writer, path, done](QString message) {
        if (!self || self->m_writer != writer)
            return;
        if (self->m_isCapturing) {
            // The source went away: what was written stays a valid file.
            self->stopCapture();
            return;
        }
        self->m_starting = false;
        self->m_capture.reset();
        self->m_writer.reset();
        writer->finish();
        QFile::remove(path);
        done(Error{int(SystemAudioError::platform), message});
    });
    raw->start([writer](const float* samples, qsizetype frames) { writer->block(samples, frames); },
               [writer, started](const voice::AudioInputFormat& format) {
                   // Before the first block, on the capture's thread.
                   writer->setFormat(format);
                   started(format);
               },
               failed);
}

void SystemAudioCaptureService::stopCapture()
{
    if (!m_isCapturing)
        return;
    logLine(u"🛑", kSystemAudioCaptureServiceType, u"停止系统音频捕获");
    if (m_capture)
        m_capture->stop();
    m_capture.reset();
    const QString path = m_writer ? m_writer->path() : QString();
    if (m_writer)
        m_writer->finish();
    m_writer.reset();
    m_isCapturing = false;
    Q_EMIT isCapturingChanged(false);
    if (!path.isEmpty())
        logLine(u"✅", kSystemAudioCaptureServiceType, QStringLiteral("音频已保存到: ") + path);
}

} // namespace tarno::meeting
