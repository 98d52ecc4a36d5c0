#include "video/VideoListViewModel.h"

#include "media/VideoProcessingError.h"
#include "platform/Log.h"
#include "preferences/L10n.h"
#include "preferences/UserPreferences.h"
#include "video/VideoInfoLoading.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace tarno::video {

namespace {

} // namespace

QString batchFailureText(const Error& error)
{
    return preferences::localizedFormat(
        u"处理失败: %@", {error.message.isEmpty() ? preferences::localized(u"未知错误") : preferences::localized(error.message)});
}

VideoListViewModel::VideoListViewModel(preferences::UserPreferences& preferences, VideoEngine engine,
                                       FolderChooser chooseFolder, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_engine(std::move(engine)),
      m_chooseFolder(std::move(chooseFolder))
{
}

VideoListViewModel::~VideoListViewModel() = default;

void VideoListViewModel::setCustomOutputDirectory(std::optional<QUrl> folder)
{
    if (m_customOutputDirectory == folder)
        return;
    m_customOutputDirectory = std::move(folder);
    Q_EMIT customOutputDirectoryChanged();
}

QList<VideoItem*> VideoListViewModel::selectedItems() const
{
    QList<VideoItem*> selected;
    for (VideoItem* item : m_videoItems)
        if (item->isSelected())
            selected.append(item);
    return selected;
}

bool VideoListViewModel::hasSelectedOperations() const
{
    return m_preferences.extractFirstFrame() || m_preferences.extractLastFrame() || m_preferences.extractAudio() ||
           m_preferences.detectSceneChanges();
}

void VideoListViewModel::adopt(VideoItem* item)
{
    item->setParent(this);
    connect(item, &VideoItem::isSelectedChanged, this, &VideoListViewModel::selectionChanged);
}

void VideoListViewModel::addVideos(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    QList<VideoItem*> added;
    for (const QUrl& url : urls) {
        auto* item = new VideoItem(url, true, this);
        adopt(item);
        added.append(item);
    }
    m_videoItems.append(added);
    Q_EMIT videoItemsChanged();
    loadVideoDetails(added);
}

void VideoListViewModel::loadVideoDetails(const QList<VideoItem*>& items)
{
    // Information and preview of each item, a few at a time: a drop of many
    // files would otherwise open twice as many decoders at once.
    for (VideoItem* item : items) {
        m_pendingLoads.append({item, false});
        m_pendingLoads.append({item, true});
    }
    QTimer::singleShot(0, this, &VideoListViewModel::startDetailLoads);
}

void VideoListViewModel::startDetailLoads()
{
    while (m_runningLoads < kConcurrentDetailLoads) {
        // Previews decode a frame, each through a decoder of its own that
        // holds tens of megabytes while it runs: one at a time, with the
        // light information loads beside it.
        const auto next = std::find_if(m_pendingLoads.begin(), m_pendingLoads.end(), [this](const DetailLoad& load) {
            return !load.item || !load.preview || m_runningPreviews == 0;
        });
        if (next == m_pendingLoads.end())
            return;
        const DetailLoad load = *next;
        m_pendingLoads.erase(next);
        if (!load.item)
            continue;
        ++m_runningLoads;
        m_runningPreviews += load.preview ? 1 : 0;
        QPointer<VideoItem> item = load.item;
        const QUrl url = item->url();
        auto finished = [this, preview = load.preview] {
            --m_runningLoads;
            m_runningPreviews -= preview ? 1 : 0;
            startDetailLoads();
        };
        if (load.preview) {
            m_engine.extractFirstFrame(url, this, [item, url, finished](Result<QImage> image) {
                if (!image)
                    logText(QStringLiteral("Failed to load preview for ") + url.toString() + QStringLiteral(": ") +
                            image.error().message);
                else if (item)
                    item->setPreviewImage(rowThumbnail(image.value()));
                finished();
            });
        } else {
            m_engine.loadVideoInfo(url, this, [item, url, finished](Result<VideoInfo> info) {
                if (!info) {
                    logText(QStringLiteral("Failed to load video info for ") + url.toString() + QStringLiteral(": ") +
                            info.error().message);
                    if (item)
                        item->setVideoInfoError(videoInfoErrorText(info.error()));
                } else if (item)
                    item->setVideoInfo(info.value());
                finished();
            });
        }
    }
}

void VideoListViewModel::processSelectedVideos()
{
    const QList<VideoItem*> selected = selectedItems();
    if (selected.isEmpty())
        return setErrorMessage(QStringLiteral(u"请至少选择一个视频"));
    if (!hasSelectedOperations())
        return setErrorMessage(QStringLiteral(u"请至少选择一项处理操作"));
    setProcessing(true);
    setOverallProgress(0);
    setErrorMessage(std::nullopt);
    QList<QPointer<VideoItem>> queue;
    for (VideoItem* item : selected) {
        item->setProcessingState(VideoProcessingState::processing());
        item->setProgress(0);
        queue.append(item);
    }
    runNext(std::move(queue), 0, static_cast<int>(selected.size()));
}

void VideoListViewModel::runNext(QList<QPointer<VideoItem>> queue, int position, int count)
{
    // A row removed meanwhile is skipped; the others go on.
    while (!queue.isEmpty() && !queue.first()) {
        queue.removeFirst();
        ++position;
    }
    if (queue.isEmpty())
        return setProcessing(false);
    VideoItem* item = queue.takeFirst();
    processVideo(item, position, count, [this, queue = std::move(queue), position, count]() mutable {
        // The next video starts from a fresh turn of the event loop.
        QTimer::singleShot(0, this, [this, queue = std::move(queue), position, count]() mutable {
            runNext(std::move(queue), position + 1, count);
        });
    });
}

void VideoListViewModel::processVideo(VideoItem* item, int position, int count, std::function<void()> done)
{
    const QUrl video = item->url();
    const QUrl folder = m_customOutputDirectory ? *m_customOutputDirectory
                                                : m_preferences.getCustomOutputDirectory().value_or(QUrl::fromLocalFile(
                                                      QFileInfo(video.toLocalFile()).absolutePath()));
    QPointer<VideoItem> target(item);
    item->setCompletionNote(QString());
    ProcessingSettings settings = ProcessingSettings::from(m_preferences);
    settings.skipMissingAudio = true;
    settings.writeEmptySceneReport = true;
    runVideoProcessing(
        m_engine, video, folder, settings, this,
        [this, target, position, count](double p, const QString& status) {
            if (target)
                updateItemProgress(target, p, status, position, count);
        },
        [this, target, folder, done = std::move(done)](Result<ProcessingResult> result) {
            if (target) {
                if (!result) {
                    handleItemFailure(target, result.error());
                } else {
                    const ProcessingResult& r = result.value();
                    target->setFirstFrameImage(r.firstFrameImage ? std::optional(frameTile(*r.firstFrameImage))
                                                                 : std::nullopt);
                    target->setLastFrameImage(r.lastFrameImage ? std::optional(frameTile(*r.lastFrameImage))
                                                               : std::nullopt);
                    target->setAudioURL(result.value().audioURL);
                    target->setOutputDirectory(folder);
                    target->setCompletionNote(r.notes.join(QLatin1Char('\n')));
                    target->setProcessingState(VideoProcessingState::completed());
                }
            }
            if (done)
                done();
        });
}

void VideoListViewModel::updateItemProgress(VideoItem* item, double progress, const QString& status, int position,
                                            int count)
{
    item->setProgress(progress);
    item->setProcessingStatus(status);
    if (count > 0)
        setOverallProgress(std::clamp((position + progress) / count, 0.0, 1.0));
}

void VideoListViewModel::handleItemFailure(VideoItem* item, const Error& error)
{
    item->setProcessingState(VideoProcessingState::failed(error));
    setErrorMessage(batchFailureText(error));
}

void VideoListViewModel::selectOutputDirectory()
{
    if (!m_chooseFolder)
        return;
    QPointer<VideoListViewModel> self(this);
    const std::optional<QUrl> start = m_customOutputDirectory ? m_customOutputDirectory
                                                              : m_preferences.getCustomOutputDirectory();
    m_chooseFolder(start, [self](std::optional<QUrl> folder) {
        if (!self || !folder)
            return;
        self->m_preferences.setCustomOutputDirectory(*folder);
        self->setCustomOutputDirectory(*folder);
    });
}

void VideoListViewModel::resetOutputDirectory()
{
    m_preferences.setCustomOutputDirectory(std::nullopt);
    setCustomOutputDirectory(std::nullopt);
}

void VideoListViewModel::removeItem(VideoItem* item)
{
    if (!m_videoItems.removeOne(item))
        return;
    Q_EMIT videoItemsChanged();
    Q_EMIT selectionChanged();
    item->deleteLater();
}

void VideoListViewModel::clearAll()
{
    const QList<VideoItem*> items = std::exchange(m_videoItems, {});
    Q_EMIT videoItemsChanged();
    Q_EMIT selectionChanged();
    for (VideoItem* item : items)
        item->deleteLater();
    setProcessing(false);
    setOverallProgress(0);
}

void VideoListViewModel::setProcessing(bool processing)
{
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    Q_EMIT isProcessingChanged();
}

void VideoListViewModel::setOverallProgress(double progress)
{
    if (m_overallProgress == progress)
        return;
    m_overallProgress = progress;
    Q_EMIT overallProgressChanged();
}

void VideoListViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

} // namespace tarno::video
