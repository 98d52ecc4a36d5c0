#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarno::richtext {

struct ImageFetchLimits
{
    qint64 maxBytes = 20 * 1024 * 1024;
    // Scaled by the program's time scale.
    std::chrono::milliseconds timeout{30000};
};

// One download of a Markdown image: http and https only, at most maxBytes,
// given up after the time-out. Whatever body decodes as an image counts,
// whatever the status. Decoding runs off the GUI thread.
class ImageFetch final : public QObject
{
    Q_OBJECT
public:
    using Limits = ImageFetchLimits;

    static bool isFetchable(const QString& url);

    // Starts at once; `finished` comes exactly once unless the fetch is
    // destroyed first. Nothing is started for an address that is not
    // fetchable: check isFetchable() first.
    ImageFetch(const QString& url, QObject* parent, Limits limits = Limits{},
               QNetworkAccessManager* network = nullptr);
    ~ImageFetch() override;

    // The shared manager of the GUI thread.
    static QNetworkAccessManager& sharedNetwork();

Q_SIGNALS:
    // A null image when nothing usable arrived.
    void finished(const QImage& image);

private:
    void onReadyRead();
    void onFinished();
    void fail();
    void decode(QByteArray data);

    Limits m_limits;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_data;
    QTimer m_timer;
    bool m_done = false;
};

} // namespace tarno::richtext
