/*
 * Downloads one image within the given limits and decodes it on a worker thread. Chunks gather in
 * m_data until onFinished() hands them to decode(), or fail() ends the fetch early with a null
 * image. Whichever of the two comes first sets m_done, and later callbacks then return at once,
 * which keeps `finished` to a single emission.
 */
#include "richtext/ImageFetch.h"

#include "platform/HttpClient.h"
#include "richtext/LinkPolicy.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace tarno::richtext {

bool ImageFetch::isFetchable(const QString& url)
{
    return isWebAddress(QUrl(url, QUrl::StrictMode));
}

platform::HttpClient& ImageFetch::sharedHttp()
{
    static QPointer<platform::HttpClient> http;
    // The application owns the client, and QPointer turns null when it is deleted, so no dangling
    // pointer is handed out.
    if (!http)
        http = new platform::HttpClient(QCoreApplication::instance());
    return *http;
}

ImageFetch::ImageFetch(const QString& url, QObject* parent, Limits limits, platform::HttpClient* http)
    : QObject(parent), m_limits(limits)
{
    platform::HttpCall call;
    call.url = QUrl(url, QUrl::StrictMode);
    call.maxRedirects = 5;
    call.timeout = m_limits.timeout;
    // Streaming lets onReceived() enforce the size limit while the body is still arriving.
    call.streamBody = true;
    m_exchange = (http ? http : &sharedHttp())->start(call, this, [this](platform::HttpResult result) {
        onFinished(result);
    });
    connect(m_exchange, &platform::HttpExchange::received, this, &ImageFetch::onReceived);
    connect(m_exchange, &platform::HttpExchange::redirected, this, [this](const QUrl& target) {
        // A redirect may only lead to another web address.
        if (!isFetchable(target.toString()))
            fail();
    });
}

ImageFetch::~ImageFetch()
{
    if (m_exchange)
        m_exchange->abort();
}

void ImageFetch::onReceived(const QByteArray& data)
{
    if (m_done || !m_exchange)
        return;
    // An announced length over the limit ends the fetch before the chunk is stored; the check on
    // m_data covers a missing or understated length.
    const std::optional<qint64> length = m_exchange->contentLength();
    if (length && *length > m_limits.maxBytes) {
        fail();
        return;
    }
    m_data += data;
    if (m_data.size() > m_limits.maxBytes)
        fail();
}

void ImageFetch::onFinished(const platform::HttpResult& result)
{
    if (m_done)
        return;
    m_done = true;
    m_exchange = nullptr;
    // What arrived before the time-out is no whole image.
    if (result.timedOut || m_data.isEmpty()) {
        m_data.clear();
        Q_EMIT finished(QImage());
        return;
    }
    decode(std::move(m_data));
}

void ImageFetch::fail()
{
    if (m_done)
        return;
    // Set before abort(), so that a completion it may trigger is ignored by onFinished().
    m_done = true;
    if (m_exchange)
        m_exchange->abort();
    m_data.clear();
    Q_EMIT finished(QImage());
}

void ImageFetch::decode(QByteArray data)
{
    // As a child of the fetch, the watcher dies with it, and no result is then delivered. The
    // worker owns its bytes and does not touch the fetch.
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Q_EMIT finished(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([data = std::move(data)] { return QImage::fromData(data); }));
}

} // namespace tarno::richtext
