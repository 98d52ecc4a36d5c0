#pragma once

#include "video/VideoProcessorViewModel.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QStackedLayout;
class QToolButton;

namespace tarno {
class BusyIndicator;
}

namespace tarno::video {

// The still of a video's first frame with a play button; play or a seek
// replaces it by the player with a small bar (play/pause, position, time).
// Dropped files go out through videoDropped while drops are accepted.
// Leaving the screen (the window hidden to the tray, another page shown)
// stops and drops the player; coming back reads the still again.
class VideoPreviewView final : public QWidget
{
    Q_OBJECT

public:
    using FrameLoader = std::function<void(const QUrl&, QObject*, VideoEngine::ImageDone)>;

    VideoPreviewView(FrameLoader loadFirstFrame, QWidget* parent = nullptr);
    ~VideoPreviewView() override;

    const std::optional<QUrl>& videoURL() const { return m_videoURL; }
    // A different URL drops the player, the pending seek and the playing
    // state, and loads the new still; the same URL changes nothing.
    void setVideoURL(const QUrl& url);
    void setAcceptsVideoDrops(bool accepts);

    // Moves the player to seconds, creating and showing it first; a paused
    // player plays once the seek has landed. Every call seeks, the same time
    // again too.
    void seek(double seconds);
    void togglePlayback();

    bool isPlaying() const { return m_isPlaying; }
    bool isLoadingPreview() const { return m_isLoadingPreview; }
    bool showsPlayer() const { return m_showPlayer; }
    const std::optional<QImage>& previewImage() const { return m_previewImage; }
    QMediaPlayer* player() const;
    QWidget* videoSurface() const;

Q_SIGNALS:
    void videoDropped(const QList<QUrl>& urls);
    void playingChanged(bool playing);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadPreview();
    void setupPlayer();
    void releasePlayer();
    void applyPendingSeek();
    void setPlaying(bool playing);
    void updateLayers();
    // The player's length in ms: its backend's, else the file's own.
    qint64 duration() const;
    void showDuration();

    FrameLoader m_loadFirstFrame;
    std::optional<QUrl> m_videoURL;
    std::optional<QImage> m_previewImage;
    bool m_isPlaying = false;
    bool m_isLoadingPreview = true;
    bool m_isTargeted = false;
    bool m_showPlayer = false;
    bool m_acceptsDrops = false;
    std::optional<qint64> m_pendingSeek;
    bool m_playAfterSeek = false;
    // Set while off screen: the still is read again on return.
    bool m_leftScreen = false;
    // Moved by every new video, so a late still of the old one is dropped.
    quint64 m_generation = 0;

    QStackedLayout* m_layers = nullptr;
    QLabel* m_still = nullptr;
    BusyIndicator* m_spinner = nullptr;
    QWidget* m_blank = nullptr;
    QWidget* m_playerPage = nullptr;
    QWidget* m_videoWidget = nullptr;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_barButton = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_time = nullptr;
    QPointer<QMediaPlayer> m_player;
    QAudioOutput* m_audio = nullptr;
    qint64 m_fileDuration = 0;
};

} // namespace tarno::video
