#include "richtext/ImageFetch.h"

#include "platform/TimeScale.h"
#include "richtext/LinkPolicy.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>

namespace tarno::richtext {

bool ImageFetch::isFetchable(const QString& url)
{
    return isWebAddress(QUrl(url, QUrl::StrictMode));
}

QNetworkAccessManager& ImageFetch::sharedNetwork()
{
    static QPointer<QNetworkAccessManager> network;
    if (!network)
        network = new QNetworkAccessManager(QCoreApplication::instance());
    return *network;
}

ImageFetch::ImageFetch(const QString& url, QObject* parent, Limits limits, QNetworkAccessManager* network)
    : QObject(parent), m_limits(limits)
{
    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    m_reply = (network ? network : &sharedNetwork())->get(request);
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::readyRead, this, &ImageFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ImageFetch::onFinished);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        // A redirect may only lead to another web address.
        if (!isFetchable(target.toString()))
            fail();
    });

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ImageFetch::fail);
    m_timer.start(platform::TimeScale::scaled(m_limits.timeout));
}

ImageFetch::~ImageFetch()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void ImageFetch::onReadyRead()
{
    if (m_done || !m_reply)
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_limits.maxBytes) {
        fail();
        return;
    }
    m_data += m_reply->readAll();
    if (m_data.size() > m_limits.maxBytes)
        fail();
}

void ImageFetch::onFinished()
{
    if (m_done || !m_reply)
        return;
    onReadyRead();
    if (m_done)
        return;
    m_timer.stop();
    m_done = true;
    m_reply->deleteLater();
    if (m_data.isEmpty()) {
        Q_EMIT finished(QImage());
        return;
    }
    decode(std::move(m_data));
}

void ImageFetch::fail()
{
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    m_data.clear();
    Q_EMIT finished(QImage());
}

void ImageFetch::decode(QByteArray data)
{
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Q_EMIT finished(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([data = std::move(data)] { return QImage::fromData(data); }));
}

} // namespace tarno::richtext
