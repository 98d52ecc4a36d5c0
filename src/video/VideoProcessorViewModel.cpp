#include "video/VideoProcessorViewModel.h"

#include "preferences/UserPreferences.h"

namespace tarno::video {

VideoProcessorViewModel::VideoProcessorViewModel(QObject* parent) : QObject(parent) {}

void VideoProcessorViewModel::handleDroppedURLs(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    if (urls.size() == 1) {
        selectVideo(urls.first());
        return;
    }
    m_multiple = urls;
    m_appState = AppState::multipleVideos;
    Q_EMIT appStateChanged();
}

void VideoProcessorViewModel::selectVideo(const QUrl& url)
{
    m_multiple.clear();
    m_videoURL = url;
    m_appState = AppState::singleVideo;
    preferences::UserPreferences::shared().setLastVideoURL(url);
    Q_EMIT appStateChanged();
}

void VideoProcessorViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

} // namespace tarno::video
