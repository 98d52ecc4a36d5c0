#pragma once

#include "meeting/IncrementalTranscriptionManager.h"
#include "meeting/LiveTranscriptionRecord.h"
#include "meeting/SilenceDetector.h"
#include "platform/Result.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::meeting {

class LiveTranscriptionAudioService;
class LiveTranscriptionManager;

// What a live transcription needs from the rest of the program; the
// defaults are the program's shared instances.
struct LiveTranscriptionServices
{
    using TextDone = std::function<void(Result<QString>)>;

    LiveTranscriptionAudioService* audio = nullptr;
    LiveTranscriptionManager* records = nullptr;
    preferences::UserPreferences* preferences = nullptr;
    IncrementalTranscriptionManager::Recognizer recognizer;
    // The voice-input optimisation of the AI layer.
    std::function<void(const QString& text, QObject* context, TextDone done)> optimize;
    // One chat request of the voice-input scenario: a system message, then
    // a user message; the reply text.
    std::function<void(const QString& system, const QString& user, QObject* context, TextDone done)> chat;
    // Sleep prevention by reason.
    std::function<void(const QString& reason)> preventSleep;
    std::function<void(const QString& reason)> allowSleep;
    // Replaces the notifier's will-sleep and did-wake callbacks.
    std::function<void(std::function<void()> willSleep, std::function<void()> didWake)> sleepWakeCallbacks;
};

// The state and control of one live transcription of the system audio:
// capture through the live-transcription service, cut at pauses into
// segments recognised while it runs, and at stop one stored record that the
// AI then optimises, titles and summarises. Lives as long as the main
// window. GUI thread.
class LiveTranscriptionViewModel final : public QObject
{
    Q_OBJECT

public:
    // "直播转录中"
    static QString sleepReason();

    explicit LiveTranscriptionViewModel(LiveTranscriptionServices services, QObject* parent = nullptr);
    ~LiveTranscriptionViewModel() override;

    const std::optional<LiveTranscriptionRecord>& currentRecord() const { return m_currentRecord; }
    bool isTranscribing() const { return m_isTranscribing; }
    double transcribingDuration() const { return m_transcribingDuration; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QString& realtimeTranscript() const { return m_realtimeTranscript; }
    const QString& transcriptionProgress() const { return m_transcriptionProgress; }
    float audioLevel() const { return m_audioLevel; }
    // From stop until the record is stored (or given up).
    bool isFinishing() const { return m_finishing; }
    IncrementalTranscriptionManager& incrementalTranscription() { return m_incremental; }

    void startTranscription();
    void stopTranscription();
    void cancelTranscription();

    // The title and summary requests' instructions.
    static QString titleInstruction();
    static QString summaryInstruction();

Q_SIGNALS:
    void stateChanged();

private:
    void setupSleepWakeHandling();
    void startSilenceDetection();
    void stopSilenceDetection();
    void handleSilenceSegment();
    // A segment that reached the longest piece the model takes is cut there.
    void cutLongSegment();
    // uncut: cut for its length, not at a pause.
    void extractAndTranscribe(bool uncut);
    // The record in the store follows the segments as they land.
    void keepStoredTranscript(const QString& transcript);
    void removeStartedRecord();
    void updateRealtimeTranscript();
    void refresh();
    void finishTranscription(LiveTranscriptionRecord record);
    void store(LiveTranscriptionRecord record, const QString& transcript);
    void optimizeAndGenerateMetadata(LiveTranscriptionRecord record);
    void generateTitle(const QString& text, std::function<void(const QString&)> done);
    void generateSummary(const QString& text, std::function<void(const QString&)> done);
    void releaseSleep();
    voice::TranscriptLanguage language() const;

    LiveTranscriptionServices m_services;
    SilenceDetector m_silence;
    IncrementalTranscriptionManager m_incremental;
    QTimer m_refresh;

    std::optional<LiveTranscriptionRecord> m_currentRecord;
    bool m_isTranscribing = false;
    double m_transcribingDuration = 0;
    std::optional<QString> m_errorMessage;
    QString m_realtimeTranscript;
    QString m_transcriptionProgress;
    float m_audioLevel = 0;
    bool m_preventingSleep = false;
    bool m_finishing = false;
    // A segment is on its way out of the capture.
    bool m_extracting = false;
    // The current record is in the store.
    bool m_stored = false;
    // The capture broke off; its error is the one shown.
    bool m_interrupted = false;
    // A start whose capture has not answered yet; a cancel makes it stale.
    quint64 m_startGeneration = 0;
};

} // namespace tarno::meeting
