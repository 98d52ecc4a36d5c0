#include "ai/AIHttpClient.h"

#include "ai/AIError.h"
#include "platform/HttpClient.h"

#include <cmath>

namespace tarno::ai {

AIHttpClient::AIHttpClient(QObject* parent) : QObject(parent), m_http(new platform::HttpClient(this)) {}

AIHttpClient::~AIHttpClient() = default;

void AIHttpClient::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

QString AIHttpClient::timedOutText()
{
    return platform::HttpResult::timedOutText();
}

std::chrono::milliseconds requestTimeout(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::seconds(60);
    return std::chrono::milliseconds(qint64(std::llround(std::min(seconds, 86400.0) * 1000.0)));
}

Error HttpOutcome::transportError() const
{
    return transportFailure(error, timedOut, errorText);
}

void AIHttpClient::post(const QUrl& url, const HttpHeaderList& headers, const QByteArray& body,
                        std::chrono::milliseconds timeout, QObject* context,
                        std::function<void(HttpOutcome)> done)
{
    platform::HttpCall call;
    call.method = QByteArrayLiteral("POST");
    call.url = url;
    call.headers = headers;
    call.body = body;
    call.timeout = timeout;
    m_http->start(call, context, [done = std::move(done)](platform::HttpResult result) {
        if (done)
            done(HttpOutcome{std::move(result)});
    });
}

} // namespace tarno::ai
