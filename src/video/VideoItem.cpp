#include "video/VideoItem.h"

namespace tarno::video {

namespace {

constexpr int kDensity = 2;

QImage scaledDown(const QImage& frame, QSize box, Qt::AspectRatioMode mode)
{
    if (frame.isNull())
        return frame;
    const QSize wanted = frame.size().scaled(box * kDensity, mode);
    if (wanted.width() >= frame.width() || wanted.height() >= frame.height())
        return frame;
    return frame.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage rowThumbnail(const QImage& frame)
{
    return scaledDown(frame, kRowThumbnailSize, Qt::KeepAspectRatioByExpanding);
}

QImage frameTile(const QImage& frame)
{
    return scaledDown(frame, kFrameTileSize, Qt::KeepAspectRatio);
}

VideoItem::VideoItem(QUrl url, bool isSelected, QObject* parent)
    : QObject(parent), m_url(std::move(url)), m_isSelected(isSelected)
{
}

// Values without equality (VideoInfo, the state) always notify.
void VideoItem::setVideoInfo(std::optional<VideoInfo> info)
{
    m_videoInfo = std::move(info);
    Q_EMIT videoInfoChanged();
}

void VideoItem::setVideoInfoError(const QString& text)
{
    if (m_videoInfoError == text)
        return;
    m_videoInfoError = text;
    Q_EMIT videoInfoChanged();
}

void VideoItem::setPreviewImage(std::optional<QImage> image)
{
    if (image == m_previewImage)
        return;
    m_previewImage = std::move(image);
    Q_EMIT previewImageChanged();
}

void VideoItem::setSelected(bool selected)
{
    if (selected == m_isSelected)
        return;
    m_isSelected = selected;
    Q_EMIT isSelectedChanged();
}

void VideoItem::setProcessingState(VideoProcessingState state)
{
    m_processingState = std::move(state);
    Q_EMIT processingStateChanged();
}

void VideoItem::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void VideoItem::setProcessingStatus(const QString& status)
{
    if (status == m_processingStatus)
        return;
    m_processingStatus = status;
    Q_EMIT processingStatusChanged();
}

void VideoItem::setFirstFrameImage(std::optional<QImage> image)
{
    if (image == m_firstFrameImage)
        return;
    m_firstFrameImage = std::move(image);
    Q_EMIT firstFrameImageChanged();
}

void VideoItem::setLastFrameImage(std::optional<QImage> image)
{
    if (image == m_lastFrameImage)
        return;
    m_lastFrameImage = std::move(image);
    Q_EMIT lastFrameImageChanged();
}

void VideoItem::setAudioURL(std::optional<QUrl> url)
{
    if (url == m_audioURL)
        return;
    m_audioURL = std::move(url);
    Q_EMIT audioURLChanged();
}

void VideoItem::setOutputDirectory(std::optional<QUrl> url)
{
    if (url == m_outputDirectory)
        return;
    m_outputDirectory = std::move(url);
    Q_EMIT outputDirectoryChanged();
}

void VideoItem::setCompletionNote(const QString& note)
{
    if (note == m_completionNote)
        return;
    m_completionNote = note;
    Q_EMIT completionNoteChanged();
}

} // namespace tarno::video
