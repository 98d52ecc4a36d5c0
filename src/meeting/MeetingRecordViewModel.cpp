#include "meeting/MeetingRecordViewModel.h"

#include "ai/AIEndpoint.h"
#include "ai/AIScenario.h"
#include "ai/OllamaService.h"
#include "correction/CommonMistakeManager.h"
#include "correction/TextCorrectionService.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/SpeakerDiarizationService.h"
#include "meeting/SystemAudioCaptureService.h"
#include "platform/Characters.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputService.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>

namespace tarno::meeting {

namespace {

constexpr auto kMeetingRecordViewModelType = u"MeetingRecordViewModel";

// Line feed, vertical tab, form feed, carriage return, NEL, U+2028, U+2029.
QStringList splitLines(const QString& text)
{
    static const QRegularExpression newline(QStringLiteral("[\\x{000A}\\x{000B}\\x{000C}\\x{000D}\\x{0085}\\x{2028}\\x{2029}]"));
    return text.split(newline);
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace

QString processingStageText(ProcessingStage stage)
{
    switch (stage) {
    case ProcessingStage::transcribing:
        return QStringLiteral("正在转文字...");
    case ProcessingStage::correcting:
        return QStringLiteral("正在修正文本...");
    case ProcessingStage::optimizing:
        return QStringLiteral("正在优化文本...");
    case ProcessingStage::diarizing:
        return QStringLiteral("正在分离说话人...");
    case ProcessingStage::summarizing:
        return QStringLiteral("正在生成摘要...");
    case ProcessingStage::saving:
        return QStringLiteral("正在保存...");
    }
    return {};
}

QString MeetingRecordViewModel::sleepReason()
{
    return QStringLiteral("会议录音中");
}

QString MeetingRecordViewModel::diarizationFailedText()
{
    return QStringLiteral("说话人分离失败: ");
}

struct MeetingRecordViewModel::Run
{
    MeetingRecord record;
    QByteArray remainder;
    voice::VoiceRecording recording;
    QString text;
    QString wavPath;
    bool cancelled = false;
    // The meeting's audio outlives the run: the text or the speakers could
    // not be made from it.
    bool keepWav = false;
    // Taken over from the recording once the recorder has stopped, so a
    // new recording can start while this one is processed.
    std::unique_ptr<IncrementalTranscriptionManager> incremental;
    std::unique_ptr<MeetingWavFile> wav;
};

MeetingRecordViewModel::MeetingRecordViewModel(MeetingServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_wav(std::make_unique<MeetingWavFile>())
{
    if (!m_services.voice)
        m_services.voice = &voice::VoiceInputService::shared();
    if (!m_services.records)
        m_services.records = &MeetingRecordManager::shared();
    if (!m_services.preferences)
        m_services.preferences = &preferences::UserPreferences::shared();
    if (!m_services.recognizer)
        m_services.recognizer = IncrementalTranscriptionManager::sharedRecognizer();
    if (!m_services.diarize)
        m_services.diarize = [](const QString& file, std::optional<qint64> min, std::optional<qint64> max,
                                QObject* context, std::function<void(const Result<QList<SpeakerSegment>>&)> done) {
            SpeakerDiarizationService::shared().performDiarization(file, min, max, context, std::move(done));
        };
    if (!m_services.mistakes)
        m_services.mistakes = &correction::CommonMistakeManager::shared();
    if (!m_services.wavPath)
        m_services.wavPath = &MeetingAudioFiles::wavPath;
    preferences::UserPreferences* prefs = m_services.preferences;
    if (!m_services.optimize)
        m_services.optimize = [prefs](const QString& text, QObject* context, MeetingServices::TextDone done) {
            ai::OllamaService::shared().optimizeText(text, prefs->getScenarioConfig(ai::AIScenario::voiceInputOptimization),
                                                     prefs->aiSystemPrompt(), true, true, context, std::move(done));
        };
    if (!m_services.summarize)
        m_services.summarize = [prefs](const QString& text, QObject* context, MeetingServices::TextDone done) {
            const double timeout = prefs->getScenarioConfig(ai::AIScenario::meetingSummary).timeout;
            ai::OllamaService::shared().generateMeetingSummary(text, ai::AIScenario::meetingSummary, 2 * timeout,
                                                               context, std::move(done));
        };
    if (!m_services.preventSleep)
        m_services.preventSleep = [](const QString&) {};
    if (!m_services.allowSleep)
        m_services.allowSleep = [](const QString&) {};

    voice::VoiceInputService* voice = m_services.voice;
    connect(voice, &voice::VoiceInputService::isRecordingChanged, this, [this](bool recording) {
        m_isRecording = recording;
        Q_EMIT stateChanged();
    });
    connect(voice, &voice::VoiceInputService::recordingDurationChanged, this, [this](double seconds) {
        m_recordingDuration = seconds;
        Q_EMIT stateChanged();
    });
    connect(voice, &voice::VoiceInputService::recordingStarted, this, &MeetingRecordViewModel::onRecorderStarted);
    connect(voice, &voice::VoiceInputService::recordingFailed, this,
            [this](const voice::VoiceInputError& error) { onRecorderFailed(error.description()); });
    connect(voice, &voice::VoiceInputService::recordingRefused, this,
            [this](QObject* requester, const QString& message) {
                if (requester == this)
                    onRecorderFailed(message);
            });
    connect(voice, &voice::VoiceInputService::recordingInterrupted, this,
            &MeetingRecordViewModel::onRecorderInterrupted);
    setupSleepWakeHandling();

    m_silence.setOnSilenceDetected([this](double) { handleSilenceSegment(); });
    m_incremental = makeIncremental();
    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (!m_isRecording) {
            m_refresh.stop();
            return;
        }
        m_realtimeTranscript = m_incremental->getFullTranscript();
        m_transcriptionProgress = m_incremental->progressText();
        Q_EMIT stateChanged();
    });
}

void MeetingRecordViewModel::setupSleepWakeHandling()
{
    if (!m_services.sleepWakeCallbacks)
        return;
    QPointer<MeetingRecordViewModel> self(this);
    m_services.sleepWakeCallbacks(
        [self] {
            if (self && self->m_isRecording)
                logLine(u"⚠️", kMeetingRecordViewModelType, u"系统即将睡眠,但录音中,已启用防睡眠断言应该能阻止");
        },
        [self] {
            if (self && self->m_isRecording)
                logLine(u"✅", kMeetingRecordViewModelType, u"系统唤醒,录音继续进行");
        });
}

MeetingRecordViewModel::~MeetingRecordViewModel()
{
    if (m_services.voice) {
        m_services.voice->setOnAudioData({});
        m_services.voice->setOnConvertedAudioData({});
    }
    if (m_preventingSleep)
        m_services.allowSleep(sleepReason());
}

void MeetingRecordViewModel::setStage(std::optional<ProcessingStage> stage, double progress)
{
    m_processingStage = stage;
    m_processingProgress = progress;
    Q_EMIT stateChanged();
}

voice::TranscriptLanguage MeetingRecordViewModel::language() const
{
    return voice::transcriptLanguageFromRaw(m_services.preferences->voiceInputLanguage())
        .value_or(voice::TranscriptLanguage::zh);
}

void MeetingRecordViewModel::startRecording()
{
    if (m_starting || (m_isRecording && m_currentRecord))
        return;
    // The recorder is another feature's now (dictation, a voice note).
    if (m_isRecording) {
        m_errorMessage = voice::VoiceInputService::busyMessage();
        logLine(u"❌", kMeetingRecordViewModelType, QStringLiteral("开始录音失败: ") + *m_errorMessage);
        Q_EMIT stateChanged();
        return;
    }
    // The previous recording is still handing its audio over (a few turns
    // of the event loop); this one starts right after. One still being
    // processed does not stand in the way.
    if (m_stopping) {
        m_startAfterStop = true;
        return;
    }
    MeetingRecord record = MeetingRecord::started();
    m_currentRecord = record;
    m_services.records->addRecord(record);
    // On disk at once: a crash must leave a record to finish.
    m_services.records->saveNow();
    m_recordingDuration = 0;
    m_realtimeTranscript.clear();
    m_transcriptionProgress.clear();
    m_errorMessage.reset();
    m_incremental->reset();
    m_silence.reset();
    m_services.preventSleep(sleepReason());
    m_preventingSleep = true;
    m_starting = true;
    Q_EMIT stateChanged();
    m_services.voice->startRecording(this);
}

void MeetingRecordViewModel::onRecorderStarted()
{
    // Another feature's start that was on its way when ours was refused.
    if (!m_starting || m_services.voice->recordingOwner() != this)
        return;
    m_starting = false;
    if (m_currentRecord) {
        m_wav->initialize(m_services.wavPath(m_currentRecord->id));
        // The file keeps the meeting's audio as it is recorded, so the
        // recorder need not hold an hour of it, and a crash leaves it for
        // the record; without a file the recorder keeps it all and the stop
        // saves it for the speaker separation instead.
        if (m_wav->isOpen()) {
            m_services.voice->setOnConvertedAudioData(
                [this](const QByteArray& pcm) {
                    if (m_wav->isOpen())
                        m_wav->append(pcm);
                },
                voice::VoiceInputService::ConvertedDelivery::asRecorded);
        }
        logLine(u"✅", kMeetingRecordViewModelType, u"实时 WAV 保存已启动");
    }
    startSilenceDetection();
    logLine(u"✅", kMeetingRecordViewModelType, u"开始录音(已启用防睡眠)");
}

void MeetingRecordViewModel::removeStartedRecord()
{
    if (!m_currentRecord)
        return;
    m_services.records->removeRecord(m_currentRecord->id);
    m_currentRecord.reset();
}

void MeetingRecordViewModel::onRecorderFailed(const QString& message)
{
    if (!m_starting)
        return;
    m_starting = false;
    m_errorMessage = message;
    logLine(u"❌", kMeetingRecordViewModelType, QStringLiteral("开始录音失败: ") + message);
    if (m_preventingSleep) {
        m_services.allowSleep(sleepReason());
        m_preventingSleep = false;
    }
    if (m_services.systemAudio && m_services.systemAudio->isCapturing()) {
        m_services.systemAudio->stopCapture();
        QFile::remove(std::exchange(m_systemAudioPath, QString()));
    }
    removeStartedRecord();
    Q_EMIT stateChanged();
}

void MeetingRecordViewModel::onMeetingDetected(const MeetingSoftware& meeting)
{
    if (m_isRecording || m_starting)
        return;
    m_detectedMeeting = meeting;
    if (!m_services.preferences->enableAutoStartRecording()) {
        m_showMeetingDetectionAlert = true;
        Q_EMIT stateChanged();
        Q_EMIT meetingDetectionAlertRequested(meeting);
        return;
    }
    logLine(u"🤖", kMeetingRecordViewModelType, u"检测到会议软件，自动开始录音");
    startRecordingFromDetection(m_services.preferences->autoStartCaptureSystemAudio());
}

void MeetingRecordViewModel::dismissMeetingDetection()
{
    m_showMeetingDetectionAlert = false;
    m_detectedMeeting.reset();
    Q_EMIT stateChanged();
}

void MeetingRecordViewModel::startRecordingFromDetection(bool captureSystemAudio)
{
    if (!m_detectedMeeting)
        return;
    m_shouldCaptureSystemAudio = captureSystemAudio;
    m_showMeetingDetectionAlert = false;
    m_detectedMeeting.reset();
    Q_EMIT stateChanged();
    SystemAudioCaptureService* system = m_services.systemAudio;
    if (!captureSystemAudio || !system) {
        startRecording();
        return;
    }
    system->checkBlackHoleAvailability(this, [this, system](bool available) {
        if (!available) {
            logLine(u"⚠️", kMeetingRecordViewModelType, u"BlackHole 不可用，跳过系统音频捕获");
            startRecording();
            return;
        }
        const QString path = MeetingAudioFiles::systemAudioPath(QUuid::createUuid());
        system->startCapture(path, this, [this, path](const Result<void>& r) {
            if (r.ok()) {
                m_systemAudioPath = path;
                logLine(u"✅", kMeetingRecordViewModelType, u"系统音频捕获已启动");
            } else {
                logLine(u"⚠️", kMeetingRecordViewModelType, QStringLiteral("系统音频捕获启动失败: ") + r.error().message);
            }
            startRecording();
            // Someone else took the recorder meanwhile: no meeting, no system audio.
            if (!m_starting && !m_isRecording && !m_startAfterStop && !m_systemAudioPath.isEmpty()) {
                m_services.systemAudio->stopCapture();
                QFile::remove(std::exchange(m_systemAudioPath, QString()));
            }
        });
    });
}

void MeetingRecordViewModel::startSilenceDetection()
{
    const preferences::UserPreferences& p = *m_services.preferences;
    m_silence.silenceThreshold = p.silenceThreshold();
    m_silence.relativeThreshold = p.silenceRelativeThreshold();
    m_silence.minimumSilenceDuration = p.silenceDetectionDuration();
    const QString duration = ai::decimalText(m_silence.minimumSilenceDuration);
    logLine(u"✅", kMeetingRecordViewModelType,
            QStringLiteral("静音检测已启动 (绝对阈值=") + QString::number(m_silence.silenceThreshold) +
                QStringLiteral(", 相对阈值=") + QString::number(int(m_silence.relativeThreshold * 100)) +
                QStringLiteral("%, 最小时长=") + duration + QStringLiteral("秒)"));
    m_services.voice->setOnAudioData([this](float level) {
        m_audioLevel = level;
        m_silence.processAudioLevel(level);
        cutLongSegment();
        Q_EMIT stateChanged();
    });
}

void MeetingRecordViewModel::stopSilenceDetection()
{
    m_refresh.stop();
    m_services.voice->setOnAudioData({});
    m_audioLevel = 0;
    logLine(u"✅", kMeetingRecordViewModelType, u"静音检测已停止");
    Q_EMIT stateChanged();
}

void MeetingRecordViewModel::handleSilenceSegment()
{
    if (!m_isRecording || !m_currentRecord)
        return;
    voice::VoiceInputService& voice = *m_services.voice;
    const double start = voice.lastSegmentOffset();
    // A shorter piece would be refused and lost: it stays for the next
    // segment or the rest taken at stop.
    if (voice.recordingDuration() - start < IncrementalTranscriptionManager::minimumSegmentDuration)
        return;
    if (m_extracting)
        return;
    logLine(u"🔇", kMeetingRecordViewModelType, u"检测到静音段,开始提取并转写");
    extractAndTranscribe(false);
}

void MeetingRecordViewModel::cutLongSegment()
{
    if (!m_isRecording || !m_currentRecord || m_extracting)
        return;
    // Counted in captured audio, which is what the recogniser gets.
    if (m_services.voice->pendingSegmentSeconds() < maximumPieceSeconds)
        return;
    logLine(u"✂️", kMeetingRecordViewModelType, u"段落已达 30 秒仍无停顿,在此切分并转写");
    extractAndTranscribe(true);
}

void MeetingRecordViewModel::extractAndTranscribe(bool uncut)
{
    voice::VoiceInputService& voice = *m_services.voice;
    const double start = voice.lastSegmentOffset();
    m_extracting = true;
    voice.extractSegment(this, [this, start, uncut](std::optional<voice::VoiceRecording> segment,
                                             std::optional<voice::VoiceInputError> error) {
        m_extracting = false;
        if (error) {
            logLine(u"❌", kMeetingRecordViewModelType, QStringLiteral("提取段落失败: ") + error->description());
            return;
        }
        if (!segment) {
            logLine(u"⚠️", kMeetingRecordViewModelType, u"段落音频为空,跳过");
            return;
        }
        const double end = m_services.voice->recordingDuration();
        logLine(u"📊", kMeetingRecordViewModelType,
                QStringLiteral("提取段落: ") + QString::asprintf("%.1f", start) + QStringLiteral("s - ") +
                    QString::asprintf("%.1f", end) + QStringLiteral("s"));
        if (uncut)
            m_incremental->addUncutSpeech(segment->pcmData, segment->sampleRate, int(segment->channelCount), start,
                                         language());
        else
            m_incremental->addSegment(segment->pcmData, segment->sampleRate, int(segment->channelCount), start, end,
                                     language());
        updateRealtimeTranscript();
    });
}

void MeetingRecordViewModel::updateRealtimeTranscript()
{
    m_realtimeTranscript = m_incremental->getFullTranscript();
    m_transcriptionProgress = m_incremental->progressText();
    if (!m_refresh.isActive() && m_isRecording)
        m_refresh.start();
    Q_EMIT stateChanged();
}

void MeetingRecordViewModel::applyLiveTranscript(const QString& transcript)
{
    if (!m_isRecording || !m_currentRecord)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    m_currentRecord->originalText = transcript;
    m_currentRecord->correctedText = transcript;
    m_currentRecord->updatedAt = now;
    for (MeetingRecord stored : m_services.records->records()) {
        if (stored.id != m_currentRecord->id)
            continue;
        stored.originalText = transcript;
        stored.correctedText = transcript;
        m_services.records->updateRecord(stored);
        m_services.records->saveNow();
        break;
    }
    logLine(u"📝", kMeetingRecordViewModelType, QStringLiteral("实时更新会议记录文本，长度: ") + QString::number(characterCount(transcript)));
    Q_EMIT stateChanged();
}

void MeetingRecordViewModel::stopRecording()
{
    if (!m_isRecording || !m_currentRecord)
        return;
    endRecording();
}

void MeetingRecordViewModel::onRecorderInterrupted(const QString& message)
{
    // Only a meeting this model records; isRecording already went false.
    if (!m_currentRecord || m_stopping || m_starting || m_services.voice->recordingOwner() != this)
        return;
    m_errorMessage = QStringLiteral("录音中断: ") + message;
    m_currentRecord->interruption = *m_errorMessage;
    logLine(u"❌", kMeetingRecordViewModelType, QStringLiteral("录音中断，保存已录制的内容: ") + message);
    endRecording();
}

void MeetingRecordViewModel::endRecording()
{
    const MeetingRecord record = *m_currentRecord;
    stopSilenceDetection();
    if (m_preventingSleep) {
        m_services.allowSleep(sleepReason());
        m_preventingSleep = false;
    }
    if (m_services.systemAudio && m_services.systemAudio->isCapturing())
        m_services.systemAudio->stopCapture();
    processRecording(record);
}

void MeetingRecordViewModel::cancelRecording()
{
    if (!m_isRecording && !m_starting)
        return;
    m_starting = false;
    stopSilenceDetection();
    if (m_preventingSleep) {
        m_services.allowSleep(sleepReason());
        m_preventingSleep = false;
    }
    m_services.voice->cancelRecording(this);
    m_services.voice->setOnConvertedAudioData({});
    if (m_services.systemAudio && m_services.systemAudio->isCapturing())
        m_services.systemAudio->stopCapture();
    if (m_wav->isOpen()) {
        const QString path = m_wav->path();
        m_wav->close();
        QFile::remove(path);
    }
    removeStartedRecord();
    m_recordingDuration = 0;
    m_realtimeTranscript.clear();
    m_transcriptionProgress.clear();
    m_incremental->reset();
    if (m_isProcessing)
        cancelProcessing();
    Q_EMIT stateChanged();
}

void MeetingRecordViewModel::cancelProcessing()
{
    // The run of the last stop; an earlier one still running goes on.
    if (!m_runs.isEmpty()) {
        const std::shared_ptr<Run> run = m_runs.takeLast();
        run->cancelled = true;
        if (run->wav && run->wav->isOpen())
            run->wav->close();
        if (run->wav)
            QFile::remove(run->wavPath);
        // Not left marked as recording, to be taken for a crash at the next start.
        settleStoredRecord(run, {});
        if (m_currentRecord && m_currentRecord->id == run->record.id)
            m_currentRecord.reset();
    }
    m_isProcessing = !m_runs.isEmpty();
    m_canCancelProcessing = m_isProcessing;
    m_processingStage.reset();
    m_processingProgress = 0;
    m_errorMessage = QStringLiteral("处理已取消");
    Q_EMIT stateChanged();
}

bool MeetingRecordViewModel::cancelled(const std::shared_ptr<Run>& run) const
{
    return run->cancelled;
}

void MeetingRecordViewModel::endRun(const std::shared_ptr<Run>& run)
{
    // Nothing reads the diarization input again; a meeting whose text or
    // speakers failed keeps it beside its record.
    if (run->wav && run->wav->isOpen())
        run->wav->close();
    if (!run->wavPath.isEmpty() && !run->keepWav)
        QFile::remove(run->wavPath);
    if (m_currentRecord && m_currentRecord->id == run->record.id)
        m_currentRecord.reset();
    m_runs.removeOne(run);
    m_isProcessing = !m_runs.isEmpty();
    m_canCancelProcessing = m_isProcessing;
    if (!m_isProcessing)
        m_processingStage.reset();
    Q_EMIT stateChanged();
}

std::unique_ptr<IncrementalTranscriptionManager> MeetingRecordViewModel::makeIncremental()
{
    auto manager = std::make_unique<IncrementalTranscriptionManager>(m_services.recognizer);
    manager->setOnTranscriptionUpdated([this](const QString& text) { applyLiveTranscript(text); });
    return manager;
}

void MeetingRecordViewModel::takeOver(const std::shared_ptr<Run>& run)
{
    m_stopping = false;
    run->incremental = std::exchange(m_incremental, makeIncremental());
    // Its results are the run's; the live text is the next recording's.
    run->incremental->setOnTranscriptionUpdated({});
    run->wav = std::exchange(m_wav, std::make_unique<MeetingWavFile>());
    if (std::exchange(m_startAfterStop, false))
        QTimer::singleShot(0, this, &MeetingRecordViewModel::startRecording);
}

void MeetingRecordViewModel::settleEmptyRun(const std::shared_ptr<Run>& run)
{
    run->record.duration = m_recordingDuration;
    settleStoredRecord(run, {});
}

void MeetingRecordViewModel::settleStoredRecord(const std::shared_ptr<Run>& run,
                                                const std::optional<QString>& processingError)
{
    std::optional<MeetingRecord> stored = m_services.records->record(run->record.id);
    if (!stored || !stored->isRecording)
        return;
    // Nothing recorded and nothing kept to show for it.
    if (stored->originalText.isEmpty() && !processingError) {
        m_services.records->removeRecord(run->record.id);
        m_services.records->saveNow();
        return;
    }
    stored->isRecording = false;
    stored->endTime = run->record.endTime.value_or(QDateTime::currentDateTime());
    stored->duration = run->record.duration;
    stored->interruption = run->record.interruption;
    stored->processingError = processingError;
    if (stored->correctedText.isEmpty())
        stored->correctedText = stored->originalText;
    m_services.records->updateRecord(*stored);
    m_services.records->saveNow();
}

void MeetingRecordViewModel::keepAudio(const std::shared_ptr<Run>& run)
{
    run->keepWav = true;
    if (run->wav && run->wav->isOpen() && run->wav->path() == run->wavPath) {
        run->wav->close();
        return;
    }
    if (QFile::exists(run->wavPath) || run->recording.pcmData.isEmpty())
        return;
    // Recorded into memory only: written out so the meeting is not lost.
    const Result<void> saved = MeetingWavFile::save(run->recording.pcmData, 16000.0, 1, run->wavPath);
    if (!saved.ok())
        logLine(u"❌", kMeetingRecordViewModelType, QStringLiteral("无法保留会议录音: ") + saved.error().message);
}

void MeetingRecordViewModel::processRecording(MeetingRecord record)
{
    auto run = std::make_shared<Run>();
    run->record = std::move(record);
    run->wavPath = m_services.wavPath(run->record.id);
    // What a cancel before the recorder answers settles the record with.
    run->record.duration = m_recordingDuration;
    m_runs.append(run);
    m_stopping = true;
    m_isProcessing = true;
    m_canCancelProcessing = true;
    setStage(ProcessingStage::transcribing, 0);
    setStage(ProcessingStage::transcribing, 0.1);

    m_services.voice->extractSegment(this, [this, run](std::optional<voice::VoiceRecording> rest,
                                                       std::optional<voice::VoiceInputError>) {
        if (rest)
            run->remainder = rest->pcmData;
        m_services.voice->stopRecording(this, [this, run](std::optional<voice::VoiceRecording> recording) {
            m_services.voice->setOnConvertedAudioData({});
            takeOver(run);
            if (cancelled(run)) {
                run->wav->close();
                QFile::remove(run->wavPath);
                return;
            }
            if (!recording) {
                // A broken-off capture says why itself; a record with nothing
                // in it goes, one with text is kept finished.
                if (!run->record.interruption)
                    m_errorMessage = QStringLiteral("停止录音失败");
                settleEmptyRun(run);
                endRun(run);
                return;
            }
            run->recording = *recording;
            if (recording->lostSeconds > 0 && !run->record.interruption) {
                // The record keeps the rest; it says what is missing.
                m_errorMessage = QStringLiteral("部分录音未能转换，约 ") +
                                 QString::number(recording->lostSeconds, 'f', 1) + QStringLiteral(" 秒的语音缺失");
                run->record.interruption = m_errorMessage;
            }
            run->record.isRecording = false;
            run->record.endTime = QDateTime::currentDateTime();
            run->record.duration = m_recordingDuration;
            // Segments still being recognised are waited for, failed ones retried once.
            run->incremental->finish([this, run] {
                if (cancelled(run))
                    return;
                recognizeRest(run);
            });
        });
    });
}

void MeetingRecordViewModel::recognizeRest(const std::shared_ptr<Run>& run)
{
    setStage(ProcessingStage::transcribing, 0.2);
    const QString joined = run->incremental->getFullTranscript();
    auto next = [this, run](const QString& text) {
        run->text = text;
        run->record.originalText = text;
        if (cancelled(run))
            return;
        correctText(run);
    };
    if (!joined.isEmpty()) {
        logLine(u"✅", kMeetingRecordViewModelType,
                QStringLiteral("使用增量转写结果,共 ") + QString::number(run->incremental->segments().size()) +
                    QStringLiteral(" 个段落"));
        if (run->remainder.size() <= IncrementalTranscriptionManager::minimumRemainderBytes) {
            next(joined);
            return;
        }
        logLine(u"🔄", kMeetingRecordViewModelType, u"转写最后剩余部分...");
        recognizeInPieces(run->remainder, [this, run, joined, next](const Result<QString>& rest) {
                                  if (cancelled(run))
                                      return;
                                  QString text = joined;
                                  if (!rest.ok())
                                      // The segments' text is kept: a failed last piece does not cost the meeting.
                                      logLine(u"⚠️", kMeetingRecordViewModelType, QStringLiteral("最后部分转写失败: ") + rest.error().message);
                                  else if (!rest.value().isEmpty())
                                      text += u'\n' + rest.value();
                                  next(text);
                              });
        return;
    }
    logLine(u"🔄", kMeetingRecordViewModelType, u"进行完整转写...");
    auto wholeDone = [this, run, next](const Result<QString>& whole) {
        if (cancelled(run))
            return;
        if (!whole.ok()) {
            m_errorMessage = QStringLiteral("语音转文字失败: ") + whole.error().message;
            logLine(u"❌", kMeetingRecordViewModelType, QStringLiteral("处理失败: ") + whole.error().message);
            m_processingProgress = 0;
            // The recording is the meeting: it stays, named on the record.
            keepAudio(run);
            settleStoredRecord(run, m_errorMessage);
            endRun(run);
            return;
        }
        next(whole.value());
    };
    // Handed over as it was recorded, the meeting's audio is in the live WAV file.
    if (run->wav->isOpen() && run->wav->path() == run->wavPath) {
        run->wav->updateHeader();
        auto file = std::make_shared<QFile>(run->wavPath);
        if (file->open(QIODevice::ReadOnly)) {
            recognizeInPieces(
                [file](qint64 offset, qint64 count) {
                    return file->seek(MeetingWavFile::headerSize + offset) ? file->read(count) : QByteArray();
                },
                std::move(wholeDone));
            return;
        }
    }
    recognizeInPieces(run->recording.pcmData, std::move(wholeDone));
}

void MeetingRecordViewModel::recognizeInPieces(const QByteArray& pcm, std::function<void(const Result<QString>&)> done)
{
    IncrementalTranscriptionManager::recognizeInPieces(m_services.recognizer, pcm, language(), this, std::move(done));
}

void MeetingRecordViewModel::recognizeInPieces(PcmReader read, std::function<void(const Result<QString>&)> done)
{
    IncrementalTranscriptionManager::recognizeInPieces(m_services.recognizer, std::move(read), language(), this,
                                                       std::move(done));
}

void MeetingRecordViewModel::correctText(const std::shared_ptr<Run>& run)
{
    setStage(ProcessingStage::correcting, 0.4);
    if (m_services.preferences->enableFastCorrection())
        run->text = correction::TextCorrectionService::shared().correct(run->text);
    if (m_services.mistakes->enableAutoCorrection())
        run->text = m_services.mistakes->applyCorrections(run->text);
    run->record.correctedText = run->text;
    optimizeText(run);
}

void MeetingRecordViewModel::optimizeText(const std::shared_ptr<Run>& run)
{
    if (!m_services.preferences->enableAIOptimization()) {
        diarize(run);
        return;
    }
    setStage(ProcessingStage::optimizing, 0.6);
    m_services.optimize(run->text, this, [this, run](const Result<QString>& reply) {
        if (cancelled(run))
            return;
        if (!reply.ok())
            logLine(u"⚠️", kMeetingRecordViewModelType, QStringLiteral("AI 修正失败，使用原始文本: ") + reply.error().message);
        else if (trimmed(reply.value()).isEmpty())
            // An empty reply would hide the transcript.
            logLine(u"⚠️", kMeetingRecordViewModelType, u"AI 修正失败，使用原始文本: AI 返回内容为空");
        else {
            run->text = reply.value();
            run->record.correctedText = reply.value();
        }
        diarize(run);
    });
}

void MeetingRecordViewModel::diarize(const std::shared_ptr<Run>& run)
{
    if (!m_services.preferences->enableSpeakerDiarization()) {
        summarize(run);
        return;
    }
    setStage(ProcessingStage::diarizing, 0.65);
    const QString file = run->wavPath;
    if (run->wav->isOpen() && run->wav->path() == file && QFile::exists(file)) {
        run->wav->updateHeader();
        logLine(u"✅", kMeetingRecordViewModelType, u"使用实时保存的 WAV 文件");
    } else {
        const Result<void> saved = MeetingWavFile::save(run->recording.pcmData, 16000.0, 1, file);
        if (!saved.ok()) {
            logLine(u"⚠️", kMeetingRecordViewModelType, QStringLiteral("说话人分离失败: ") + saved.error().message);
            run->record.diarizationError = saved.error().message;
            run->keepWav = true;
            summarize(run);
            return;
        }
        logLine(u"✅", kMeetingRecordViewModelType, u"使用降级方案保存 WAV 文件");
    }
    const preferences::UserPreferences& p = *m_services.preferences;
    auto toCount = [](std::optional<int> v) { return v ? std::optional<qint64>(*v) : std::nullopt; };
    m_services.diarize(
        file, toCount(p.diarizationMinSpeakers()), toCount(p.diarizationMaxSpeakers()), this,
        [this, run](const Result<QList<SpeakerSegment>>& result) {
            if (run->wav->isOpen())
                run->wav->close();
            if (cancelled(run))
                return;
            if (!result.ok()) {
                logLine(u"⚠️", kMeetingRecordViewModelType, QStringLiteral("说话人分离失败: ") + result.error().message);
                run->record.diarizationError = result.error().message;
                // Kept for a later separation.
                run->keepWav = true;
            } else {
                QFile::remove(run->wavPath);
                run->record.speakerSegments.clear();
                for (const SpeakerSegment& s : result.value())
                    run->record.speakerSegments.append({s.start, s.end, s.speaker, s.duration});
                logLine(u"✅", kMeetingRecordViewModelType,
                        QStringLiteral("说话人分离完成，识别到 ") + QString::number(result.value().size()) +
                            QStringLiteral(" 个片段"));
            }
            summarize(run);
        });
}

void MeetingRecordViewModel::summarize(const std::shared_ptr<Run>& run)
{
    if (!m_services.preferences->enableMeetingSummaryAI()) {
        save(run);
        return;
    }
    setStage(ProcessingStage::summarizing, 0.8);
    m_services.summarize(run->text, this, [this, run](const Result<QString>& reply) {
        if (cancelled(run))
            return;
        if (!reply.ok()) {
            logLine(u"⚠️", kMeetingRecordViewModelType, QStringLiteral("摘要生成失败: ") + reply.error().message);
        } else {
            run->record.summary = reply.value();
            run->record.actionItems = parseSummaryMarkdown(reply.value()).second;
        }
        save(run);
    });
}

void MeetingRecordViewModel::save(const std::shared_ptr<Run>& run)
{
    setStage(ProcessingStage::saving, 0.9);
    if (cancelled(run))
        return;
    const MeetingRecord& r = run->record;
    for (MeetingRecord stored : m_services.records->records()) {
        if (stored.id != r.id)
            continue;
        // Only the run's own fields: a title the user changed meanwhile stays.
        stored.isRecording = false;
        stored.endTime = r.endTime;
        stored.duration = r.duration;
        stored.originalText = r.originalText;
        stored.correctedText = r.correctedText;
        stored.speakerSegments = r.speakerSegments;
        stored.summary = r.summary;
        stored.actionItems = r.actionItems;
        stored.interruption = r.interruption;
        stored.diarizationError = r.diarizationError;
        if (stored.title == MeetingRecord::makeDefaultTitle(stored.startTime) && !run->text.isEmpty())
            if (const std::optional<QString> title = titleFromText(run->text))
                stored.title = *title;
        m_services.records->updateRecord(stored);
        break;
    }
    if (m_currentRecord && m_currentRecord->id == r.id)
        m_currentRecord.reset();
    setStage(ProcessingStage::saving, 1.0);
    logLine(u"✅", kMeetingRecordViewModelType, u"会议记录已保存");
    // The record is kept without speakers; the screen says why.
    if (r.diarizationError)
        m_errorMessage = diarizationFailedText() + *r.diarizationError;
    m_processingProgress = 0;
    endRun(run);
}

QPair<QString, QStringList> MeetingRecordViewModel::parseSummaryMarkdown(const QString& text)
{
    enum class Section { none, summary, actions };
    Section section = Section::none;
    QString summary;
    QStringList items;
    for (const QString& line : splitLines(text)) {
        const QString t = line.trimmed();
        if (t.startsWith(QStringLiteral("## "))) {
            const QString heading = t.mid(3).trimmed();
            section = heading == QStringLiteral("会议摘要")   ? Section::summary
                      : heading == QStringLiteral("待办事项") ? Section::actions
                                                              : Section::none;
            continue;
        }
        if (section == Section::summary) {
            if (t.isEmpty())
                continue;
            if (!summary.isEmpty())
                summary += u'\n';
            summary += t;
        } else if (section == Section::actions) {
            if (t.startsWith(QStringLiteral("- ")) || t.startsWith(QStringLiteral("• "))) {
                const QString item = t.mid(2).trimmed();
                if (!item.isEmpty())
                    items.append(item);
            }
        }
    }
    return {summary, items};
}

std::optional<QString> MeetingRecordViewModel::titleFromText(const QString& text)
{
    const QString first = splitLines(text).value(0);
    const qsizetype n = characterCount(first);
    if (n >= 6 && n < 50)
        return first;
    return std::nullopt;
}

} // namespace tarno::meeting
