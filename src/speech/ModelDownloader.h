#pragma once

#include "platform/Result.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tarno::platform {
class HttpClient;
struct HttpResult;
} // namespace tarno::platform

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::speech {

// Where and what ModelDownloader fetches.
struct ModelDownloaderOptions
{
    static constexpr qint64 kExpectedModelSize = 937'615'562;
    static constexpr qint64 kSizeTolerance = 1024;
    // From this size a model file found at start-up counts as present.
    static constexpr qint64 kPresentModelSize = 838'860'800;

    // Empty: the preferences' modelStoragePath ("tarno/Models/sensevoice-small"
    // under the data folder by default).
    QString modelsDirectory;
    qint64 expectedSize = kExpectedModelSize;
    qint64 sizeTolerance = kSizeTolerance;
    qint64 presentSize = kPresentModelSize;
};

// Fetches the speech model "model.onnx" into the models folder and says where
// it lives and whether it is there. The transfer streams into
// "model.onnx.part" beside the model and is renamed into place only after
// its size has passed the check, so a broken transfer never leaves a model
// file behind. Use it on the GUI thread.
class ModelDownloader final : public QObject
{
    Q_OBJECT

public:
    using Options = ModelDownloaderOptions;
    static constexpr qint64 kExpectedModelSize = Options::kExpectedModelSize;
    static constexpr qint64 kPresentModelSize = Options::kPresentModelSize;

    using ProgressCallback =
        std::function<void(double fraction, const QString& status, const QString& speed)>;
    using Completion = std::function<void(const Result<void>& result)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Schedules the start-up check (checkIncompleteDownload) for the next
    // turn of the event loop.
    explicit ModelDownloader(preferences::UserPreferences& preferences, Options options = {},
                             QObject* parent = nullptr);
    ~ModelDownloader() override;

    // Over UserPreferences::shared(), made on first use.
    static ModelDownloader& shared();

    QString modelsDirectory() const;
    QString modelPath() const;
    QString partialPath() const;

    // Whether "model.onnx" exists; an answer is reused for 5 seconds.
    bool checkModelExists();
    // The same with the file test off this thread; done runs on this thread
    // unless context has gone.
    void checkModelExistsAsync(QObject* context, std::function<void(bool exists)> done);
    // Warns about a leftover partial download when no model is in place, then
    // resets the published state (unless a download is running).
    void checkIncompleteDownload();

    // Downloads from url (http or https). progress runs after the published
    // values changed, done once at the end (dropped when context has gone).
    // Failures: ModelDownloadError values, or a file-system error when the
    // models folder cannot be made. A download while one runs is refused.
    void downloadModel(const QString& url, ProgressCallback progress, QObject* context, Completion done);

    // "950 B/s", "1.5 KB/s", "2.3 MB/s" (decimal units).
    static QString formatSpeed(double bytesPerSecond);

    bool isDownloading() const { return m_isDownloading; }
    double downloadProgress() const { return m_downloadProgress; }
    QString downloadStatus() const { return m_downloadStatus; }
    QString downloadSpeed() const { return m_downloadSpeed; }
    qint64 downloadedBytes() const { return m_downloadedBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    std::optional<Error> error() const { return m_error; }

    // For tests of the existence cache.
    void setClock(Clock clock);

Q_SIGNALS:
    void isDownloadingChanged(bool downloading);
    void downloadProgressChanged(double progress);
    void downloadStatusChanged(const QString& status);
    void downloadSpeedChanged(const QString& speed);

private:
    struct Transfer;

    void setDownloading(bool value);
    void setProgress(double value);
    void setStatus(const QString& value);
    void setSpeed(const QString& value);

    void startTransfer(const QString& url);
    void onReceived(const QByteArray& data);
    void onProgress(qint64 received, qint64 total);
    void onFinished(const platform::HttpResult& result);
    // The exchange is over: timers stopped, the partial file closed.
    void endTransfer();
    void updateDownloadSpeed();
    void stopSpeedTimer();
    void verifyAndPlace();
    void failTransfer(const QString& reason);
    void finish(const Result<void>& result);

    QString downloadingText(qint64 percent) const;
    // The remembered answer while it is younger than 5 seconds.
    std::optional<bool> cachedModelExists(std::chrono::steady_clock::time_point now) const;

    preferences::UserPreferences& m_preferences;
    Options m_options;
    platform::HttpClient* m_http = nullptr;
    Clock m_clock;

    bool m_isDownloading = false;
    double m_downloadProgress = 0.0;
    QString m_downloadStatus;
    QString m_downloadSpeed;
    qint64 m_downloadedBytes = 0;
    qint64 m_totalBytes = 0;
    std::optional<Error> m_error;

    std::unique_ptr<Transfer> m_transfer;
    QTimer* m_speedTimer = nullptr;
    qint64 m_totalWritten = 0; // bytes received, as last reported

    qint64 m_lastDownloadedBytes = 0;
    QElapsedTimer m_lastSpeedCheck;

    std::optional<bool> m_cachedModelExists;
    std::optional<std::chrono::steady_clock::time_point> m_lastCheckTime;
};

} // namespace tarno::speech
