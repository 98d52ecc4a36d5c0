/*
 * Shows a video as a still picture first and creates a media player only when playback or a seek
 * asks for one. A few flags describe the state, and updateLayers() turns them into the visible
 * layer, so it has to run after they change. Results that arrive later carry the value of
 * m_generation from when they were requested and are dropped once another video is set. A seek
 * waits in m_pendingSeek until the media is loaded. Changing the video, hiding the view or
 * destroying it releases the player.
 */
#include "video/screens/VideoPreviewView.h"

#include "platform/SystemColors.h"
#include "platform/screens/BusyIndicator.h"
#include "preferences/L10n.h"
#include "video/DroppedFiles.h"
#include "video/VideoInfoLoading.h"
#include "video/screens/VideoScreenStyle.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMimeData>
#include <QPainter>
#include <QSlider>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

namespace tarno::video {

using preferences::localized;

namespace {

// Drops the fraction of a second and does not split off hours: 83500 ms gives "1:23" and 3725000
// ms gives "62:05". Negative input gives "0:00".
QString clockText(qint64 ms)
{
    const qint64 s = std::max<qint64>(0, ms / 1000);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The still scaled to fit with its aspect ratio, on black.
class StillView : public QLabel
{
public:
    using QLabel::QLabel;
    // Passing no image clears the picture and leaves plain black.
    void setImage(const std::optional<QImage>& image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!m_image || m_image->isNull())
            return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the whole image and centres it: 1920x1080 in an 800x600 widget becomes 800x450,
        // with 75 pixels of black above and below.
        const QSize fitted = m_image->size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.drawImage(target, *m_image);
    }

private:
    std::optional<QImage> m_image;
};

// The player's frames, turned upright as the file's display matrix asks:
// the backend shows them as stored, so a phone video would lie on its side.
class VideoSurface final : public StillView
{
public:
    explicit VideoSurface(QWidget* parent) : StillView(parent), m_sink(new QVideoSink(this))
    {
        connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            // The frame is kept as it came, without rotation, so that a rotation learned later can
            // be applied to the frame already on screen, even while paused.
            m_frame = frame.toImage();
            showFrame();
        });
    }

    QVideoSink* sink() const { return m_sink; }

    void setRotation(int degrees)
    {
        m_rotation = degrees;
        showFrame();
    }

private:
    void showFrame()
    {
        if (m_frame.isNull())
            return setImage(std::nullopt);
        // A turn by 90 degrees swaps the sides, so a stored 1920x1080 frame is drawn as 1080x1920.
        // With no rotation the copy through the transform is skipped.
        setImage(m_rotation ? m_frame.transformed(QTransform().rotate(m_rotation)) : m_frame);
    }

    QVideoSink* m_sink;
    QImage m_frame;
    int m_rotation = 0;
};

// The area keeps the play button centred over whichever layer shows.
class PreviewArea final : public QWidget
{
public:
    using QWidget::QWidget;
    // Set by the constructor after the layers are built; until then it is null and a resize leaves
    // it alone.
    QWidget* overlay = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // No layout manages the overlay, so it is placed by hand on each resize: a 96 pixel button
        // in an area 800 wide goes to x = 352.
        if (overlay)
            overlay->move((width() - overlay->width()) / 2, (height() - overlay->height()) / 2);
    }
};

} // namespace

VideoPreviewView::VideoPreviewView(FrameLoader loadFirstFrame, QWidget* parent)
    : QWidget(parent), m_loadFirstFrame(std::move(loadFirstFrame))
{
    setObjectName(QStringLiteral("videoPreview"));
    setAcceptDrops(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* area = new PreviewArea(this);
    area->setMinimumHeight(480);
    area->setMaximumHeight(600);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    outer->addWidget(area);
    m_layers = new QStackedLayout(area);

    auto* still = new StillView(area);
    still->setObjectName(QStringLiteral("previewStill"));
    still->setAccessibleName(localized(u"视频预览"));
    m_still = still;
    m_layers->addWidget(still);

    auto* loading = new QWidget(area);
    auto* loadingLayout = new QVBoxLayout(loading);
    m_spinner = new BusyIndicator(32, loading);
    loadingLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    // This page must stay the second one added, because updateLayers() selects it by index 1 while
    // the other pages are selected by pointer.
    m_layers->addWidget(loading);

    m_blank = new QWidget(area);
    m_blank->setAutoFillBackground(true);
    QPalette black = m_blank->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_blank->setPalette(black);
    m_layers->addWidget(m_blank);

    m_playerPage = new QWidget(area);
    auto* playerLayout = new QVBoxLayout(m_playerPage);
    playerLayout->setContentsMargins(0, 0, 0, 0);
    playerLayout->setSpacing(0);
    m_videoWidget = new VideoSurface(m_playerPage);
    m_videoWidget->setObjectName(QStringLiteral("videoSurface"));
    playerLayout->addWidget(m_videoWidget, 1);
    auto* bar = new QWidget(m_playerPage);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    m_barButton = new QToolButton(bar);
    m_barButton->setObjectName(QStringLiteral("playerPlayPause"));
    m_barButton->setAutoRaise(true);
    m_barButton->setIcon(videoSymbol(QStringLiteral("play.fill"), palette().color(QPalette::ButtonText)));
    m_barButton->setAccessibleName(localized(u"播放"));
    connect(m_barButton, &QToolButton::clicked, this, &VideoPreviewView::togglePlayback);
    m_position = new QSlider(Qt::Horizontal, bar);
    m_position->setObjectName(QStringLiteral("playerPosition"));
    m_position->setAccessibleName(localized(u"播放位置"));
    // sliderMoved comes only from the user dragging the handle. The setValue() calls that follow
    // playback do not emit it, so they cannot turn into seeks.
    connect(m_position, &QSlider::sliderMoved, this, [this](int at) {
        if (m_player)
            m_player->setPosition(at);
    });
    m_time = plainLabel(QStringLiteral("0:00 / 0:00"), bar);
    m_time->setObjectName(QStringLiteral("playerTime"));
    barLayout->addWidget(m_barButton);
    barLayout->addWidget(m_position, 1);
    barLayout->addWidget(m_time);
    playerLayout->addWidget(bar);
    m_layers->addWidget(m_playerPage);

    // A child of the area but not a page of the stacked layout, which lets it float above
    // whichever page is current.
    m_playButton = new QToolButton(area);
    m_playButton->setObjectName(QStringLiteral("previewPlayButton"));
    m_playButton->setAccessibleName(localized(u"播放"));
    m_playButton->setAutoRaise(true);
    m_playButton->setIcon(videoSymbol(QStringLiteral("play.circle.fill"), withOpacity(Qt::white, 0.9), 64));
    m_playButton->setIconSize(QSize(64, 64));
    m_playButton->setFixedSize(96, 96);
    m_playButton->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,77); border-radius: 48px; }"));
    connect(m_playButton, &QToolButton::clicked, this, &VideoPreviewView::togglePlayback);
    area->overlay = m_playButton;
    updateLayers();
}

VideoPreviewView::~VideoPreviewView()
{
    // Runs while the surface and its sink still exist, since the child widgets are destroyed only
    // afterwards by the base class. It also cuts the player's signals before this object's members
    // go away.
    releasePlayer();
}

QMediaPlayer* VideoPreviewView::player() const
{
    return m_player;
}

QWidget* VideoPreviewView::videoSurface() const
{
    return m_videoWidget;
}

void VideoPreviewView::setAcceptsVideoDrops(bool accepts)
{
    // Kept beside Qt's own flag because the drag and drop handlers check it again.
    m_acceptsDrops = accepts;
    setAcceptDrops(accepts);
}

void VideoPreviewView::setVideoURL(const QUrl& url)
{
    if (m_videoURL == url)
        return;
    // Without an earlier video there can be no player and no still, since both need a URL, so the
    // reset below is only for a change of video.
    const bool first = !m_videoURL;
    m_videoURL = url;
    // Raised before the new still is requested: a result asked for under 1 is ignored once the
    // counter stands at 2.
    ++m_generation;
    if (!first) {
        m_previewImage.reset();
        static_cast<StillView*>(m_still)->setImage(std::nullopt);
        m_isLoadingPreview = true;
        m_showPlayer = false;
        releasePlayer();
        m_pendingSeek.reset();
        m_playAfterSeek = false;
        // releasePlayer() cuts the player's signals, so the stop is not reported by itself and the
        // playing state must be reset here.
        setPlaying(false);
    }
    updateLayers();
    loadPreview();
}

void VideoPreviewView::loadPreview()
{
    if (!m_videoURL || !m_loadFirstFrame)
        return;
    const quint64 generation = m_generation;
    m_loadFirstFrame(*m_videoURL, this, [this, generation](Result<QImage> image) {
        if (generation != m_generation)
            return;
        if (image) {
            m_previewImage = image.value();
            static_cast<StillView*>(m_still)->setImage(m_previewImage);
        }
        // Cleared after a failure as well, so the spinner ends and the play button appears. When a
        // repeated load fails, the still from before remains.
        m_isLoadingPreview = false;
        updateLayers();
    });
}

void VideoPreviewView::setupPlayer()
{
    // Repeated calls keep the existing player. Without a URL none is created, which is why callers
    // check m_player again afterwards.
    if (m_player || !m_videoURL)
        return;
    m_player = new QMediaPlayer(this);
    // Qt 6.4's FFmpeg backend crashes with an audio output and no audio
    // server: attach one only while the system lists an output.
    if (!QMediaDevices::audioOutputs().isEmpty()) {
        // Owned by the player and deleted with it, so releasePlayer() only has to forget the
        // pointer.
        m_audio = new QAudioOutput(m_player);
        m_player->setAudioOutput(m_audio);
    }
    auto* surface = static_cast<VideoSurface*>(m_videoWidget);
    // Clears the turn of the previous video; the right one follows when the playback facts arrive.
    surface->setRotation(0);
    m_player->setVideoSink(surface->sink());
    m_fileDuration = 0;
    const quint64 generation = m_generation;
    loadPlaybackFacts(*m_videoURL, m_player, [this, surface, generation](Result<PlaybackFacts> facts) {
        if (!facts || generation != m_generation)
            return;
        surface->setRotation(facts.value().rotation);
        // Seconds become whole milliseconds, 12.3456 to 12346. duration() uses this value only
        // while the player itself reports none.
        m_fileDuration = std::llround(facts.value().duration * 1000);
        showDuration();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        setPlaying(state == QMediaPlayer::PlayingState);
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // Runs a seek that was requested before the media was ready; without one the call does
        // nothing.
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia)
            applyPendingSeek();
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoPreviewView::showDuration);
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 at) {
        // While the user holds the handle, playback must not pull it away. The time text keeps
        // following the player meanwhile.
        if (!m_position->isSliderDown())
            m_position->setValue(int(at));
        m_time->setText(clockText(at) + QStringLiteral(" / ") + clockText(duration()));
    });
    // Comes after the connections so that no status or duration signal raised by loading is
    // missed.
    m_player->setSource(*m_videoURL);
}

// The order matters. The member is cleared first so that nothing called from here finds the old
// player, and the signals are cut before stop() so that it does not call back into this view.
// Deletion is deferred because the call may come from one of the player's own signals. A caller
// that lives on must reset the playing state itself.
void VideoPreviewView::releasePlayer()
{
    if (!m_player)
        return;
    QMediaPlayer* player = m_player;
    m_player = nullptr;
    m_audio = nullptr;
    player->disconnect(this);
    player->stop();
    player->setVideoSink(nullptr);
    player->deleteLater();
}

qint64 VideoPreviewView::duration() const
{
    // The backend learns no length for some containers (WebM among them).
    const qint64 reported = m_player ? m_player->duration() : 0;
    return reported > 0 ? reported : m_fileDuration;
}

void VideoPreviewView::showDuration()
{
    if (!m_player)
        return;
    // The range is in milliseconds, the unit of QMediaPlayer positions, so slider values pass to
    // and from the player without conversion. This runs for the player's own length and again for
    // the one read from the file, whichever comes later.
    m_position->setRange(0, int(duration()));
    m_time->setText(clockText(m_player->position()) + QStringLiteral(" / ") + clockText(duration()));
}

// Serves both the large button over the still and the small one in the bar; the first press
// creates the player and brings up its page.
void VideoPreviewView::togglePlayback()
{
    setupPlayer();
    m_showPlayer = true;
    updateLayers();
    if (!m_player)
        return;
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    else
        m_player->play();
}

void VideoPreviewView::seek(double seconds)
{
    // Infinity and NaN have no whole millisecond value, so they are turned away before the
    // rounding below.
    if (!std::isfinite(seconds))
        return;
    if (!m_player) {
        setupPlayer();
        m_showPlayer = true;
        updateLayers();
    }
    if (!m_player)
        return;
    // Negative times go to the start, and 2.5 becomes 2500. A newer seek replaces one still
    // waiting, so only the last takes effect.
    m_pendingSeek = static_cast<qint64>(std::llround(std::max(0.0, seconds) * 1000));
    // A player that is paused, stopped or just created starts after the jump, while one already
    // playing simply continues from the new position.
    m_playAfterSeek = m_player->playbackState() != QMediaPlayer::PlayingState;
    const auto status = m_player->mediaStatus();
    // While loading or without media the seek stays pending, and the mediaStatusChanged handler
    // applies it later.
    if (status != QMediaPlayer::LoadingMedia && status != QMediaPlayer::NoMedia)
        applyPendingSeek();
}

void VideoPreviewView::applyPendingSeek()
{
    if (!m_player || !m_pendingSeek)
        return;
    const qint64 at = *m_pendingSeek;
    // Taken out before the player is moved, because the loaded status and the buffered status both
    // lead here and the second must not repeat the jump.
    m_pendingSeek.reset();
    m_player->setPosition(at);
    if (m_playAfterSeek) {
        m_playAfterSeek = false;
        m_player->play();
    }
}

void VideoPreviewView::setPlaying(bool playing)
{
    const QColor ink = palette().color(QPalette::ButtonText);
    // Icon and name are set on every call, but playingChanged goes out only on a real change, so
    // repeated resets do not notify listeners.
    m_barButton->setIcon(videoSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), ink));
    m_barButton->setAccessibleName(playing ? localized(u"暂停") : localized(u"播放"));
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT playingChanged(playing);
}

void VideoPreviewView::updateLayers()
{
    // The first match wins: player, still, spinner, then black. The flag alone is not enough for
    // the player page, as m_showPlayer can be set when no player could be created.
    if (m_showPlayer && m_player)
        m_layers->setCurrentWidget(m_playerPage);
    else if (m_previewImage)
        m_layers->setCurrentWidget(m_still);
    else if (m_isLoadingPreview)
        m_layers->setCurrentIndex(1);
    else
        m_layers->setCurrentWidget(m_blank);
    // Also shown over the black page, so a video whose still could not be read can be played all
    // the same.
    m_playButton->setVisible(!m_showPlayer && !m_isLoadingPreview);
    m_playButton->raise();
}

void VideoPreviewView::dragEnterEvent(QDragEnterEvent* event)
{
    // Any URLs are enough to accept the drag; which of them count as files is decided only in
    // dropEvent().
    if (!m_acceptsDrops || !event->mimeData()->hasUrls())
        return event->ignore();
    m_isTargeted = true;
    update();
    event->acceptProposedAction();
}

void VideoPreviewView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_isTargeted = false;
    update();
}

void VideoPreviewView::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
    m_isTargeted = false;
    update();
    if (!m_acceptsDrops)
        return event->ignore();
    event->acceptProposedAction();
    const QList<QUrl> urls = collectDroppedFileURLs(event->mimeData());
    // A drop without usable files is still accepted, but it emits nothing.
    if (!urls.isEmpty())
        Q_EMIT videoDropped(urls);
}

void VideoPreviewView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Tells the next showEvent() that this is a return, because the first showing must not load
    // the still again.
    m_leftScreen = true;
    releasePlayer();
    // Back on screen it shows the still with its play button, not an empty
    // player page.
    m_showPlayer = false;
    m_pendingSeek.reset();
    m_playAfterSeek = false;
    // The released player can no longer report its stop, so listeners learn of it from here.
    // Playback does not resume when the view returns.
    setPlaying(false);
    updateLayers();
}

void VideoPreviewView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_leftScreen)
        return;
    m_leftScreen = false;
    // The loading flag stays as it was, so a still that is already there remains visible until the
    // new one replaces it.
    loadPreview();
}

void VideoPreviewView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_isTargeted)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    p.setPen(QPen(accent, 2));
    p.setBrush(withOpacity(accent, 0.1));
    // The pen is 2 wide and centred on the path; moving the path in by 1 keeps the whole line
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

} // namespace tarno::video
