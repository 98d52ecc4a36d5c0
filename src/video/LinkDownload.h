#pragma once

#include "platform/Result.h"
#include "video/LinkResolver.h"

#include <QFile>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::platform {
class SecretStore;
}

namespace tarno::video {

// Transfer failures (connection, TLS, time-out) carry this code and Qt's text.
inline constexpr int kNetworkErrorCode = 304;
// A linked video larger than this stops the download.
inline constexpr qint64 kMaxLinkedVideoBytes = qint64(8) << 30;
// The resolver's reply is read up to this size.
inline constexpr qint64 kMaxResolverReplyBytes = qint64(16) << 20;
// The download writes in blocks of this size and reports after each.
inline constexpr qint64 kDownloadBlockSize = 65536;

// What the link calls use besides the preferences; tests replace it.
struct LinkServiceOptions
{
    // Trusted roots etc.; verification stays on. None: the system's.
    std::optional<QSslConfiguration> ssl;
    qint64 maxDownloadBytes = kMaxLinkedVideoBytes;
    // Where "resolverAPIKey" is read; null: the program's store.
    platform::SecretStore* secrets = nullptr;
};
void setLinkServiceOptions(const LinkServiceOptions& options);
LinkServiceOptions linkServiceOptions();

using DownloadProgress = std::function<void(double fraction)>;

// POSTs the page link, unchanged, to https://<resolverHost>/v1/social/autolink
// with the key from the secret store; fails without a key before sending.
// Runs on the GUI thread; done is delivered to context's thread (dropped once
// it is gone).
void fetchLinkedVideoInfo(const QString& link, QObject* context,
                          std::function<void(Result<VideoInfoResponse>)> done);

// Resolves the link, picks the widest video stream and streams it into a new
// "<UUID>.mp4" (mode 0600) in the private temporary folder. Progress reports
// and the final 1.0 come in order before done. A failed download leaves no
// file; a finished one belongs to the caller.
void downloadLinkedVideo(const QString& link, QObject* context, DownloadProgress progress,
                         std::function<void(Result<QUrl>)> done);
void downloadLinkedVideoForAnalysis(const QString& link, QObject* context, DownloadProgress progress,
                                    std::function<void(Result<QUrl>)> done);

// Only http and https addresses are fetched.
void streamMediaToTemporaryFile(const QString& mediaURL, QObject* context, DownloadProgress progress,
                                std::function<void(Result<QUrl>)> done);

// A handle writing into the existing file from its start.
Result<std::unique_ptr<QFile>> fileHandleForWriting(const QUrl& file);

} // namespace tarno::video
