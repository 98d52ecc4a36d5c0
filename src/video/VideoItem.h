#pragma once

#include "video/VideoTypes.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace tarno::video {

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
    const std::optional<QImage>& firstFrameImage() const { return m_firstFrameImage; }
    void setFirstFrameImage(std::optional<QImage> image);
    const std::optional<QImage>& lastFrameImage() const { return m_lastFrameImage; }
    void setLastFrameImage(std::optional<QImage> image);
    const std::optional<QUrl>& audioURL() const { return m_audioURL; }
    void setAudioURL(std::optional<QUrl> url);
    const std::optional<QUrl>& outputDirectory() const { return m_outputDirectory; }
    void setOutputDirectory(std::optional<QUrl> url);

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

private:
    const QUuid m_id = QUuid::createUuid();
    const QUrl m_url;
    std::optional<VideoInfo> m_videoInfo;
    std::optional<QImage> m_previewImage;
    bool m_isSelected;
    VideoProcessingState m_processingState;
    double m_progress = 0;
    QString m_processingStatus;
    std::optional<QImage> m_firstFrameImage;
    std::optional<QImage> m_lastFrameImage;
    std::optional<QUrl> m_audioURL;
    std::optional<QUrl> m_outputDirectory;
};

} // namespace tarno::video
