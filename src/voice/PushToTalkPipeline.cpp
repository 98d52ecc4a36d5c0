#include "voice/PushToTalkPipeline.h"

#include "ai/AIEndpoint.h"
#include "ai/AIScenario.h"
#include "ai/OllamaService.h"
#include "preferences/UserPreferences.h"
#include "correction/CommonMistakeManager.h"
#include "correction/TextCorrectionService.h"
#include "platform/DesktopNotification.h"
#include "platform/Log.h"
#include "preferences/L10n.h"
#include "speech/SpeechRecognizer.h"
#include "voice/DictationWindow.h"
#include "voice/TextInsertionService.h"
#include "voice/VoiceInputHistory.h"
#include "voice/VoiceInputService.h"

#include <QElapsedTimer>
#include <QPointer>

#include <utility>

namespace tarno::voice {
namespace {
constexpr auto kPushToTalkPipelineType = u"tarnoApp";

QString milliseconds(const QElapsedTimer& timer)
{
    return QString::number(static_cast<double>(timer.nsecsElapsed()) / 1e6, 'f', 2);
}
} // namespace

struct PushToTalkPipeline::Run
{
    quint64 dictation = 0;
    double duration = 0;
    bool interrupted = false;
    QString correctedText;
    QElapsedTimer aiTimer;
};

PushToTalkPipeline::PushToTalkPipeline(preferences::UserPreferences& preferences, VoiceInputService& recorder,
                                       DictationWindow& window, ai::OllamaService& ai, Services services,
                                       QObject* parent)
    : QObject(parent), m_preferences(preferences), m_recorder(recorder), m_window(window), m_ai(ai),
      m_services(std::move(services))
{
    connect(&m_recorder, &VoiceInputService::recordingStarted, this, &PushToTalkPipeline::onRecordingStarted);
    connect(&m_recorder, &VoiceInputService::recordingFailed, this, &PushToTalkPipeline::onRecordingFailed);
    connect(&m_recorder, &VoiceInputService::recordingInterrupted, this,
            &PushToTalkPipeline::onRecordingInterrupted);
}

PushToTalkPipeline::~PushToTalkPipeline()
{
    setPastesHeld(false);
    m_recorder.setOnAudioData({});
}

PushToTalkPipeline::Services PushToTalkPipeline::standardServices(std::function<void()> showMicrophonePermissionAlert)
{
    Services services;
    services.transcribe = [](const QByteArray& pcm, int channels, TranscriptLanguage language, double rate,
                             QObject* context, RecognitionDone done) {
        speech::SpeechRecognizer::shared().transcribeSamples(pcm, channels, language, rate, context,
                                                             std::move(done));
    };
    services.fastCorrection = [](const QString& text) { return correction::TextCorrectionService::shared().correct(text); };
    services.dictionaryEnabled = [] { return correction::CommonMistakeManager::shared().enableAutoCorrection(); };
    services.applyDictionary = [](const QString& text) {
        return correction::CommonMistakeManager::shared().applyCorrections(text);
    };
    services.insertText = pasteThrough(TextInsertionService::shared());
    services.holdPastes = [](bool held) { TextInsertionService::shared().setPastesHeld(held); };
    services.notifyNotPasted = [](const QString& message) { platform::postDesktopNotification(message); };
    services.notify = [](const QString& message) { platform::postDesktopNotification(message); };
    services.addHistory = [](const QString& text, double duration, bool pasted) {
        VoiceInputHistory::shared().addItem(text, duration, pasted);
    };
    services.showMicrophonePermissionAlert = std::move(showMicrophonePermissionAlert);
    return services;
}

std::function<void(const QString&, PushToTalkPipeline::InsertionDone)>
PushToTalkPipeline::pasteThrough(TextInsertionService& service)
{
    return [&service](const QString& text, InsertionDone done) {
        service.insertText(text, std::move(done), TextInsertionService::WhenBusy::wait);
    };
}

void PushToTalkPipeline::shortcutPressedCallback(bool control)
{
    logLine(u"🎯", kPushToTalkPipelineType, QStringLiteral("onShortcutPressed 回调被触发（Ctrl: ") + logFlag(control) + QStringLiteral("）"));
    QMetaObject::invokeMethod(this, &PushToTalkPipeline::handleShortcutPressed, Qt::QueuedConnection);
}

void PushToTalkPipeline::shortcutReleasedCallback(bool control)
{
    logLine(u"🎯", kPushToTalkPipelineType, QStringLiteral("onShortcutReleased 回调被触发（Ctrl: ") + logFlag(control) + QStringLiteral("）"));
    QMetaObject::invokeMethod(this, &PushToTalkPipeline::handleShortcutReleased, Qt::QueuedConnection);
}

std::optional<QString> PushToTalkPipeline::pressRefusal() const
{
    // A meeting or another feature's voice entry holds the recorder.
    if ((m_recorder.isRecording() || m_recorder.isStarting()) && m_recorder.recordingOwner() != this)
        return preferences::localized(u"会议录音或实时转录正在录音，语音输入未开始");
    return std::nullopt;
}

void PushToTalkPipeline::handleShortcutPressed()
{
    logLine(u"🎤", kPushToTalkPipelineType, u"handleShortcutPressed: 开始处理快捷键按下事件");
    if (const std::optional<QString> refusal = pressRefusal()) {
        logLine(u"⚠️", kPushToTalkPipelineType, u"其他功能正在录音，忽略本次按键");
        m_pressIgnored = true;
        if (m_services.notify)
            m_services.notify(*refusal);
        return;
    }
    m_pressIgnored = false;
    setPastesHeld(true);
    ++m_dictation;
    m_voiceRecordingStartTime = QDateTime::currentDateTimeUtc();
    m_endedByInterruption = false;
    m_holdsRecorder = false;

    logLine(u"📊", kPushToTalkPipelineType, u"显示波形窗口...");
    m_window.show();
    logLine(u"✅", kPushToTalkPipelineType, u"波形窗口已显示");

    logLine(u"🎤", kPushToTalkPipelineType, u"尝试开始录音...");
    m_awaitingStart = true;
    if (m_recorder.isRecording()) {
        // Still recording from a press whose release never came: keep it.
        onRecordingStarted();
        return;
    }
    // The outcome arrives as recordingStarted or recordingFailed.
    m_recorder.startRecording(this);
}

void PushToTalkPipeline::onRecordingStarted()
{
    if (!m_awaitingStart)
        return;
    m_awaitingStart = false;
    m_holdsRecorder = true;
    logLine(u"✅", kPushToTalkPipelineType, u"录音已开始");
    QPointer<PushToTalkPipeline> self(this);
    m_recorder.setOnAudioData([self](float level) {
        if (self)
            self->audioLevelCallback(level);
    });
    logLine(u"✅", kPushToTalkPipelineType, u"音频数据回调已连接");
}

void PushToTalkPipeline::onRecordingFailed(const VoiceInputError& error)
{
    if (!m_awaitingStart)
        return;
    m_awaitingStart = false;
    if (error.kind == VoiceInputError::Kind::microphonePermissionDenied) {
        logLine(u"❌", kPushToTalkPipelineType, u"麦克风权限被拒绝");
        m_window.hide();
        if (m_services.showMicrophonePermissionAlert)
            m_services.showMicrophonePermissionAlert();
        return;
    }
    logLine(u"❌", kPushToTalkPipelineType, QStringLiteral("开始录音失败: ") + error.description());
    m_window.hide();
}

void PushToTalkPipeline::onRecordingInterrupted(const QString& message)
{
    if (!m_holdsRecorder)
        return;
    logLine(u"❌", kPushToTalkPipelineType, QStringLiteral("录音中断: ") + message);
    m_endedByInterruption = true;
    endDictation(true);
}

void PushToTalkPipeline::audioLevelCallback(float level)
{
    if (m_window.isRecordingState())
        m_window.setAudioLevel(level);
}

void PushToTalkPipeline::handleShortcutReleased()
{
    logLine(u"🎤", kPushToTalkPipelineType, u"handleShortcutReleased: 开始处理快捷键释放事件");
    setPastesHeld(false);
    if (std::exchange(m_pressIgnored, false))
        return;
    if (std::exchange(m_endedByInterruption, false)) {
        logLine(u"ℹ️", kPushToTalkPipelineType, u"录音已因错误结束，忽略本次释放");
        return;
    }
    endDictation(false);
}

void PushToTalkPipeline::endDictation(bool interrupted)
{
    m_holdsRecorder = false;
    auto run = std::make_shared<Run>();
    run->dictation = m_dictation;
    run->interrupted = interrupted;
    if (m_voiceRecordingStartTime) {
        run->duration =
            static_cast<double>(m_voiceRecordingStartTime->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
        logLine(u"⏱️", kPushToTalkPipelineType,
                QStringLiteral("输入时长: ") + QString::number(run->duration, 'f', 2) + QStringLiteral("秒"));
    } else {
        logLine(u"⚠️", kPushToTalkPipelineType, u"未找到开始时间，使用默认时长 0");
    }
    m_voiceRecordingStartTime.reset();
    // A start still on its way is abandoned; the stop below finds nothing.
    m_awaitingStart = false;

    logLine(u"📊", kPushToTalkPipelineType, u"立即切换到转文字状态...");
    if (ownsWindow(*run))
        m_window.setTranscribing();
    logLine(u"✅", kPushToTalkPipelineType, u"已切换到转文字状态");

    logLine(u"🎤", kPushToTalkPipelineType, u"停止录音...");
    m_recorder.stopRecording(this, [this, run](std::optional<VoiceRecording> recording) {
        if (!recording || recording->pcmData.isEmpty()) {
            logLine(u"❌", kPushToTalkPipelineType, u"停止录音失败或返回空录音数据");
            hideWindow(*run);
            Q_EMIT dictationFinished(QString());
            return;
        }
        if (recording->lostSeconds > 0 && m_services.notify)
            m_services.notify(preferences::localizedFormat(u"部分录音未能转换，约 %@ 秒的语音缺失",
                                                           {QString::number(recording->lostSeconds, 'f', 1)}));
        onRecordingStopped(run, recording->pcmData, static_cast<int>(recording->channelCount),
                           recording->sampleRate);
    });
}

void PushToTalkPipeline::onRecordingStopped(const std::shared_ptr<Run>& run, const QByteArray& pcm, int channels,
                                            double sampleRate)
{
    logLine(u"✅", kPushToTalkPipelineType, QStringLiteral("录音已停止，PCM字节数: %1").arg(pcm.size()));
    logLine(u"🔊", kPushToTalkPipelineType, u"开始语音转文字...");

    const QString setting = m_preferences.voiceInputLanguage();
    const TranscriptLanguage language = languageForSetting(setting);
    logLine(u"🌐", kPushToTalkPipelineType,
            QStringLiteral("使用识别语言: ") + setting + QStringLiteral(" (languageID: %1)").arg(modelLanguageId(language)));

    m_services.transcribe(pcm, channels, language, sampleRate, this, [this, run](const Result<QString>& text) {
        if (!text.ok()) {
            logLine(u"❌", kPushToTalkPipelineType, QStringLiteral("语音转文字失败: ") + text.error().message);
            // The user is told why nothing was pasted.
            if (ownsWindow(*run))
                m_window.setRecognitionFailed(text.error().message);
            Q_EMIT dictationFinished(QString());
            return;
        }
        logLine(u"✅", kPushToTalkPipelineType, QStringLiteral("语音转文字成功: ") + logExcerpt(text.value()));
        onRecognised(run, text.value());
    });
}

void PushToTalkPipeline::onRecognised(const std::shared_ptr<Run>& run, const QString& recognised)
{
    QString text = recognised;
    if (m_preferences.enableFastCorrection() && m_services.fastCorrection) {
        QElapsedTimer timer;
        timer.start();
        text = m_services.fastCorrection(text);
        logLine(u"✅", kPushToTalkPipelineType, QStringLiteral("快速纠错完成，耗时: ") + milliseconds(timer) + QStringLiteral("毫秒"));
    }

    if (m_services.dictionaryEnabled && m_services.dictionaryEnabled() && m_services.applyDictionary) {
        QElapsedTimer timer;
        timer.start();
        const QString corrected = m_services.applyDictionary(text);
        if (corrected != text) {
            logLine(u"✅", kPushToTalkPipelineType, QStringLiteral("常错词修正完成，耗时: ") + milliseconds(timer) + QStringLiteral("毫秒"));
            logLine(u"📝", kPushToTalkPipelineType, QStringLiteral("修正前: ") + logExcerpt(text));
            logLine(u"📝", kPushToTalkPipelineType, QStringLiteral("修正后: ") + logExcerpt(corrected));
        }
        text = corrected;
    }
    run->correctedText = text;

    if (!m_preferences.enableAIOptimization()) {
        logLine(u"ℹ️", kPushToTalkPipelineType, u"AI 优化未启用（设置中已关闭），使用原始文本");
        endWindow(*run, &DictationWindow::setAICorrectionDisabled);
        finish(run, text);
        return;
    }
    // A model asked to polish nothing makes text up, which would be pasted.
    if (text.isEmpty()) {
        logLine(u"ℹ️", kPushToTalkPipelineType, u"识别结果为空，跳过 AI 优化");
        hideWindow(*run);
        finish(run, text);
        return;
    }
    optimise(run);
}

void PushToTalkPipeline::optimise(const std::shared_ptr<Run>& run)
{
    logLine(u"🤖", kPushToTalkPipelineType,
            QStringLiteral("AI 优化已启用，开始优化文本（超时: ") + ai::decimalText(m_preferences.aiTimeout()) +
                QStringLiteral("秒）..."));
    if (ownsWindow(*run))
        m_window.setAICorrecting();
    run->aiTimer.start();

    // Keys still loading from the keyring right after launch are awaited,
    // or the request would go out without one.
    m_preferences.whenApiKeysLoaded(this, [this, run] {
        const QString systemPrompt = m_preferences.aiSystemPrompt();
        const ai::ScenarioConfig config = m_preferences.getScenarioConfig(ai::AIScenario::voiceInputOptimization);
        m_ai.optimizeText(run->correctedText, config, systemPrompt, true, true,
                          this, [this, run](const Result<QString>& optimised) {
                              if (!optimised.ok()) {
                                  logLine(u"⚠️", kPushToTalkPipelineType,
                                          QStringLiteral("AI 优化失败，使用原始文本: ") + optimised.error().message);
                                  endWindow(*run, &DictationWindow::setAICorrectionFailed);
                                  finish(run, run->correctedText);
                                  return;
                              }
                              const double seconds = static_cast<double>(run->aiTimer.nsecsElapsed()) / 1e9;
                              logLine(u"✅", kPushToTalkPipelineType,
                                      QStringLiteral("AI 优化完成，耗时: ") + QString::number(seconds, 'f', 2) +
                                          QStringLiteral("秒"));
                              logLine(u"📝", kPushToTalkPipelineType, QStringLiteral("原文: ") + logExcerpt(run->correctedText));
                              logLine(u"📝", kPushToTalkPipelineType, QStringLiteral("优化后: ") + logExcerpt(optimised.value()));
                              endWindow(*run, &DictationWindow::setAICorrected);
                              finish(run, optimised.value());
                          });
    });
}

void PushToTalkPipeline::finish(const std::shared_ptr<Run>& run, const QString& finalText)
{
    if (finalText.isEmpty()) {
        logLine(u"ℹ️", kPushToTalkPipelineType, u"识别结果为空，跳过文本插入");
        saveToHistory(*run, finalText, QString());
        return;
    }
    logLine(u"📝", kPushToTalkPipelineType, u"插入文本到当前输入框...");
    if (!m_services.insertText) {
        afterInsertion(run, finalText, Error{0, QStringLiteral("没有文本插入服务")});
        return;
    }
    // The outcome comes once the paste keys went out, after any insertion
    // still running.
    QPointer<PushToTalkPipeline> self(this);
    m_services.insertText(finalText, [self, run, finalText](const Result<void>& outcome) {
        if (self)
            self->afterInsertion(run, finalText, outcome);
    });
}

void PushToTalkPipeline::afterInsertion(const std::shared_ptr<Run>& run, const QString& finalText,
                                        const Result<void>& outcome)
{
    if (!outcome.ok()) {
        logLine(u"❌", kPushToTalkPipelineType, QStringLiteral("文本插入失败: ") + outcome.error().message);
        if (ownsWindow(*run))
            m_window.setAICorrectionFailed();
        // Where the text did reach the clipboard, the user pastes it by hand.
        const int code = outcome.error().code;
        if (code == TextInsertionService::keysNotOffered || code == TextInsertionService::noEventSource ||
            code == TextInsertionService::noKeyEvents || code == TextInsertionService::keysDeclined ||
            code == TextInsertionService::focusNotReturned) {
            logLine(u"📋", kPushToTalkPipelineType, u"文本已留在剪贴板，已通知用户手动粘贴");
            if (m_services.notifyNotPasted)
                m_services.notifyNotPasted(
                    code == TextInsertionService::keysDeclined
                        ? preferences::localized(u"未获准发送粘贴按键：已复制到剪贴板，请按 Ctrl+V 粘贴")
                    : code == TextInsertionService::focusNotReturned
                        ? preferences::localized(u"焦点未能回到你的窗口：已复制到剪贴板，请按 Ctrl+V 粘贴")
                        : preferences::localized(u"已复制到剪贴板，请按 Ctrl+V 粘贴"));
        }
        saveToHistory(*run, finalText, QString(), false);
        return;
    }
    logLine(u"✅", kPushToTalkPipelineType, u"文本已插入");
    saveToHistory(*run, finalText, finalText);
}

void PushToTalkPipeline::saveToHistory(const Run& run, const QString& finalText, const QString& inserted,
                                       bool pasted)
{
    // Also a text whose paste failed: the history is where the user finds it.
    if (m_services.addHistory)
        m_services.addHistory(finalText, run.duration, pasted);
    logLine(u"✅", kPushToTalkPipelineType,
            QStringLiteral("已保存到历史记录（时长: ") + QString::number(run.duration, 'f', 2) + QStringLiteral("秒）"));
    Q_EMIT dictationFinished(inserted);
}

void PushToTalkPipeline::setPastesHeld(bool held)
{
    if (m_pastesHeld == held)
        return;
    m_pastesHeld = held;
    if (m_services.holdPastes)
        m_services.holdPastes(held);
}

bool PushToTalkPipeline::ownsWindow(const Run& run) const
{
    return run.dictation == m_dictation;
}

void PushToTalkPipeline::endWindow(const Run& run, void (DictationWindow::*state)())
{
    if (!ownsWindow(run))
        return;
    if (run.interrupted)
        m_window.setAICorrectionFailed();
    else
        (m_window.*state)();
}

void PushToTalkPipeline::hideWindow(const Run& run)
{
    endWindow(run, &DictationWindow::hide);
}

TranscriptLanguage PushToTalkPipeline::languageForSetting(const QString& setting)
{
    return transcriptLanguageFromRaw(setting).value_or(TranscriptLanguage::zh);
}

} // namespace tarno::voice
