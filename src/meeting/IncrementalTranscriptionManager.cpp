#include "meeting/IncrementalTranscriptionManager.h"

#include "meeting/TextExcerpt.h"
#include "platform/Log.h"
#include "speech/SpeechRecognizer.h"

#include <QPointer>

#include <cmath>

namespace tarno::meeting {
namespace {
constexpr auto kIncrementalTranscriptionManagerType = u"IncrementalTranscription";
} // namespace

IncrementalTranscriptionManager::IncrementalTranscriptionManager(Recognizer recognizer, QObject* parent)
    : QObject(parent)
    , m_recognizer(recognizer ? std::move(recognizer) : sharedRecognizer())
{
}

IncrementalTranscriptionManager::Recognizer IncrementalTranscriptionManager::sharedRecognizer()
{
    return [](const QByteArray& pcm, int channels, voice::TranscriptLanguage language, double sampleRate,
              QObject* context, Done done) {
        speech::SpeechRecognizer::shared().transcribeSamples(pcm, channels, language, sampleRate, context,
                                                             std::move(done));
    };
}

namespace {

struct PieceJob
{
    IncrementalTranscriptionManager::Recognizer recognizer;
    IncrementalTranscriptionManager::PcmReader read;
    voice::TranscriptLanguage language;
    QPointer<QObject> context;
    qint64 at = 0;
    QStringList texts;
    IncrementalTranscriptionManager::Done done;
};

void nextPiece(const std::shared_ptr<PieceJob>& job)
{
    // 16 kHz mono 16-bit.
    constexpr qint64 pieceBytes = qint64(IncrementalTranscriptionManager::maximumPieceSeconds * 16000) * 2;
    if (!job->context)
        return;
    const QByteArray piece = job->read(job->at, pieceBytes);
    if (piece.isEmpty()) {
        job->done(job->texts.join(u'\n'));
        return;
    }
    job->at += piece.size();
    job->recognizer(piece, 1, job->language, 16000.0, job->context.data(), [job](const Result<QString>& text) {
        if (!text.ok()) {
            job->done(text);
            return;
        }
        if (!text.value().isEmpty())
            job->texts.append(text.value());
        nextPiece(job);
    });
}

} // namespace

void IncrementalTranscriptionManager::recognizeInPieces(const Recognizer& recognizer, PcmReader read,
                                                        voice::TranscriptLanguage language, QObject* context,
                                                        Done done)
{
    auto job = std::make_shared<PieceJob>();
    job->recognizer = recognizer;
    job->read = std::move(read);
    job->language = language;
    job->context = context;
    job->done = std::move(done);
    nextPiece(job);
}

void IncrementalTranscriptionManager::recognizeInPieces(const Recognizer& recognizer, const QByteArray& pcm,
                                                        voice::TranscriptLanguage language, QObject* context,
                                                        Done done)
{
    recognizeInPieces(
        recognizer, [pcm](qint64 offset, qint64 count) { return pcm.mid(offset, count); }, language, context,
        std::move(done));
}

int IncrementalTranscriptionManager::indexOf(const QUuid& id) const
{
    for (int i = 0; i < m_segments.size(); ++i)
        if (m_segments[i].id == id)
            return i;
    return -1;
}

void IncrementalTranscriptionManager::addSegment(const QByteArray& audio, double sampleRate, int channels,
                                                 double startTime, double endTime,
                                                 voice::TranscriptLanguage language)
{
    const double duration = endTime - startTime;
    if (std::isnan(duration) || duration < minimumSegmentDuration) {
        logLine(u"⚠️", kIncrementalTranscriptionManagerType,
                QStringLiteral("段落时长过短(") + QString::asprintf("%.2f", duration) + QStringLiteral("s),跳过"));
        return;
    }
    if (audio.isEmpty()) {
        logLine(u"⚠️", kIncrementalTranscriptionManagerType, u"音频数据为空,跳过");
        return;
    }
    TranscriptionSegment segment;
    segment.id = QUuid::createUuid();
    segment.startTime = startTime;
    segment.endTime = endTime;
    segment.audioDataSize = audio.size();
    m_segments.append(segment);
    logLine(u"📝", kIncrementalTranscriptionManagerType,
            QStringLiteral("添加新段落: 时长=") + QString::asprintf("%.2f", duration) + QStringLiteral("s, 数据大小=") +
                QString::number(audio.size()) + QStringLiteral("字节"));
    recognize(segment.id, KeptAudio{audio, sampleRate, channels, language, false});
}

void IncrementalTranscriptionManager::addUncutSpeech(const QByteArray& audio, double sampleRate, int channels,
                                                     double startTime, voice::TranscriptLanguage language)
{
    const qsizetype frameBytes = qsizetype(2) * std::max(1, channels);
    const qsizetype frames = audio.size() / frameBytes;
    if (sampleRate <= 0 || frames == 0) {
        addSegment(audio, sampleRate, channels, startTime, startTime, language);
        return;
    }
    const double seconds = double(frames) / sampleRate;
    const auto pieces = qsizetype(std::ceil(seconds / maximumPieceSeconds - 1e-9));
    double at = startTime;
    for (qsizetype i = 0; i < std::max<qsizetype>(1, pieces); ++i) {
        const qsizetype from = frames * i / std::max<qsizetype>(1, pieces);
        const qsizetype to = frames * (i + 1) / std::max<qsizetype>(1, pieces);
        const double length = double(to - from) / sampleRate;
        addSegment(audio.mid(from * frameBytes, (to - from) * frameBytes), sampleRate, channels, at, at + length,
                   language);
        at += length;
    }
}

void IncrementalTranscriptionManager::recognize(const QUuid& id, const KeptAudio& audio)
{
    const int index = indexOf(id);
    if (index < 0) {
        logLine(u"⚠️", kIncrementalTranscriptionManagerType, QStringLiteral("未找到段落: ") + id.toString(QUuid::WithoutBraces).toUpper());
        return;
    }
    m_segments[index].isTranscribing = true;
    m_segments[index].transcriptionError.reset();
    m_currentSegmentIndex = index;
    m_isProcessing = true;
    logLine(u"🔄", kIncrementalTranscriptionManagerType, QStringLiteral("开始转写段落 #") + QString::number(index + 1));
    Q_EMIT segmentsChanged();
    const quint64 generation = m_generation;
    QPointer<IncrementalTranscriptionManager> self(this);
    m_recognizer(audio.audio, audio.channels, audio.language, audio.sampleRate, this,
                 [self, generation, id, audio](const Result<QString>& result) {
                     if (self)
                         self->onResult(generation, id, audio, result);
                 });
}

void IncrementalTranscriptionManager::onResult(quint64 generation, const QUuid& id, const KeptAudio& audio,
                                               const Result<QString>& result)
{
    const int index = generation == m_generation ? indexOf(id) : -1;
    if (result.ok()) {
        if (index >= 0) {
            m_segments[index].transcript = result.value();
            m_segments[index].isTranscribing = false;
            m_failedAudio.remove(id);
            logLine(u"✅", kIncrementalTranscriptionManagerType,
                    QStringLiteral("段落 #") + QString::number(index + 1) + QStringLiteral(" 转写完成: ") +
                        leadingCharacters(result.value(), 30) + QStringLiteral("..."));
            Q_EMIT segmentsChanged();
            if (m_onTranscriptionUpdated)
                m_onTranscriptionUpdated(getFullTranscript());
        }
    } else if (index >= 0) {
        m_segments[index].transcriptionError = result.error().message;
        m_segments[index].isTranscribing = false;
        m_failedAudio.insert(id, audio);
        logLine(u"❌", kIncrementalTranscriptionManagerType,
                QStringLiteral("段落 #") + QString::number(index + 1) + QStringLiteral(" 转写失败: ") +
                    result.error().message);
        Q_EMIT segmentsChanged();
    }
    m_currentSegmentIndex.reset();
    m_isProcessing = false;
    if (generation == m_generation)
        advanceFinish();
}

QString IncrementalTranscriptionManager::getFullTranscript() const
{
    QStringList parts;
    for (const TranscriptionSegment& s : m_segments)
        if (s.transcript)
            parts.append(*s.transcript);
    return parts.join(QLatin1Char('\n'));
}

IncrementalTranscriptionManager::Progress IncrementalTranscriptionManager::getProgress() const
{
    Progress p;
    p.total = static_cast<int>(m_segments.size());
    for (const TranscriptionSegment& s : m_segments) {
        if (s.transcript && !s.isTranscribing)
            ++p.completed;
        if (s.isTranscribing)
            ++p.transcribing;
        if (s.transcriptionError)
            ++p.failed;
    }
    return p;
}

QString IncrementalTranscriptionManager::progressText() const
{
    if (m_segments.isEmpty())
        return QStringLiteral("暂无分段");
    const Progress p = getProgress();
    return QStringLiteral("已完成 ") + QString::number(p.completed) + QStringLiteral("/") +
           QString::number(p.total) + QStringLiteral(" 段");
}

bool IncrementalTranscriptionManager::anyTranscribing() const
{
    return std::any_of(m_segments.cbegin(), m_segments.cend(),
                       [](const TranscriptionSegment& s) { return s.isTranscribing; });
}

void IncrementalTranscriptionManager::finish(std::function<void()> done)
{
    m_finishWaiters.append(std::move(done));
    QMetaObject::invokeMethod(this, [this] { advanceFinish(); }, Qt::QueuedConnection);
}

void IncrementalTranscriptionManager::advanceFinish()
{
    if (m_finishWaiters.isEmpty() || anyTranscribing())
        return;
    bool retrying = false;
    for (const TranscriptionSegment& s : std::as_const(m_segments)) {
        auto it = m_failedAudio.find(s.id);
        if (!s.transcriptionError || it == m_failedAudio.end() || it->retried)
            continue;
        it->retried = true;
        const KeptAudio audio = *it;
        logLine(u"🔄", kIncrementalTranscriptionManagerType, QStringLiteral("重试失败的段落 #") + QString::number(indexOf(s.id) + 1));
        recognize(s.id, audio);
        retrying = true;
    }
    if (retrying)
        return;
    const auto waiters = std::exchange(m_finishWaiters, {});
    for (const auto& done : waiters)
        if (done)
            done();
}

void IncrementalTranscriptionManager::reset()
{
    ++m_generation;
    m_segments.clear();
    m_failedAudio.clear();
    m_currentSegmentIndex.reset();
    m_isProcessing = false;
    Q_EMIT segmentsChanged();
    // Nothing is left to wait for.
    const auto waiters = std::exchange(m_finishWaiters, {});
    for (const auto& done : waiters)
        if (done)
            done();
}

} // namespace tarno::meeting
