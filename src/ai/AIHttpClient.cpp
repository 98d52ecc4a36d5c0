#include "ai/AIHttpClient.h"

#include "ai/AIError.h"
#include "platform/HttpClient.h"

#include <QJsonDocument>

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

void AIHttpClient::send(const AIPreparedRequest& request, std::chrono::milliseconds timeout, QObject* context,
                        std::function<void(HttpOutcome)> done)
{
    sendEasing(request, timeout, context, std::move(done), {});
}

void AIHttpClient::sendEasing(AIPreparedRequest request, std::chrono::milliseconds timeout, QObject* context,
                              std::function<void(HttpOutcome)> done, ModelParameterRules::Eased eased)
{
    const QByteArray body = QJsonDocument(request.body).toJson(QJsonDocument::Compact);
    post(request.url, request.headers, body, timeout, context,
         // Runs only while this client and the context live.
         [this, request, timeout, context, done = std::move(done), eased](HttpOutcome outcome) mutable {
             if (outcome.httpReply && outcome.status == 400) {
                 if (const auto parameter = ModelParameterRules::refusedParameter(outcome.body)) {
                     if (auto easedBody = ModelParameterRules::easedBody(request, *parameter, eased)) {
                         request.body = std::move(*easedBody);
                         sendEasing(std::move(request), timeout, context, std::move(done), eased);
                         return;
                     }
                 }
             }
             if (done)
                 done(std::move(outcome));
         });
}

} // namespace tarno::ai
