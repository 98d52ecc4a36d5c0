#pragma once

#include "meeting/DiarizationTypes.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace tarno::platform {
class HttpClient;
}

namespace tarno::meeting {

class DiarizationServiceManager;

// Sends one meeting WAV to the local diarization service and returns its
// speaker segments. The service is brought up through the manager first,
// and the audio goes only to a listener on 127.0.0.1:50001 that runs as our
// own user. GUI thread.
class SpeakerDiarizationService final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const Result<QList<SpeakerSegment>>& segments)>;
    // The uid of the process listening on 127.0.0.1 at port, if any.
    using ListenerOwner = std::function<std::optional<uint>(quint16 port)>;

    explicit SpeakerDiarizationService(DiarizationServiceManager& manager, QObject* parent = nullptr);
    static SpeakerDiarizationService& shared();

    QString apiEndpoint() const;

    // done runs on context's thread.
    void performDiarization(const QString& audioFile, std::optional<qint64> minSpeakers,
                            std::optional<qint64> maxSpeakers, QObject* context, Done done);

    // The multipart body as the form goes out, byte for byte.
    static QByteArray multipartBody(const QString& boundary, const QString& fileName, const QByteArray& audio,
                                    std::optional<qint64> minSpeakers, std::optional<qint64> maxSpeakers);
    // Reads /proc/net/tcp.
    static std::optional<uint> procListenerOwner(quint16 port);
    void setListenerOwner(ListenerOwner owner) { m_listenerOwner = std::move(owner); }

private:
    void send(const QString& audioFile, std::optional<qint64> minSpeakers, std::optional<qint64> maxSpeakers,
              const Done& deliver);

    DiarizationServiceManager& m_manager;
    platform::HttpClient* m_http;
    ListenerOwner m_listenerOwner;
};

} // namespace tarno::meeting
