#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QThread;

namespace tarno::test {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request as the server received it.
struct HttpRequest
{
    QByteArray method;
    // The path with its query, as sent.
    QByteArray target;
    // In order, names as sent.
    HttpHeaders headers;
    // Without the chunked framing.
    QByteArray body;
    // Which connection it came on (1, 2, … in the order they were accepted).
    int connection = 0;

    // The target without its query.
    QString path() const;
    QString query() const;
    // The first value of the header, compared case-insensitively; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

// What the server sends back.
struct HttpReply
{
    int status = 200;
    // Content-Length (or Transfer-Encoding) is added unless given here.
    HttpHeaders headers;
    QByteArray body;
    // Before the status line.
    std::chrono::milliseconds delay{0};
    // A slow body: pieces of pieceSize bytes, each after pieceDelay; 0 sends it at once.
    qsizetype pieceSize = 0;
    std::chrono::milliseconds pieceDelay{0};
    // Transfer-Encoding: chunked (one chunk per piece) instead of Content-Length.
    bool chunked = false;
    // Never answers; the connection stays open until the client gives up.
    bool hang = false;
    // Announces the whole body but closes the connection after this many of
    // its bytes, as a cut connection does.
    std::optional<qsizetype> closeAfterBytes;

    static HttpReply text(int status, QByteArray body);
    static HttpReply json(int status, QByteArray body);
    static HttpReply hanging();
    HttpReply& withHeader(QByteArray name, QByteArray value);
};

// Which requests a reply is for; an empty method matches every method. The
// exact and prefix forms compare the path without its query, the regular
// expression looks at the whole target.
class HttpMatch final
{
public:
    static HttpMatch exact(QByteArray method, QString path);
    static HttpMatch prefix(QByteArray method, QString pathPrefix);
    static HttpMatch regex(QByteArray method, QRegularExpression target);
    static HttpMatch any();

    bool matches(const HttpRequest& request) const;

private:
    enum class Kind
    {
        Exact,
        Prefix,
        Regex
    };
    HttpMatch(Kind kind, QByteArray method, QString text, QRegularExpression re = {});

    Kind m_kind;
    QByteArray m_method;
    QString m_text;
    QRegularExpression m_re;
};

// Builds a reply from the request; runs on the server's thread.
using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

// An HTTP/1.1 server on 127.0.0.1 with scripted replies, running on a thread
// of its own so the code under test keeps the main event loop. Requests that
// nothing matches get 404.
class FakeHttpServer final
{
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // On an ephemeral port; false when that fails.
    bool listen();
    // The same over TLS with the given PEM files (see TestCertificates).
    bool listenTls(const QString& certificatePath, const QString& keyPath);

    quint16 port() const;
    // http://127.0.0.1:<port> or https://127.0.0.1:<port>
    QUrl baseUrl() const;
    // baseUrl() with a path and an optional query, e.g. "/v1/models?limit=2".
    QUrl url(const QString& pathAndQuery) const;

    // Answers every matching request; among routes the latest that matches wins.
    void route(const HttpMatch& match, const HttpReply& reply);
    void route(const HttpMatch& match, HttpHandler handler);
    void on(const QByteArray& method, const QString& path, const HttpReply& reply);
    // Answers one matching request, in the order queued, before any route.
    void enqueue(const HttpMatch& match, const HttpReply& reply);
    void clearRoutes();

    QList<HttpRequest> requests() const;
    // Waits until `count` requests have arrived in all, handling the calling
    // thread's events meanwhile; false on time-out.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int connectionCount() const;

    struct Shared;
    class Worker;

private:
    bool startListening(const std::optional<QSslConfiguration>& tls);

    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    bool m_tls = false;
};

// A throwaway CA and a leaf for localhost signed by it (SAN DNS:localhost and
// IP:127.0.0.1, server authentication), made with openssl.
struct TestCertificates
{
    QString caCertificate;
    QString certificate;
    QString privateKey;

    // Writes ca.pem, localhost.pem and localhost.key into `dir`.
    static std::optional<TestCertificates> generate(const QString& dir, QString* error = nullptr);

    // The default configuration with the CA added to the trusted ones, for
    // QNetworkRequest::setSslConfiguration(); verification stays on.
    QSslConfiguration trustingConfiguration() const;
};

} // namespace tarno::test
