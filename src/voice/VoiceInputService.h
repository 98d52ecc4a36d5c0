#pragma once

#include "platform/MicrophoneAccess.h"
#include "platform/Result.h"
#include "voice/AudioCapture.h"
#include "voice/RecordingBuffer.h"
#include "voice/VoiceInputError.h"
#include "voice/VoiceRecording.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::voice {

// The microphone recorder of push-to-talk, of voice entry in the organisers
// and of meeting recording: records the default input, publishes a live
// level and the elapsed time, and on stop hands the audio over as 16 kHz
// mono 16-bit PCM, the recogniser's only format, whole or batch by batch;
// meetings also take the audio captured since the previous segment. The
// audio is converted as it is captured (RecordingBuffer), so an hour holds
// about 115 MB and a stop has nothing left to convert.
// Lives on the GUI thread. Starting is asynchronous, since it has to reach
// the sound server: it asks whether there is a microphone to record from,
// then opens the capture; recordingStarted() or recordingFailed() follows
// every startRecording() that was not skipped; a failed start releases all
// it took. A capture that breaks off while recording (device removed,
// server gone) ends the recording with recordingInterrupted(); the audio
// captured until then waits for stopRecording() as usual.
// Results come back on this thread, and a result for a context object
// that is gone is dropped.
class VoiceInputService final : public QObject
{
    Q_OBJECT

public:
    using StopCallback = std::function<void(std::optional<VoiceRecording> recording)>;
    using SegmentCallback =
        std::function<void(std::optional<VoiceRecording> recording, std::optional<VoiceInputError> error)>;
    // Finds the microphone status; done runs on context's thread, dropped
    // once context is gone.
    using MicrophoneCheck =
        std::function<void(QObject* context, std::function<void(platform::MicrophoneStatus status)> done)>;

    VoiceInputService(AudioCaptureFactory captureFactory, MicrophoneCheck microphoneCheck,
                      QObject* parent = nullptr);
    ~VoiceInputService() override;

    // How long a start waits for the sound server's answer before it fails
    // (5 s unless set); real time, whatever the time scale.
    void setStartTimeout(std::chrono::milliseconds timeout) { m_startTimeoutLimit = timeout; }

    // "麦克风正被其他功能使用": what a start finds while another feature
    // records or starts.
    static QString busyMessage();

    // The program's recorder on the sound server; made on first use.
    static VoiceInputService& shared();
    static AudioCaptureFactory pulseAudioCaptureFactory();
    // The sound server's answer (platform::MicrophoneAccess).
    static MicrophoneCheck soundServerMicrophoneCheck();

    bool isRecording() const { return m_isRecording; }
    // Between startRecording() and its outcome.
    bool isStarting() const { return (m_checkingAccess || m_capture != nullptr) && !m_isRecording; }
    // Root mean square of the latest captured block.
    float audioLevel() const { return m_audioLevel; }
    // Seconds since the start, refreshed every 0.05 s while recording.
    double recordingDuration() const { return m_recordingDuration; }
    std::optional<QDateTime> recordingStartTime() const { return m_recordingStartTime; }
    std::optional<AudioInputFormat> recordingOriginalFormat() const { return m_recordingOriginalFormat; }
    // Blocks captured so far in this recording.
    qsizetype recordedBlockCount() const { return m_buffer->recordedBlockCount(); }
    // Blocks and frames captured since the start, including those a stop
    // or an extraction already took.
    qsizetype capturedBlockCount() const { return m_buffer->appendedBlocks(); }
    qint64 capturedFrameCount() const { return m_buffer->appendedFrames(); }

    // Called on this thread with each new level.
    void setOnAudioData(std::function<void(float level)> callback) { m_onAudioData = std::move(callback); }
    // When converted audio reaches setOnConvertedAudioData's listener.
    enum class ConvertedDelivery
    {
        // A stop hands the whole recording there.
        atStop,
        // About once a second while recording, and whenever a second of
        // audio has gathered; the recorder lets go of what it handed over:
        // a stop hands the rest, and the recording it returns holds only
        // that rest. For a listener that keeps the audio itself (a file), so
        // a long recording is not held in memory.
        asRecorded,
    };
    // Set: the recording (or, as recorded, the rest) goes here at the stop in
    // about ten batches, in order, each in its own turn of the event loop.
    void setOnConvertedAudioData(std::function<void(const QByteArray& pcm)> callback,
                                 ConvertedDelivery delivery = ConvertedDelivery::atStop)
    {
        m_onConvertedAudioData = std::move(callback);
        m_convertedDelivery = delivery;
    }

    // owner, when given, is the only one whose stop, cancel and
    // extractSegment are obeyed until the recording ends.
    void startRecording(QObject* owner = nullptr);
    // Who started the recording in progress; null when nobody said.
    QObject* recordingOwner() const { return m_owner.data(); }
    // done gets the whole recording, or none when there was nothing to stop
    // or to convert. Never fails otherwise.
    void stopRecording(QObject* context, StopCallback done);
    // Discards the recording at once.
    void cancelRecording(QObject* requester = nullptr);
    // The audio captured since the previous non-empty extraction (the first
    // from the start), also after a break-off until the stop; none when not
    // recording or nothing new came.
    void extractSegment(QObject* context, SegmentCallback done);
    // Seconds from the start to the latest non-empty extraction.
    double lastSegmentOffset() const;
    // Seconds of captured audio the next extraction would take.
    double pendingSegmentSeconds() const;

    // Captured blocks (first-channel floats, machine order) to 16-bit PCM at
    // the target rate; the resampler is flushed, so the tail is kept.
    static Result<VoiceRecording> convertToPCM(const QByteArray& blocks, const AudioInputFormat& source,
                                               double targetRate, quint32 targetChannels);

Q_SIGNALS:
    void isRecordingChanged(bool recording);
    void audioLevelChanged(float level);
    void recordingDurationChanged(double seconds);
    void recordingStarted();
    void recordingFailed(const tarno::voice::VoiceInputError& error);
    // The capture broke off while recording; isRecording() is false now.
    void recordingInterrupted(const QString& message);
    // A start by requester found another feature's recording or start in
    // progress and was skipped.
    void recordingRefused(QObject* requester, const QString& message);

private:
    struct StopJob;

    void onMicrophoneStatus(quint64 generation, platform::MicrophoneStatus status);
    void startCapture(quint64 generation);
    void onCaptureStarted(quint64 generation, const AudioInputFormat& format);
    void onCaptureFailed(quint64 generation, const QString& message);
    void onCaptureLost(const QString& message);
    void handOverConverted();
    // As recorded: what the recorder holds goes to the listener once it
    // makes a second of audio, whatever the clock says.
    void handOverWhenSecondGathered();
    void releaseCapture();
    // A recording another owner started is not the caller's to end.
    bool refuses(QObject* caller, QStringView action) const;
    void tick();
    void setIsRecording(bool recording);
    void setAudioLevel(float level);
    void setRecordingDuration(double seconds);
    void runBatches(const std::shared_ptr<StopJob>& job);
    void finishStop(const std::shared_ptr<StopJob>& job, std::optional<VoiceRecording> recording);

    AudioCaptureFactory m_captureFactory;
    MicrophoneCheck m_microphoneCheck;
    std::unique_ptr<AudioCapture> m_capture;
    std::shared_ptr<RecordingBuffer> m_buffer;
    quint64 m_generation = 0;
    QTimer m_audioLevelTimer;
    QTimer m_startTimeout;
    std::chrono::milliseconds m_startTimeoutLimit{5000};

    bool m_isRecording = false;
    bool m_checkingAccess = false;
    // The capture broke off; the audio it took still awaits a stop.
    bool m_interrupted = false;
    float m_audioLevel = 0;
    double m_recordingDuration = 0;
    std::optional<AudioInputFormat> m_recordingOriginalFormat;
    std::optional<QDateTime> m_recordingStartTime;
    std::optional<QDateTime> m_lastSegmentTime;
    QPointer<QObject> m_owner;
    std::function<void(float)> m_onAudioData;
    std::function<void(const QByteArray&)> m_onConvertedAudioData;
    ConvertedDelivery m_convertedDelivery = ConvertedDelivery::atStop;
    int m_ticksSinceHandOver = 0;
    // Of this recording, what the as-recorded listener already has.
    qint64 m_handedOverBytes = 0;
    // Captured frames of this recording that failed conversion.
    qint64 m_lostFrames = 0;
};

} // namespace tarno::voice
