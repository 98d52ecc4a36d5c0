#pragma once

#include <QByteArray>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QMediaPlayer;
class QToolButton;
class QSlider;
class QVideoWidget;

namespace tarno::chat {

// A video of a chat message: played from its address, or from inline bytes
// written first to a private temporary file that goes when the view goes.
// Playback starts only from the controls.
class VideoPlayerView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize maximumPlayerSize{400, 300};

    VideoPlayerView(std::optional<QUrl> url, std::optional<QByteArray> data, QWidget* parent = nullptr);
    ~VideoPlayerView() override;

    // The address the player plays, once there is one.
    std::optional<QUrl> playingUrl() const;
    bool isWritingFile() const { return m_writing; }
    // Made at the first press of play, so showing a message loads nothing.
    QMediaPlayer* player() const { return m_player; }
    QToolButton* playButton() const { return m_playButton; }

Q_SIGNALS:
    void playerReady();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void writeTemporaryFile();
    void showPlayer(const QUrl& url);
    void showPlaceholder();
    void clear();
    void togglePlayback();

    std::optional<QUrl> m_url;
    std::optional<QByteArray> m_data;
    QString m_tempPath;
    bool m_writing = false;
    bool m_started = false;
    std::optional<QUrl> m_source;
    QWidget* m_surface = nullptr;
    QToolButton* m_playButton = nullptr;
    QSlider* m_position = nullptr;
    QMediaPlayer* m_player = nullptr;
};

} // namespace tarno::chat
