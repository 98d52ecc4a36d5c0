#pragma once

#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace tarno::voice {

class VoiceInputService;

// Dictation into a feature's text field (the diary, expense and to-do
// inputs): starts the shared recorder as the owner of its recording, stops
// it and has the speech recognised. A start refused because another feature
// records, a failed start, an empty recording and a failed recognition each
// end in failed(), with the text the screens show.
class FieldDictation final : public QObject
{
    Q_OBJECT

public:
    using TextCallback = std::function<void(const Result<QString>&)>;
    using Transcriber = std::function<void(const QByteArray& pcm, int channels, TranscriptLanguage language,
                                           double sampleRate, QObject* context, TextCallback done)>;

    // voice may be null: then nothing starts.
    FieldDictation(VoiceInputService* voice, std::function<TranscriptLanguage()> language, Transcriber transcribe,
                   QObject* parent = nullptr);
    // A recording still open is discarded, so the microphone closes.
    ~FieldDictation() override;

    // Does nothing while a dictation of this field runs.
    void start();
    // Ends the recording and recognises it; nothing when not recording.
    void finish();
    bool isRecording() const { return m_state == State::recording; }
    // A start not yet answered, a recording, or its recognition.
    bool isBusy() const { return m_state != State::idle; }

Q_SIGNALS:
    void started();
    void failed(const QString& message);
    void transcribed(const QString& text);

private:
    enum class State
    {
        idle,
        starting,
        recording,
        finishing,
    };

    void fail(const QString& message);

    QPointer<VoiceInputService> m_voice;
    std::function<TranscriptLanguage()> m_language;
    Transcriber m_transcribe;
    State m_state = State::idle;
};

} // namespace tarno::voice
