/*
 * Turns a link to a web page into a video file on disk. A resolver service is asked which media
 * the link holds, one media address is chosen from its answer, and that address is streamed block
 * by block into a private temporary file. Each step is a heap object that reports at most once and
 * then deletes itself; the context object passed in decides whether anybody still wants the
 * report. Both steps copy the process-wide options when they start, so a later change affects only
 * new calls.
 */
#include "video/LinkDownload.h"

#include "media/FileRemoval.h"
#include "media/VideoProcessingError.h"
#include "platform/AppPaths.h"
#include "platform/GuardedCallback.h"
#include "platform/HttpClient.h"
#include "platform/SecretStore.h"
#include "preferences/UserPreferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPointer>
#include <QUuid>

#include <chrono>

namespace tarno::video {

namespace {

// File system failures while writing the download.
constexpr auto kResolverTimeout = std::chrono::seconds(60);

QMutex& optionsMutex()
{
    static QMutex mutex;
    return mutex;
}

LinkServiceOptions& currentOptions()
{
    static LinkServiceOptions options;
    return options;
}

platform::SecretStore& programSecrets()
{
    // Lives as long as the program; QtKeychain's jobs must not outlive it.
    static auto* secrets = new platform::SecretStore;
    return *secrets;
}

Error failed(const QString& message)
{
    return VideoProcessingError::downloadFailed(message).toError();
}

Error transferError(const platform::HttpResult& result)
{
    return Error{kNetworkErrorCode, result.errorText};
}

// The client is created with the calling object as its parent, and takes its own TLS settings only
// when the options carry some.
platform::HttpClient* makeClient(QObject* parent, const LinkServiceOptions& options)
{
    auto* client = new platform::HttpClient(parent);
    if (options.ssl)
        client->setSslConfiguration(*options.ssl);
    return client;
}

// The host is user input pasted into a URL, so the parsed result is compared with what was meant.
// A host of "a.example/x" gives the path /x/v1/social/autolink and is refused, while one with a
// port, such as "a.example:8443", passes.
std::optional<QUrl> resolverEndpoint(const QString& host)
{
    if (host.isEmpty())
        return std::nullopt;
    const QUrl url(QStringLiteral("https://") + host + QStringLiteral("/v1/social/autolink"), QUrl::StrictMode);
    // A host that carries a path, query or user part forms no valid endpoint.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
        url.hasFragment() || url.path() != QStringLiteral("/v1/social/autolink"))
        return std::nullopt;
    return url;
}

// One resolver request; deletes itself when it has reported.
class ResolverCall final : public QObject
{
public:
    ResolverCall(QString link, QObject* context, std::function<void(Result<VideoInfoResponse>)> done)
        : m_link(std::move(link)), m_context(context),
          m_done(platform::guarded<Result<VideoInfoResponse>>(context, std::move(done)))
    {
    }

    // The steps run in order: check the endpoint, read the key from the secret store, send the
    // request. A bad host therefore fails before the key is read.
    void start()
    {
        m_options = linkServiceOptions();
        const QString host = preferences::UserPreferences::shared().resolverHost();
        const std::optional<QUrl> url = resolverEndpoint(host);
        if (!url)
            return finish(failed(QStringLiteral(u"无效的 API URL")));
        platform::SecretStore& secrets = m_options.secrets ? *m_options.secrets : programSecrets();
        // The host is handed on with the URL rather than read again, so that the header names the
        // same host as the endpoint even if the preference changes meanwhile.
        secrets.read(platform::SecretStore::servicesService(), QStringLiteral("resolverAPIKey"), this,
                     [this, url = *url, host](Result<std::optional<QString>> key) {
                         if (!key)
                             return finish(key.error());
                         if (!key.value() || key.value()->isEmpty())
                             return finish(failed(QStringLiteral(u"未配置链接解析服务的 API Key")));
                         send(url, host, *key.value());
                     });
    }

private:
    void send(const QUrl& url, const QString& host, const QString& key)
    {
        // The context may have gone while the key was being read; then no request leaves and
        // nobody is told.
        if (!m_context)
            return stop();
        platform::HttpCall call;
        call.method = QByteArrayLiteral("POST");
        call.url = url;
        call.headers = {{QByteArrayLiteral("x-rapidapi-key"), key.toUtf8()},
                        {QByteArrayLiteral("x-rapidapi-host"), host.toUtf8()},
                        {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
        call.body = QJsonDocument(QJsonObject{{QStringLiteral("url"), m_link}}).toJson(QJsonDocument::Compact);
        call.timeout = kResolverTimeout;
        call.streamBody = true;
        m_exchange = makeClient(this, m_options)->start(call, this, [this](platform::HttpResult r) { replied(r); });
        connect(m_exchange, &platform::HttpExchange::received, this, [this](const QByteArray& data) {
            // The size is tested before the append, so the collected body never grows past the
            // limit, whatever length the service declares.
            if (m_body.size() + data.size() > kMaxResolverReplyBytes) {
                m_exchange->abort();
                return finish(failed(QStringLiteral(u"无效的响应")));
            }
            m_body += data;
        });
    }

    // The status is looked at before the transfer error because Qt reports an error for replies
    // such as 403 as well, and the status number tells the user more. The body is decoded only
    // after a complete 200 reply.
    void replied(const platform::HttpResult& result)
    {
        if (!result.httpReply)
            return finish(result.error != QNetworkReply::NoError ? transferError(result)
                                                                 : failed(QStringLiteral(u"无效的响应")));
        if (result.status != 200)
            return finish(failed(QStringLiteral(u"API 请求失败: %1").arg(result.status)));
        if (result.error != QNetworkReply::NoError)
            return finish(transferError(result));
        Result<VideoInfoResponse> decoded = VideoInfoResponse::decode(m_body);
        // A reply that decodes but lists no media counts as a failure; a decoding error goes on
        // unchanged.
        if (decoded && decoded.value().medias.isEmpty())
            return finish(failed(QStringLiteral(u"未找到视频媒体")));
        finish(std::move(decoded));
    }

    // The first report wins and later ones are dropped, for instance when the exchange still ends
    // after the size limit has already failed the call. Deletion is deferred because this can run
    // inside a signal from the object's own exchange.
    void finish(Result<VideoInfoResponse> result)
    {
        if (m_finished)
            return;
        m_finished = true;
        if (m_context)
            m_done(std::move(result));
        deleteLater();
    }

    // Ends the call without a report, for a context that no longer exists.
    void stop()
    {
        m_finished = true;
        deleteLater();
    }

    QString m_link;
    QPointer<QObject> m_context;
    std::function<void(Result<VideoInfoResponse>)> m_done;
    LinkServiceOptions m_options;
    QPointer<platform::HttpExchange> m_exchange;
    QByteArray m_body;
    bool m_finished = false;
};

// One stream into one file; deletes itself when it has reported. A context
// that goes away ends the transfer and removes the file.
class MediaDownload final : public QObject
{
public:
    MediaDownload(QObject* context, DownloadProgress progress, std::function<void(Result<QUrl>)> done)
        : m_context(context), m_progress(platform::guarded<double>(context, std::move(progress))),
          m_done(platform::guarded<Result<QUrl>>(context, std::move(done)))
    {
        // An empty result means there is nobody to tell: the transfer is stopped and the file
        // removed, but the callback is not run.
        if (context)
            connect(context, &QObject::destroyed, this, [this] { end(std::nullopt); });
    }

    // Creates an empty file before the request goes out, so that a folder that cannot be written
    // fails without any traffic. The handle is closed again and begin() reopens the file once the
    // reply head is acceptable.
    void start(const QString& address)
    {
        m_options = linkServiceOptions();
        const QUrl url(address, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (address.isEmpty() || !url.isValid() || url.host().isEmpty() ||
            (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
            return void(finish(failed(QStringLiteral(u"无效的视频 URL"))));

        const QString path = platform::AppPaths::privateTempDir() + QLatin1Char('/') +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".mp4");
        QFile created(path);
        // NewOnly refuses a name that already exists, and the permissions limit the file to its
        // owner from the moment it is created.
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return void(finish(failed(QStringLiteral(u"无法创建临时文件: ") + created.errorString())));
        created.close();
        // Set only once the file exists, since end() removes whatever is named here after a
        // failure.
        m_file = QUrl::fromLocalFile(path);

        platform::HttpCall call;
        call.url = url;
        call.streamBody = true;
        m_exchange = makeClient(this, m_options)->start(call, this, [this](platform::HttpResult r) { ended(r); });
        connect(m_exchange, &platform::HttpExchange::received, this, &MediaDownload::received);
    }

private:
    // Checks the reply head and opens the file; false when it has failed.
    bool begin()
    {
        // Runs for every chunk, but the head is checked only until the file is open.
        if (m_handle)
            return true;
        if (m_exchange && m_exchange->status() != 200)
            return finish(failed(QStringLiteral(u"下载失败")));
        // Without a declared length this stays 0, and no progress is reported before the final
        // 1.0.
        if (m_exchange)
            m_expected = m_exchange->contentLength().value_or(0);
        // A declared length over the limit fails here, before a byte is written.
        if (m_expected > m_options.maxDownloadBytes)
            return finish(failed(QStringLiteral(u"下载失败")));
        Result<std::unique_ptr<QFile>> handle = fileHandleForWriting(m_file);
        if (!handle)
            return finish(failed(QStringLiteral(u"无法创建临时文件: ") + handle.error().message));
        if (!handle.value())
            return finish(failed(QStringLiteral(u"无法创建文件句柄")));
        m_handle = std::move(handle.value());
        return true;
    }

    void received(const QByteArray& data)
    {
        if (m_finished || !begin())
            return;
        // Counts what is on disk, what is waiting and what has just come. The declared length may
        // be absent or wrong, so this is the test that holds the limit.
        if (m_written + m_buffer.size() + data.size() > m_options.maxDownloadBytes)
            return void(finish(failed(QStringLiteral(u"下载失败"))));
        m_buffer += data;
        qsizetype offset = 0;
        // Only whole blocks are written and the rest waits for more data: with two and a half
        // blocks buffered, two are written and half a block stays.
        while (m_buffer.size() - offset >= kDownloadBlockSize) {
            if (!write(m_buffer.constData() + offset, kDownloadBlockSize))
                return;
            offset += kDownloadBlockSize;
            // With 1000 bytes expected and 250 written this reports 0.25. The cap covers a body
            // longer than its declared length.
            if (m_expected >= 1)
                m_progress(std::min(1.0, double(m_written) / double(m_expected)));
        }
        m_buffer.remove(0, offset);
    }

    bool write(const char* data, qint64 size)
    {
        // A short write, as on a full disk, counts as a failure; the bytes are added to the total
        // only when all of them were taken.
        if (m_handle->write(data, size) != size)
            return finish(Error{kVideoFileErrorCode, m_handle->errorString()});
        m_written += size;
        return true;
    }

    // Handles the end of the exchange. An end that follows the object's own abort finds it
    // finished and is ignored.
    void ended(const platform::HttpResult& result)
    {
        if (m_finished)
            return;
        if (!result.httpReply)
            return void(finish(result.error != QNetworkReply::NoError ? transferError(result)
                                                                      : failed(QStringLiteral(u"下载失败"))));
        if (result.status != 200)
            return void(finish(failed(QStringLiteral(u"下载失败"))));
        if (result.error != QNetworkReply::NoError)
            return void(finish(transferError(result)));
        // A reply without a body has brought no chunk, so the head is checked and the file opened
        // here; such a reply with status 200 gives an empty file.
        if (!begin())
            return;
        // The tail is shorter than one block and has been waiting for this.
        if (!m_buffer.isEmpty() && !write(m_buffer.constData(), m_buffer.size()))
            return;
        m_buffer.clear();
        // Flushing first brings out a late write error while the download can still be reported as
        // failed.
        if (!m_handle->flush())
            return void(finish(Error{kVideoFileErrorCode, m_handle->errorString()}));
        m_handle->close();
        m_progress(1.0);
        finish(m_file);
    }

    // Always false, for the callers' early returns.
    bool finish(Result<QUrl> result)
    {
        end(std::move(result));
        return false;
    }

    // The single way out for success, failure and a vanished context. The flag is set before the
    // abort so that a callback from the abort finds the work finished, and the handle is closed
    // before the removal because some platforms refuse to delete an open file.
    void end(std::optional<Result<QUrl>> result)
    {
        if (m_finished)
            return;
        m_finished = true;
        if (m_exchange)
            m_exchange->abort();
        m_handle.reset();
        // Only a finished download is the caller's; a partial one is nobody's.
        const bool succeeded = result && result->ok();
        if (!succeeded && !m_file.isEmpty())
            removeFileIgnoringError(m_file);
        if (result && m_context)
            m_done(std::move(*result));
        deleteLater();
    }

    QPointer<QObject> m_context;
    DownloadProgress m_progress;
    std::function<void(Result<QUrl>)> m_done;
    LinkServiceOptions m_options;
    QPointer<platform::HttpExchange> m_exchange;
    // Empty until the temporary file has been created.
    QUrl m_file;
    std::unique_ptr<QFile> m_handle;
    // Bytes received but not yet written, less than one block between chunks.
    QByteArray m_buffer;
    qint64 m_expected = 0;
    qint64 m_written = 0;
    bool m_finished = false;
};

} // namespace

void setLinkServiceOptions(const LinkServiceOptions& options)
{
    QMutexLocker lock(&optionsMutex());
    currentOptions() = options;
}

// Returns a copy taken under the lock, so the caller can use it without holding the mutex.
LinkServiceOptions linkServiceOptions()
{
    QMutexLocker lock(&optionsMutex());
    return currentOptions();
}

// Nothing is returned to cancel with; destroying the context is how a caller withdraws, and the
// callback then stays silent.
void fetchLinkedVideoInfo(const QString& link, QObject* context,
                          std::function<void(Result<VideoInfoResponse>)> done)
{
    (new ResolverCall(link, context, std::move(done)))->start();
}

void streamMediaToTemporaryFile(const QString& mediaURL, QObject* context, DownloadProgress progress,
                                std::function<void(Result<QUrl>)> done)
{
    (new MediaDownload(context, std::move(progress), std::move(done)))->start(mediaURL);
}

// Chains the lookup and the transfer. Progress covers the transfer alone, so nothing is reported
// while the link is being resolved.
void downloadLinkedVideo(const QString& link, QObject* context, DownloadProgress progress,
                         std::function<void(Result<QUrl>)> done)
{
    // The lambda outlives this call, and a plain pointer could dangle by the time the answer
    // comes.
    QPointer<QObject> guard(context);
    fetchLinkedVideoInfo(
        link, context,
        [guard, progress = std::move(progress), done = std::move(done)](Result<VideoInfoResponse> info) mutable {
            if (!guard)
                return;
            if (!info)
                return done(info.error());
            const std::optional<QString> media = selectVideoMediaURL(info.value());
            if (!media)
                return done(failed(QStringLiteral(u"未找到可用的视频")));
            // Both callbacks are moved out of the lambda, which works because a lookup reports at
            // most once.
            streamMediaToTemporaryFile(*media, guard, std::move(progress), std::move(done));
        });
}

void downloadLinkedVideoForAnalysis(const QString& link, QObject* context, DownloadProgress progress,
                                    std::function<void(Result<QUrl>)> done)
{
    downloadLinkedVideo(link, context, std::move(progress), std::move(done));
}

// Opens an existing file and empties it. ExistingOnly keeps a file that has vanished from being
// created anew, perhaps with wider permissions, and a URL that is not local fails before any open
// is tried.
Result<std::unique_ptr<QFile>> fileHandleForWriting(const QUrl& file)
{
    auto handle = std::make_unique<QFile>(file.toLocalFile());
    if (!file.isLocalFile() || !handle->open(QIODevice::WriteOnly | QIODevice::ExistingOnly))
        return Error{kVideoFileErrorCode, handle->errorString()};
    return handle;
}

} // namespace tarno::video
