#pragma once

#include "meeting/DiarizationTypes.h"
#include "meeting/IncrementalTranscriptionManager.h"
#include "meeting/MeetingRecord.h"
#include "meeting/MeetingSoftwareDetector.h"
#include "meeting/MeetingWavFile.h"
#include "meeting/SilenceDetector.h"
#include "platform/Result.h"

#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}
namespace tarno::voice {
class VoiceInputService;
}
namespace tarno::correction {
class CommonMistakeManager;
}

namespace tarno::meeting {

class MeetingRecordManager;

class SystemAudioCaptureService;

enum class ProcessingStage
{
    transcribing,
    correcting,
    optimizing,
    diarizing,
    summarizing,
    saving,
};
// "正在转文字..." and so on: the text the screen shows.
QString processingStageText(ProcessingStage stage);

// What a meeting recording needs from the rest of the program; the
// defaults are the program's shared instances.
struct MeetingServices
{
    using TextDone = std::function<void(Result<QString>)>;
    using TextStep = std::function<void(const QString& text, QObject* context, TextDone done)>;

    voice::VoiceInputService* voice = nullptr;
    MeetingRecordManager* records = nullptr;
    preferences::UserPreferences* preferences = nullptr;
    IncrementalTranscriptionManager::Recognizer recognizer;
    // SpeakerDiarizationService::performDiarization.
    std::function<void(const QString& file, std::optional<qint64> minSpeakers, std::optional<qint64> maxSpeakers,
                       QObject* context, std::function<void(const Result<QList<SpeakerSegment>>&)> done)>
        diarize;
    SystemAudioCaptureService* systemAudio = nullptr;
    correction::CommonMistakeManager* mistakes = nullptr;
    // The meeting-audio WAV's location for a record.
    std::function<QString(const QUuid& id)> wavPath;
    // The voice-input optimisation and the meeting summary of the AI layer.
    TextStep optimize;
    TextStep summarize;
    // Sleep prevention by reason.
    std::function<void(const QString& reason)> preventSleep;
    std::function<void(const QString& reason)> allowSleep;
    // Registers the two callbacks of the system's sleep and wake notices.
    std::function<void(std::function<void()> willSleep, std::function<void()> didWake)> sleepWakeCallbacks;
};

// The state and control of meeting recording: one recording at a time over
// the shared recorder, cut at pauses into segments recognised while it
// runs, and at stop one processing run (recognition of the rest,
// corrections, optional AI optimisation, speaker separation and summary,
// the title) that stores the finished record. Lives as long as the main
// window. GUI thread.
class MeetingRecordViewModel final : public QObject
{
    Q_OBJECT

public:
    // "会议录音中"
    static QString sleepReason();
    // "说话人分离失败: ", before the reason, on the screen and in the record.
    static QString diarizationFailedText();
    // The longest piece of speech the recogniser is given: a segment without
    // a pause is cut there, and the audio at the stop goes in such pieces.
    static constexpr double maximumPieceSeconds = IncrementalTranscriptionManager::maximumPieceSeconds;

    explicit MeetingRecordViewModel(MeetingServices services, QObject* parent = nullptr);
    ~MeetingRecordViewModel() override;

    const std::optional<MeetingRecord>& currentRecord() const { return m_currentRecord; }
    bool isRecording() const { return m_isRecording; }
    double recordingDuration() const { return m_recordingDuration; }
    bool isProcessing() const { return m_isProcessing; }
    std::optional<ProcessingStage> processingStage() const { return m_processingStage; }
    double processingProgress() const { return m_processingProgress; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool canCancelProcessing() const { return m_canCancelProcessing; }
    const QString& realtimeTranscript() const { return m_realtimeTranscript; }
    const QString& transcriptionProgress() const { return m_transcriptionProgress; }
    float audioLevel() const { return m_audioLevel; }
    // Of the recording in progress.
    IncrementalTranscriptionManager& incrementalTranscription() { return *m_incremental; }

    void startRecording();
    void stopRecording();
    // A meeting application started: record at once or ask, as the
    // preferences say.
    void onMeetingDetected(const MeetingSoftware& meeting);
    void startRecordingFromDetection(bool captureSystemAudio);
    void dismissMeetingDetection();
    bool showMeetingDetectionAlert() const { return m_showMeetingDetectionAlert; }
    const std::optional<MeetingSoftware>& detectedMeeting() const { return m_detectedMeeting; }
    bool shouldCaptureSystemAudio() const { return m_shouldCaptureSystemAudio; }
    void cancelProcessing();
    void cancelRecording();

    // The summary text and the action items of a summary reply.
    static QPair<QString, QStringList> parseSummaryMarkdown(const QString& text);
    // The first line of text when it makes a title (6 to 49 characters).
    static std::optional<QString> titleFromText(const QString& text);

Q_SIGNALS:
    void stateChanged();
    // The alert window should offer a recording for this meeting.
    void meetingDetectionAlertRequested(const tarno::meeting::MeetingSoftware& meeting);

private:
    struct Run;

    void setupSleepWakeHandling();
    void startSilenceDetection();
    void stopSilenceDetection();
    void handleSilenceSegment();
    // A segment that reached the longest piece the model takes is cut there.
    void cutLongSegment();
    // uncut: cut for its length, not at a pause.
    void extractAndTranscribe(bool uncut);
    // The recorder broke off (or refused the start): the meeting ends as a
    // stop ends it, with the error shown.
    void onRecorderInterrupted(const QString& message);
    void endRecording();
    // Recognises the audio in pieces of at most maximumPieceSeconds, in
    // order, and joins their texts by newlines.
    using PcmReader = IncrementalTranscriptionManager::PcmReader;
    void recognizeInPieces(const QByteArray& pcm, std::function<void(const Result<QString>&)> done);
    void recognizeInPieces(PcmReader read, std::function<void(const Result<QString>&)> done);
    void updateRealtimeTranscript();
    void applyLiveTranscript(const QString& transcript);
    void onRecorderStarted();
    void onRecorderFailed(const QString& message);
    void processRecording(MeetingRecord record);
    // The recorder gave nothing back: the started record is settled by what it holds.
    void settleEmptyRun(const std::shared_ptr<Run>& run);
    // The stored record, still marked as recording, ends with what it holds
    // (a record with nothing in it goes); processingError says why it has
    // no text.
    void settleStoredRecord(const std::shared_ptr<Run>& run, const std::optional<QString>& processingError);
    // The meeting's WAV stays at its place after the run.
    void keepAudio(const std::shared_ptr<Run>& run);
    void recognizeRest(const std::shared_ptr<Run>& run);
    void correctText(const std::shared_ptr<Run>& run);
    void optimizeText(const std::shared_ptr<Run>& run);
    void diarize(const std::shared_ptr<Run>& run);
    void summarize(const std::shared_ptr<Run>& run);
    void save(const std::shared_ptr<Run>& run);
    void endRun(const std::shared_ptr<Run>& run);
    std::unique_ptr<IncrementalTranscriptionManager> makeIncremental();
    // The recorder has stopped: the run takes the segments and the file, and
    // the next recording may start.
    void takeOver(const std::shared_ptr<Run>& run);
    bool cancelled(const std::shared_ptr<Run>& run) const;
    void removeStartedRecord();
    void setStage(std::optional<ProcessingStage> stage, double progress);
    voice::TranscriptLanguage language() const;

    MeetingServices m_services;
    SilenceDetector m_silence;
    std::unique_ptr<IncrementalTranscriptionManager> m_incremental;
    std::unique_ptr<MeetingWavFile> m_wav;
    QTimer m_refresh;

    std::optional<MeetingRecord> m_currentRecord;
    bool m_isRecording = false;
    bool m_starting = false;
    // A segment is on its way out of the recorder.
    bool m_extracting = false;
    double m_recordingDuration = 0;
    bool m_isProcessing = false;
    std::optional<ProcessingStage> m_processingStage;
    double m_processingProgress = 0;
    std::optional<QString> m_errorMessage;
    bool m_canCancelProcessing = false;
    QString m_realtimeTranscript;
    QString m_transcriptionProgress;
    float m_audioLevel = 0;
    bool m_preventingSleep = false;
    // Runs still processing, the last stop's last.
    QList<std::shared_ptr<Run>> m_runs;
    // From a stop until the recorder has handed its audio over.
    bool m_stopping = false;
    // A start that came meanwhile waits for that.
    bool m_startAfterStop = false;
    bool m_showMeetingDetectionAlert = false;
    std::optional<MeetingSoftware> m_detectedMeeting;
    bool m_shouldCaptureSystemAudio = false;
    QString m_systemAudioPath;
};

} // namespace tarno::meeting
