#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>

namespace tarno::platform {
class HttpClient;
class HttpExchange;
struct HttpResult;
} // namespace tarno::platform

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
               platform::HttpClient* http = nullptr);
    ~ImageFetch() override;

    // The shared client of the GUI thread.
    static platform::HttpClient& sharedHttp();

Q_SIGNALS:
    // A null image when nothing usable arrived.
    void finished(const QImage& image);

private:
    void onReceived(const QByteArray& data);
    void onFinished(const platform::HttpResult& result);
    void fail();
    void decode(QByteArray data);

    Limits m_limits;
    QPointer<platform::HttpExchange> m_exchange;
    QByteArray m_data;
    bool m_done = false;
};

} // namespace tarno::richtext
