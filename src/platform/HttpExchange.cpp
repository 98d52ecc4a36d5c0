#include "platform/HttpExchange.h"


#include <QNetworkRequest>
#include <QStringDecoder>

namespace tarno::platform {

std::optional<QString> HttpResult::bodyText() const
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString HttpResult::timedOutText()
{
    return QStringLiteral("The request timed out.");
}

HttpExchange::HttpExchange(QNetworkReply* reply, const HttpCall& call, Done done, QObject* parent)
    : QObject(parent), m_reply(reply), m_done(std::move(done)), m_stream(call.streamBody)
{
    reply->setParent(this);
    connect(reply, &QNetworkReply::readyRead, this, &HttpExchange::onReadyRead);
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_idleTimer.isActive())
            m_idleTimer.start();
        Q_EMIT progress(received, total);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this] {
        if (m_idleTimer.isActive())
            m_idleTimer.start();
    });
    connect(reply, &QNetworkReply::redirected, this, &HttpExchange::redirected);
    connect(reply, &QNetworkReply::finished, this, &HttpExchange::onFinished);

    m_timer.setSingleShot(true);
    m_idleTimer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpExchange::onTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, &HttpExchange::onTimeout);
    if (call.timeout.count() > 0)
        m_timer.start(call.timeout);
    if (call.idleTimeout.count() > 0)
        m_idleTimer.start(call.idleTimeout);
}

HttpExchange::~HttpExchange()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

std::optional<int> HttpExchange::status() const
{
    if (!m_reply)
        return std::nullopt;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

std::optional<qint64> HttpExchange::contentLength() const
{
    if (!m_reply)
        return std::nullopt;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid())
        return std::nullopt;
    return length.toLongLong();
}

void HttpExchange::abort()
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.stop();
    m_idleTimer.stop();
    m_done = nullptr;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    deleteLater();
}

void HttpExchange::onReadyRead()
{
    if (m_finished || !m_reply)
        return;
    if (m_idleTimer.isActive())
        m_idleTimer.start();
    const QByteArray data = m_reply->readAll();
    if (!m_stream) {
        m_body += data;
        return;
    }
    if (!data.isEmpty())
        Q_EMIT received(data);
}

void HttpExchange::onFinished()
{
    if (m_finished || !m_reply)
        return;
    // Whatever is still buffered belongs to the body.
    if (m_reply->bytesAvailable() > 0) {
        onReadyRead();
        if (m_finished)
            return;
    }
    HttpResult result;
    // The status first: an HTTP error status also sets Qt's error code.
    if (const std::optional<int> code = status()) {
        result.httpReply = true;
        result.status = *code;
    }
    result.body = std::move(m_body);
    result.error = m_reply->error();
    if (result.error != QNetworkReply::NoError)
        result.errorText = m_reply->errorString();
    report(std::move(result));
}

void HttpExchange::onTimeout()
{
    if (m_finished)
        return;
    HttpResult result;
    result.timedOut = true;
    result.error = QNetworkReply::TimeoutError;
    result.errorText = HttpResult::timedOutText();
    // A reply that comes after this is not read.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    report(std::move(result));
}

void HttpExchange::report(HttpResult result)
{
    m_finished = true;
    m_timer.stop();
    m_idleTimer.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    if (Done done = std::exchange(m_done, nullptr))
        done(std::move(result));
    deleteLater();
}

} // namespace tarno::platform
