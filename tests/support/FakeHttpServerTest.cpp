/*
 * Drives a scripted loopback HTTP server as a client would and checks both ends: what came back,
 * and what the server recorded. The fixture gives each of its tests a listening server, and
 * fetch() turns an asynchronous Qt request into one call that waits with the event loop running
 * and returns a plain Fetched. Tests that care about the bytes on the wire use a raw QTcpSocket
 * with readUntil() instead. Replies are scripted before the request goes out, because a request
 * that nothing matches gets 404. The TLS test stands outside the fixture, as its server listens
 * with a certificate made on the spot.
 */
#include "FakeHttpServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using tarno::test::FakeHttpServer;
using tarno::test::HttpMatch;
using tarno::test::HttpReply;
using tarno::test::HttpRequest;
using tarno::test::TestCertificates;

namespace {

// The outcome of one request, copied out because fetch() deletes the QNetworkReply before it
// returns.
struct Fetched
{
    // False only when fetch()'s own 10 s wait ran out. A reply that ended in an error is finished
    // too, so check `error` or `status` as well.
    bool finished = false;
    // Stays 0 when no status line arrived, since the missing attribute converts to 0.
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QSslError> sslErrors;
    QByteArray body;
    // Counts readyRead signals, not pieces sent: bytes of two pieces may arrive under one signal.
    int reads = 0;
    qint64 elapsedMs = 0;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(QByteArrayView name) const
    {
        // The first header of that name wins. A missing header and an empty one both give an empty
        // array.
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return {};
    }
};

// Calls that share a manager may share its kept-alive connection, so the caller's choice of `nam`
// matters to tests that look at connections or TLS.
Fetched fetch(QNetworkAccessManager& nam, QNetworkRequest request, const QByteArray& verb = "GET",
              const QByteArray& body = {})
{
    Fetched f;
    QElapsedTimer timer;
    // Started before the request is sent, so the measured time includes the server's whole delay
    // and lower bounds on it hold.
    timer.start();
    QNetworkReply* reply = nam.sendCustomRequest(request, verb, body);
    // The lambdas write to the local `f` by reference. That holds because the reply is deleted
    // before `f` goes out of scope, so no signal can come later.
    QObject::connect(reply, &QIODevice::readyRead, reply, [&f, reply] {
        ++f.reads;
        f.body += reply->readAll();
    });
    // Errors are recorded but not ignored, so an untrusted certificate still ends the request.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [&f](const QList<QSslError>& errors) { f.sslErrors += errors; });
    f.finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
    f.elapsedMs = timer.elapsed();
    // Takes what no readyRead has collected; it must come before abort(), which closes the reply.
    f.body += reply->readAll();
    f.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    f.error = reply->error();
    f.headers = reply->rawHeaderPairs();
    // The error was copied above, so a run-out wait shows as finished == false and not as the
    // cancellation that abort() reports.
    if (!reply->isFinished())
        reply->abort();
    delete reply;
    return f;
}

// A new server and manager for each test, so routes, recorded requests and connection counts start
// from nothing. `nam` is declared after `server` and thus destroyed first, which drops the
// client's connections before the server goes.
class FakeHttpServerTest : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a server
    // that isn't listening.
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    Fetched get(const QString& pathAndQuery) { return fetch(nam, QNetworkRequest(server.url(pathAndQuery))); }

    FakeHttpServer server;
    QNetworkAccessManager nam;
};

TEST_F(FakeHttpServerTest, AnswersAScriptedReplyAndRecordsTheRequest)
{
    // Registered without a query, yet it answers the request below that has one, as on() compares
    // only the path.
    server.on("POST", QStringLiteral("/v1/chat"),
              HttpReply::json(201, R"({"ok":true})").withHeader("X-Request-Id", "abc-1"));
    QNetworkRequest request(server.url(QStringLiteral("/v1/chat?stream=true&n=2")));
    request.setRawHeader("Authorization", "Bearer sk-test-123");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Non-ASCII on purpose of the length check below: 18 characters become 28 bytes in UTF-8, so a
    // Content-Length counted in characters would show.
    const QByteArray body = QStringLiteral(R"({"prompt":"你好，世界"})").toUtf8();

    const Fetched f = fetch(nam, request, "POST", body);

    ASSERT_TRUE(f.finished);
    EXPECT_EQ(f.status, 201);
    EXPECT_EQ(f.body, R"({"ok":true})");
    EXPECT_EQ(f.header("x-request-id"), "abc-1");
    EXPECT_EQ(f.header("Content-Type"), "application/json");

    const QList<HttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/chat?stream=true&n=2");
    EXPECT_EQ(seen[0].path(), QStringLiteral("/v1/chat"));
    EXPECT_EQ(seen[0].query(), QStringLiteral("stream=true&n=2"));
    EXPECT_EQ(seen[0].header("authorization"), "Bearer sk-test-123");
    EXPECT_EQ(seen[0].header("AUTHORIZATION"), "Bearer sk-test-123");
    EXPECT_EQ(seen[0].header("content-length"), QByteArray::number(body.size()));
    EXPECT_FALSE(seen[0].hasHeader("X-Absent"));
    EXPECT_EQ(seen[0].body, body);
}

TEST_F(FakeHttpServerTest, RoutesMatchByTheirFormAndTheRestGets404)
{
    server.on("GET", QStringLiteral("/a"), HttpReply::text(200, "exact"));
    server.on("POST", QStringLiteral("/a"), HttpReply::text(200, "post"));
    server.route(HttpMatch::prefix("GET", QStringLiteral("/files/")), HttpReply::text(200, "prefix"));
    // The empty method lets PUT match as well as GET. The pattern sees the query too, and `\w+`
    // needs at least one character, so "/search?q=" falls through to 404.
    server.route(HttpMatch::regex({}, QRegularExpression(QStringLiteral(R"(^/search\?q=\w+$)"))),
                 HttpReply::text(200, "regex"));
    // Overlaps the "/files/" prefix above and wins for "/files/new" because it was added later;
    // "/files/x/y.bin" still gets "prefix".
    server.route(HttpMatch::exact("GET", QStringLiteral("/files/new")), HttpReply::text(200, "newer"));

    struct Case
    {
        const char* verb;
        const char* target;
        int status;
        QByteArray body;
    };
    const Case cases[] = {
        {"GET", "/a", 200, "exact"},
        {"GET", "/a?x=1", 200, "exact"},
        {"POST", "/a", 200, "post"},
        {"DELETE", "/a", 404, {}},
        {"GET", "/a/b", 404, {}},
        {"GET", "/files/x/y.bin", 200, "prefix"},
        {"GET", "/files/new", 200, "newer"},
        {"GET", "/search?q=cats", 200, "regex"},
        {"PUT", "/search?q=cats", 200, "regex"},
        {"GET", "/search?q=", 404, {}},
        {"GET", "/nothing", 404, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.target);
        const Fetched f =
            fetch(nam, QNetworkRequest(server.url(QString::fromLatin1(c.target))), c.verb, QByteArray());
        ASSERT_TRUE(f.finished);
        EXPECT_EQ(f.status, c.status);
        // The body of a 404 is left open; the table only fixes its status.
        if (c.status == 200) {
            EXPECT_EQ(f.body, c.body);
        }
    }
    // Requests answered with 404 are recorded too, so all 11 cases count.
    EXPECT_EQ(server.requests().size(), qsizetype(std::size(cases)));
}

TEST_F(FakeHttpServerTest, QueuedRepliesGoFirstInOrderThenTheRoute)
{
    const auto poll = HttpMatch::exact("GET", QStringLiteral("/poll"));
    // Added before the queued replies, which still go first: the polls below see 503, "first",
    // then "steady" for as long as the route stands.
    server.route(poll, HttpReply::text(200, "steady"));
    server.enqueue(poll, HttpReply::text(503, "busy"));
    server.enqueue(poll, HttpReply::text(200, "first"));
    // The handler runs on the server's thread, so it works from its argument alone and captures
    // nothing of the test.
    server.route(HttpMatch::exact("POST", QStringLiteral("/echo")),
                 [](const HttpRequest& r) { return HttpReply::text(200, r.method + ' ' + r.body); });

    EXPECT_EQ(get(QStringLiteral("/poll")).status, 503);
    EXPECT_EQ(get(QStringLiteral("/poll")).body, "first");
    EXPECT_EQ(get(QStringLiteral("/poll")).body, "steady");
    EXPECT_EQ(get(QStringLiteral("/poll")).body, "steady");
    EXPECT_EQ(fetch(nam, QNetworkRequest(server.url(QStringLiteral("/echo"))), "POST", "ping").body,
              "POST ping");

    // The queue is used up by now, so the 404 shows that the route itself is gone.
    server.clearRoutes();
    EXPECT_EQ(get(QStringLiteral("/poll")).status, 404);
}

TEST_F(FakeHttpServerTest, SlowRepliesRunIntoTheClientsTimeout)
{
    struct Case
    {
        const char* name;
        HttpReply reply;
    };
    HttpReply delayed = HttpReply::text(200, "late");
    delayed.delay = 5s;
    // Ten bytes in pieces of five, each after 5 s: the headers can arrive, but the first piece
    // comes far too late for the 150 ms limit.
    HttpReply stalled = HttpReply::text(200, "0123456789");
    stalled.pieceSize = 5;
    stalled.pieceDelay = 5s;
    const Case cases[] = {
        {"delayed headers", delayed}, {"stalled body", stalled}, {"hang", HttpReply::hanging()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        server.on("GET", QStringLiteral("/slow"), c.reply);
        QNetworkRequest request(server.url(QStringLiteral("/slow")));
        // Qt aborts the transfer when no bytes move for this many milliseconds.
        request.setTransferTimeout(150);

        const Fetched f = fetch(nam, request);

        ASSERT_TRUE(f.finished);
        // Any error will do, as the three cases fail at different stages of the reply.
        EXPECT_NE(f.error, QNetworkReply::NoError);
        // The lower bound leaves 10 ms of slack for timer rounding. The upper one lies below the
        // scripted 5 s delays and fetch()'s 10 s limit, so only the client's timeout can have
        // ended the request.
        EXPECT_GE(f.elapsedMs, 140);
        EXPECT_LT(f.elapsedMs, 3000);
    }
    // A request is recorded once received, even if its answer never gets through.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(FakeHttpServerTest, ADelayWithinTheTimeoutStillArrives)
{
    HttpReply reply = HttpReply::text(200, "fine");
    reply.delay = 60ms;
    server.on("GET", QStringLiteral("/d"), reply);
    QNetworkRequest request(server.url(QStringLiteral("/d")));
    request.setTransferTimeout(2000);

    const Fetched f = fetch(nam, request);

    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, "fine");
    // Slightly under the 60 ms delay, to allow for timer rounding.
    EXPECT_GE(f.elapsedMs, 55);
}

TEST_F(FakeHttpServerTest, ABodyStreamsInPieces)
{
    QByteArray body;
    // Changing letters, so that a lost or swapped piece alters the body.
    for (int i = 0; i < 64; ++i)
        body += char('a' + i % 26);
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "content-length");
        HttpReply reply = HttpReply::text(200, body);
        // 64 bytes in pieces of 16 make four pieces, 25 ms apart.
        reply.pieceSize = 16;
        reply.pieceDelay = 25ms;
        reply.chunked = chunked;
        // The second round adds the same path again; the newer route wins, so no clearing is
        // needed.
        server.on("GET", QStringLiteral("/download"), reply);

        const Fetched f = get(QStringLiteral("/download"));

        EXPECT_EQ(f.status, 200);
        EXPECT_EQ(f.body, body);
        // Three, not four, because two pieces may be read together; a body sent at once would
        // normally give fewer.
        EXPECT_GE(f.reads, 3);
        if (chunked) {
            EXPECT_EQ(f.header("Transfer-Encoding"), "chunked");
            EXPECT_TRUE(f.header("Content-Length").isEmpty());
        } else {
            EXPECT_EQ(f.header("Content-Length"), "64");
        }
    }
}

TEST_F(FakeHttpServerTest, KeepAliveReusesOneConnection)
{
    server.on("GET", QStringLiteral("/k"), HttpReply::text(200, "k"));
    // Each get() waits for its reply, so the connection is idle again when the next request looks
    // for one.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(get(QStringLiteral("/k")).status, 200);
    const QList<HttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].connection, seen[2].connection);
    EXPECT_EQ(server.connectionCount(), 1);
}

// Reads from a raw socket until `done` says the bytes are complete or the peer closes.
QByteArray readUntil(QTcpSocket& socket, const std::function<bool(const QByteArray&)>& done)
{
    QByteArray in;
    QElapsedTimer timer;
    timer.start();
    // Five seconds in all, so a server that neither completes nor closes can't hang the test.
    while (!done(in) && timer.elapsed() < 5000) {
        // A false return means either that 100 ms passed or that the peer closed. Only the latter
        // ends the loop. No event loop runs here; the server answers all the same because it has
        // its own thread.
        if (!socket.waitForReadyRead(100) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        in += socket.readAll();
    }
    // Picks up bytes that were still buffered when the loop ended.
    return in + socket.readAll();
}

TEST_F(FakeHttpServerTest, ParsesChunkedAndSizedBodiesInPipelinedRequests)
{
    // The brackets make an empty body visible, as "<>".
    server.route(HttpMatch::any(),
                 [](const HttpRequest& r) { return HttpReply::text(200, "<" + r.body + ">"); });
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(socket.waitForConnected(2000));

    // Three requests back to back. The chunks of 7 and 5 bytes join to "Hello, world", with the
    // extension and trailer left out of the body. The second body holds a line break within its 5
    // bytes, so only Content-Length can tell where it ends.
    const QByteArray wire = "POST /chunked HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "7;ext=1\r\nHello, \r\n5\r\nworld\r\n0\r\nX-Trailer: t\r\n\r\n"
                            "POST /sized HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nab\r\nc"
                            "GET /last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // Small slices, so the parser sees requests cut at any point.
    for (qsizetype i = 0; i < wire.size(); i += 7) {
        socket.write(wire.mid(i, 7));
        // Each slice is handed to the system before the next is written, and the short wait makes
        // it likelier that they arrive apart.
        socket.waitForBytesWritten(1000);
        QTest::qWait(1);
    }
    // Reads until the server closes, which the last request asks for with "Connection: close".
    const QByteArray in = readUntil(socket, [](const QByteArray&) { return false; });

    EXPECT_EQ(in.count("HTTP/1.1 200 OK\r\n"), 3) << in.constData();
    const qsizetype first = in.indexOf("<Hello, world>");
    const qsizetype second = in.indexOf("<ab\r\nc>");
    const qsizetype third = in.indexOf("<>");
    // Replies must come in the order of the requests, so their offsets must rise.
    EXPECT_TRUE(first > 0 && second > first && third > second) << in.constData();
    EXPECT_TRUE(in.contains("Connection: close\r\n"));

    const QList<HttpRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 3);
    EXPECT_EQ(seen[0].body, "Hello, world");
    EXPECT_EQ(seen[1].body, "ab\r\nc");
    EXPECT_EQ(seen[2].target, "/last");
    EXPECT_EQ(seen[0].connection, seen[2].connection);
}

TEST_F(FakeHttpServerTest, AnswersExpectContinueAndRejectsGarbage)
{
    server.route(HttpMatch::any(), [](const HttpRequest& r) { return HttpReply::text(200, r.body); });
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(2000));
        // Headers only: the four body bytes are held back until the server asks for them.
        socket.write("PUT /up HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
        const QByteArray interim =
            readUntil(socket, [](const QByteArray& b) { return b.contains("\r\n\r\n"); });
        // Compared whole, so a final reply sent before the body would fail here.
        EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
        socket.write("data");
        // This connection stays open afterwards, so the echoed body marks the end instead of a
        // close.
        const QByteArray final = readUntil(socket, [](const QByteArray& b) { return b.endsWith("data"); });
        EXPECT_TRUE(final.startsWith("HTTP/1.1 200 OK\r\n")) << final.constData();
    }
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write("this is not http\r\n\r\n");
        const QByteArray in = readUntil(socket, [](const QByteArray&) { return false; });
        EXPECT_TRUE(in.startsWith("HTTP/1.1 400 Bad Request\r\n")) << in.constData();
        // The server must close after the 400, as it can't tell where a next request would begin.
        EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    }
    // Only the PUT counts; input that doesn't parse is not recorded.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(FakeHttpServerTest, WaitForRequestsKeepsTheCallersEventLoopRunning)
{
    server.on("GET", QStringLiteral("/w"), HttpReply::text(200, "w"));
    // Queued from this thread: only runs if waiting handles our events.
    QNetworkReply* reply = nam.get(QNetworkRequest(server.url(QStringLiteral("/w"))));
    EXPECT_TRUE(server.waitForRequests(1, 5s));
    // No second request is ever sent, so this has to run into its 50 ms limit.
    EXPECT_FALSE(server.waitForRequests(2, 50ms));
    // The server has seen the request, but the client may still be waiting for the reply.
    EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000));
    delete reply;
}

TEST(FakeHttpServerTlsTest, TheTestCaIsTrustedAndOthersAreRefused)
{
    QTemporaryDir dir;
    QString error;
    const auto certs = TestCertificates::generate(dir.filePath(QStringLiteral("certs")), &error);
    ASSERT_TRUE(certs) << error.toStdString();
    FakeHttpServer server;
    ASSERT_TRUE(server.listenTls(certs->certificate, certs->privateKey));
    ASSERT_EQ(server.baseUrl().scheme(), QStringLiteral("https"));
    server.on("GET", QStringLiteral("/secure"), HttpReply::text(200, "secret-free"));
    QNetworkAccessManager nam;

    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        QUrl url = server.url(QStringLiteral("/secure"));
        url.setHost(host);
        QNetworkRequest trusting(url);
        trusting.setSslConfiguration(certs->trustingConfiguration());
        const Fetched ok = fetch(nam, trusting);
        EXPECT_EQ(ok.error, QNetworkReply::NoError);
        EXPECT_TRUE(ok.sslErrors.isEmpty());
        EXPECT_EQ(ok.status, 200);
        EXPECT_EQ(ok.body, "secret-free");
    }
    EXPECT_EQ(server.requests().size(), 2);

    // A new manager has no connection open from the trusted requests, so it must do a handshake of
    // its own, with the default CAs.
    QNetworkAccessManager stranger;
    const Fetched refused = fetch(stranger, QNetworkRequest(server.url(QStringLiteral("/secure"))));
    ASSERT_TRUE(refused.finished);
    EXPECT_EQ(refused.error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_FALSE(refused.sslErrors.isEmpty());
    EXPECT_TRUE(refused.body.isEmpty());
    // Still two: the handshake failed before any HTTP was sent.
    EXPECT_EQ(server.requests().size(), 2);
}

} // namespace
