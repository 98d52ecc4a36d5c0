#include "platform/HttpClient.h"

#include "FakeHttpServer.h"
#include "platform/TimeScale.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using namespace tarno::platform;
using tarno::test::FakeHttpServer;
using tarno::test::HttpMatch;
using tarno::test::HttpReply;

namespace {

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override { TimeScale::setFactor(1.0); }

    // Every result the call reports, once it has reported one.
    std::vector<HttpResult> send(HttpCall call, HttpExchange** exchange = nullptr)
    {
        auto results = std::make_shared<std::vector<HttpResult>>();
        HttpExchange* started =
            client.start(call, &context, [results](HttpResult r) { results->push_back(std::move(r)); });
        if (exchange)
            *exchange = started;
        EXPECT_TRUE(QTest::qWaitFor([&] { return !results->empty(); }, 10000));
        return *results;
    }

    HttpCall get(const QString& path, std::chrono::milliseconds timeout = 5s) const
    {
        HttpCall call;
        call.url = server.url(path);
        call.timeout = timeout;
        return call;
    }

    FakeHttpServer server;
    HttpClient client;
    QObject context;
};

TEST_F(HttpClientTest, TheStatusIsReadBeforeQtsError)
{
    server.on("GET", QStringLiteral("/missing"), HttpReply::text(404, "no such thing"));
    server.on("GET", QStringLiteral("/broken"), HttpReply::text(500, "boom"));
    for (const auto& [path, status, body] :
         {std::tuple{QStringLiteral("/missing"), 404, QByteArray("no such thing")},
          std::tuple{QStringLiteral("/broken"), 500, QByteArray("boom")}}) {
        SCOPED_TRACE(path.toStdString());
        const auto results = send(get(path));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].httpReply) << "an HTTP error status is an HTTP reply";
        EXPECT_EQ(results[0].status, status);
        EXPECT_EQ(results[0].body, body);
        EXPECT_NE(results[0].error, QNetworkReply::NoError) << "Qt sets its own code too";
        EXPECT_FALSE(results[0].timedOut);
    }
}

TEST_F(HttpClientTest, APostCarriesItsHeadersAndBody)
{
    server.on("POST", QStringLiteral("/echo"), HttpReply::json(200, R"({"ok":true})"));
    HttpCall call = get(QStringLiteral("/echo"));
    call.method = "POST";
    call.headers = {{"Content-Type", "application/json"}, {"X-Key", "k"}};
    call.body = R"({"q":1})";
    const auto results = send(call);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 200);
    EXPECT_EQ(results[0].body, R"({"ok":true})");
    EXPECT_EQ(results[0].bodyText(), QStringLiteral(R"({"ok":true})"));
    const auto request = server.requests().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("X-Key"), "k");
    EXPECT_EQ(request.body, R"({"q":1})");
}

TEST_F(HttpClientTest, TheTimeOutEndsTheExchangeAndALateReplyIsIgnored)
{
    // 50 ms given; the server answers after 400 ms.
    HttpReply late = HttpReply::text(200, "too late");
    late.delay = 400ms;
    server.on("GET", QStringLiteral("/late"), late);
    auto results = std::make_shared<std::vector<HttpResult>>();
    client.start(get(QStringLiteral("/late"), 50ms), &context,
                 [results](HttpResult r) { results->push_back(std::move(r)); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results->empty(); }, 5000));
    ASSERT_EQ(results->size(), 1u);
    EXPECT_TRUE(results->front().timedOut);
    EXPECT_FALSE(results->front().httpReply);
    EXPECT_EQ(results->front().error, QNetworkReply::TimeoutError);
    EXPECT_EQ(results->front().errorText, HttpResult::timedOutText());

    // A second exchange that outlasts the first one's answer: by its end the
    // late reply has come and gone unread.
    HttpReply later = HttpReply::text(200, "barrier");
    later.delay = 600ms;
    server.on("GET", QStringLiteral("/barrier"), later);
    const auto barrier = send(get(QStringLiteral("/barrier")));
    ASSERT_EQ(barrier.size(), 1u);
    EXPECT_EQ(barrier[0].body, "barrier");
    EXPECT_EQ(results->size(), 1u) << "reported once";
}

TEST_F(HttpClientTest, AShortTimeScaleLeavesTheTimeOutsAlone)
{
    // The time scale shortens the program's own pauses, never what a server
    // is given: 2 s stay 2 s for an answer 200 ms late.
    TimeScale::setFactor(0.001);
    HttpReply slow = HttpReply::text(200, "slow");
    slow.delay = 200ms;
    server.on("GET", QStringLiteral("/slow"), slow);
    HttpCall call = get(QStringLiteral("/slow"), 2s);
    call.idleTimeout = 2s;
    const auto results = send(call);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].timedOut);
    EXPECT_EQ(results[0].body, "slow");
}

TEST_F(HttpClientTest, SilenceEndsTheExchangeButASteadyTrickleDoesNot)
{
    HttpReply trickle = HttpReply::text(200, QByteArray(10, 't'));
    trickle.chunked = true;
    trickle.pieceSize = 1;
    trickle.pieceDelay = 30ms;
    server.on("GET", QStringLiteral("/trickle"), trickle);
    server.on("GET", QStringLiteral("/silent"), HttpReply::hanging());

    HttpCall call = get(QStringLiteral("/trickle"), 0ms);
    call.idleTimeout = 200ms;
    auto results = send(call);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].timedOut) << "300 ms in all, never 200 ms without a byte";
    EXPECT_EQ(results[0].body, QByteArray(10, 't'));

    call.url = server.url(QStringLiteral("/silent"));
    results = send(call);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].timedOut);
}

TEST_F(HttpClientTest, AStreamedBodyArrivesInPieces)
{
    const QByteArray body(4000, 'b');
    HttpReply pieces = HttpReply::text(200, body);
    pieces.pieceSize = 500;
    pieces.pieceDelay = 5ms;
    server.on("GET", QStringLiteral("/pieces"), pieces);
    HttpCall call = get(QStringLiteral("/pieces"));
    call.streamBody = true;
    auto results = std::make_shared<std::vector<HttpResult>>();
    QByteArray streamed;
    HttpExchange* exchange = client.start(call, &context, [results](HttpResult r) { results->push_back(r); });
    QObject::connect(exchange, &HttpExchange::received, &context,
                     [&](const QByteArray& d) { streamed += d; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !results->empty(); }, 5000));
    EXPECT_EQ(streamed, body);
    EXPECT_TRUE(results->front().body.isEmpty()) << "not kept twice";
    EXPECT_EQ(results->front().status, 200);
}

TEST_F(HttpClientTest, NothingIsReportedAfterAnAbortOrToAContextThatWent)
{
    server.on("GET", QStringLiteral("/slow"), [] {
        HttpReply r = HttpReply::text(200, "x");
        r.delay = 100ms;
        return r;
    }());
    server.on("GET", QStringLiteral("/fast"), HttpReply::text(200, "fast"));
    int reported = 0;
    QPointer<HttpExchange> aborted =
        client.start(get(QStringLiteral("/slow")), &context, [&](HttpResult) { ++reported; });
    aborted->abort();
    auto gone = std::make_unique<QObject>();
    client.start(get(QStringLiteral("/slow")), gone.get(), [&](HttpResult) { ++reported; });
    gone.reset();
    // Both would have answered before this one, sent after them and slower.
    HttpReply barrier = HttpReply::text(200, "barrier");
    barrier.delay = 300ms;
    server.on("GET", QStringLiteral("/barrier"), barrier);
    ASSERT_EQ(send(get(QStringLiteral("/barrier"))).size(), 1u);
    EXPECT_EQ(reported, 0);
}

TEST_F(HttpClientTest, CertificatesAreVerified)
{
    QTemporaryDir dir;
    QString error;
    const auto certs = tarno::test::TestCertificates::generate(dir.filePath(QStringLiteral("certs")), &error);
    ASSERT_TRUE(certs) << error.toStdString();
    FakeHttpServer tls;
    ASSERT_TRUE(tls.listenTls(certs->certificate, certs->privateKey));
    tls.route(HttpMatch::any(), HttpReply::text(200, "secure"));
    HttpCall call;
    call.url = QUrl(QStringLiteral("https://localhost:%1/").arg(tls.port()));
    call.timeout = 5s;

    auto results = send(call);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].httpReply) << "an unknown CA is refused";
    EXPECT_EQ(results[0].error, QNetworkReply::SslHandshakeFailedError);
    EXPECT_TRUE(tls.requests().isEmpty());

    client.setSslConfiguration(certs->trustingConfiguration());
    results = send(call);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].status, 200) << results[0].errorText.toStdString();
    EXPECT_EQ(results[0].body, "secure");
}

} // namespace
