#pragma once

#include "platform/HttpExchange.h"

#include <QObject>
#include <QSslConfiguration>

#include <optional>

class QNetworkAccessManager;

namespace tarno::platform {

// The program's HTTP: QNetworkAccessManager on the thread this object lives
// on, one attempt per call, certificates and host names always verified, the
// HTTP status read before Qt's error code, and the call's own time-outs
// (real time, whatever the time scale), after which a late reply is not
// read.
class HttpClient final : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Replaces the TLS configuration (tests add their CA; checks stay on).
    void setSslConfiguration(const QSslConfiguration& configuration);

    // Starts the call; use from this object's thread. `done` runs once,
    // delivered as platform::guarded() delivers to `context`, and not at all
    // when the exchange is aborted or this client is destroyed first.
    HttpExchange* start(const HttpCall& call, QObject* context, HttpExchange::Done done);

private:
    QNetworkAccessManager* m_network;
    std::optional<QSslConfiguration> m_ssl;
};

} // namespace tarno::platform
