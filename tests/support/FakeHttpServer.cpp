/*
 * Runs a small HTTP/1 server on the loopback interface, in a thread of its own, and answers with
 * replies that a test has scripted. The test's thread puts routes and one-time replies into the
 * shared state under its mutex. On the server's thread the worker accepts sockets and gives each a
 * connection object, which parses requests, records them, looks up a reply and writes it out in
 * order. Listening comes first, since the port is zero until then. The last part makes short-lived
 * certificates with the openssl tool for tests over TLS.
 */
#include "FakeHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <deque>
#include <vector>

namespace tarno::test {

namespace {

// Limit for a header block whose end has not arrived yet; beyond it the request is refused, so the
// buffer can't grow without end.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The first header of that name wins. `found` tells a header with an empty value from one that is
// absent, as both return an empty array.
QByteArray headerValue(const HttpHeaders& headers, QByteArrayView name, bool* found = nullptr)
{
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            if (found)
                *found = true;
            return value;
        }
    }
    if (found)
        *found = false;
    return {};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    // Other codes still need some phrase in the status line; the number is what clients act on.
    default:
        return "Status";
    }
}

} // namespace

// --- HttpRequest, HttpReply, HttpMatch -------------------------------------

QString HttpRequest::path() const
{
    // "/a?x=1" gives "/a". Percent escapes stay as they were sent.
    const qsizetype q = target.indexOf('?');
    return QString::fromUtf8(q < 0 ? target : target.left(q));
}

QString HttpRequest::query() const
{
    // Splits at the first '?', so a later one stays part of the query.
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
}

QByteArray HttpRequest::header(QByteArrayView name) const
{
    return headerValue(headers, name);
}

bool HttpRequest::hasHeader(QByteArrayView name) const
{
    bool found = false;
    headerValue(headers, name, &found);
    return found;
}

HttpReply HttpReply::text(int status, QByteArray body)
{
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
    return r;
}

HttpReply HttpReply::json(int status, QByteArray body)
{
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplaceBack("Content-Type", "application/json");
    return r;
}

HttpReply HttpReply::hanging()
{
    HttpReply r;
    r.hang = true;
    return r;
}

HttpReply& HttpReply::withHeader(QByteArray name, QByteArray value)
{
    headers.emplaceBack(std::move(name), std::move(value));
    return *this;
}

HttpMatch::HttpMatch(Kind kind, QByteArray method, QString text, QRegularExpression re)
    : m_kind(kind), m_method(std::move(method)), m_text(std::move(text)), m_re(std::move(re))
{
}

HttpMatch HttpMatch::exact(QByteArray method, QString path)
{
    return HttpMatch(Kind::Exact, std::move(method), std::move(path));
}

HttpMatch HttpMatch::prefix(QByteArray method, QString pathPrefix)
{
    return HttpMatch(Kind::Prefix, std::move(method), std::move(pathPrefix));
}

HttpMatch HttpMatch::regex(QByteArray method, QRegularExpression target)
{
    return HttpMatch(Kind::Regex, std::move(method), {}, std::move(target));
}

HttpMatch HttpMatch::any()
{
    // An empty method fits every method, and the prefix "/" fits each path that starts with a
    // slash. A target such as "*" is not matched.
    return prefix({}, QStringLiteral("/"));
}

bool HttpMatch::matches(const HttpRequest& request) const
{
    // Methods are compared with case, so "get" does not match "GET".
    if (!m_method.isEmpty() && m_method != request.method)
        return false;
    switch (m_kind) {
    case Kind::Exact:
        return request.path() == m_text;
    case Kind::Prefix:
        return request.path().startsWith(m_text);
    case Kind::Regex:
        // Unlike the other two kinds, this sees the whole target with its query. The pattern may
        // match anywhere in it unless it has anchors.
        return m_re.match(QString::fromUtf8(request.target)).hasMatch();
    }
    return false;
}

// --- State shared by the test's thread and the server's thread ----------------

struct FakeHttpServer::Shared
{
    struct Route
    {
        HttpMatch match;
        HttpHandler handler;
    };
    struct Queued
    {
        HttpMatch match;
        HttpReply reply;
    };

    // Guards all the fields below. The test's thread and the server's thread both use them, so
    // hold it for every access.
    mutable QMutex mutex;
    QWaitCondition arrived;
    QList<HttpRequest> requests;
    int connections = 0;
    std::vector<Route> routes;
    std::deque<Queued> queue;

    // Called once a request is fully parsed and before its reply is chosen, so a waiting test may
    // wake before the client has its answer.
    void record(const HttpRequest& request)
    {
        QMutexLocker lock(&mutex);
        requests.append(request);
        arrived.wakeAll();
    }

    // Queued replies go before routes. The oldest queued entry that matches is used once and
    // removed; others stay where they are, so one that doesn't match can't block those behind it.
    HttpReply replyFor(const HttpRequest& request)
    {
        HttpHandler handler;
        {
            QMutexLocker lock(&mutex);
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (it->match.matches(request)) {
                    HttpReply reply = std::move(it->reply);
                    queue.erase(it);
                    return reply;
                }
            }
            // Searched from the newest to the oldest, so a test can override a general route by
            // adding another. With "/" added first and "/x" second, a request for "/x" gets the
            // second.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (it->match.matches(request)) {
                    handler = it->handler;
                    break;
                }
            }
        }
        // The handler is a copy and runs without the lock. It can therefore call the server's own
        // methods, such as requests(), which would deadlock on the non-recursive mutex otherwise.
        // It runs on the server's thread, so a slow one holds up every connection.
        if (handler)
            return handler(request);
        return HttpReply::text(404, "no reply scripted for " + request.method + ' ' + request.target);
    }
};

// --- One client connection, on the server's thread ----------------------------

namespace {

// Reads requests from one socket and answers them one at a time. Parsing runs ahead of answering:
// complete requests wait in m_pending while a reply is delayed or sent in pieces. It belongs to
// the worker and deletes itself when the socket disconnects; its timers have it as context, so
// they end with it.
class Connection final : public QObject
{
public:
    Connection(QTcpSocket* socket, int id, std::shared_ptr<FakeHttpServer::Shared> shared, QObject* parent)
        : QObject(parent), m_socket(socket), m_id(id), m_shared(std::move(shared))
    {
        m_socket->setParent(this);
        connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        // Bytes may have arrived before the signal was connected, and no new signal would come for
        // them.
        onReadyRead();
    }

private:
    enum class Parse
    {
        Incomplete,
        Done,
        Bad
    };

    struct Pending
    {
        HttpRequest request;
        bool close = false;
    };

    void onReadyRead()
    {
        if (m_broken)
            return;
        m_buffer += m_socket->readAll();
        // One read can hold several pipelined requests, or just part of one, so parse until the
        // buffer has no complete request left.
        for (;;) {
            Pending next;
            const Parse result = parseOne(next);
            if (result == Parse::Incomplete)
                break;
            if (result == Parse::Bad) {
                // After a malformed request there is no telling where the next one starts, so the
                // connection is given up.
                m_broken = true;
                m_socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                m_socket->disconnectFromHost();
                return;
            }
            m_shared->record(next.request);
            const bool close = next.close;
            m_pending.push_back(std::move(next));
            // The client said this is its last request, so nothing after it is parsed here.
            if (close)
                break;
        }
        startNext();
    }

    // Takes one request off the front of the buffer. Nothing is removed before the request is
    // complete, so an incomplete one is parsed again from its first byte when more data comes.
    Parse parseOne(Pending& out)
    {
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return m_buffer.size() > kMaxHeaderBytes ? Parse::Bad : Parse::Incomplete;

        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed() removes.
        const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        if (start.size() != 3 || start[0].isEmpty() || start[1].isEmpty() || !start[2].startsWith("HTTP/1."))
            return Parse::Bad;
        HttpRequest& request = out.request;
        request.method = start[0];
        request.target = start[1];
        request.connection = m_id;
        request.headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Catches a line with no colon and one with an empty name.
            if (colon <= 0)
                return Parse::Bad;
            request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }

        qsizetype pos = headerEnd + 4;
        request.body.clear();
        bool hasLength = false;
        const QByteArray length = headerValue(request.headers, "Content-Length", &hasLength);
        // Chunked coding comes before Content-Length: if both are present, the length is ignored.
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            for (;;) {
                const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    return needBody(request);
                QByteArray size = m_buffer.mid(pos, lineEnd - pos);
                // A chunk size may carry extensions after a semicolon. For "5;a=b" only "5" is
                // read, as hexadecimal; five bytes of data follow, and pos then moves on by 7 to
                // pass their line end too.
                if (const qsizetype semi = size.indexOf(';'); semi >= 0)
                    size.truncate(semi);
                bool ok = false;
                const qlonglong n = size.trimmed().toLongLong(&ok, 16);
                if (!ok || n < 0)
                    return Parse::Bad;
                pos = lineEnd + 2;
                if (n == 0) {
                    // Trailers, up to the empty line.
                    for (;;) {
                        const qsizetype end = m_buffer.indexOf("\r\n", pos);
                        if (end < 0)
                            return needBody(request);
                        // An empty line has its end right at pos. With "0\r\n\r\n" that is so at
                        // once, which means there are no trailers.
                        const bool last = end == pos;
                        pos = end + 2;
                        if (last)
                            break;
                    }
                    break;
                }
                // The two extra bytes are the line end after the data; wait for them too, so the
                // check below sees both.
                if (m_buffer.size() < pos + n + 2)
                    return needBody(request);
                request.body += m_buffer.mid(pos, n);
                if (m_buffer.mid(pos + n, 2) != "\r\n")
                    return Parse::Bad;
                pos += n + 2;
            }
        } else if (hasLength) {
            bool ok = false;
            const qlonglong n = length.toLongLong(&ok);
            if (!ok || n < 0)
                return Parse::Bad;
            if (m_buffer.size() < pos + n)
                return needBody(request);
            request.body = m_buffer.mid(pos, n);
            pos += n;
        }

        // HTTP/1.1 keeps the connection open unless told to close; HTTP/1.0 closes it unless told
        // to keep it alive.
        const QByteArray connection = request.header("Connection").toLower();
        out.close =
            connection.contains("close") || (start[2] == "HTTP/1.0" && !connection.contains("keep-alive"));
        // Bytes after pos belong to the next pipelined request and stay. The flag is reset because
        // that request may ask for its own "100 Continue".
        m_buffer.remove(0, pos);
        m_continueSent = false;
        return Parse::Done;
    }

    // Clients that send "Expect: 100-continue" may hold back the body until they get this interim
    // answer. The flag keeps it to one per request, though parsing restarts with every read.
    Parse needBody(const HttpRequest& request)
    {
        if (!m_continueSent && sameName(request.header("Expect"), "100-continue")) {
            m_continueSent = true;
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        return Parse::Incomplete;
    }

    // Starts the oldest waiting request if no reply is under way. Replies therefore leave in the
    // order of their requests, as pipelining demands.
    void startNext()
    {
        if (m_busy || m_pending.empty())
            return;
        Pending next = std::move(m_pending.front());
        m_pending.pop_front();
        m_busy = true;
        m_closeAfter = next.close;
        m_head = next.request.method == "HEAD";
        m_reply = m_shared->replyFor(next.request);
        // m_busy stays true, so later requests on this connection are still recorded but get no
        // answer. The socket stays open until the client leaves or the server ends.
        if (m_reply.hang)
            return;
        if (m_reply.delay.count() > 0)
            QTimer::singleShot(m_reply.delay, this, [this] { sendHead(); });
        else
            sendHead();
    }

    // Writes the status line and headers, then picks how the body goes out. Scripted headers are
    // sent as given, and framing headers are added only where the script has none, so a test can
    // send a Content-Length that doesn't fit the body.
    void sendHead()
    {
        const int status = m_reply.status;
        // These statuses have no body by definition, so they get no framing headers either.
        const bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        bool hasLength = false;
        bool hasEncoding = false;
        bool hasConnection = false;
        for (const auto& [name, value] : m_reply.headers) {
            head += name + ": " + value + "\r\n";
            hasLength |= sameName(name, "Content-Length");
            hasEncoding |= sameName(name, "Transfer-Encoding");
            if (sameName(name, "Connection")) {
                hasConnection = true;
                // Either side can ask for the close: the flag already holds the client's wish.
                m_closeAfter |= value.toLower().contains("close");
            }
        }
        if (!bodyless) {
            if (m_reply.chunked && !hasEncoding)
                head += "Transfer-Encoding: chunked\r\n";
            else if (!m_reply.chunked && !hasLength)
                head += "Content-Length: " + QByteArray::number(m_reply.body.size()) + "\r\n";
        }
        if (m_closeAfter && !hasConnection)
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);

        m_sent = 0;
        if (m_reply.closeAfterBytes && !bodyless && !m_head) {
            m_reply.body.truncate(*m_reply.closeAfterBytes);
            // Set even when the limit is not below the body's size: the whole body goes out then,
            // but the connection still closes.
            m_cut = true;
        }
        // A HEAD reply carries the headers of the full reply, Content-Length included, but no
        // body.
        if (bodyless || m_head) {
            finish();
        } else if (m_reply.pieceSize <= 0) {
            writePiece(m_reply.body);
            endBody();
        } else {
            // The first piece waits for the delay as well, so the client gets the head on its own
            // first.
            QTimer::singleShot(m_reply.pieceDelay, this, [this] { sendPiece(); });
        }
    }

    // Sends the next piece and sets a timer for the one after. Ten bytes in pieces of 4 go out as
    // 4, 4 and 2; then m_sent is 10 and the body ends.
    void sendPiece()
    {
        const QByteArray piece = m_reply.body.mid(m_sent, m_reply.pieceSize);
        m_sent += piece.size();
        writePiece(piece);
        if (m_sent >= m_reply.body.size())
            endBody();
        else
            QTimer::singleShot(m_reply.pieceDelay, this, [this] { sendPiece(); });
    }

    void writePiece(const QByteArray& piece)
    {
        // A chunk of size zero would mark the end of a chunked body, so empty pieces are skipped.
        if (piece.isEmpty())
            return;
        // The size is in hexadecimal: 26 bytes are announced as "1a".
        if (m_reply.chunked)
            m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            m_socket->write(piece);
    }

    void endBody()
    {
        // A cut body gets no closing chunk, so a chunked reply looks unfinished to the client too.
        if (m_cut) {
            m_cut = false;
            m_closeAfter = true;
            return finish();
        }
        if (m_reply.chunked)
            m_socket->write("0\r\n\r\n");
        finish();
    }

    // Ends the current reply, then closes the connection or goes on to the next waiting request.
    void finish()
    {
        m_busy = false;
        m_reply = {};
        if (m_closeAfter) {
            m_broken = true;
            // Closes only after the bytes already written have been sent, so the end of the reply
            // is not lost.
            m_socket->disconnectFromHost();
            return;
        }
        startNext();
    }

    QTcpSocket* m_socket;
    const int m_id;
    std::shared_ptr<FakeHttpServer::Shared> m_shared;
    QByteArray m_buffer;
    std::deque<Pending> m_pending;
    HttpReply m_reply;
    // Body bytes handed to the socket so far; used only when sending in pieces.
    qsizetype m_sent = 0;
    bool m_busy = false;
    bool m_head = false;
    bool m_closeAfter = false;
    bool m_continueSent = false;
    // No more input is read once this is set: the connection is closing.
    bool m_broken = false;
    bool m_cut = false;
};

} // namespace

// --- The listening socket, on the server's thread -----------------------------

class FakeHttpServer::Worker final : public QObject
{
public:
    explicit Worker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    // Must run on the server's thread, so that the listening socket and those it accepts belong
    // there. Returns the port, or 0 if listening failed.
    quint16 start(const std::optional<QSslConfiguration>& tls)
    {
        if (tls) {
            auto* server = new QSslServer(this);
            server->setSslConfiguration(*tls);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        // This signal comes when a socket is ready to be taken. For TLS that is after the
        // handshake, so failed handshakes don't count as connections.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &Worker::accept);
        // Port 0 lets the system choose a free one, so tests can run side by side.
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        return m_server->serverPort();
    }

private:
    void accept()
    {
        // Several sockets may be waiting by the time this runs, so take them until none is left.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            int id = 0;
            {
                QMutexLocker lock(&m_shared->mutex);
                // Numbers start at 1, and each request carries its connection's number, which
                // shows a test whether a client reused a connection.
                id = ++m_shared->connections;
            }
            new Connection(socket, id, m_shared, this);
        }
    }

    std::shared_ptr<Shared> m_shared;
    QTcpServer* m_server = nullptr;
};

// --- FakeHttpServer -------------------------------------------------------------

FakeHttpServer::FakeHttpServer() : m_shared(std::make_shared<Shared>()), m_thread(new QThread)
{
    m_thread->setObjectName(QStringLiteral("FakeHttpServer"));
    // Made without a parent, since an object with one can't be moved to another thread.
    m_worker = new Worker(m_shared);
    m_worker->moveToThread(m_thread);
    // Deletes the worker as its thread ends, and with it the listening socket and the open
    // connections, which are its children.
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

FakeHttpServer::~FakeHttpServer()
{
    m_thread->quit();
    // A QThread must not be deleted while it runs, so wait for its end first.
    m_thread->wait();
    delete m_thread;
}

bool FakeHttpServer::listen()
{
    return startListening(std::nullopt);
}

bool FakeHttpServer::listenTls(const QString& certificatePath, const QString& keyPath)
{
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    QFile keyFile(keyPath);
    if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pem = keyFile.readAll();
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when it can't read the key as that kind, so
    // try one after the other.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            break;
    }
    if (key.isNull())
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    return startListening(config);
}

bool FakeHttpServer::startListening(const std::optional<QSslConfiguration>& tls)
{
    // A server listens once; a second call fails and leaves the first port working. After a failed
    // try the port is still 0, so another is allowed.
    if (m_port != 0)
        return false;
    quint16 port = 0;
    // Blocks until the worker has answered, which is why the lambda may capture local variables by
    // reference.
    QMetaObject::invokeMethod(
        m_worker, [&] { port = m_worker->start(tls); }, Qt::BlockingQueuedConnection);
    m_port = port;
    m_tls = tls.has_value();
    return port != 0;
}

quint16 FakeHttpServer::port() const
{
    return m_port;
}

QUrl FakeHttpServer::baseUrl() const
{
    QUrl url;
    url.setScheme(m_tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const
{
    return baseUrl().resolved(QUrl(pathAndQuery));
}

void FakeHttpServer::route(const HttpMatch& match, const HttpReply& reply)
{
    // The handler keeps its own copy of the reply, so the route gives the same answer each time it
    // is used.
    route(match, [reply](const HttpRequest&) { return reply; });
}

void FakeHttpServer::route(const HttpMatch& match, HttpHandler handler)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->routes.push_back({match, std::move(handler)});
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, const HttpReply& reply)
{
    route(HttpMatch::exact(method, path), reply);
}

void FakeHttpServer::enqueue(const HttpMatch& match, const HttpReply& reply)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->queue.push_back({match, reply});
}

void FakeHttpServer::clearRoutes()
{
    // Recorded requests and the connection count stay, and a reply already picked is still sent.
    QMutexLocker lock(&m_shared->mutex);
    m_shared->routes.clear();
    m_shared->queue.clear();
}

QList<HttpRequest> FakeHttpServer::requests() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->requests;
}

// `count` is the total since the server was made, not the number of new requests. The count is
// checked before the deadline, so a timeout of zero still succeeds if enough have arrived.
bool FakeHttpServer::waitForRequests(qsizetype count, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    // A client on this thread needs its events handled to send anything, so sleeping for the whole
    // timeout could block the very request awaited.
    const bool pumpEvents = QThread::currentThread()->eventDispatcher() != nullptr;
    for (;;) {
        {
            QMutexLocker lock(&m_shared->mutex);
            if (m_shared->requests.size() >= count)
                return true;
            if (deadline.hasExpired())
                return false;
            if (!pumpEvents) {
                m_shared->arrived.wait(&m_shared->mutex, deadline);
                continue;
            }
            // Sleeps for 5 ms at most before events get their turn; the wait releases the mutex,
            // so the server can record meanwhile.
            m_shared->arrived.wait(&m_shared->mutex,
                                   QDeadlineTimer(std::clamp<qint64>(deadline.remainingTime(), 0, 5)));
        }
        // Outside the lock, because code run by these events may call methods that take it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

int FakeHttpServer::connectionCount() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->connections;
}

// --- TestCertificates ---------------------------------------------------------

namespace {

bool runOpenssl(const QString& dir, const QStringList& args, QString* error)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // Error messages from openssl go to the other channel; merged, they end up in the text below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl ") + args.first() + QStringLiteral(" failed: ") +
                     QString::fromLocal8Bit(p.readAll()) + p.errorString();
        return false;
    }
    return true;
}

} // namespace

// Creates a test authority and a localhost certificate signed by it, as files in `dir`. Any failed
// step ends the run with nullopt and leaves the files made so far.
std::optional<TestCertificates> TestCertificates::generate(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create ") + dir;
        return std::nullopt;
    }
    QFile ext(QDir(dir).filePath(QStringLiteral("leaf.ext")));
    if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("cannot write ") + ext.fileName();
        return std::nullopt;
    }
    // Clients compare the host with subjectAltName, so it lists both the name and the loopback
    // address that baseUrl() uses.
    ext.write("basicConstraints=critical,CA:FALSE\n"
              "keyUsage=critical,digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\n"
              "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    ext.close();

    const QString serial =
        QStringLiteral("0x") + QString::number(QRandomGenerator::global()->generate64() >> 1, 16);
    // Shared by both key-making steps. "-noenc" writes the keys without a passphrase, so
    // listenTls() can read them without one.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-noenc")};
    // The order matters: the authority comes first, then the server's key and signing request, and
    // the last step signs that request with the authority's key. The bare file names work because
    // runOpenssl() sets `dir` as working directory.
    const QList<QStringList> steps = {
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                        QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=tarno test CA"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
        QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ec +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("localhost.key"), QStringLiteral("-out"),
                        QStringLiteral("localhost.csr"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=localhost")},
        QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("localhost.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-set_serial"), serial,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                    QStringLiteral("leaf.ext"), QStringLiteral("-out"), QStringLiteral("localhost.pem")},
    };
    for (const QStringList& step : steps) {
        if (!runOpenssl(dir, step, error))
            return std::nullopt;
    }
    const QDir d(dir);
    return TestCertificates{d.filePath(QStringLiteral("ca.pem")), d.filePath(QStringLiteral("localhost.pem")),
                            d.filePath(QStringLiteral("localhost.key"))};
}

QSslConfiguration TestCertificates::trustingConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Adds the test authority to the default ones instead of replacing them, so certificate checks
    // stay on and the test server passes them.
    config.addCaCertificates(caCertificate);
    return config;
}

} // namespace tarno::test
