#pragma once

#include "meeting/IncrementalTranscriptionManager.h"
#include "meeting/SystemAudioCaptureService.h"
#include "platform/Result.h"
#include "voice/AudioCapture.h"
#include "voice/RecordingBuffer.h"
#include "voice/VoiceRecording.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::meeting {

class MeetingWavFile;

enum class LiveTranscriptionError
{
    failedToStartCapturing = 1, // "无法开始捕获: …"
    blackHoleNotInstalled,
    capturingInUse,
};

// Captures the BlackHole sink's monitor for live transcription (never the
// default source: that is the microphone, and push-to-talk records it),
// keeps the blocks ("liveTranscription.capturingDataQueue") as 16 kHz mono
// 16-bit PCM, reports a level per block and hands out the audio since the
// segment mark. The whole capture goes to a private WAV file about once a
// second, so memory stays flat however long it runs; the stop hands back
// what the file does not hold yet, and recordedAudio() reads it all. GUI
// thread.
class LiveTranscriptionAudioService final : public QObject
{
    Q_OBJECT

public:
    using RecordingDone = std::function<void(const Result<std::optional<voice::VoiceRecording>>& result)>;

    LiveTranscriptionAudioService(SystemAudioCaptureService& systemAudio,
                                  SystemAudioCaptureService::CaptureFactory factory, QObject* parent = nullptr);
    ~LiveTranscriptionAudioService() override;
    static LiveTranscriptionAudioService& shared();
    static QString errorText(LiveTranscriptionError error, const QString& detail = {});

    bool isCapturing() const { return m_isCapturing; }
    float audioLevel() const { return m_audioLevel; }
    double capturingDuration() const { return m_capturingDuration; }
    // The segment mark, in seconds after the start; 0 when either is unset.
    double currentSegmentStartTime() const;
    // Seconds of captured audio the next extraction would take.
    double pendingSegmentSeconds() const;

    void setOnAudioData(std::function<void(float level)> callback) { m_onAudioData = std::move(callback); }

    void startCapturing(QObject* context, std::function<void(const Result<void>&)> done);
    void stopCapturing(QObject* context, RecordingDone done);
    void cancelCapturing();
    void extractSegment(QObject* context, RecordingDone done);
    // The whole last capture, after its stop: its bytes and a reader of them.
    qint64 recordedBytes() const;
    IncrementalTranscriptionManager::PcmReader recordedAudio() const;
    // Nothing reads the last capture again: its file goes.
    void discardRecording();
    // Where the capture is kept while it runs; empty when in memory.
    QString recordingPath() const;

Q_SIGNALS:
    void isCapturingChanged(bool capturing);
    void audioLevelChanged(float level);
    void capturingDurationChanged(double seconds);
    // The capture broke off (the sink went away, the sound server quit);
    // what it took until then still waits for stopCapturing().
    void capturingInterrupted(const QString& message);

private:
    void begin(const std::function<void(const Result<void>&)>& done);
    void tick();
    // What the buffer converted since the last call, into the file.
    void spill();
    void setAudioLevel(float level);
    void releaseCapture();
    // The converted audio to its caller, in the next turn of the event loop.
    void handOver(voice::RecordedPcm taken, double sourceRate, bool stopping, const RecordingDone& done);

    SystemAudioCaptureService& m_systemAudio;
    SystemAudioCaptureService::CaptureFactory m_factory;
    std::unique_ptr<voice::AudioCapture> m_capture;
    std::shared_ptr<voice::RecordingBuffer> m_buffer;
    QTimer m_levelTimer;
    quint64 m_generation = 0;
    bool m_isCapturing = false;
    bool m_starting = false;
    float m_audioLevel = 0;
    double m_capturingDuration = 0;
    std::optional<voice::AudioInputFormat> m_format;
    std::optional<QDateTime> m_startTime;
    std::optional<QDateTime> m_lastSegmentTime;
    std::function<void(float)> m_onAudioData;
    std::unique_ptr<MeetingWavFile> m_file;
    // Captured frames the file holds.
    qint64 m_fileSourceFrames = 0;
    int m_ticksSinceSpill = 0;
};

} // namespace tarno::meeting
