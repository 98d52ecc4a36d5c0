#pragma once

#include "meeting/TranscriptionSegment.h"
#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace tarno::meeting {

// Recognises the segments of one recording while it runs: every accepted
// segment (3 s or longer, with audio) starts its own recognition at once,
// results find their segment by id, and the joined transcript follows the
// order the segments were added. The audio of a failed segment is kept
// until reset(), so finish() can try it once more. GUI thread.
class IncrementalTranscriptionManager final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const Result<QString>& text)>;
    // SpeechRecognizer::transcribeSamples: done runs on context's thread.
    using Recognizer = std::function<void(const QByteArray& pcm, int channels, voice::TranscriptLanguage language,
                                          double sampleRate, QObject* context, Done done)>;

    static constexpr double minimumSegmentDuration = 3.0;
    // The longest piece of speech the recogniser is given: a segment without
    // a pause is cut there, and the audio at a stop goes in such pieces.
    static constexpr double maximumPieceSeconds = 30.0;
    // The audio after the last cut is not worth recognising below this.
    static constexpr qsizetype minimumRemainderBytes = 1000;
    // Reads the bytes of 16 kHz mono PCM from offset on, at most count; empty at the end.
    using PcmReader = std::function<QByteArray(qint64 offset, qint64 count)>;

    explicit IncrementalTranscriptionManager(Recognizer recognizer, QObject* parent = nullptr);
    // Over SpeechRecognizer::shared().
    static Recognizer sharedRecognizer();
    // Recognises 16 kHz mono PCM in pieces of at most maximumPieceSeconds,
    // in order, and joins their texts by newlines; the first failure ends it.
    static void recognizeInPieces(const Recognizer& recognizer, PcmReader read, voice::TranscriptLanguage language,
                                  QObject* context, Done done);
    static void recognizeInPieces(const Recognizer& recognizer, const QByteArray& pcm,
                                  voice::TranscriptLanguage language, QObject* context, Done done);

    const QList<TranscriptionSegment>& segments() const { return m_segments; }
    bool isProcessing() const { return m_isProcessing; }
    std::optional<int> currentSegmentIndex() const { return m_currentSegmentIndex; }

    void setOnTranscriptionUpdated(std::function<void(const QString&)> callback)
    {
        m_onTranscriptionUpdated = std::move(callback);
    }

    void addSegment(const QByteArray& audio, double sampleRate, int channels, double startTime, double endTime,
                    voice::TranscriptLanguage language);
    // A segment cut without a pause, its times from its audio (16-bit PCM):
    // longer than maximumPieceSeconds, it is added as equal pieces that
    // are not.
    void addUncutSpeech(const QByteArray& audio, double sampleRate, int channels, double startTime,
                        voice::TranscriptLanguage language);
    QString getFullTranscript() const;

    struct Progress
    {
        int total = 0;
        int completed = 0;
        int transcribing = 0;
        int failed = 0;
        bool operator==(const Progress&) const = default;
    };
    Progress getProgress() const;
    // "暂无分段" or "已完成 2/3 段".
    QString progressText() const;
    // Waits for the recognitions still running, tries each failed segment
    // once more, then runs done (on this thread, after this call returns).
    void finish(std::function<void()> done);
    void reset();

Q_SIGNALS:
    void segmentsChanged();

private:
    struct KeptAudio
    {
        QByteArray audio;
        double sampleRate = 0;
        int channels = 0;
        voice::TranscriptLanguage language = voice::TranscriptLanguage::zh;
        bool retried = false;
    };

    int indexOf(const QUuid& id) const;
    void recognize(const QUuid& id, const KeptAudio& audio);
    void onResult(quint64 generation, const QUuid& id, const KeptAudio& audio, const Result<QString>& result);
    void advanceFinish();
    bool anyTranscribing() const;

    Recognizer m_recognizer;
    QList<TranscriptionSegment> m_segments;
    QHash<QUuid, KeptAudio> m_failedAudio;
    bool m_isProcessing = false;
    std::optional<int> m_currentSegmentIndex;
    // Results of recognitions started before a reset find nothing.
    quint64 m_generation = 0;
    QList<std::function<void()>> m_finishWaiters;
    std::function<void(const QString&)> m_onTranscriptionUpdated;
};

} // namespace tarno::meeting
