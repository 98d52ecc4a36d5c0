#pragma once

#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"
#include "speech/RecognitionPipeline.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QThread;

namespace tarno::speech {

class ModelDownloader;

// The speech recogniser as the rest of the program uses it. Recognitions run
// one after another on a thread of their own; each result comes back on this
// object's thread (the GUI thread) through the callback, which is dropped when
// its context object is gone by then. Call from this object's thread.
class SpeechRecognizer final : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const Result<QString>& text)>;

    // The models folder is asked of downloader for every recognition.
    SpeechRecognizer(ModelDownloader& downloader, RecognizerConfig config, QObject* parent = nullptr);
    // Waits for the running recognition; queued ones are dropped.
    ~SpeechRecognizer() override;

    // Over ModelDownloader::shared() and RecognizerConfig::standard(), made on
    // first use and destroyed with the application object.
    static SpeechRecognizer& shared();

    // 16-bit little-endian PCM; only mono at 16 kHz (less than 1 Hz off) is
    // recognised, anything else fails with "仅支持单声道录音" or
    // "录音采样率需为16kHz".
    void transcribeSamples(const QByteArray& pcmData, int channels, voice::TranscriptLanguage language,
                           double sampleRate, QObject* context, Callback done);
    // A local audio or video file.
    void transcribeAudioFile(const QUrl& url, voice::TranscriptLanguage language, QObject* context,
                             Callback done);

private:
    class Worker;
    quint64 enqueue(QObject* context, Callback done);
    void deliver(quint64 id, const Result<QString>& result);

    ModelDownloader& m_downloader;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
    quint64 m_nextId = 1;
    // Guarded by their contexts.
    QHash<quint64, Callback> m_pending;
};

} // namespace tarno::speech
