/*
 * Drives one recording at a time through the event loop: a microphone check, then opening the
 * capture, then the arrival of its format, which is when recording begins. The capture thread
 * appends blocks to a shared RecordingBuffer and posts the level to this object, whose thread
 * updates the state and hands converted audio to a listener. A stop takes what the buffer holds,
 * passes it on in pieces over several event loop turns and then calls back with the recording.
 * m_generation ties the steps together: starts, stops, cancels and failures raise it, so callbacks
 * posted under an older number are ignored. A capture that breaks off leaves its audio in the
 * buffer until a stop, a cancel or a new start.
 */
#include "voice/VoiceInputService.h"

#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "voice/PcmConverter.h"
#include "voice/PulseAudioCapture.h"


#include <algorithm>
#include <cmath>
#include <limits>

namespace tarno::voice {
namespace {

constexpr auto kVoiceInputServiceType = u"VoiceInputService";
// tick() counts 20 of these for its hand-over, 20 × 50 ms = 1 s, so a change here shifts that
// interval too.
constexpr int kTickMs = 50;
// Stop and segment results carry this rate as a label and convert nothing themselves, so it has to
// match what the buffer produces.
constexpr double kTargetRate = 16000.0;
constexpr quint32 kTargetChannels = 1;

void log(QStringView emoji, const QString& message)
{
    logLine(emoji, kVoiceInputServiceType, message);
}

Error conversionError(const QString& message)
{
    return Error{0, message};
}

QString statusWord(platform::MicrophoneStatus status)
{
    switch (status) {
    case platform::MicrophoneStatus::NotDetermined:
        return QStringLiteral("未确定");
    case platform::MicrophoneStatus::Restricted:
        return QStringLiteral("受限制");
    case platform::MicrophoneStatus::Denied:
        return QStringLiteral("已拒绝");
    case platform::MicrophoneStatus::Authorized:
        return QStringLiteral("已授权");
    }
    // Reached only by a value outside the listed enumerators. Without a default label, compilers
    // can warn when a new one is left out above.
    return QStringLiteral("未知状态");
}

} // namespace

// What one stop needs across several turns of the event loop. The queued calls share ownership of
// it, so it lives until the last of them has run, independent of the recorder's own members.
struct VoiceInputService::StopJob
{
    // The recording, and how many pieces of it the listener of converted
    // audio gets (cut as each is handed over).
    QByteArray total;
    double lostSeconds = 0;
    // Stays 0 when nobody listens for converted audio, and runBatches() then goes straight to the
    // result.
    qsizetype batches = 0;
    qsizetype next = 0;
    // Guarded by the caller's context.
    StopCallback done;
};

// The buffer is shared rather than owned alone because the block callback on the capture thread
// holds its own reference to it.
VoiceInputService::VoiceInputService(AudioCaptureFactory captureFactory, MicrophoneCheck microphoneCheck,
                                     QObject* parent)
    : QObject(parent), m_captureFactory(std::move(captureFactory)), m_microphoneCheck(std::move(microphoneCheck)),
      m_buffer(std::make_shared<RecordingBuffer>())
{
    connect(&m_audioLevelTimer, &QTimer::timeout, this, &VoiceInputService::tick);
    m_startTimeout.setSingleShot(true);
    // Reads m_generation when it fires, so it always matches the current start. What keeps it away
    // from a start that is already decided is that success, failure and releaseCapture() stop this
    // timer.
    connect(&m_startTimeout, &QTimer::timeout, this,
            [this] { onCaptureFailed(m_generation, QStringLiteral("连接音频服务器超时")); });
}

// The capture's callbacks post to this object, so the capture is stopped while the object still
// exists.
VoiceInputService::~VoiceInputService()
{
    releaseCapture();
}

QString VoiceInputService::busyMessage()
{
    return QStringLiteral("麦克风正被其他功能使用");
}

VoiceInputService& VoiceInputService::shared()
{
    // Created once and never deleted, so no destructor runs at program exit. The timers belong to
    // the thread of the first call, which therefore has to be the GUI thread.
    static auto* service = new VoiceInputService(pulseAudioCaptureFactory(), soundServerMicrophoneCheck());
    return *service;
}

AudioCaptureFactory VoiceInputService::pulseAudioCaptureFactory()
{
    return [] { return std::make_unique<PulseAudioCapture>(); };
}

VoiceInputService::MicrophoneCheck VoiceInputService::soundServerMicrophoneCheck()
{
    return [](QObject* context, std::function<void(platform::MicrophoneStatus)> done) {
        auto* access = new platform::MicrophoneAccess(platform::MicrophoneAccess::defaultTimeout, context);
        // Connected before check() is called, so an answer given at once is not missed.
        connect(access, &platform::MicrophoneAccess::checked, context,
                [access, done = std::move(done)](platform::MicrophoneStatus status) {
                    // Deferred, because the signal being handled comes from this very object.
                    access->deleteLater();
                    done(status);
                });
        access->check();
    };
}

// True only while something is in progress or awaits its stop, an owner is known and still alive,
// and the caller is someone else. A null caller is refused too if there is an owner. If A records,
// B's stop is refused; once A is destroyed, m_owner reads null and B may end the recording.
bool VoiceInputService::refuses(QObject* caller, QStringView action) const
{
    const bool busy = m_isRecording || m_capture || m_checkingAccess || m_interrupted;
    if (!busy || !m_owner || caller == m_owner.data())
        return false;
    log(u"⚠️", QStringLiteral("录音由其他功能发起，拒绝") + action.toString());
    return true;
}

// Begins a new generation and asks for the microphone status; the rest follows in
// onMicrophoneStatus(). An interrupted recording does not block a new start: its flag is dropped
// here, and startCapture() clears its audio.
void VoiceInputService::startRecording(QObject* owner)
{
    log(u"🎤", QStringLiteral("startRecording() 被调用，当前 isRecording=") + logFlag(m_isRecording));
    if (m_isRecording || m_capture || m_checkingAccess) {
        log(u"ℹ️", QStringLiteral("已在录音中，跳过"));
        // Another feature's recording or start: that one's outcome is not
        // this caller's, so it is told at once.
        if (owner && owner != m_owner.data()) {
            // The requester may be destroyed before the queued call runs, so it is held weakly and
            // checked again there.
            QPointer<QObject> requester(owner);
            QMetaObject::invokeMethod(
                this,
                [this, requester] {
                    if (requester)
                        Q_EMIT recordingRefused(requester.data(), busyMessage());
                },
                Qt::QueuedConnection);
        }
        return;
    }
    m_owner = owner;
    const quint64 generation = ++m_generation;
    m_interrupted = false;
    if (!m_microphoneCheck) {
        // With no check to ask, the start is treated as not permitted, and recordingFailed() is
        // emitted before startRecording() returns.
        onMicrophoneStatus(generation, platform::MicrophoneStatus::Restricted);
        return;
    }
    // Set before the check runs, since the check may answer at once. Set afterwards, the flag
    // would stay true and block later starts.
    m_checkingAccess = true;
    m_microphoneCheck(this, [this, generation](platform::MicrophoneStatus status) {
        onMicrophoneStatus(generation, status);
    });
}

void VoiceInputService::onMicrophoneStatus(quint64 generation, platform::MicrophoneStatus status)
{
    // A stop or cancel called the start off meanwhile.
    if (generation != m_generation)
        return;
    m_checkingAccess = false;
    log(u"🎤", QStringLiteral("麦克风权限状态: %1 (%2)").arg(static_cast<int>(status)).arg(statusWord(status)));
    if (status != platform::MicrophoneStatus::Authorized) {
        // Only the two definite refusals are named in the log; a status not yet determined reads
        // as unknown.
        const QString word = status == platform::MicrophoneStatus::Restricted || status == platform::MicrophoneStatus::Denied
                                 ? statusWord(status)
                                 : QStringLiteral("未知状态");
        log(u"❌", QStringLiteral("麦克风权限未授权: ") + word);
        log(u"💡", QStringLiteral("请在'系统设置 > 隐私与安全性 > 麦克风'中找到应用并勾选"));
        // The state is back to idle before the signal goes out, so a slot may call
        // startRecording() again from within it.
        ++m_generation;
        m_owner.clear();
        Q_EMIT recordingFailed(VoiceInputError{VoiceInputError::Kind::microphonePermissionDenied, {}});
        return;
    }
    log(u"✅", QStringLiteral("麦克风权限已授权，继续录音设置"));
    startCapture(generation);
}

// Resets the per-recording counters and opens the capture. The start time is taken before the
// server answers, so the duration includes the time it takes to connect.
void VoiceInputService::startCapture(quint64 generation)
{
    m_buffer->clear();
    m_handedOverBytes = 0;
    m_lostFrames = 0;
    m_ticksSinceHandOver = 0;
    m_recordingStartTime = QDateTime::currentDateTimeUtc();
    m_lastSegmentTime = m_recordingStartTime;
    setRecordingDuration(0);

    log(u"🎤", QStringLiteral("启动音频引擎..."));
    m_capture = m_captureFactory ? m_captureFactory() : nullptr;
    if (!m_capture) {
        onCaptureFailed(generation, QStringLiteral("没有可用的音频输入设备"));
        return;
    }
    // A server that takes the connection and never answers must not leave the
    // recorder starting for ever.
    m_startTimeout.start(m_startTimeoutLimit);

    const std::shared_ptr<RecordingBuffer> buffer = m_buffer;
    // All three callbacks only post to this object's thread and carry the generation they were
    // made under, so recorder state is changed on one thread.
    m_capture->start(
        // On the capture thread; it never waits here.
        [this, buffer, generation](const float* samples, qsizetype frames) {
            float sum = 0;
            for (qsizetype i = 0; i < frames; ++i)
                sum += samples[i] * samples[i];
            // Root mean square: samples 0.6 and 0.8 give a sum of 0.36 + 0.64 = 1, a mean of 0.5
            // and a level of about 0.71. An empty block gives 0 instead of dividing by zero.
            const float level = frames > 0 ? std::sqrt(sum / static_cast<float>(frames)) : 0.0f;
            // Stored before the level is posted, so the audio is kept even while the GUI thread is
            // held up, and the posted call finds this block already in the buffer.
            buffer->append(samples, frames);
            QMetaObject::invokeMethod(
                this,
                [this, generation, level] {
                    // Blocks posted just before a stop or cancel arrive after it and must not
                    // raise the level again.
                    if (generation != m_generation)
                        return;
                    setAudioLevel(level);
                    if (m_onAudioData)
                        m_onAudioData(level);
                    handOverWhenSecondGathered();
                },
                Qt::QueuedConnection);
        },
        [this, generation](const AudioInputFormat& format) {
            QMetaObject::invokeMethod(
                this, [this, generation, format] { onCaptureStarted(generation, format); },
                Qt::QueuedConnection);
        },
        [this, generation](const QString& message) {
            QMetaObject::invokeMethod(
                this, [this, generation, message] { onCaptureFailed(generation, message); },
                Qt::QueuedConnection);
        });
}

void VoiceInputService::onCaptureStarted(quint64 generation, const AudioInputFormat& format)
{
    // Ignores the answer to a start that was called off, and a second report for a recording
    // already running.
    if (generation != m_generation || !m_capture || m_isRecording)
        return;
    m_startTimeout.stop();
    log(u"✅", QStringLiteral("成功获取音频输入格式: ") + format.description);
    // From here on the capture's blocks are kept as 16 kHz mono.
    if (Result<void> converting = m_buffer->setFormat(format); !converting) {
        // m_isRecording is still false here, so this counts as a failed start and not as a
        // recording that broke off.
        onCaptureFailed(generation, converting.error().message);
        return;
    }
    m_recordingOriginalFormat = format;
    setIsRecording(true);
    log(u"✅", QStringLiteral("音频引擎已启动，isRecording=true"));
    m_audioLevelTimer.start(platform::TimeScale::scaled(kTickMs));
    log(u"✅", QStringLiteral("音频电平定时器已启动"));
    Q_EMIT recordingStarted();
}

// Takes failures from the capture, the start timeout and the format setup. While recording, the
// audio is worth keeping and onCaptureLost() takes over; before that, everything the start took is
// released.
void VoiceInputService::onCaptureFailed(quint64 generation, const QString& message)
{
    if (generation != m_generation)
        return;
    if (m_isRecording) {
        onCaptureLost(message);
        return;
    }
    m_startTimeout.stop();
    log(u"❌", QStringLiteral("启动音频引擎失败: ") + message);
    releaseCapture();
    m_buffer->clear();
    // Raised after the capture has stopped, so anything it posted on its way out is dropped as
    // well.
    ++m_generation;
    m_owner.clear();
    Q_EMIT recordingFailed(VoiceInputError::failedToStartRecording(message));
}

// Ends the recording but keeps the owner, the buffer, the format and the times, which a later
// stopRecording() or extractSegment() needs.
void VoiceInputService::onCaptureLost(const QString& message)
{
    log(u"❌", QStringLiteral("录音中断: ") + message);
    // Whatever the capture still holds joins the blocks taken so far.
    releaseCapture();
    ++m_generation;
    // Set before setIsRecording() emits, so a slot that reacts by calling stopRecording() still
    // gets the audio.
    m_interrupted = true;
    setIsRecording(false);
    setAudioLevel(0);
    Q_EMIT recordingInterrupted(message);
}

// May be called at any stage, also with no capture open. It leaves the buffer alone; callers
// decide whether its audio is kept.
void VoiceInputService::releaseCapture()
{
    m_audioLevelTimer.stop();
    m_startTimeout.stop();
    if (m_capture) {
        m_capture->stop();
        m_capture.reset();
    }
}

void VoiceInputService::tick()
{
    if (m_isRecording && m_recordingStartTime) {
        // Measured from the start time instead of adding up ticks, so late or missed ticks cause
        // no drift.
        setRecordingDuration(
            static_cast<double>(m_recordingStartTime->msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0);
        // Once a second at the timer's 0.05 s.
        if (++m_ticksSinceHandOver >= 20) {
            m_ticksSinceHandOver = 0;
            handOverConverted();
        }
        return;
    }
    if (!m_isRecording) {
        const float decayed = m_audioLevel * 0.9f;
        setAudioLevel(decayed < 0.01f ? 0.0f : decayed);
    }
}

void VoiceInputService::handOverWhenSecondGathered()
{
    // The tick hands over once a second of the clock; audio that comes
    // faster than it is recorded (a backlog after a stall) would pile up in
    // between, so a full second of audio goes at once.
    if (!m_isRecording || !m_recordingOriginalFormat || m_recordingOriginalFormat->sampleRate <= 0)
        return;
    // Counts frames at the source rate, not converted samples: at 48000 Hz it takes 48000 frames,
    // or 100 blocks of 480. The delivery mode is checked in handOverConverted().
    if (double(m_buffer->recordedSourceFrames()) >= m_recordingOriginalFormat->sampleRate)
        handOverConverted();
}

void VoiceInputService::handOverConverted()
{
    // Checked before anything is taken, because taking removes the audio from the buffer, and with
    // delivery at the stop stopRecording() has to find all of it there.
    if (!m_onConvertedAudioData || m_convertedDelivery != ConvertedDelivery::asRecorded)
        return;
    RecordedPcm taken = m_buffer->takeRecorded();
    if (taken.lostFrames > 0) {
        log(u"⚠️", QStringLiteral("批量转换失败: ") + taken.lostReason);
        m_lostFrames += taken.lostFrames;
    }
    if (taken.pcm.isEmpty())
        return;
    // Lets stopRecording() tell an empty rest from a recording that never held any audio.
    m_handedOverBytes += taken.pcm.size();
    m_onConvertedAudioData(taken.pcm);
}

// Emits only on a real change, so cancelRecording() can call it whatever the state.
void VoiceInputService::setIsRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged(recording);
}

void VoiceInputService::setAudioLevel(float level)
{
    m_audioLevel = level;
    Q_EMIT audioLevelChanged(level);
}

void VoiceInputService::setRecordingDuration(double seconds)
{
    m_recordingDuration = seconds;
    Q_EMIT recordingDurationChanged(seconds);
}

// On each path done is queued, so it never runs inside this call, and it is dropped if context is
// gone. A refused stop and one with nothing to stop look the same to the caller: both give no
// recording.
void VoiceInputService::stopRecording(QObject* context, StopCallback done)
{
    auto job = std::make_shared<StopJob>();
    job->done = platform::guarded(context, std::move(done));
    if (refuses(context, u"停止")) {
        QMetaObject::invokeMethod(
            this, [this, job] { finishStop(job, std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    m_owner.clear();

    log(u"🎤", QStringLiteral("stopRecording() 被调用，当前 isRecording=") + logFlag(m_isRecording));
    if (!m_isRecording && !m_interrupted) {
        log(u"ℹ️", QStringLiteral("未在录音中，返回 nil"));
        // A start still on its way is called off.
        if (m_capture || m_checkingAccess) {
            // The pending microphone answer or capture format now carries an old number and is
            // ignored, so neither recordingStarted() nor recordingFailed() follows for this start.
            ++m_generation;
            m_checkingAccess = false;
            releaseCapture();
            m_buffer->clear();
        }
        QMetaObject::invokeMethod(
            this, [this, job] { finishStop(job, std::nullopt); }, Qt::QueuedConnection);
        return;
    }

    log(u"🎤", QStringLiteral("停止音频引擎和定时器..."));
    // The capture hands over what it still holds before it stops.
    releaseCapture();
    ++m_generation;
    m_interrupted = false;
    setIsRecording(false);
    setAudioLevel(0);

    // Has to come after releaseCapture(), which lets the last blocks in, and before
    // takeRecorded(), so the end of the audio is part of what is taken.
    m_buffer->finish();
    RecordedPcm taken = m_buffer->takeRecorded();
    if (taken.lostFrames > 0 || !taken.lostReason.isEmpty()) {
        log(u"⚠️", QStringLiteral("PCM转换失败: ") + taken.lostReason);
        m_lostFrames += taken.lostFrames;
    }
    // Handed over as it was recorded, the rest may be empty.
    if ((taken.pcm.isEmpty() && m_handedOverBytes == 0) || !m_recordingOriginalFormat) {
        log(u"⚠️", QStringLiteral("录音数据为空或未知原始格式"));
        m_recordingOriginalFormat.reset();
        QMetaObject::invokeMethod(
            this, [this, job] { finishStop(job, std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    // Takes the format and clears it in one step, so pendingSegmentSeconds() reports 0 from here
    // on.
    const AudioInputFormat format = *std::exchange(m_recordingOriginalFormat, std::nullopt);
    // Converted while it was recorded: the stop has only to hand it over.
    PcmConverter::logStart(kVoiceInputServiceType, taken.sourceFrames, format.sampleRate, kTargetRate);
    PcmConverter::logDone(kVoiceInputServiceType, taken.pcm.size() / 2);
    job->total = std::move(taken.pcm);
    if (format.sampleRate > 0)
        job->lostSeconds = double(m_lostFrames) / format.sampleRate;

    if (m_onConvertedAudioData) {
        // About ten pieces, as many as the captured blocks allow.
        const qsizetype blocks = std::max<qsizetype>(1, m_buffer->appendedBlocks());
        // Rounded down here and up in the next line, so no block is left over: 100 blocks give 10
        // batches, 25 give 13 of up to two blocks, 7 give 7. From 10 to 19 blocks there is one
        // batch per block.
        const qsizetype perBatch = blocks >= 10 ? blocks / 10 : 1;
        job->batches = (blocks + perBatch - 1) / perBatch;
    }
    QMetaObject::invokeMethod(this, [this, job] { runBatches(job); }, Qt::QueuedConnection);
}

void VoiceInputService::runBatches(const std::shared_ptr<StopJob>& job)
{
    // One piece at a time, each in its own turn of the event loop, so a
    // listener writing them out never holds the GUI thread for long.
    if (job->next < job->batches) {
        const qsizetype samples = job->total.size() / 2;
        // Cuts on whole samples, so no 16-bit value is split, and each piece starts where the one
        // before ended. 1000 samples in 3 batches give 0–333, 333–666 and 666–1000.
        const qsizetype from = samples * job->next / job->batches;
        const qsizetype to = samples * (job->next + 1) / job->batches;
        ++job->next;
        // With more batches than samples some pieces are empty and are skipped. The listener is
        // checked again because it may have been removed between two turns.
        if (to > from && m_onConvertedAudioData)
            m_onConvertedAudioData(job->total.mid(from * 2, (to - from) * 2));
        QMetaObject::invokeMethod(this, [this, job] { runBatches(job); }, Qt::QueuedConnection);
        return;
    }
    // Logged before the audio is moved out of the job below, after which its size would no longer
    // be right.
    log(u"✅", QStringLiteral("录音已停止，返回内存音频数据，字节数=") + QString::number(job->total.size()));
    finishStop(job, VoiceRecording{std::move(job->total), kTargetRate, static_cast<int>(kTargetChannels),
                                   job->lostSeconds});
}

void VoiceInputService::finishStop(const std::shared_ptr<StopJob>& job,
                                   std::optional<VoiceRecording> recording)
{
    job->done(std::move(recording));
}

// Emits no failure and calls no stop callback. The capture is released before the buffer is
// cleared, so blocks it delivers while stopping are discarded too. Audio an as-recorded listener
// already received is not called back.
void VoiceInputService::cancelRecording(QObject* requester)
{
    if (refuses(requester, u"取消"))
        return;
    m_owner.clear();
    releaseCapture();
    ++m_generation;
    m_checkingAccess = false;
    m_interrupted = false;
    m_buffer->clear();
    setIsRecording(false);
    setAudioLevel(0);
    setRecordingDuration(0);
    m_recordingStartTime.reset();
    m_lastSegmentTime.reset();
}

// The callback is queued on all paths and its error is always empty here: no recording simply
// means there was nothing to extract, or that another owner holds the recording.
void VoiceInputService::extractSegment(QObject* context, SegmentCallback done)
{
    auto finish = platform::guarded(context, std::move(done));
    auto later = [this, finish] {
        QMetaObject::invokeMethod(
            this, [finish] { finish(std::nullopt, std::nullopt); }, Qt::QueuedConnection);
    };

    if (refuses(context, u"提取段落")) {
        later();
        return;
    }
    // After a break-off the audio captured until then still waits here.
    if (!m_isRecording && !m_interrupted) {
        log(u"⚠️", QStringLiteral("未在录音中,无法提取段落"));
        later();
        return;
    }
    if (!m_recordingOriginalFormat) {
        log(u"⚠️", QStringLiteral("未知录音格式"));
        later();
        return;
    }
    RecordedPcm segment = m_buffer->takeSegment();
    if (segment.lostFrames > 0)
        log(u"⚠️", QStringLiteral("段落PCM转换失败: ") + segment.lostReason);
    if (segment.pcm.isEmpty()) {
        log(u"⚠️", QStringLiteral("段落数据为空"));
        later();
        return;
    }
    // Moved only once there is audio to return, so an empty extraction leaves lastSegmentOffset()
    // unchanged.
    m_lastSegmentTime = QDateTime::currentDateTimeUtc();
    // Logs the size of the captured audio, 4 bytes for each first-channel float, not that of the
    // result: 48000 frames at 48000 Hz log 192000 bytes, while the PCM is about 32000.
    log(u"📊", QStringLiteral("提取段落数据: ") + QString::number(segment.sourceFrames * 4) + QStringLiteral(" 字节"));
    PcmConverter::logStart(kVoiceInputServiceType, segment.sourceFrames, m_recordingOriginalFormat->sampleRate,
                           kTargetRate);
    PcmConverter::logDone(kVoiceInputServiceType, segment.pcm.size() / 2);
    VoiceRecording recording{std::move(segment.pcm), kTargetRate, static_cast<int>(kTargetChannels)};
    QMetaObject::invokeMethod(
        this, [finish, recording = std::move(recording)] { finish(recording, std::nullopt); }, Qt::QueuedConnection);
}

double VoiceInputService::pendingSegmentSeconds() const
{
    if (!m_recordingOriginalFormat || m_recordingOriginalFormat->sampleRate <= 0)
        return 0;
    // Frames and rate both belong to the source: 72000 frames waiting at 48000 Hz are 1.5 s.
    return double(m_buffer->segmentSourceFrames()) / m_recordingOriginalFormat->sampleRate;
}

double VoiceInputService::lastSegmentOffset() const
{
    if (!m_recordingStartTime || !m_lastSegmentTime)
        return 0;
    // A difference of clock times, not a count of samples; it is 0 until the first extraction that
    // returned audio.
    return static_cast<double>(m_recordingStartTime->msecsTo(*m_lastSegmentTime)) / 1000.0;
}

// Converts a finished block of audio in one go with its own converter and touches no recorder
// state.
Result<VoiceRecording> VoiceInputService::convertToPCM(const QByteArray& blocks,
                                                       const AudioInputFormat& source, double targetRate,
                                                       quint32 targetChannels)
{
    const qsizetype bytes = blocks.size();
    // One sample is a 4-byte float, so fewer bytes hold no audio.
    if (bytes < 4)
        return conversionError(QStringLiteral("无有效音频数据"));
    // Keeps the number of samples within the range of an int.
    if (bytes / 4 > std::numeric_limits<int>::max())
        return conversionError(QStringLiteral("无法创建源缓冲"));
    Result<std::shared_ptr<PcmConverter>> converter = PcmConverter::create(source, targetRate, targetChannels);
    if (!converter)
        return converter.error();
    Result<QByteArray> pcm = converter.value()->convert(blocks, true);
    if (!pcm)
        return pcm.error();
    // Input too short to yield a single output sample is reported as an error instead of as an
    // empty recording.
    if (pcm.value().isEmpty())
        return conversionError(QStringLiteral("转换结果为空"));
    return VoiceRecording{pcm.value(), targetRate, static_cast<int>(targetChannels)};
}

} // namespace tarno::voice
