/*
 * Runs recognitions one at a time on a worker thread and brings the results back to the thread of
 * the recogniser object. A request stores its callback in m_pending under a new number and posts a
 * job to the worker; the job posts its result back to deliver(), which finds the callback by that
 * number. Only the number crosses threads, never the callback, so m_pending needs no lock as long
 * as callers stay on the object's thread.
 */
#include "speech/SpeechRecognizer.h"

#include "platform/GuardedCallback.h"
#include "speech/ModelDownloader.h"
#include "speech/SpeechErrors.h"

#include <QCoreApplication>
#include <QThread>

namespace tarno::speech {

// Lives on the recognition thread and owns the pipeline there.
class SpeechRecognizer::Worker final : public QObject
{
public:
    explicit Worker(RecognizerConfig config) : m_pipeline(std::move(config)) {}
    RecognitionPipeline& pipeline() { return m_pipeline; }

private:
    RecognitionPipeline m_pipeline;
};

SpeechRecognizer::SpeechRecognizer(ModelDownloader& downloader, RecognizerConfig config, QObject* parent)
    : QObject(parent), m_downloader(downloader), m_thread(new QThread(this)),
      m_worker(new Worker(std::move(config)))
{
    m_thread->setObjectName(QStringLiteral("speech.recognition"));
    // Works only because the worker was made without a parent; Qt does not move an object that has
    // one. Hence the explicit delete in the destructor.
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

SpeechRecognizer::~SpeechRecognizer()
{
    // quit() takes effect once the running job has returned, and wait() blocks until then, so the
    // raw pointers captured by jobs stay valid while a job runs.
    m_thread->quit();
    m_thread->wait();
    // The thread has ended, so its jobs still queued go with the worker.
    delete m_worker;
}

SpeechRecognizer& SpeechRecognizer::shared()
{
    // The application object owns this as its child, so it must exist before the first call, and
    // shared() must not be used after it is gone.
    static SpeechRecognizer* recognizer = new SpeechRecognizer(
        ModelDownloader::shared(), RecognizerConfig::standard(), QCoreApplication::instance());
    return *recognizer;
}

quint64 SpeechRecognizer::enqueue(QObject* context, Callback done)
{
    const quint64 id = m_nextId++;
    m_pending.insert(id, platform::guarded(context, std::move(done)));
    return id;
}

void SpeechRecognizer::deliver(quint64 id, const Result<QString>& result)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Taken out and erased before the call, because the callback may start another recognition and
    // so change m_pending.
    const Callback done = std::move(it.value());
    m_pending.erase(it);
    done(result);
}

void SpeechRecognizer::transcribeSamples(const QByteArray& pcmData, int channels,
                                         voice::TranscriptLanguage language, double sampleRate,
                                         QObject* context, Callback done)
{
    const quint64 id = enqueue(context, std::move(done));
    // Read here, on the caller's thread, so that the job never touches the downloader.
    const QString modelsDirectory = m_downloader.modelsDirectory();
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker = m_worker, id, pcmData, channels, language, sampleRate, modelsDirectory] {
            Result<QString> result = worker->pipeline().transcribeSamples(pcmData, channels, language,
                                                                          sampleRate, modelsDirectory);
            QMetaObject::invokeMethod(
                this, [this, id, result = std::move(result)] { deliver(id, result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SpeechRecognizer::transcribeAudioFile(const QUrl& url, voice::TranscriptLanguage language,
                                           QObject* context, Callback done)
{
    const quint64 id = enqueue(context, std::move(done));
    const QString modelsDirectory = m_downloader.modelsDirectory();
    // A URL that is not local gives an empty path, which the job turns into an error, so this
    // failure too arrives later through the callback.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    QMetaObject::invokeMethod(
        m_worker,
        [this, worker = m_worker, id, path, language, modelsDirectory] {
            Result<QString> result =
                path.isEmpty() ? Result<QString>(Error{kFileErrorCode, QStringLiteral(u"只能识别本地文件")})
                               : worker->pipeline().transcribeAudioFile(path, language, modelsDirectory);
            QMetaObject::invokeMethod(
                this, [this, id, result = std::move(result)] { deliver(id, result); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace tarno::speech
