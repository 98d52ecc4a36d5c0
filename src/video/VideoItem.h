#pragma once

#include "video/VideoTypes.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace tarno::video {

// The sizes at which the batch list shows an item's pictures: the row's
// thumbnail (filled and cropped) and a result card's frame tile (fitted).
inline constexpr QSize kRowThumbnailSize{80, 60};
inline constexpr QSize kFrameTileSize{200, 150};

// An item keeps its pictures at twice the size they are shown (sharp on a
// high-density screen), not as decoded: a batch of long 4K videos would
// otherwise hold three full frames per row. An image already small enough is
// kept as it is.
QImage rowThumbnail(const QImage& frame);
QImage frameTile(const QImage& frame);

// One video of the batch list; lives on the GUI thread. Each published field
// has its own change signal, emitted after a real change.
class VideoItem final : public QObject
{
    Q_OBJECT

public:
    explicit VideoItem(QUrl url, bool isSelected, QObject* parent = nullptr);

    const QUuid& id() const { return m_id; }
    const QUrl& url() const { return m_url; }

    const std::optional<VideoInfo>& videoInfo() const { return m_videoInfo; }
    void setVideoInfo(std::optional<VideoInfo> info);
    // Why the information could not be loaded, as the screens say it; empty
    // while it loads or once it has. Announced by videoInfoChanged.
    const QString& videoInfoError() const { return m_videoInfoError; }
    void setVideoInfoError(const QString& text);
    // The first frame, as a row thumbnail (rowThumbnail).
    const std::optional<QImage>& previewImage() const { return m_previewImage; }
    void setPreviewImage(std::optional<QImage> image);
    bool isSelected() const { return m_isSelected; }
    void setSelected(bool selected);
    const VideoProcessingState& processingState() const { return m_processingState; }
    void setProcessingState(VideoProcessingState state);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    const QString& processingStatus() const { return m_processingStatus; }
    void setProcessingStatus(const QString& status);
    // The frames of the last run, as frame tiles (frameTile).
    const std::optional<QImage>& firstFrameImage() const { return m_firstFrameImage; }
    void setFirstFrameImage(std::optional<QImage> image);
    const std::optional<QImage>& lastFrameImage() const { return m_lastFrameImage; }
    void setLastFrameImage(std::optional<QImage> image);
    const std::optional<QUrl>& audioURL() const { return m_audioURL; }
    void setAudioURL(std::optional<QUrl> url);
    const std::optional<QUrl>& outputDirectory() const { return m_outputDirectory; }
    void setOutputDirectory(std::optional<QUrl> url);
    // What a completed run left out, one line per note; empty when nothing.
    const QString& completionNote() const { return m_completionNote; }
    void setCompletionNote(const QString& note);

Q_SIGNALS:
    void videoInfoChanged();
    void previewImageChanged();
    void isSelectedChanged();
    void processingStateChanged();
    void progressChanged();
    void processingStatusChanged();
    void firstFrameImageChanged();
    void lastFrameImageChanged();
    void audioURLChanged();
    void outputDirectoryChanged();
    void completionNoteChanged();

private:
    const QUuid m_id = QUuid::createUuid();
    const QUrl m_url;
    std::optional<VideoInfo> m_videoInfo;
    QString m_videoInfoError;
    std::optional<QImage> m_previewImage;
    bool m_isSelected;
    VideoProcessingState m_processingState;
    double m_progress = 0;
    QString m_processingStatus;
    std::optional<QImage> m_firstFrameImage;
    std::optional<QImage> m_lastFrameImage;
    std::optional<QUrl> m_audioURL;
    std::optional<QUrl> m_outputDirectory;
    QString m_completionNote;
};

} // namespace tarno::video
