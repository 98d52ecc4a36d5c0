#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QThreadPool>

#include <memory>

namespace tarno::meeting::diarization {

class SpeakerEmbeddingModel;

// The HTTP side of the speaker-separation service, on 127.0.0.1 only:
// GET /health, and POST /api/v1/diarization with the meeting's WAV as the
// multipart part "file" and optional "min_speakers" / "max_speakers". The
// upload is streamed into a private file; the separation runs on a worker
// thread, one meeting at a time, while health requests keep being answered.
class DiarizationServer final : public QObject
{
    Q_OBJECT

public:
    // model: loaded, or null for the cepstral features.
    DiarizationServer(std::unique_ptr<SpeakerEmbeddingModel> model, QString uploadFolder,
                      QObject* parent = nullptr);
    ~DiarizationServer() override;

    bool listen(quint16 port);
    QString errorString() const { return m_server.errorString(); }
    // What /health names as the way speakers are told apart.
    QString featureName() const;

    const SpeakerEmbeddingModel* model() const { return m_model.get(); }
    QThreadPool& workers() { return m_workers; }
    QString uploadFolder() const { return m_uploadFolder; }

private:
    QTcpServer m_server;
    std::unique_ptr<SpeakerEmbeddingModel> m_model;
    QString m_uploadFolder;
    QThreadPool m_workers;
};

} // namespace tarno::meeting::diarization
