/*
 * Shows a video from a URL or from bytes in memory, or a placeholder when it has neither. Bytes
 * are written to a temporary file on a worker thread once the view is first shown, with a spinner
 * until the write ends; both routes then meet in showPlayer(). That builds only a dark surface and
 * the controls, while the media player itself is created by the first press of the play button.
 * The destructor removes the temporary file whose path was stored.
 */
#include "chat/screens/VideoPlayerView.h"

#include "chat/screens/ChatStyle.h"
#include "platform/AppPaths.h"
#include "platform/screens/BusyIndicator.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QtConcurrent>

namespace tarno::chat {
namespace {

// Creates the file exclusively, readable by us alone; the path when written.
QString writePrivateFile(const QByteArray& data)
{
    const QString folder = platform::AppPaths::privateTempDir();
    if (!platform::AppPaths::ensurePrivateDir(folder))
        return {};
    const QString path =
        QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4"));
    QFile file(path);
    // NewOnly makes the open fail if the path already exists, so an existing file is not
    // overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return {};
    // The permissions are narrowed before the first byte of the video is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write, for instance on a full disk, removes the partial file and returns an empty
    // path, which the caller treats as failure.
    if (file.write(data) != data.size()) {
        file.close();
        file.remove();
        return {};
    }
    return path;
}

} // namespace

VideoPlayerView::VideoPlayerView(std::optional<QUrl> url, std::optional<QByteArray> data, QWidget* parent)
    : QWidget(parent), m_url(std::move(url)), m_data(std::move(data))
{
    setObjectName(QStringLiteral("videoPlayer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The URL wins when both are given; the bytes are then left unused and no file is written.
    if (m_url) {
        showPlayer(*m_url);
    } else if (m_data) {
        auto* spinner = new tarno::BusyIndicator(20, this);
        spinner->setObjectName(QStringLiteral("videoSpinner"));
        setFixedSize(200, 200);
        layout->addWidget(spinner, 0, Qt::AlignCenter);
    } else {
        showPlaceholder();
    }
}

VideoPlayerView::~VideoPlayerView()
{
    // The player is a child object and still exists while this body runs, so it is stopped before
    // the file it may be playing is removed.
    if (m_player)
        m_player->stop();
    if (!m_tempPath.isEmpty())
        QFile::remove(m_tempPath);
}

std::optional<QUrl> VideoPlayerView::playingUrl() const
{
    // Empty until showPlayer() has run, so also while the bytes are still being written.
    return m_source;
}

void VideoPlayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Showing the view again after hiding it must not start a second write, hence the flag. It is
    // set before the write begins.
    if (!m_started && !m_url && m_data) {
        m_started = true;
        writeTemporaryFile();
    }
}

void VideoPlayerView::writeTemporaryFile()
{
    m_writing = true;
    auto* watcher = new QFutureWatcher<QString>(this);
    // With this as the receiver, the handler runs on the view's own thread, where widgets may be
    // changed.
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_writing = false;
        m_tempPath = watcher->result();
        // The bytes are no longer needed once the write has ended, so their memory can go. After a
        // failure m_tempPath stays empty and the destructor has nothing to remove.
        m_data.reset();
        // A failed write still gets a player; it shows an item that cannot play.
        const QString path =
            m_tempPath.isEmpty()
                ? QDir(platform::AppPaths::privateTempDir())
                      .filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".mp4"))
                : m_tempPath;
        showPlayer(QUrl::fromLocalFile(path));
    });
    // The worker captures its own QByteArray, which shares the buffer, so it does not depend on
    // m_data or on the view staying alive.
    watcher->setFuture(QtConcurrent::run([data = *m_data] { return writePrivateFile(data); }));
}

void VideoPlayerView::clear()
{
    QLayout* layout = this->layout();
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

void VideoPlayerView::showPlaceholder()
{
    clear();
    setFixedSize(100, 100);
    layout()->addWidget(symbolLabel(QStringLiteral("video.fill"), secondaryColor(this), 32, this));
    layout()->setAlignment(Qt::AlignCenter);
}

void VideoPlayerView::showPlayer(const QUrl& url)
{
    clear();
    m_source = url;
    // Lifts the fixed 200x200 size of the spinner state. The width can then range from 0 to the
    // maximum, while the height is fixed below.
    setMinimumSize(0, 0);
    setMaximumSize(maximumPlayerSize);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(maximumPlayerSize.height());

    // A dark surface until the first play; the video widget replaces it.
    m_surface = new QWidget(this);
    m_surface->setObjectName(QStringLiteral("videoSurface"));
    // Without this flag a plain child widget would not paint the black Window colour set next.
    m_surface->setAutoFillBackground(true);
    QPalette dark = m_surface->palette();
    dark.setColor(QPalette::Window, Qt::black);
    m_surface->setPalette(dark);
    m_surface->setMaximumSize(maximumPlayerSize);
    auto* surfaceLayout = new QVBoxLayout(m_surface);
    surfaceLayout->addWidget(
        symbolLabel(QStringLiteral("video.fill"), withOpacity(Qt::white, 0.6), 32, m_surface), 0,
        Qt::AlignCenter);

    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(6, 2, 6, 2);
    m_playButton = new QToolButton(controls);
    m_playButton->setObjectName(QStringLiteral("videoPlayButton"));
    m_playButton->setFocusPolicy(Qt::NoFocus);
    m_playButton->setAutoRaise(true);
    m_playButton->setText(QStringLiteral("▶"));
    m_position = new QSlider(Qt::Horizontal, controls);
    m_position->setObjectName(QStringLiteral("videoPosition"));
    m_position->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_playButton);
    row->addWidget(m_position, 1);
    connect(m_playButton, &QToolButton::clicked, this, &VideoPlayerView::togglePlayback);
    // sliderMoved fires only when the user drags, so the setValue() calls that follow playback do
    // not seek back into the player. Before the first play there is no player and a drag has no
    // effect on playback.
    connect(m_position, &QSlider::sliderMoved, this, [this](int at) {
        if (m_player)
            m_player->setPosition(at);
    });

    // The cast holds because the constructor installs a QVBoxLayout before it can call this
    // method.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    layout->setSpacing(0);
    layout->addWidget(m_surface, 1);
    layout->addWidget(controls);
    Q_EMIT playerReady();
}

void VideoPlayerView::togglePlayback()
{
    if (!m_source)
        return;
    // Creating the player here means that a view whose button is not pressed opens no media. Later
    // presses reuse the same player.
    if (!m_player) {
        auto* video = new QVideoWidget(this);
        video->setObjectName(QStringLiteral("videoSurface"));
        video->setMaximumSize(maximumPlayerSize);
        layout()->replaceWidget(m_surface, video);
        m_surface->deleteLater();
        m_surface = video;
        m_player = new QMediaPlayer(this);
        m_player->setVideoOutput(video);
        m_player->setSource(*m_source);
        // The label follows the player's state rather than the click, so it also returns to the
        // play sign when the video ends by itself.
        connect(m_player, &QMediaPlayer::playbackStateChanged, m_playButton,
                [this](QMediaPlayer::PlaybackState state) {
                    m_playButton->setText(state == QMediaPlayer::PlayingState ? QStringLiteral("❚❚")
                                                                              : QStringLiteral("▶"));
                });
        // The slider counts in milliseconds, so its values serve directly as positions: a 90
        // second video gives a range of 0 to 90000.
        connect(m_player, &QMediaPlayer::durationChanged, m_position,
                [this](qint64 duration) { m_position->setRange(0, int(duration)); });
        connect(m_player, &QMediaPlayer::positionChanged, m_position, [this](qint64 at) {
            // While the user holds the handle, playback must not pull it away.
            if (!m_position->isSliderDown())
                m_position->setValue(int(at));
        });
    }
    if (m_player->playbackState() == QMediaPlayer::PlayingState)
        m_player->pause();
    else
        m_player->play();
}

} // namespace tarno::chat
