#pragma once

#include "ai/AIServiceProfile.h"
#include "platform/Result.h"
#include "video/AISceneAnalyzer.h"
#include "video/LinkDownload.h"
#include "video/SceneChangeDetector.h"
#include "video/VideoProcessorViewModel.h"
#include "video/VideoTypes.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarno::preferences {
class UserPreferences;
}

namespace tarno::video {

// The engine calls of the scene-analysis screen: the processing screens'
// engine (its information load) and the calls only this screen makes. Tests
// hold, reorder or replace them.
struct SceneAnalysisEngine : VideoEngine
{
    using AIPointsDone = std::function<void(Result<QList<AISceneChangePoint>>)>;

    // The single-pass detector with each point reported as it is found.
    std::function<void(const QUrl&, const SinglePassOptions&, QObject*, DetectionProgress,
                       ChangePointCallback, PointsDone)>
        detectSceneChangesLive;
    std::function<void(const QUrl&, const TwoStageOptions&, QObject*, DetectionProgress, ChangePointCallback,
                       PointsDone)>
        detectSceneChangesTwoStage;
    std::function<void(const QUrl&, const ai::AIServiceProfile&, const QString& visionModel,
                       const QString& textModel, double frameInterval, double segmentDuration,
                       bool thumbnails, QObject*, AnalysisProgress, AIPointsDone)>
        analyzeWithAI;
    std::function<void(const QUrl&, double seconds, QObject*, ImageDone)> extractFrameAtTime;
    // One image description addressed as the profile's kind asks.
    std::function<void(const QImage&, const QString& prompt, const ai::AIServiceProfile&,
                       const QString& model, double timeout, QObject*, TextDone)>
        analyzeImage;
    std::function<void(const QString& link, QObject*, DownloadProgress, UrlDone)>
        downloadLinkedVideoForAnalysis;

    // VideoEngine::standard() and the real scene calls; `services` as the AI
    // analyzer takes them (empty: the program's shared client and recogniser).
    static SceneAnalysisEngine standard(const AnalysisServices& services = {});
};

// Asks for one video file and answers once, with none when cancelled.
using VideoFileChooser = std::function<void(std::function<void(std::optional<QUrl>)> chosen)>;

// The screen's panels and its file manager.
struct SceneAnalysisChoosers
{
    VideoFileChooser chooseVideoFile;
    // The folder for the key frames (asked without a start folder).
    FolderChooser chooseExportFolder;
    // Shows the export folder once written (the screen passes the file
    // manager's folder form); empty: nothing is shown.
    std::function<void(const QUrl& folder)> showFolder;
};

// The file name of a key frame without its extension: "05秒25_帧157" below a
// minute, "01分15秒50_帧2265" from one on.
QString keyFrameFileName(double timestamp, qint64 frameNumber);

// The scene-analysis screen's state: the video, its information, the
// analysis parameters the panel binds, the running job and its points.
// Each screen makes its own; nothing is stored. GUI thread only.
class VideoSceneAnalysisViewModel final : public QObject
{
    Q_OBJECT

public:
    enum class AnalysisMode
    {
        traditional,
        aiPowered,
        hybrid,
    };
    enum class AnalysisIntervalMode
    {
        timeBased,
        frameBased,
    };

    static QStringView rawValue(AnalysisMode mode);
    static QStringView rawValue(AnalysisIntervalMode mode);
    // Exact; nothing for any other text.
    static std::optional<AnalysisMode> analysisModeFromRaw(QStringView raw);
    static std::optional<AnalysisIntervalMode> intervalModeFromRaw(QStringView raw);
    static std::array<AnalysisMode, 3> allAnalysisModes();
    static std::array<AnalysisIntervalMode, 2> allIntervalModes();

    // Over UserPreferences::shared() and the real engine, without choosers.
    explicit VideoSceneAnalysisViewModel(QObject* parent = nullptr);
    VideoSceneAnalysisViewModel(preferences::UserPreferences& preferences, SceneAnalysisEngine engine,
                                SceneAnalysisChoosers choosers = {}, QObject* parent = nullptr);
    ~VideoSceneAnalysisViewModel() override;

    // The screen supplies its dialogs once it exists.
    void setChoosers(SceneAnalysisChoosers choosers);
    // How long a downloaded video's information is waited for (30 s unless
    // set); real time, whatever the time scale.
    void setInfoWait(std::chrono::milliseconds wait) { m_infoWait = wait; }

    const std::optional<QUrl>& videoURL() const { return m_videoURL; }
    const std::optional<VideoInfo>& videoInfo() const { return m_videoInfo; }
    bool isAnalyzing() const { return m_isAnalyzing; }
    double progress() const { return m_progress; }
    const QString& analysisStatus() const { return m_analysisStatus; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const QList<SceneChangePoint>& sceneChangePoints() const { return m_sceneChangePoints; }
    // The points' key frames are to be shown but not held by the points: a
    // long run would hold thousands of frames. The screen decodes those it
    // shows, the export those it writes.
    bool keyFramesOnDemand() const { return m_keyFramesOnDemand; }

    AnalysisMode analysisMode() const { return m_analysisMode; }
    double threshold() const { return m_threshold; }
    bool extractThumbnails() const { return m_extractThumbnails; }
    bool useSmartTwoStage() const { return m_useSmartTwoStage; }
    AnalysisIntervalMode intervalMode() const { return m_intervalMode; }
    double timeInterval() const { return m_timeInterval; }
    int frameSkip() const { return m_frameSkip; }
    const QString& visionModel() const { return m_visionModel; }
    const QString& textModel() const { return m_textModel; }
    double frameInterval() const { return m_frameInterval; }
    double audioSegmentDuration() const { return m_audioSegmentDuration; }

    void setAnalysisMode(AnalysisMode mode);
    void setThreshold(double threshold);
    void setExtractThumbnails(bool on);
    void setUseSmartTwoStage(bool on);
    void setIntervalMode(AnalysisIntervalMode mode);
    void setTimeInterval(double seconds);
    void setFrameSkip(int frames);
    void setVisionModel(const QString& model);
    void setTextModel(const QString& model);
    void setFrameInterval(double seconds);
    void setAudioSegmentDuration(double seconds);

    void selectVideo(const QUrl& url);
    void loadSelectedVideoInfo();
    void analyzeVideo();
    void exportKeyFrames();
    void clearVideo();
    void downloadVideoFromURL(const QString& link);
    void reset();
    void selectVideoFile();

    void updateDownloadProgress(double fraction);

Q_SIGNALS:
    void videoURLChanged();
    void videoInfoChanged();
    void isAnalyzingChanged();
    void progressChanged();
    void analysisStatusChanged();
    void errorMessageChanged();
    void sceneChangePointsChanged();
    void analysisModeChanged();
    void thresholdChanged();
    void extractThumbnailsChanged();
    void useSmartTwoStageChanged();
    void intervalModeChanged();
    void timeIntervalChanged();
    void frameSkipChanged();
    void visionModelChanged();
    void textModelChanged();
    void frameIntervalChanged();
    void audioSegmentDurationChanged();
    // An information load of `selection` has ended, either way.
    void videoInfoLoadEnded(quint64 selection);

private:
    // What a job started with: the selection it belongs to and its number.
    struct Job
    {
        quint64 selection = 0;
        quint64 number = 0;
    };
    Job startJob();
    bool isCurrent(const Job& job) const { return job.selection == m_selection; }
    // The closing "not busy" of a job, unless a newer one has started.
    void endJob(const Job& job);
    // What an analysis's engine calls are bound to: deleting it stops the
    // run at its next frame and drops what it would still report.
    QObject* startAnalysisContext(const Job& job);
    // Ends the running analysis, if any; it reports nothing more.
    void cancelAnalysis();

    void setVideoURL(std::optional<QUrl> url);
    void setVideoInfo(std::optional<VideoInfo> info);
    void setAnalyzing(bool analyzing);
    void setProgress(double progress);
    void setAnalysisStatus(const QString& status);
    void setErrorMessage(std::optional<QString> message);
    void setSceneChangePoints(QList<SceneChangePoint> points);
    void appendPoint(const SceneChangePoint& point);

    void runHybridSecondStep(Job job, QUrl video, QList<SceneChangePoint> candidates,
                             ai::AIServiceProfile profile, int index, QList<SceneChangePoint> results);
    struct ExportRun;
    void exportTo(const QUrl& folder);
    void startExports(const std::shared_ptr<ExportRun>& run);
    void encodeForExport(const std::shared_ptr<ExportRun>& run, int index, const QImage& image);
    void writeExports(const std::shared_ptr<ExportRun>& run);
    void finishDownload(Job job);

    preferences::UserPreferences& m_preferences;
    SceneAnalysisEngine m_engine;
    SceneAnalysisChoosers m_choosers;
    // Moved by selectVideo, clearVideo and reset.
    quint64 m_selection = 0;
    // Moved by every analysis, export and download.
    quint64 m_jobs = 0;
    QPointer<QObject> m_analysis;
    quint64 m_analysisJob = 0;

    std::optional<QUrl> m_videoURL;
    std::optional<VideoInfo> m_videoInfo;
    bool m_isAnalyzing = false;
    double m_progress = 0;
    QString m_analysisStatus;
    std::optional<QString> m_errorMessage;
    QList<SceneChangePoint> m_sceneChangePoints;
    bool m_keyFramesOnDemand = false;
    AnalysisMode m_analysisMode = AnalysisMode::traditional;
    double m_threshold = kDefaultSceneThreshold;
    bool m_extractThumbnails = true;
    bool m_useSmartTwoStage = true;
    AnalysisIntervalMode m_intervalMode = AnalysisIntervalMode::timeBased;
    double m_timeInterval = 0.1;
    int m_frameSkip = 10;
    QString m_visionModel = QStringLiteral("llava:7b");
    QString m_textModel = QStringLiteral("deepseek-r1:1.5b");
    double m_frameInterval = 2.0;
    std::chrono::milliseconds m_infoWait{30000};
    double m_audioSegmentDuration = 5.0;
};

} // namespace tarno::video
