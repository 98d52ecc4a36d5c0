/*
 * Runs one model download at a time and publishes its state through Qt signals. downloadModel
 * resets that state, checks the address and folder, then hands over to startTransfer. From there
 * onReceived appends body chunks to the partial file, onProgress publishes the fraction, and
 * onFinished sorts out the errors before verifyAndPlace checks and renames the file on a worker
 * thread. m_transfer holds what belongs to the current download and exists until finish, the
 * common exit for success and failure, takes it away. The class also answers whether the model
 * file exists, from a short-lived cache that a successful download refreshes.
 */
#include "speech/ModelDownloader.h"

#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "platform/AppPaths.h"
#include "platform/GuardedCallback.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/TimeScale.h"
#include "speech/ModelDownloadError.h"
#include "speech/SpeechErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarno::speech {
namespace {

constexpr QStringView kModelDownloaderLogType = u"ModelDownloader";
const QString kModelFileName = QStringLiteral("model.onnx");
constexpr auto kCacheTimeout = std::chrono::seconds(5);
// Nothing received for this long, or the whole transfer taking this long,
// ends it.
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr auto kResourceTimeout = std::chrono::hours(1);

// Replaces every "%d" in the text, so "at %d%" with 42 gives "at 42%". Text without the
// placeholder comes back as it was.
QString withNumber(QString text, qint64 number)
{
    return text.replace(QStringLiteral("%d"), QString::number(number));
}

// Statuses without a text of their own, such as 502, get the general message with the number
// filled in.
QString httpErrorText(int status)
{
    switch (status) {
    case 403:
        return preferences::localized(u"model.download.error.403");
    case 404:
        return preferences::localized(u"model.download.error.404");
    case 500:
        return preferences::localized(u"model.download.error.500");
    default:
        return withNumber(preferences::localized(u"model.download.error.http"), status);
    }
}

// Used by onFinished only after HTTP status and disk errors have been ruled out.
QString networkErrorText(const platform::HttpResult& result)
{
    // The flag decides before the error code does, so an expired time limit reads as a timeout
    // whatever code came with it.
    if (result.timedOut)
        return preferences::localized(u"model.download.error.timeout");
    switch (result.error) {
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return preferences::localized(u"model.download.error.no.internet");
    case QNetworkReply::RemoteHostClosedError:
        return preferences::localized(u"model.download.error.connection.lost");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return preferences::localized(u"model.download.error.cannot.connect");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return preferences::localized(u"model.download.error.timeout");
    // Codes without a translation show the error text that came with the result.
    default:
        return result.errorText;
    }
}

Error failed(const QString& message)
{
    return ModelDownloadError::downloadFailed(message).toError();
}

// What the off-thread size check and rename found.
struct Placement
{
    // Starts as placed, so placeModelFile has to set an outcome only where something went wrong.
    enum class Outcome
    {
        placed,
        noSize,
        sizeMismatch,
        fileError,
    } outcome = Outcome::placed;
    // Stays 0 until the partial file was found; verifyAndPlace shows it when the size does not
    // match.
    qint64 size = 0;
    // Filled for fileError only; the other outcomes get their text in verifyAndPlace.
    QString reason;
};

// Runs on a worker thread, so it works from its arguments alone and touches no member of the
// downloader. It clears away the partial file itself, except when the target folder cannot be
// made; then failTransfer removes it.
Placement placeModelFile(const QString& partial, const QString& target, qint64 expected, qint64 tolerance)
{
    Placement result;
    const QByteArray partialName = QFile::encodeName(partial);
    // On disk before the rename makes it the model.
    if (const int fd = ::open(partialName.constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    QFileInfo info(partial);
    if (!info.isFile()) {
        QFile::remove(partial);
        result.outcome = Placement::Outcome::noSize;
        return result;
    }
    result.size = info.size();
    // With the default options, 937,615,562 bytes give or take 1,024, sizes from 937,614,538 to
    // 937,616,586 pass. An error on either side of that range discards the file.
    if (std::llabs(result.size - expected) > tolerance) {
        QFile::remove(partial);
        result.outcome = Placement::Outcome::sizeMismatch;
        return result;
    }
    // downloadModel made this folder already, but a long transfer leaves time for it to disappear.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        result.outcome = Placement::Outcome::fileError;
        result.reason = QStringLiteral(u"无法创建文件夹 %1").arg(QFileInfo(target).absolutePath());
        return result;
    }
    // Never over a model that appeared meanwhile (put there by the user):
    // that one stays and counts.
    const QByteArray targetName = QFile::encodeName(target);
    // RENAME_NOREPLACE lets the kernel test and rename in one step. A separate existence test
    // before a plain rename would leave a gap in which a new file could be overwritten.
    int placed = ::renameat2(AT_FDCWD, partialName.constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE);
    if (placed != 0 && errno == EINVAL) {
        // A file system without the flag: a hard link fails the same way.
        placed = ::link(partialName.constData(), targetName.constData());
        // After link() both names stand for the same file, so dropping the partial name completes
        // the move.
        if (placed == 0)
            ::unlink(partialName.constData());
    }
    // Covers both ways of moving, since renameat2 and link each report EEXIST for a taken name.
    // The outcome stays placed, so the caller reports success with the file that was already
    // there.
    if (placed != 0 && errno == EEXIST) {
        QFile::remove(partial);
        return result;
    }
    if (placed != 0) {
        result.outcome = Placement::Outcome::fileError;
        result.reason = QStringLiteral(u"无法移动文件到 %1: %2")
                            .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(partial);
    }
    return result;
}

} // namespace

// What lives exactly as long as one download: created in downloadModel, moved out and destroyed in
// finish. The late handlers test m_transfer for null to learn that the download is already over.
struct ModelDownloader::Transfer
{
    // Both guarded by the caller's context.
    ProgressCallback progress;
    Completion done;
    // Becomes null by itself if the exchange is deleted, and endTransfer clears it on purpose.
    // While it is null, onReceived and onProgress ignore whatever still arrives.
    QPointer<platform::HttpExchange> exchange;
    QFile partial;
    // The first failure to write the partial file. It is kept apart from network errors so that
    // onFinished can report the disk problem in preference to them.
    std::optional<QString> writeError;
};

// The default clock is the steady one, so a change of the system time neither stretches nor
// shortens the life of the cached existence answer.
ModelDownloader::ModelDownloader(preferences::UserPreferences& preferences, Options options, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_options(std::move(options)),
      m_http(new platform::HttpClient(this)), m_clock([] { return std::chrono::steady_clock::now(); })
{
    QMetaObject::invokeMethod(this, &ModelDownloader::checkIncompleteDownload, Qt::QueuedConnection);
}

ModelDownloader::~ModelDownloader()
{
    // The exchange is null once the body has arrived, so during the size check and rename there is
    // nothing to abort.
    if (m_transfer && m_transfer->exchange)
        m_transfer->exchange->abort();
}

// Call it only once the application object exists: that object becomes the parent and deletes the
// downloader when it is destroyed, which also ends the life of the returned reference.
ModelDownloader& ModelDownloader::shared()
{
    static ModelDownloader* downloader =
        new ModelDownloader(preferences::UserPreferences::shared(), Options{}, QCoreApplication::instance());
    return *downloader;
}

// An explicit option wins over the stored preference, and that over the default folder. The choice
// is made afresh at each call, so a changed preference counts from the next call on.
QString ModelDownloader::modelsDirectory() const
{
    if (!m_options.modelsDirectory.isEmpty())
        return m_options.modelsDirectory;
    const QString stored = m_preferences.modelStoragePath();
    if (!stored.isEmpty())
        return stored;
    return preferences::UserPreferences::modelFolderUnder(platform::AppPaths::applicationSupport());
}

QString ModelDownloader::modelPath() const
{
    const QString folder = modelsDirectory();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kModelFileName);
}

// The partial file sits in the model's own folder, hence normally on the same file system, which
// both the rename and the hard link in placeModelFile need. An empty model path stays empty
// instead of turning into a bare ".part".
QString ModelDownloader::partialPath() const
{
    const QString model = modelPath();
    return model.isEmpty() ? QString() : model + QStringLiteral(".part");
}

void ModelDownloader::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

// Needs both an answer and its time. The limit is exclusive: an answer from second 10 still serves
// at 14.9 but no longer at 15.0.
std::optional<bool> ModelDownloader::cachedModelExists(std::chrono::steady_clock::time_point now) const
{
    if (m_cachedModelExists && m_lastCheckTime && now - *m_lastCheckTime < kCacheTimeout)
        return m_cachedModelExists;
    return std::nullopt;
}

bool ModelDownloader::checkModelExists()
{
    const auto now = m_clock();
    if (const std::optional<bool> cached = cachedModelExists(now))
        return *cached;
    const QString path = modelPath();
    const bool exists = !path.isEmpty() && QFileInfo::exists(path);
    // "Absent" is remembered just like "present", so a file copied in by hand may go unnoticed
    // until the answer expires.
    m_cachedModelExists = exists;
    m_lastCheckTime = now;
    return exists;
}

// A fresh cached answer is reported without starting a worker. Otherwise the file test runs in the
// thread pool, and its answer refreshes the cache that checkModelExists shares.
void ModelDownloader::checkModelExistsAsync(QObject* context, std::function<void(bool)> done)
{
    auto report = platform::guarded(context, std::move(done));
    if (const std::optional<bool> cached = cachedModelExists(m_clock())) {
        report(*cached);
        return;
    }
    const QString path = modelPath();
    auto* watcher = new QFutureWatcher<bool>(this);
    // Connected before setFuture, so that a test which ends at once cannot finish unnoticed.
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, report] {
        const bool exists = watcher->result();
        watcher->deleteLater();
        m_cachedModelExists = exists;
        m_lastCheckTime = m_clock();
        report(exists);
    });
    // The path is captured by value because the worker must not read the preferences or members of
    // this object.
    watcher->setFuture(QtConcurrent::run([path] { return !path.isEmpty() && QFileInfo::exists(path); }));
}

void ModelDownloader::checkIncompleteDownload()
{
    // A download started meanwhile owns the state and its partial file.
    if (m_isDownloading)
        return;
    const QFileInfo model(modelPath());
    // The lower bound is looser than the check after a download: by default 838,860,800 bytes are
    // enough here. The result only decides whether the warning is logged.
    const bool present = model.isFile() && model.size() >= m_options.presentSize;
    if (!present && !partialPath().isEmpty() && QFileInfo::exists(partialPath()))
        logLine(u"⚠️", kModelDownloaderLogType, u"发现未完成的下载临时文件，但无法恢复下载任务");
    setDownloading(false);
    setProgress(0.0);
    setStatus(QString());
}

// The unit is chosen before rounding: 2,340,000 is at least a million and becomes "2.3 MB/s",
// while 950 stays in whole bytes.
QString ModelDownloader::formatSpeed(double bytesPerSecond)
{
    if (bytesPerSecond < 1000.0)
        return QString::asprintf("%.0f B/s", bytesPerSecond);
    if (bytesPerSecond < 1'000'000.0)
        return QString::asprintf("%.1f KB/s", bytesPerSecond / 1000.0);
    return QString::asprintf("%.1f MB/s", bytesPerSecond / 1'000'000.0);
}

// Like the other setters, it stores the value before emitting, so a slot that reads the getter
// sees the new state, and it stays silent when nothing changed.
void ModelDownloader::setDownloading(bool value)
{
    if (m_isDownloading == value)
        return;
    m_isDownloading = value;
    Q_EMIT isDownloadingChanged(value);
}

void ModelDownloader::setProgress(double value)
{
    if (m_downloadProgress == value)
        return;
    m_downloadProgress = value;
    Q_EMIT downloadProgressChanged(value);
}

void ModelDownloader::setStatus(const QString& value)
{
    if (m_downloadStatus == value)
        return;
    m_downloadStatus = value;
    Q_EMIT downloadStatusChanged(value);
}

void ModelDownloader::setSpeed(const QString& value)
{
    if (m_downloadSpeed == value)
        return;
    m_downloadSpeed = value;
    Q_EMIT downloadSpeedChanged(value);
}

QString ModelDownloader::downloadingText(qint64 percent) const
{
    QString text = preferences::localized(u"model.download.status.downloading");
    text.replace(QStringLiteral("%@"), kModelFileName);
    return withNumber(text, percent);
}

// Once past the refusal below, every way out has to go through finish; otherwise m_isDownloading
// would stay set and block all later downloads.
void ModelDownloader::downloadModel(const QString& url, ProgressCallback progress, QObject* context,
                                    Completion done)
{
    // The refused caller gets its error directly, without finish, because m_transfer and the
    // published state belong to the running download.
    if (m_isDownloading) {
        // Two transfers would write the same partial file.
        platform::guarded(context, std::move(done))(failed(QStringLiteral(u"已有下载正在进行")));
        return;
    }
    m_transfer = std::make_unique<Transfer>();
    if (progress)
        m_transfer->progress = platform::guarded(context, std::move(progress));
    m_transfer->done = platform::guarded(context, std::move(done));

    // The flag is set before the signal goes out, so a slot that calls downloadModel again is
    // refused.
    setDownloading(true);
    setProgress(0.0);
    setStatus(preferences::localized(u"model.download.status.preparing"));
    setSpeed(QString());
    m_downloadedBytes = 0;
    m_totalBytes = 0;
    m_error.reset();

    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (url.trimmed().isEmpty() || !parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != u"http" && scheme != u"https")) {
        finish(ModelDownloadError::invalidURL().toError());
        return;
    }
    const QString folder = modelsDirectory();
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        finish(Error{kFileErrorCode, QStringLiteral(u"无法创建文件夹 %1").arg(folder)});
        return;
    }

    // Only a press of the download button gets here. A model of the
    // expected size (give or take the tolerance) is kept; any other copy,
    // such as one cut short, makes way for a fresh download.
    const QFileInfo present(modelPath());
    if (present.isFile() && std::llabs(present.size() - m_options.expectedSize) > m_options.sizeTolerance) {
        logLine(u"🗑️", kModelDownloaderLogType,
                QStringLiteral(u"删除大小不符的模型文件（%1 字节）").arg(present.size()));
        QFile::remove(modelPath());
    }
    // Asks the disk again: "present" caches what it saw before the removal above.
    if (QFileInfo(modelPath()).isFile()) {
        setStatus(preferences::localizedFormat(u"model.download.already.exists", {kModelFileName}));
        setProgress(1.0);
        m_cachedModelExists = true;
        m_lastCheckTime = m_clock();
        m_preferences.setIsModelDownloaded(true);
        finish({});
        return;
    }

    setStatus(downloadingText(0));
    startTransfer(url);
}

// Expects m_transfer to be set and the models folder to exist. An earlier partial file is not
// resumed; each transfer begins at byte 0.
void ModelDownloader::startTransfer(const QString& url)
{
    Transfer& transfer = *m_transfer;
    // NewOnly refuses to open a file that exists, so a leftover has to go first.
    QFile::remove(partialPath());
    transfer.partial.setFileName(partialPath());
    if (!transfer.partial.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const QString reason = transfer.partial.errorString();
        logLine(u"❌", kModelDownloaderLogType, QStringLiteral(u"复制临时文件失败: ") + reason);
        failTransfer(reason);
        return;
    }

    platform::HttpCall call;
    call.url = QUrl(url, QUrl::StrictMode);
    call.idleTimeout = kIdleTimeout;
    call.timeout = kResourceTimeout;
    // The body is handed over in chunks through received, and onReceived writes them to disk.
    call.streamBody = true;
    platform::HttpExchange* exchange =
        m_http->start(call, this, [this](platform::HttpResult result) { onFinished(result); });
    transfer.exchange = exchange;
    connect(exchange, &platform::HttpExchange::received, this, &ModelDownloader::onReceived);
    connect(exchange, &platform::HttpExchange::progress, this, &ModelDownloader::onProgress);

    m_totalWritten = 0;
    m_lastDownloadedBytes = 0;
    m_lastSpeedCheck.start();
    m_speedTimer = new QTimer(this);
    connect(m_speedTimer, &QTimer::timeout, this, &ModelDownloader::updateDownloadSpeed);
    // The interval may be scaled freely, since updateDownloadSpeed divides by the time it measured
    // and not by the nominal second.
    m_speedTimer->start(platform::TimeScale::scaled(1000));
}

namespace {

// A status that is not known yet counts as success, so data is rejected only on a definite answer
// outside 200 to 299.
bool isSuccess(std::optional<int> status)
{
    return !status || (*status >= 200 && *status <= 299);
}

} // namespace

void ModelDownloader::onReceived(const QByteArray& data)
{
    if (!m_transfer || !m_transfer->exchange)
        return;
    Transfer& transfer = *m_transfer;
    // An error page is no part of the model.
    if (!isSuccess(transfer.exchange->status()) || transfer.writeError)
        return;
    // A short write, as on a full disk, would leave a hole in the model, so the transfer ends at
    // once. The error is stored first, which makes this method skip any chunk that still comes in.
    if (transfer.partial.write(data) != data.size()) {
        transfer.writeError = transfer.partial.errorString();
        logLine(u"❌", kModelDownloaderLogType, QStringLiteral(u"复制临时文件失败: ") + *transfer.writeError);
        transfer.exchange->abort();
        endTransfer();
        failTransfer(*transfer.writeError);
    }
}

// Publishes the fraction and status first and calls the progress callback last, so the callback
// and the getters agree. The speed it passes on is the one the timer computed last.
void ModelDownloader::onProgress(qint64 received, qint64 total)
{
    if (!m_transfer || !m_transfer->exchange || !isSuccess(m_transfer->exchange->status()))
        return;
    // Without a Content-Length the total is unknown until the end.
    const bool knownTotal = m_transfer->exchange->contentLength().has_value();
    // With an unknown total the fraction stays at 0 for the whole transfer, which also avoids a
    // division by zero.
    const double fraction =
        knownTotal && total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0.0;
    m_totalWritten = received;
    setProgress(fraction);
    // Cut off, not rounded: 0.999 shows as 99, so 100 appears only when everything has been
    // received.
    setStatus(downloadingText(static_cast<qint64>(std::trunc(fraction * 100.0))));
    if (m_transfer->progress)
        m_transfer->progress(fraction, m_downloadStatus, m_downloadSpeed);
}

// Averages over the time since the previous tick: 3,000,000 bytes in 1.5 seconds give 2,000,000
// per second, shown as "2.0 MB/s".
void ModelDownloader::updateDownloadSpeed()
{
    const qint64 elapsedNs = m_lastSpeedCheck.nsecsElapsed();
    // Without elapsed time the division below has no meaning; the old speed stays.
    if (elapsedNs <= 0)
        return;
    const qint64 written = m_totalWritten;
    setSpeed(formatSpeed(static_cast<double>(written - m_lastDownloadedBytes) /
                         (static_cast<double>(elapsedNs) / 1e9)));
    m_lastDownloadedBytes = written;
    m_lastSpeedCheck.start();
}

void ModelDownloader::endTransfer()
{
    Transfer& transfer = *m_transfer;
    // Cleared first, so that late signals of this exchange find nothing to work on.
    transfer.exchange = nullptr;
    stopSpeedTimer();
    if (transfer.partial.isOpen()) {
        // Buffered bytes may fail to reach the disk only now, and close() returns no result, so
        // the flush is what reveals it. An earlier write error is kept, being closer to the cause.
        if (!transfer.partial.flush() && !transfer.writeError) {
            transfer.writeError = transfer.partial.errorString();
            logLine(u"❌", kModelDownloaderLogType, QStringLiteral(u"复制临时文件失败: ") + *transfer.writeError);
        }
        transfer.partial.close();
    }
}

// The order of the tests picks the message: an HTTP error status first, since Qt reports such
// replies as network errors too, then a disk error, then the network error.
void ModelDownloader::onFinished(const platform::HttpResult& result)
{
    // A write failure in onReceived has already ended the download and reported it.
    if (!m_transfer)
        return;
    // Must come before the tests below: it flushes and closes the file, and may set the writeError
    // they look at.
    endTransfer();
    const Transfer& transfer = *m_transfer;
    if (result.httpReply && !isSuccess(result.status)) {
        logLine(u"❌", kModelDownloaderLogType, QStringLiteral(u"HTTP错误状态码: ") + QString::number(result.status));
        failTransfer(httpErrorText(result.status));
        return;
    }
    if (transfer.writeError) {
        failTransfer(*transfer.writeError);
        return;
    }
    if (result.error != QNetworkReply::NoError) {
        const QString message = networkErrorText(result);
        logLine(u"❌", kModelDownloaderLogType, QStringLiteral(u"下载任务完成时出错: ") + message);
        failTransfer(message);
        return;
    }
    if (!QFileInfo::exists(partialPath())) {
        failTransfer(preferences::localized(u"model.download.error.temp.file.not.found"));
        return;
    }
    verifyAndPlace();
}

// Moves the disk work to a worker thread and returns. m_isDownloading stays true meanwhile, so no
// new download can touch the partial file until the result is in.
void ModelDownloader::verifyAndPlace()
{
    // Held just below 1.0, which is published only when the file has its final name.
    setProgress(0.99);
    setStatus(preferences::localized(u"model.download.status.processing"));
    setSpeed(QString());

    auto* watcher = new QFutureWatcher<Placement>(this);
    connect(watcher, &QFutureWatcher<Placement>::finished, this, [this, watcher] {
        const Placement placement = watcher->result();
        watcher->deleteLater();
        switch (placement.outcome) {
        case Placement::Outcome::noSize:
            failTransfer(preferences::localized(u"model.download.error.cannot.get.file.size"));
            return;
        case Placement::Outcome::sizeMismatch:
            // Both sizes are shown in units of 1,048,576 bytes: the default expected size reads
            // "894.18", and a file of 500,000,000 bytes reads "476.84".
            failTransfer(preferences::localizedFormat(
                u"model.download.error.file.size.mismatch",
                {QString::asprintf("%.2f", static_cast<double>(placement.size) / 1048576.0),
                 QString::asprintf("%.2f", static_cast<double>(m_options.expectedSize) / 1048576.0)}));
            return;
        case Placement::Outcome::fileError:
            failTransfer(placement.reason);
            return;
        case Placement::Outcome::placed:
            break;
        }
        setProgress(1.0);
        setStatus(preferences::localizedFormat(u"model.download.status.complete", {kModelFileName}));
        // Replaces the line above at once; the first text reaches only those listening to the
        // signal, the second one remains.
        setStatus(preferences::localized(u"model.download.status.all.complete"));
        setSpeed(QString());
        // The file is in place now; an older "absent" answer is stale.
        m_cachedModelExists = true;
        m_lastCheckTime = m_clock();
        // Set before finish, so that the completion callback already finds the preference up to
        // date.
        m_preferences.setIsModelDownloaded(true);
        finish({});
    });
    watcher->setFuture(QtConcurrent::run(placeModelFile, partialPath(), modelPath(), m_options.expectedSize,
                                         m_options.sizeTolerance));
}

// Common exit for failures from startTransfer onwards. The partial file is removed before the
// completion runs, so a retry from there starts with a clean folder.
void ModelDownloader::failTransfer(const QString& reason)
{
    if (m_transfer && m_transfer->partial.isOpen())
        m_transfer->partial.close();
    QFile::remove(partialPath());
    // The reason goes out wrapped once: "下载失败：<reason>".
    setStatus(preferences::localizedFormat(u"model.download.status.failed", {kModelFileName, reason}));
    finish(failed(reason));
}

void ModelDownloader::stopSpeedTimer()
{
    if (!m_speedTimer)
        return;
    m_speedTimer->stop();
    m_speedTimer->deleteLater();
    m_speedTimer = nullptr;
}

// Ends every accepted download. The transfer is moved into a local and the flag cleared before
// done runs, so a callback that starts the next download is neither refused nor has its new
// m_transfer destroyed here.
void ModelDownloader::finish(const Result<void>& result)
{
    stopSpeedTimer();
    std::unique_ptr<Transfer> transfer = std::move(m_transfer);
    setDownloading(false);
    if (transfer && transfer->done)
        transfer->done(result);
}

} // namespace tarno::speech
