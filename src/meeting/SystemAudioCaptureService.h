#pragma once

#include "platform/Result.h"
#include "voice/AudioCapture.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::meeting {

enum class SystemAudioError
{
    captureFailed = 1,
    blackHoleNotInstalled,
    alreadyCapturing,
    // The file or the capture failed: the platform's text.
    platform,
};

// Detects the BlackHole sink and records its monitor (what the meeting
// application plays into it) as a 16 kHz mono 16-bit WAV. Samples are
// resampled by one converter for the whole recording and written on the
// capture's thread; the header sizes are set at stop. GUI thread.
class SystemAudioCaptureService final : public QObject
{
    Q_OBJECT

public:
    // The monitor source of the BlackHole sink, or none; may block.
    using Probe = std::function<std::optional<QByteArray>()>;
    using CaptureFactory = std::function<std::unique_ptr<voice::AudioCapture>(const QByteArray& source)>;

    SystemAudioCaptureService(Probe probe, CaptureFactory factory, QObject* parent = nullptr);
    ~SystemAudioCaptureService() override;
    // Over the sound server; made on first use.
    static SystemAudioCaptureService& shared();
    static Probe pulseAudioProbe();
    static CaptureFactory pulseAudioFactory();
    static QString errorText(SystemAudioError error);

    bool isCapturing() const { return m_isCapturing; }
    bool isBlackHoleAvailable() const { return m_isBlackHoleAvailable; }
    std::optional<QString> captureError() const { return m_captureError; }
    // Of the latest check.
    QByteArray blackHoleMonitor() const { return m_monitor; }
    QString outputPath() const;

    // Runs the check off this thread; done gets the result here.
    void checkBlackHoleAvailability(QObject* context, std::function<void(bool available)> done);
    void startCapture(const QString& path, QObject* context, std::function<void(const Result<void>&)> done);
    void stopCapture();

Q_SIGNALS:
    void isCapturingChanged(bool capturing);
    void isBlackHoleAvailableChanged(bool available);

private:
    class Writer;
    void beginCapture(const QString& path, const std::function<void(const Result<void>&)>& done);

    Probe m_probe;
    CaptureFactory m_factory;
    bool m_isCapturing = false;
    bool m_starting = false;
    bool m_isBlackHoleAvailable = false;
    std::optional<QString> m_captureError;
    QByteArray m_monitor;
    std::unique_ptr<voice::AudioCapture> m_capture;
    std::shared_ptr<Writer> m_writer;
};

} // namespace tarno::meeting
