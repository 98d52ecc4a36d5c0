#include "ai/AIHttpClient.h"

#include "ai/AIError.h"
#include "platform/TimeScale.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <cmath>
#include <memory>

namespace tarno::ai {

AIHttpClient::AIHttpClient(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

AIHttpClient::~AIHttpClient() = default;

void AIHttpClient::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_ssl = configuration;
}

QString AIHttpClient::timedOutText()
{
    return QStringLiteral("The request timed out.");
}

std::chrono::milliseconds requestTimeout(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::seconds(60);
    return std::chrono::milliseconds(qint64(std::llround(std::min(seconds, 86400.0) * 1000.0)));
}

Error HttpOutcome::transportError() const
{
    if (error == QNetworkReply::NoError)
        return invalidResponseError();
    return Error{timedOut ? int(TimedOut) : int(TransportFailed), errorText};
}

std::optional<QString> HttpOutcome::bodyText() const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void AIHttpClient::post(const QUrl& url, const HttpHeaderList& headers, const QByteArray& body,
                        std::chrono::milliseconds timeout, QObject* context,
                        std::function<void(HttpOutcome)> done)
{
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);

    QNetworkReply* reply = m_network->post(request, body);
    auto timedOut = std::make_shared<bool>(false);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    timer->start(platform::TimeScale::scaled(timeout));

    const QPointer<QObject> ctx(context);
    connect(reply, &QNetworkReply::finished, this, [reply, timedOut, ctx, done = std::move(done)] {
        reply->deleteLater();
        HttpOutcome outcome;
        // The status first: an HTTP error status also sets Qt's error code.
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && !*timedOut) {
            outcome.httpReply = true;
            outcome.status = status.toInt();
            outcome.body = reply->readAll();
        } else {
            outcome.timedOut = *timedOut;
            outcome.error = *timedOut ? QNetworkReply::TimeoutError : reply->error();
            outcome.errorText = *timedOut ? timedOutText() : reply->errorString();
        }
        if (ctx && done)
            done(std::move(outcome));
    });
}

} // namespace tarno::ai
