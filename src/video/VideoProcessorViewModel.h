#pragma once

#include "platform/Result.h"
#include "preferences/TranscriptLanguage.h"
#include "preferences/VideoFormats.h"
#include "video/LinkDownload.h"
#include "video/SceneChangeDetector.h"
#include "video/VideoTypes.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::video {

// The engine operations the video screens use; tests hold or reorder them.
struct VideoEngine
{
    using InfoDone = std::function<void(Result<VideoInfo>)>;
    using ImageDone = std::function<void(Result<QImage>)>;
    using UrlDone = std::function<void(Result<QUrl>)>;
    using PointsDone = std::function<void(Result<QList<SceneChangePoint>>)>;
    using TextDone = std::function<void(const Result<QString>&)>;

    std::function<void(const QUrl&, QObject*, InfoDone)> loadVideoInfo;
    std::function<void(const QUrl&, QObject*, ImageDone)> extractFirstFrame;
    std::function<void(const QUrl&, QObject*, ImageDone)> extractLastFrame;
    std::function<void(const QUrl& video, const QUrl& output, AudioFormat, QObject*, std::function<void(double)>,
                       UrlDone)>
        extractAudioTrack;
    std::function<void(const QUrl&, const TwoStageOptions&, QObject*, DetectionProgress, PointsDone)>
        detectSceneChanges;
    std::function<void(const QUrl&, voice::TranscriptLanguage, QObject*, TextDone)> transcribeAudioFile;
    std::function<void(const QString& link, QObject*, DownloadProgress, UrlDone)> downloadLinkedVideo;

    // The real engine and the shared speech recogniser.
    static VideoEngine standard();
};

// Asks for one folder (starting in `start` when given) and answers once,
// with none when cancelled.
using FolderChooser = std::function<void(const std::optional<QUrl>& start,
                                         std::function<void(std::optional<QUrl>)> chosen)>;

// The single-video screen's state, shared with the main window: the chosen
// video or batch, its information, the output folder, the processing run and
// its results, and a link download. GUI thread only.
class VideoProcessorViewModel final : public QObject
{
    Q_OBJECT

public:
    // Over UserPreferences::shared() and the real engine.
    explicit VideoProcessorViewModel(QObject* parent = nullptr);
    VideoProcessorViewModel(preferences::UserPreferences& preferences, VideoEngine engine,
                            FolderChooser chooseFolder = {}, QObject* parent = nullptr);
    ~VideoProcessorViewModel() override;

    const AppState& appState() const { return m_appState; }
    // The batch's videos while appState is multipleVideos.
    QList<QUrl> multipleVideoURLs() const;
    const std::optional<QUrl>& videoURL() const { return m_videoURL; }
    // None clears the selection (appState follows).
    void setVideoURL(const std::optional<QUrl>& url);
    const std::optional<VideoInfo>& videoInfo() const { return m_videoInfo; }
    bool isProcessing() const { return m_isProcessing; }
    double progress() const { return m_progress; }
    const QString& processingStatus() const { return m_processingStatus; }
    bool processingCompleted() const { return m_processingCompleted; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message);
    const DownloadState& downloadState() const { return m_downloadState; }
    const std::optional<QImage>& firstFrameImage() const { return m_firstFrameImage; }
    const std::optional<QImage>& lastFrameImage() const { return m_lastFrameImage; }
    const std::optional<QUrl>& audioURL() const { return m_audioURL; }
    const std::optional<QUrl>& outputDirectory() const { return m_outputDirectory; }
    const std::optional<QUrl>& transcriptURL() const { return m_transcriptURL; }
    const QList<SceneChangePoint>& sceneChangePoints() const { return m_sceneChangePoints; }
    const std::optional<QUrl>& sceneChangeReportURL() const { return m_sceneChangeReportURL; }
    // What the last run left out or found nothing of.
    const QStringList& resultNotes() const { return m_resultNotes; }
    QObject* videoListViewModel() const { return m_videoListViewModel; }
    // The batch view model; one whose parent is this view model is deleted
    // when replaced or reset.
    void setVideoListViewModel(QObject* model);

    bool hasSelectedOperations() const;
    preferences::UserPreferences& preferences() const { return m_preferences; }
    // The screen supplies the folder panel of the window it shows in.
    void setFolderChooser(FolderChooser chooseFolder) { m_chooseFolder = std::move(chooseFolder); }
    const FolderChooser& folderChooser() const { return m_chooseFolder; }
    const VideoEngine& engine() const { return m_engine; }

    void selectVideo(const QUrl& url);
    // The remembered last video while its file exists.
    std::optional<QUrl> lastVideoURL() const;
    // One URL selects it; more switch to the batch; none changes nothing.
    void handleDroppedURLs(const QList<QUrl>& urls);
    void loadSelectedVideoInfo();
    void selectOutputDirectory();
    void resetOutputDirectory();
    void processVideo();
    void downloadFromLink(const QString& link);
    void reset();

    void updateDownloadProgress(double fraction);
    void handleDownloadFailure(const Error& error);

Q_SIGNALS:
    void appStateChanged();
    void videoURLChanged();
    void videoInfoChanged();
    void isProcessingChanged();
    void progressChanged();
    void processingStatusChanged();
    void processingCompletedChanged();
    void errorMessageChanged();
    void downloadStateChanged();
    void firstFrameImageChanged();
    void lastFrameImageChanged();
    void audioURLChanged();
    void outputDirectoryChanged();
    void transcriptURLChanged();
    void sceneChangePointsChanged();
    void sceneChangeReportURLChanged();
    void videoListViewModelChanged();

private:
    void setAppState(AppState state);
    void setVideoInfo(std::optional<VideoInfo> info);
    void setProcessing(bool processing);
    void setProgress(double progress, const QString& status);
    void setProcessingCompleted(bool completed);
    void setDownloadState(DownloadState state);
    void setOutputDirectory(std::optional<QUrl> folder);
    void publish(const ProcessingResult& result);

    preferences::UserPreferences& m_preferences;
    VideoEngine m_engine;
    FolderChooser m_chooseFolder;
    // Moved by selectVideo and reset: loads and runs write back only while
    // the selection they started for is still current.
    quint64 m_selection = 0;
    // The running processing's context: deleting it stops the run at its
    // next frame; the files it wrote stay.
    QPointer<QObject> m_run;
    void cancelProcessing();

    AppState m_appState;
    std::optional<QUrl> m_videoURL;
    std::optional<VideoInfo> m_videoInfo;
    bool m_isProcessing = false;
    double m_progress = 0;
    QString m_processingStatus;
    bool m_processingCompleted = false;
    std::optional<QString> m_errorMessage;
    DownloadState m_downloadState;
    std::optional<QImage> m_firstFrameImage;
    std::optional<QImage> m_lastFrameImage;
    std::optional<QUrl> m_audioURL;
    std::optional<QUrl> m_outputDirectory;
    std::optional<QUrl> m_transcriptURL;
    QList<SceneChangePoint> m_sceneChangePoints;
    std::optional<QUrl> m_sceneChangeReportURL;
    QStringList m_resultNotes;
    QObject* m_videoListViewModel = nullptr;
};

// The steps of one video's run, as the single-video and batch screens run
// them: settings read once, files named through uniqueFileURL and claimed by
// creating them exclusively, progress posted as (fraction, status).
struct ProcessingSettings
{
    bool extractFirstFrame = true;
    bool extractLastFrame = true;
    bool extractAudio = true;
    bool extractTranscript = false;
    bool detectSceneChanges = false;
    AudioFormat audioFormat = AudioFormat::m4a;
    voice::TranscriptLanguage transcriptLanguage = voice::TranscriptLanguage::auto_;
    ImageFormat imageFormat = ImageFormat::png;
    int imageMaxWidth = 1920;
    int imageMaxHeight = 1080;
    bool imageCompressionEnabled = true;
    double imageCompressionQuality = 0.8;
    // A video without sound runs its other steps, with a note, instead of
    // failing at the audio step.
    bool skipMissingAudio = false;
    // The scene step writes its report even when it found nothing (an
    // empty list), so that every finished video has one.
    bool writeEmptySceneReport = false;

    static ProcessingSettings from(const preferences::UserPreferences& preferences);
};

void runVideoProcessing(const VideoEngine& engine, const QUrl& video, const QUrl& outputDirectory,
                        const ProcessingSettings& settings, QObject* context,
                        std::function<void(double, const QString&)> post,
                        std::function<void(Result<ProcessingResult>)> done);

// The video's file name without its last extension.
QString outputBaseName(const QUrl& video);

} // namespace tarno::video
