#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace tarno::video {

// The single-video screen's state that the main window shares: the chosen
// video or batch, and the error the window's alert shows.
class VideoProcessorViewModel final : public QObject
{
    Q_OBJECT

public:
    enum class AppState
    {
        empty,
        singleVideo,
        multipleVideos,
    };

    explicit VideoProcessorViewModel(QObject* parent = nullptr);

    AppState appState() const { return m_appState; }
    std::optional<QUrl> videoURL() const { return m_videoURL; }
    QList<QUrl> multipleVideoURLs() const { return m_multiple; }

    // One URL selects that video; two or more switch to the batch list; an
    // empty list changes nothing.
    void handleDroppedURLs(const QList<QUrl>& urls);
    void selectVideo(const QUrl& url);

    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);

Q_SIGNALS:
    void appStateChanged();
    void errorMessageChanged();

private:
    AppState m_appState = AppState::empty;
    std::optional<QUrl> m_videoURL;
    QList<QUrl> m_multiple;
    std::optional<QString> m_errorMessage;
};

} // namespace tarno::video
