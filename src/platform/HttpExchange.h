#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QHttpMultiPart;

namespace tarno::platform {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One HTTP request as HttpClient sends it.
struct HttpCall
{
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // Sent instead of body, read as it goes out (a part whose body is a file
    // streams from disk). HttpClient::start takes it over; it goes with the
    // exchange.
    QHttpMultiPart* form = nullptr;
    // Over the whole exchange, in real time (the time scale leaves a
    // server's time-out alone); zero: none.
    std::chrono::milliseconds timeout{0};
    // Nothing received for this long ends the exchange too; zero: none.
    std::chrono::milliseconds idleTimeout{0};
    // Redirects that keep the security level are followed, at most this
    // many (Qt's own limit unless set); zero follows none.
    int maxRedirects = 50;
    // The body goes out through HttpExchange::received as it arrives and is
    // not kept in the result.
    bool streamBody = false;
};

// How one exchange ended.
struct HttpResult
{
    // A status line arrived (whatever the status). Read this first: an HTTP
    // error status also sets Qt's error code.
    bool httpReply = false;
    int status = 0;
    // Unless streamed.
    QByteArray body;
    // Qt's error, also with a reply whose body broke off; for a time-out
    // TimeoutError and timedOutText().
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    bool timedOut = false;

    // The body as UTF-8 text, or none when it is not valid UTF-8.
    std::optional<QString> bodyText() const;
    // The text a timed-out exchange reports.
    static QString timedOutText();
};

// One exchange in flight, made by HttpClient::start. It reports once, unless
// aborted, and deletes itself afterwards; hold it in a QPointer.
class HttpExchange final : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(HttpResult)>;

    ~HttpExchange() override;

    // The status once the headers are in.
    std::optional<int> status() const;
    // The declared Content-Length, when there is one.
    std::optional<qint64> contentLength() const;
    // Ends the exchange at once; nothing more is reported.
    void abort();

Q_SIGNALS:
    // Streaming only: body bytes as they arrive.
    void received(const QByteArray& data);
    void progress(qint64 received, qint64 total);
    void redirected(const QUrl& target);

private:
    friend class HttpClient;
    HttpExchange(QNetworkReply* reply, const HttpCall& call, Done done, QObject* parent);

    void onReadyRead();
    void onFinished();
    void onTimeout();
    void report(HttpResult result);

    QPointer<QNetworkReply> m_reply;
    Done m_done;
    bool m_stream = false;
    bool m_finished = false;
    bool m_timedOut = false;
    QByteArray m_body;
    QTimer m_timer;
    QTimer m_idleTimer;
};

} // namespace tarno::platform
