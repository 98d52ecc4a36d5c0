/*
 * Runs one dictation at a time through the states idle, starting, recording, finishing and back to
 * idle. start() asks the shared recorder to record, and the recorder's signals, connected in the
 * constructor, move the state on or end it in fail(). finish() stops the recording and passes its
 * audio to the transcriber, whose answer ends in transcribed() or failed().
 */
#include "voice/FieldDictation.h"

#include "voice/VoiceInputService.h"

namespace tarno::voice {

FieldDictation::FieldDictation(VoiceInputService* voice, std::function<TranscriptLanguage()> language,
                               Transcriber transcribe, QObject* parent)
    : QObject(parent), m_voice(voice), m_language(std::move(language)), m_transcribe(std::move(transcribe))
{
    if (!m_voice)
        return;
    // The recorder's signals speak of every feature's recordings: only an
    // answer to this field's own start counts.
    connect(m_voice, &VoiceInputService::recordingStarted, this, [this] {
        if (m_state != State::starting || m_voice->recordingOwner() != this)
            return;
        m_state = State::recording;
        Q_EMIT started();
    });
    connect(m_voice, &VoiceInputService::recordingFailed, this, [this](const VoiceInputError& error) {
        if (m_state == State::starting)
            fail(error.description());
    });
    connect(m_voice, &VoiceInputService::recordingRefused, this, [this](QObject* requester, const QString& message) {
        if (requester == this && m_state == State::starting)
            fail(message);
    });
}

FieldDictation::~FieldDictation()
{
    // While finishing, the recording has already been handed to stopRecording(), so there is none
    // left to cancel.
    if (m_voice && (m_state == State::starting || m_state == State::recording))
        m_voice->cancelRecording(this);
}

void FieldDictation::start()
{
    if (!m_voice || m_state != State::idle)
        return;
    m_state = State::starting;
    // The recorder answers with recordingStarted, recordingFailed or
    // recordingRefused.
    m_voice->startRecording(this);
}

void FieldDictation::finish()
{
    if (m_state != State::recording)
        return;
    m_state = State::finishing;
    m_voice->stopRecording(this, [this](std::optional<VoiceRecording> recording) {
        if (!recording || recording->pcmData.isEmpty()) {
            fail(QStringLiteral("录音失败，未获取到音频数据"));
            return;
        }
        // The language is read once the recording has ended, so a preference changed while
        // speaking still applies.
        const TranscriptLanguage language = m_language ? m_language() : TranscriptLanguage::auto_;
        if (!m_transcribe) {
            fail(QStringLiteral("语音转文字失败: ") + QStringLiteral("未知错误"));
            return;
        }
        m_transcribe(recording->pcmData, recording->channelCount, language, recording->sampleRate, this,
                     [this](const Result<QString>& text) {
                         if (!text) {
                             fail(QStringLiteral("语音转文字失败: ") + text.error().message);
                             return;
                         }
                         // Idle comes before the signal, so a slot on transcribed() can call
                         // start() again at once; in any other state start() returns without doing
                         // anything.
                         m_state = State::idle;
                         Q_EMIT transcribed(text.value());
                     });
    });
}

void FieldDictation::fail(const QString& message)
{
    // The same order as on success: a slot on failed() already finds the field idle.
    m_state = State::idle;
    Q_EMIT failed(message);
}

} // namespace tarno::voice
