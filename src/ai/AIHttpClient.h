#pragma once

#include "ai/AIServiceAdapter.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tarno::ai {

// What came back from one POST.
struct HttpOutcome
{
    // An HTTP reply arrived (any status); otherwise the transport failed.
    bool httpReply = false;
    int status = 0;
    QByteArray body;
    // For a failed transport: Qt's error, its text, and whether our time-out
    // ended the request.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    bool timedOut = false;

    // For a failed transport: the time-out or Qt's error with its text, or
    // the invalid-response error when Qt reported none.
    Error transportError() const;
    // The body as UTF-8 text, or none when it is not valid UTF-8.
    std::optional<QString> bodyText() const;
};

// POSTs JSON to language-model providers on the calling (GUI) thread's event
// loop: one attempt, no retries, certificates verified, a time-out of our own
// over the whole exchange.
class AIHttpClient final : public QObject
{
    Q_OBJECT

public:
    explicit AIHttpClient(QObject* parent = nullptr);
    ~AIHttpClient() override;

    // Replaces the TLS configuration (tests add their CA; checks stay on).
    void setSslConfiguration(const QSslConfiguration& configuration);

    // `done` runs once on the thread of `context`, and not at all once
    // `context` is gone. The time-out passes through TimeScale.
    void post(const QUrl& url, const HttpHeaderList& headers, const QByteArray& body,
              std::chrono::milliseconds timeout, QObject* context, std::function<void(HttpOutcome)> done);

    // The text a timed-out request reports.
    static QString timedOutText();

private:
    QNetworkAccessManager* m_network;
    std::optional<QSslConfiguration> m_ssl;
};

// Seconds as a request time-out; values that are no positive number give
// the request's own 60 s.
std::chrono::milliseconds requestTimeout(double seconds);

} // namespace tarno::ai
