#include "meeting/LiveTranscriptionViewModel.h"

#include "ai/AIEndpoint.h"
#include "ai/AIScenario.h"
#include "ai/OllamaService.h"
#include "chat/ChatAIService.h"
#include "meeting/LiveTranscriptionAudioService.h"
#include "meeting/LiveTranscriptionManager.h"
#include "platform/Characters.h"
#include "platform/Log.h"
#include "preferences/TranscriptLanguage.h"
#include "preferences/UserPreferences.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>

namespace tarno::meeting {

namespace {

constexpr auto kLiveTranscriptionViewModelType = u"LiveTranscriptionViewModel";
constexpr qsizetype kTitleThreshold = 50;
constexpr qsizetype kSummaryThreshold = 100;
constexpr qsizetype kSummaryFallback = 150;

QString joinLines(std::initializer_list<const char16_t*> lines)
{
    QStringList parts;
    for (const char16_t* line : lines)
        parts.append(QString::fromUtf16(line));
    return parts.join(u'\n');
}

} // namespace

QString LiveTranscriptionViewModel::sleepReason()
{
    return QStringLiteral("直播转录中");
}

QString LiveTranscriptionViewModel::titleInstruction()
{
    return joinLines({u"你是一个专业的标题生成助手。根据用户提供的文本内容，生成一个简洁、准确的标题。", u"",
                      u"要求：", u"1. 标题长度控制在10-30个字符之间", u"2. 准确概括文本的核心内容",
                      u"3. 使用简洁明了的语言", u"4. 只返回标题，不要添加任何说明或引号"});
}

QString LiveTranscriptionViewModel::summaryInstruction()
{
    return joinLines({u"你是一个专业的摘要生成助手。根据用户提供的文本内容，生成一个简洁的摘要。", u"",
                      u"要求：", u"1. 摘要长度控制在50-150个字符之间", u"2. 准确概括文本的核心内容和要点",
                      u"3. 使用简洁明了的语言", u"4. 只返回摘要，不要添加任何说明或引号"});
}

LiveTranscriptionViewModel::LiveTranscriptionViewModel(LiveTranscriptionServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_incremental(m_services.recognizer)
{
    if (!m_services.audio)
        m_services.audio = &LiveTranscriptionAudioService::shared();
    if (!m_services.records)
        m_services.records = &LiveTranscriptionManager::shared();
    if (!m_services.preferences)
        m_services.preferences = &preferences::UserPreferences::shared();
    if (!m_services.recognizer)
        m_services.recognizer = IncrementalTranscriptionManager::sharedRecognizer();
    preferences::UserPreferences* prefs = m_services.preferences;
    if (!m_services.optimize)
        m_services.optimize = [prefs](const QString& text, QObject* context, LiveTranscriptionServices::TextDone done) {
            ai::OllamaService::shared().optimizeText(text, prefs->getScenarioConfig(ai::AIScenario::voiceInputOptimization),
                                                     prefs->aiSystemPrompt(), true, true, context, std::move(done));
        };
    if (!m_services.chat)
        m_services.chat = [prefs](const QString& system, const QString& user, QObject* context,
                                  LiveTranscriptionServices::TextDone done) {
            const ai::ScenarioConfig config = prefs->getScenarioConfig(ai::AIScenario::voiceInputOptimization);
            const QJsonArray messages{
                QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}}};
            chat::ChatAIService::shared().sendChatRequest(
                messages, config.profile, config.model, config.timeout, nullptr, context,
                [done](Result<ai::AIReply> reply) {
                    if (!reply.ok())
                        done(reply.error());
                    else
                        done(reply.value().content);
                });
        };
    if (!m_services.preventSleep)
        m_services.preventSleep = [](const QString&) {};
    if (!m_services.allowSleep)
        m_services.allowSleep = [](const QString&) {};

    // The mirrors follow the capture service, delivered after the change.
    LiveTranscriptionAudioService* audio = m_services.audio;
    connect(
        audio, &LiveTranscriptionAudioService::isCapturingChanged, this,
        [this](bool capturing) {
            m_isTranscribing = capturing;
            Q_EMIT stateChanged();
        },
        Qt::QueuedConnection);
    connect(
        audio, &LiveTranscriptionAudioService::capturingDurationChanged, this,
        [this](double seconds) {
            m_transcribingDuration = seconds;
            Q_EMIT stateChanged();
        },
        Qt::QueuedConnection);
    // A capture that breaks off ends the transcription as a stop does, with
    // the error shown.
    connect(audio, &LiveTranscriptionAudioService::capturingInterrupted, this, [this](const QString& message) {
        if (!m_isTranscribing || !m_currentRecord || m_finishing)
            return;
        m_errorMessage = QStringLiteral("捕获中断: ") + message;
        m_interrupted = true;
        m_currentRecord->interruption = m_errorMessage;
        stopTranscription();
    });
    connect(&m_incremental, &IncrementalTranscriptionManager::segmentsChanged, this,
            &LiveTranscriptionViewModel::updateRealtimeTranscript, Qt::QueuedConnection);
    m_silence.setOnSilenceDetected([this](double) {
        QMetaObject::invokeMethod(this, &LiveTranscriptionViewModel::handleSilenceSegment, Qt::QueuedConnection);
    });
    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &LiveTranscriptionViewModel::refresh);
    setupSleepWakeHandling();
}

LiveTranscriptionViewModel::~LiveTranscriptionViewModel()
{
    if (m_services.audio)
        m_services.audio->setOnAudioData({});
    if (m_services.sleepWakeCallbacks)
        m_services.sleepWakeCallbacks({}, {});
    if (m_preventingSleep)
        m_services.allowSleep(sleepReason());
}

voice::TranscriptLanguage LiveTranscriptionViewModel::language() const
{
    return voice::transcriptLanguageFromRaw(m_services.preferences->voiceInputLanguage())
        .value_or(voice::TranscriptLanguage::zh);
}

void LiveTranscriptionViewModel::releaseSleep()
{
    if (!m_preventingSleep)
        return;
    m_services.allowSleep(sleepReason());
    m_preventingSleep = false;
}

void LiveTranscriptionViewModel::setupSleepWakeHandling()
{
    if (!m_services.sleepWakeCallbacks)
        return;
    QPointer<LiveTranscriptionViewModel> self(this);
    m_services.sleepWakeCallbacks(
        [self] {
            if (self && self->m_isTranscribing)
                logLine(u"⚠️", kLiveTranscriptionViewModelType, u"系统即将睡眠,但转录中,已启用防睡眠断言应该能阻止");
        },
        [self] {
            if (self && self->m_isTranscribing)
                logLine(u"✅", kLiveTranscriptionViewModelType, u"系统唤醒,转录继续进行");
        });
}

void LiveTranscriptionViewModel::startTranscription()
{
    if (m_isTranscribing)
        return;
    // The previous record is still being finished: its text is read from
    // the segments a new start would clear.
    if (m_finishing) {
        logLine(u"⚠️", kLiveTranscriptionViewModelType, u"上一次转录仍在收尾,暂不开始新的转录");
        return;
    }
    m_currentRecord = LiveTranscriptionRecord::started();
    m_stored = false;
    m_interrupted = false;
    m_extracting = false;
    m_transcribingDuration = 0;
    m_realtimeTranscript.clear();
    m_transcriptionProgress.clear();
    m_incremental.reset();
    m_silence.reset();
    if (!m_preventingSleep) {
        m_services.preventSleep(sleepReason());
        m_preventingSleep = true;
    }
    const quint64 generation = ++m_startGeneration;
    Q_EMIT stateChanged();
    m_services.audio->startCapturing(this, [this, generation](const Result<void>& started) {
        if (generation != m_startGeneration)
            return;
        if (!started.ok()) {
            m_errorMessage = started.error().message;
            logLine(u"❌", kLiveTranscriptionViewModelType, QStringLiteral("开始转录失败: ") + started.error().message);
            // Nothing runs that would need the machine awake.
            releaseSleep();
            Q_EMIT stateChanged();
            return;
        }
        startSilenceDetection();
        // Stored from the start and kept up as segments land, so a crash
        // costs at most the segment in progress.
        if (m_currentRecord) {
            m_services.records->addRecord(*m_currentRecord);
            m_services.records->saveNow();
            m_stored = true;
        }
        logLine(u"✅", kLiveTranscriptionViewModelType, u"开始转录(已启用防睡眠)");
    });
}

void LiveTranscriptionViewModel::startSilenceDetection()
{
    const preferences::UserPreferences& p = *m_services.preferences;
    m_silence.silenceThreshold = p.silenceThreshold();
    m_silence.relativeThreshold = p.silenceRelativeThreshold();
    m_silence.minimumSilenceDuration = p.silenceDetectionDuration();
    QString duration = QString::number(m_silence.minimumSilenceDuration, 'g', QLocale::FloatingPointShortest);
    if (!duration.contains(u'.') && !duration.contains(u'e'))
        duration += QStringLiteral(".0");
    logLine(u"✅", kLiveTranscriptionViewModelType,
            QStringLiteral("静音检测已启动 (绝对阈值=") + QString::number(m_silence.silenceThreshold) +
                QStringLiteral(", 相对阈值=") + QString::number(int(m_silence.relativeThreshold * 100)) +
                QStringLiteral("%, 最小时长=") + duration +
                QStringLiteral("秒)"));
    QPointer<LiveTranscriptionViewModel> self(this);
    m_services.audio->setOnAudioData([self](float level) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, level] {
                if (!self)
                    return;
                self->m_audioLevel = level;
                self->m_silence.processAudioLevel(level);
                self->cutLongSegment();
                Q_EMIT self->stateChanged();
            },
            Qt::QueuedConnection);
    });
}

void LiveTranscriptionViewModel::stopSilenceDetection()
{
    m_refresh.stop();
    m_services.audio->setOnAudioData({});
    m_audioLevel = 0;
    logLine(u"✅", kLiveTranscriptionViewModelType, u"静音检测已停止");
    Q_EMIT stateChanged();
}

void LiveTranscriptionViewModel::handleSilenceSegment()
{
    if (!m_isTranscribing || !m_currentRecord || m_finishing)
        return;
    LiveTranscriptionAudioService& audio = *m_services.audio;
    const double start = audio.currentSegmentStartTime();
    // A shorter piece would be refused and lost: it stays for the next
    // segment or the remainder taken at stop.
    if (audio.capturingDuration() - start < IncrementalTranscriptionManager::minimumSegmentDuration)
        return;
    if (m_extracting)
        return;
    logLine(u"🔇", kLiveTranscriptionViewModelType, u"检测到静音段,开始提取并转写");
    extractAndTranscribe(false);
}

void LiveTranscriptionViewModel::cutLongSegment()
{
    if (!m_isTranscribing || !m_currentRecord || m_finishing || m_extracting)
        return;
    // Counted in captured audio, which is what the recogniser gets.
    if (m_services.audio->pendingSegmentSeconds() < IncrementalTranscriptionManager::maximumPieceSeconds)
        return;
    logLine(u"✂️", kLiveTranscriptionViewModelType, u"段落已达 30 秒仍无停顿,在此切分并转写");
    extractAndTranscribe(true);
}

void LiveTranscriptionViewModel::extractAndTranscribe(bool uncut)
{
    LiveTranscriptionAudioService& audio = *m_services.audio;
    const double start = audio.currentSegmentStartTime();
    m_extracting = true;
    audio.extractSegment(this, [this, start, uncut](const Result<std::optional<voice::VoiceRecording>>& segment) {
        m_extracting = false;
        if (!segment.ok()) {
            logLine(u"❌", kLiveTranscriptionViewModelType, QStringLiteral("提取段落失败: ") + segment.error().message);
            return;
        }
        if (!segment.value()) {
            logLine(u"⚠️", kLiveTranscriptionViewModelType, u"段落音频为空,跳过");
            return;
        }
        const double end = m_services.audio->capturingDuration();
        logLine(u"📊", kLiveTranscriptionViewModelType,
                QStringLiteral("提取段落: ") + QString::asprintf("%.1f", start) + QStringLiteral("s - ") +
                    QString::asprintf("%.1f", end) + QStringLiteral("s"));
        const voice::VoiceRecording& r = *segment.value();
        if (uncut)
            m_incremental.addUncutSpeech(r.pcmData, r.sampleRate, int(r.channelCount), start, language());
        else
            m_incremental.addSegment(r.pcmData, r.sampleRate, int(r.channelCount), start, end, language());
        updateRealtimeTranscript();
    });
}

void LiveTranscriptionViewModel::keepStoredTranscript(const QString& transcript)
{
    if (!m_stored || !m_currentRecord || m_finishing)
        return;
    std::optional<LiveTranscriptionRecord> stored = m_services.records->record(m_currentRecord->id);
    if (!stored || stored->transcript == transcript)
        return;
    stored->transcript = transcript;
    m_services.records->updateRecord(*stored);
    m_services.records->saveNow();
}

void LiveTranscriptionViewModel::removeStartedRecord()
{
    if (!m_stored || !m_currentRecord)
        return;
    m_stored = false;
    m_services.records->removeRecord(m_currentRecord->id);
}

void LiveTranscriptionViewModel::updateRealtimeTranscript()
{
    m_realtimeTranscript = m_incremental.getFullTranscript();
    m_transcriptionProgress = m_incremental.progressText();
    if (!m_refresh.isActive() && m_isTranscribing)
        m_refresh.start();
    keepStoredTranscript(m_realtimeTranscript);
    Q_EMIT stateChanged();
}

void LiveTranscriptionViewModel::refresh()
{
    if (!m_isTranscribing) {
        m_refresh.stop();
        return;
    }
    m_realtimeTranscript = m_incremental.getFullTranscript();
    m_transcriptionProgress = m_incremental.progressText();
    Q_EMIT stateChanged();
}

void LiveTranscriptionViewModel::stopTranscription()
{
    if (!m_isTranscribing || !m_currentRecord || m_finishing)
        return;
    const LiveTranscriptionRecord record = *m_currentRecord;
    stopSilenceDetection();
    releaseSleep();
    m_finishing = true;
    Q_EMIT stateChanged();
    QMetaObject::invokeMethod(
        this, [this, record] { finishTranscription(record); }, Qt::QueuedConnection);
}

void LiveTranscriptionViewModel::finishTranscription(LiveTranscriptionRecord record)
{
    auto fail = [this](const QString& message) {
        // A broken-off capture has said why already.
        if (!m_interrupted)
            m_errorMessage = message;
        // Nothing was recognised: the record started for it goes. Text that
        // segments left stays, finished.
        if (const std::optional<LiveTranscriptionRecord> stored =
                m_currentRecord ? m_services.records->record(m_currentRecord->id) : std::nullopt;
            stored && !stored->transcript.isEmpty()) {
            LiveTranscriptionRecord finished = *stored;
            finished.isTranscribing = false;
            finished.endTime = QDateTime::currentDateTime();
            finished.duration = m_transcribingDuration;
            finished.interruption = m_currentRecord->interruption;
            m_services.records->updateRecord(finished);
            m_stored = false;
        } else {
            removeStartedRecord();
        }
        m_currentRecord.reset();
        m_finishing = false;
        Q_EMIT stateChanged();
    };
    LiveTranscriptionAudioService& audio = *m_services.audio;
    // The remainder is exactly what lies after the last segment mark.
    audio.extractSegment(this, [this, record, fail](const Result<std::optional<voice::VoiceRecording>>& rest) {
        const QByteArray remainder = rest.ok() && rest.value() ? rest.value()->pcmData : QByteArray();
        m_services.audio->stopCapturing(
            this, [this, record, remainder, fail](const Result<std::optional<voice::VoiceRecording>>& stopped) mutable {
                if (!m_finishing)
                    return;
                if (!stopped.ok() || !stopped.value()) {
                    fail(QStringLiteral("停止捕获失败"));
                    return;
                }
                const voice::VoiceRecording whole = *stopped.value();
                record.isTranscribing = false;
                record.endTime = QDateTime::currentDateTime();
                record.duration = m_transcribingDuration;
                // Segments still being recognised are waited for, failed ones retried once.
                m_incremental.finish([this, record, remainder, whole, fail] {
                    if (!m_finishing)
                        return;
                    const QString joined = m_incremental.getFullTranscript();
                    if (joined.isEmpty()) {
                        logLine(u"🔄", kLiveTranscriptionViewModelType, u"进行完整转写...");
                        // Read from the capture's file, a piece at a time, unless it stayed in memory.
                        LiveTranscriptionAudioService& capture = *m_services.audio;
                        IncrementalTranscriptionManager::PcmReader read =
                            whole.pcmData.isEmpty() ? capture.recordedAudio()
                                                    : [pcm = whole.pcmData](qint64 offset, qint64 count) {
                                                          return pcm.mid(offset, count);
                                                      };
                        IncrementalTranscriptionManager::recognizeInPieces(
                            m_services.recognizer, std::move(read), language(), this,
                            [this, record, fail](const Result<QString>& text) {
                                m_services.audio->discardRecording();
                                if (!text.ok()) {
                                    logLine(u"❌", kLiveTranscriptionViewModelType, QStringLiteral("转写失败: ") + text.error().message);
                                    fail(QStringLiteral("语音转文字失败: ") + text.error().message);
                                    return;
                                }
                                store(record, text.value());
                            });
                        return;
                    }
                    m_services.audio->discardRecording();
                    logLine(u"✅", kLiveTranscriptionViewModelType,
                            QStringLiteral("使用增量转写结果,共 ") + QString::number(m_incremental.segments().size()) +
                                QStringLiteral(" 个段落"));
                    if (remainder.size() <= IncrementalTranscriptionManager::minimumRemainderBytes) {
                        store(record, joined);
                        return;
                    }
                    logLine(u"🔄", kLiveTranscriptionViewModelType, u"转写最后剩余部分...");
                    IncrementalTranscriptionManager::recognizeInPieces(
                                          m_services.recognizer, remainder, language(), this,
                                          [this, record, joined](const Result<QString>& text) {
                                              QString transcript = joined;
                                              if (!text.ok())
                                                  logLine(u"⚠️", kLiveTranscriptionViewModelType,
                                                          QStringLiteral("最后部分转写失败: ") + text.error().message);
                                              else if (!text.value().isEmpty())
                                                  transcript += u'\n' + text.value();
                                              store(record, transcript);
                                          });
                });
            });
    });
}

void LiveTranscriptionViewModel::store(LiveTranscriptionRecord record, const QString& transcript)
{
    record.transcript = transcript;
    if (m_stored && m_services.records->record(record.id)) {
        // Only what the stop settles: whatever else changed in the store meanwhile stays.
        LiveTranscriptionRecord stored = *m_services.records->record(record.id);
        stored.transcript = record.transcript;
        stored.isTranscribing = false;
        stored.endTime = record.endTime;
        stored.duration = record.duration;
        stored.interruption = record.interruption;
        record = stored;
        m_services.records->updateRecord(record);
    } else {
        m_services.records->addRecord(record);
    }
    m_stored = false;
    QMetaObject::invokeMethod(
        this, [this, record] { optimizeAndGenerateMetadata(record); }, Qt::QueuedConnection);
    m_currentRecord.reset();
    m_finishing = false;
    logLine(u"✅", kLiveTranscriptionViewModelType, u"直播转录记录已保存");
    Q_EMIT stateChanged();
}

void LiveTranscriptionViewModel::cancelTranscription()
{
    if (!m_isTranscribing || m_finishing)
        return;
    stopSilenceDetection();
    releaseSleep();
    ++m_startGeneration;
    QPointer<LiveTranscriptionAudioService> audio(m_services.audio);
    QMetaObject::invokeMethod(
        this,
        [audio] {
            if (audio)
                audio->cancelCapturing();
        },
        Qt::QueuedConnection);
    removeStartedRecord();
    m_currentRecord.reset();
    m_transcribingDuration = 0;
    m_realtimeTranscript.clear();
    m_transcriptionProgress.clear();
    m_incremental.reset();
    Q_EMIT stateChanged();
}

void LiveTranscriptionViewModel::optimizeAndGenerateMetadata(LiveTranscriptionRecord record)
{
    if (record.transcript.isEmpty()) {
        logLine(u"⚠️", kLiveTranscriptionViewModelType, u"转录文本为空，跳过AI优化");
        return;
    }
    if (!m_services.preferences->enableAIOptimization()) {
        logLine(u"ℹ️", kLiveTranscriptionViewModelType, u"AI优化未启用，跳过");
        return;
    }
    record.isOptimizing = true;
    m_services.records->updateRecord(record);
    logLine(u"🤖", kLiveTranscriptionViewModelType, u"开始AI优化和元数据生成...");
    m_services.optimize(record.transcript, this, [this, record](Result<QString> reply) mutable {
        // Only the AI's fields: whatever else changed in the store meanwhile stays.
        auto update = [this](const LiveTranscriptionRecord& changed) {
            LiveTranscriptionRecord stored = m_services.records->record(changed.id).value_or(changed);
            stored.isOptimizing = changed.isOptimizing;
            stored.optimizedTranscript = changed.optimizedTranscript;
            stored.title = changed.title;
            stored.summary = changed.summary;
            m_services.records->updateRecord(stored);
        };
        if (reply.ok() && reply.value().trimmed().isEmpty())
            // An empty text would hide the transcript on every screen.
            reply = Error{0, QStringLiteral("AI 返回内容为空")};
        if (!reply.ok()) {
            logLine(u"❌", kLiveTranscriptionViewModelType, QStringLiteral("AI优化失败: ") + reply.error().message);
            record.isOptimizing = false;
            update(record);
            return;
        }
        const QString optimized = reply.value();
        record.optimizedTranscript = optimized;
        logLine(u"✅", kLiveTranscriptionViewModelType, u"AI优化完成");
        generateTitle(optimized, [this, record, optimized, update](const QString& title) mutable {
            if (!title.isEmpty()) {
                record.title = title;
                logLine(u"✅", kLiveTranscriptionViewModelType, QStringLiteral("标题生成完成: ") + title);
            }
            generateSummary(optimized, [record, update](const QString& summary) mutable {
                if (!summary.isEmpty()) {
                    record.summary = summary;
                    logLine(u"✅", kLiveTranscriptionViewModelType, u"摘要生成完成");
                }
                record.isOptimizing = false;
                update(record);
                logLine(u"✅", kLiveTranscriptionViewModelType, u"AI优化和元数据生成完成");
            });
        });
    });
}

void LiveTranscriptionViewModel::generateTitle(const QString& text, std::function<void(const QString&)> done)
{
    if (text.isEmpty()) {
        done(QString());
        return;
    }
    if (characterCount(text) <= kTitleThreshold) {
        done(text.trimmed());
        return;
    }
    m_services.chat(titleInstruction(), QStringLiteral("请为以下文本生成标题：\n\n") + text, this,
                    [text, done](const Result<QString>& reply) {
                        if (reply.ok()) {
                            done(reply.value().trimmed());
                            return;
                        }
                        logLine(u"⚠️", kLiveTranscriptionViewModelType,
                                QStringLiteral("标题生成失败，使用默认标题: ") + reply.error().message);
                        done(firstCharacters(text, kTitleThreshold).trimmed());
                    });
}

void LiveTranscriptionViewModel::generateSummary(const QString& text, std::function<void(const QString&)> done)
{
    if (text.isEmpty()) {
        done(QString());
        return;
    }
    if (characterCount(text) <= kSummaryThreshold) {
        done(text.trimmed());
        return;
    }
    m_services.chat(summaryInstruction(), QStringLiteral("请为以下文本生成摘要：\n\n") + text, this,
                    [text, done](const Result<QString>& reply) {
                        if (reply.ok()) {
                            done(reply.value().trimmed());
                            return;
                        }
                        logLine(u"⚠️", kLiveTranscriptionViewModelType, QStringLiteral("摘要生成失败: ") + reply.error().message);
                        done(firstCharacters(text, kSummaryFallback).trimmed());
                    });
}

} // namespace tarno::meeting
