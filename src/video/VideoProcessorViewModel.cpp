#include "video/VideoProcessorViewModel.h"

#include "media/FileRemoval.h"
#include "media/VideoProcessingError.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"
#include "speech/SpeechRecognizer.h"
#include "video/AudioExtraction.h"
#include "video/FrameGrabbing.h"
#include "video/ImageExport.h"
#include "video/SceneChangeReport.h"
#include "video/VideoInfoLoading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace tarno::video {

namespace {


QUrl folderOf(const QUrl& file)
{
    return QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
}

// Beside the video, except for a downloaded one: its temporary folder does
// not outlive a reboot, so its outputs go to the Downloads folder.
QUrl defaultOutputFolder(const QUrl& video)
{
    const QUrl folder = folderOf(video);
    if (QDir(folder.toLocalFile()) == QDir(platform::AppPaths::privateTempDir())) {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (!downloads.isEmpty() && QDir().mkpath(downloads))
            return QUrl::fromLocalFile(downloads);
    }
    return folder;
}

// Claims the first free "<base>[_n].<ext>" in folder by creating it
// exclusively (mode 0600); a name taken meanwhile moves on to the next.
Result<QString> claimOutputFile(const QUrl& folder, const QString& base, const QString& extension,
                                const std::function<QString(const QString&)>& written = {})
{
    const QDir dir(folder.toLocalFile());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QString name = uniqueFileURL(folder, base, extension);
        QString path = dir.filePath(name);
        // The file the step really writes must be free as well.
        QString target = written ? written(path) : path;
        for (qint64 n = 1; target != path && QFileInfo::exists(target); ++n) {
            name = base + QLatin1Char('_') + QString::number(n) + QLatin1Char('.') + extension;
            path = dir.filePath(name);
            target = written(path);
        }
        QFile file(target);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return path;
        if (!QFileInfo::exists(target))
            return Error{kVideoFileErrorCode, file.errorString()};
    }
    return VideoProcessingError(VideoProcessingError::Case::fileSaveFailed).toError();
}

// One video's run as a chain of engine calls; deletes itself at the end.
class ProcessingRun final : public QObject
{
public:
    ProcessingRun(VideoEngine engine, QUrl video, QUrl folder, ProcessingSettings settings,
                  std::function<void(double, const QString&)> post, std::function<void(Result<ProcessingResult>)> done)
        : m_engine(std::move(engine)), m_video(std::move(video)), m_settings(settings), m_post(std::move(post)),
          m_done(std::move(done))
    {
        m_result.outputDirectory = std::move(folder);
        m_base = outputBaseName(m_video);
    }

    void start() { firstFrame(); }

private:
    void firstFrame()
    {
        if (!m_settings.extractFirstFrame)
            return lastFrame();
        m_post(m_p, QStringLiteral(u"正在提取第一帧..."));
        m_engine.extractFirstFrame(m_video, this, [this](Result<QImage> image) {
            if (!image || !saveFrame(image.value(), QStringLiteral(u"_第一帧")))
                return fail(image ? m_error : image.error());
            m_result.firstFrameImage = image.value();
            m_p += 0.15;
            lastFrame();
        });
    }

    void lastFrame()
    {
        if (!m_settings.extractLastFrame)
            return audio();
        m_post(m_p, QStringLiteral(u"正在提取最后一帧..."));
        m_engine.extractLastFrame(m_video, this, [this](Result<QImage> image) {
            if (!image || !saveFrame(image.value(), QStringLiteral(u"_最后一帧")))
                return fail(image ? m_error : image.error());
            m_result.lastFrameImage = image.value();
            m_p += 0.15;
            audio();
        });
    }

    bool saveFrame(const QImage& frame, const QString& suffix)
    {
        const bool jpeg = m_settings.imageFormat == ImageFormat::jpg;
        Result<QString> path =
            claimOutputFile(m_result.outputDirectory, m_base + suffix, fileExtension(m_settings.imageFormat).toString());
        if (!path) {
            m_error = path.error();
            return false;
        }
        const QImage fitted = resizeImageToFit(frame, m_settings.imageMaxWidth, m_settings.imageMaxHeight);
        if (m_settings.imageCompressionEnabled) {
            Result<void> written = writeImageFile(fitted, QUrl::fromLocalFile(path.value()), jpeg,
                                                  m_settings.imageCompressionQuality);
            if (!written) {
                m_error = written.error();
                return false;
            }
            return true;
        }
        const std::optional<QByteArray> data = imageRepresentationData(fitted, jpeg);
        QFile file(path.value());
        if (!data || !file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.flush()) {
            m_error = VideoProcessingError(VideoProcessingError::Case::fileSaveFailed).toError();
            return false;
        }
        return true;
    }

    void audio()
    {
        if (!m_settings.extractAudio)
            return scenes();
        m_post(m_p, QStringLiteral(u"正在提取音频..."));
        const AudioFormat format = m_settings.audioFormat;
        Result<QString> path =
            claimOutputFile(m_result.outputDirectory, m_base + QStringLiteral(u"_音频"),
                            fileExtension(format).toString(),
                            [format](const QString& p) { return audioOutputPath(p, format); });
        if (!path)
            return fail(path.error());
        // The m4a writer creates its file itself, exclusively.
        if (format == AudioFormat::m4a)
            QFile::remove(path.value());
        const double span = m_settings.extractTranscript ? 0.2 : 0.3;
        auto post = m_post;
        auto report = reportAudioExtractionProgress(
            [post](const QString& status, double overall) { post(overall, status); }, m_p, span);
        const QString claimed = audioOutputPath(path.value(), format);
        m_engine.extractAudioTrack(m_video, QUrl::fromLocalFile(path.value()), format, this, report,
                                   [this, span, claimed](Result<QUrl> written) {
                                       if (!written) {
                                           // The name claimed for it is no output.
                                           if (QFileInfo info(claimed); info.exists() && info.size() == 0)
                                               QFile::remove(claimed);
                                           if (m_settings.skipMissingAudio &&
                                               VideoProcessingError::caseOf(written.error()) ==
                                                   VideoProcessingError::Case::noAudioTrack)
                                               return audioSkipped(span);
                                           return fail(written.error());
                                       }
                                       m_result.audioURL = written.value();
                                       m_p += span;
                                       transcript();
                                   });
    }

    // Neither the audio nor its transcript can be made; the rest goes on.
    void audioSkipped(double span)
    {
        const QString note = m_settings.extractTranscript ? QStringLiteral(u"视频没有音频轨道，已跳过音频和文本稿")
                                                          : QStringLiteral(u"视频没有音频轨道，已跳过音频");
        logLine(u"⚠️", u"VideoProcessor", note + QStringLiteral(u": ") + m_video.toLocalFile());
        m_result.notes.append(note);
        m_p += span + (m_settings.extractTranscript ? 0.2 : 0.0);
        m_post(m_p, note);
        scenes();
    }

    void transcript()
    {
        if (!m_settings.extractTranscript)
            return scenes();
        m_post(m_p, QStringLiteral(u"正在转写语音..."));
        m_engine.transcribeAudioFile(*m_result.audioURL, m_settings.transcriptLanguage, this,
                                     [this](const Result<QString>& text) {
                                         if (!text)
                                             return fail(text.error());
                                         Result<QString> path = claimOutputFile(
                                             m_result.outputDirectory, m_base + QStringLiteral(u"_文本稿"),
                                             QStringLiteral("txt"));
                                         if (!path)
                                             return fail(path.error());
                                         // Beside the claimed name, then renamed over it.
                                         QSaveFile file(path.value());
                                         if (!file.open(QIODevice::WriteOnly) ||
                                             file.write(text.value().toUtf8()) < 0 || !file.commit())
                                             return fail(Error{kVideoFileErrorCode, file.errorString()});
                                         QFile::setPermissions(path.value(),
                                                               QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                                         m_result.transcriptURL = QUrl::fromLocalFile(path.value());
                                         m_p += 0.2;
                                         scenes();
                                     });
    }

    void scenes()
    {
        if (!m_settings.detectSceneChanges)
            return finish();
        m_post(m_p, QStringLiteral(u"正在检测画面变更..."));
        // The two-stage search at the scene-analysis screen's threshold: a
        // single pass at 0.3 missed hard cuts between different scenes, which
        // measure 0.12 to 0.27 on the signature.
        const TwoStageOptions options;
        auto post = m_post;
        auto scaled =
            reportScaledProgress([post](const QString& status, double overall) { post(overall, status); }, m_p, 0.2);
        m_engine.detectSceneChanges(
            m_video, options, this, [scaled](double f, const QString& status) { scaled(status, f); },
            [this](Result<QList<SceneChangePoint>> points) {
                if (!points)
                    return fail(points.error());
                m_result.sceneChangePoints = points.value();
                if (points.value().isEmpty())
                    m_result.notes.append(QStringLiteral(u"未检测到画面变更"));
                if (!points.value().isEmpty() || m_settings.writeEmptySceneReport) {
                    Result<QString> path = claimOutputFile(m_result.outputDirectory,
                                                           m_base + QStringLiteral(u"_画面变更检测"),
                                                           QStringLiteral("json"));
                    if (!path)
                        return fail(path.error());
                    QFile file(path.value());
                    const QByteArray report = sceneChangeReportJson(points.value());
                    if (!file.open(QIODevice::WriteOnly) || file.write(report) != report.size() || !file.flush())
                        return fail(Error{kVideoFileErrorCode, file.errorString()});
                    m_result.sceneChangeReportURL = QUrl::fromLocalFile(path.value());
                }
                m_p += 0.2;
                finish();
            });
    }

    void finish()
    {
        m_post(1.0, QStringLiteral(u"处理完成"));
        m_done(m_result);
        deleteLater();
    }

    void fail(const Error& error)
    {
        m_done(error);
        deleteLater();
    }

    VideoEngine m_engine;
    QUrl m_video;
    ProcessingSettings m_settings;
    std::function<void(double, const QString&)> m_post;
    std::function<void(Result<ProcessingResult>)> m_done;
    ProcessingResult m_result;
    QString m_base;
    double m_p = 0;
    Error m_error;
};

} // namespace

VideoEngine VideoEngine::standard()
{
    VideoEngine e;
    e.loadVideoInfo = [](const QUrl& url, QObject* context, InfoDone done) {
        video::loadVideoInfo(url, context, std::move(done));
    };
    e.extractFirstFrame = [](const QUrl& url, QObject* context, ImageDone done) {
        video::extractFirstFrame(url, context, std::move(done));
    };
    e.extractLastFrame = [](const QUrl& url, QObject* context, ImageDone done) {
        video::extractLastFrame(url, context, std::move(done));
    };
    e.extractAudioTrack = [](const QUrl& video, const QUrl& output, AudioFormat format, QObject* context,
                             std::function<void(double)> progress, UrlDone done) {
        video::extractAudioTrack(video, output, format, context, std::move(progress), std::move(done));
    };
    e.detectSceneChanges = [](const QUrl& url, const TwoStageOptions& options, QObject* context,
                              DetectionProgress progress, PointsDone done) {
        video::detectSceneChangesTwoStage(url, options, context, std::move(progress), {}, std::move(done));
    };
    e.transcribeAudioFile = [](const QUrl& url, voice::TranscriptLanguage language, QObject* context,
                               TextDone done) {
        speech::SpeechRecognizer::shared().transcribeAudioFile(url, language, context, std::move(done));
    };
    e.downloadLinkedVideo = [](const QString& link, QObject* context, DownloadProgress progress, UrlDone done) {
        video::downloadLinkedVideo(link, context, std::move(progress), std::move(done));
    };
    return e;
}

ProcessingSettings ProcessingSettings::from(const preferences::UserPreferences& p)
{
    ProcessingSettings s;
    s.extractFirstFrame = p.extractFirstFrame();
    s.extractLastFrame = p.extractLastFrame();
    s.extractAudio = p.extractAudio();
    s.extractTranscript = p.extractTranscript();
    s.detectSceneChanges = p.detectSceneChanges();
    s.audioFormat = p.audioFormat();
    s.transcriptLanguage = p.transcriptLanguage();
    s.imageFormat = p.imageFormat();
    s.imageMaxWidth = p.imageMaxWidth();
    s.imageMaxHeight = p.imageMaxHeight();
    s.imageCompressionEnabled = p.imageCompressionEnabled();
    s.imageCompressionQuality = p.imageCompressionQuality();
    return s;
}

QString outputBaseName(const QUrl& video)
{
    QString name = QFileInfo(video.toLocalFile()).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    return name;
}

void runVideoProcessing(const VideoEngine& engine, const QUrl& video, const QUrl& outputDirectory,
                        const ProcessingSettings& settings, QObject* context,
                        std::function<void(double, const QString&)> post,
                        std::function<void(Result<ProcessingResult>)> done)
{
    auto* run = new ProcessingRun(engine, video, outputDirectory, settings,
                                  platform::guarded<double, const QString&>(context, std::move(post)),
                                  platform::guarded<Result<ProcessingResult>>(context, std::move(done)));
    // At once: a run left for a later turn of the event loop would read on,
    // and after the last turn (at quit) for ever.
    if (context)
        QObject::connect(context, &QObject::destroyed, run, [run] { delete run; });
    run->start();
}

VideoProcessorViewModel::VideoProcessorViewModel(QObject* parent)
    : VideoProcessorViewModel(preferences::UserPreferences::shared(), VideoEngine::standard(), {}, parent)
{
}

VideoProcessorViewModel::VideoProcessorViewModel(preferences::UserPreferences& preferences, VideoEngine engine,
                                                 FolderChooser chooseFolder, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_engine(std::move(engine)),
      m_chooseFolder(std::move(chooseFolder))
{
}

VideoProcessorViewModel::~VideoProcessorViewModel() = default;

QList<QUrl> VideoProcessorViewModel::multipleVideoURLs() const
{
    return m_appState.kind() == AppState::Case::multipleVideos ? m_appState.urls() : QList<QUrl>{};
}

void VideoProcessorViewModel::setAppState(AppState state)
{
    if (m_appState == state)
        return;
    m_appState = std::move(state);
    Q_EMIT appStateChanged();
}

void VideoProcessorViewModel::setVideoURL(const std::optional<QUrl>& url)
{
    m_videoURL = url;
    Q_EMIT videoURLChanged();
    if (url)
        setAppState(AppState::singleVideo(*url));
    else if (m_appState.kind() == AppState::Case::singleVideo)
        setAppState(AppState::empty());
}

void VideoProcessorViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void VideoProcessorViewModel::setVideoListViewModel(QObject* model)
{
    if (m_videoListViewModel == model)
        return;
    if (m_videoListViewModel && m_videoListViewModel->parent() == this)
        m_videoListViewModel->deleteLater();
    m_videoListViewModel = model;
    Q_EMIT videoListViewModelChanged();
}

void VideoProcessorViewModel::setVideoInfo(std::optional<VideoInfo> info)
{
    m_videoInfo = std::move(info);
    Q_EMIT videoInfoChanged();
}

void VideoProcessorViewModel::setProcessing(bool processing)
{
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    Q_EMIT isProcessingChanged();
}

void VideoProcessorViewModel::setProgress(double progress, const QString& status)
{
    m_progress = progress;
    Q_EMIT progressChanged();
    m_processingStatus = status;
    Q_EMIT processingStatusChanged();
}

void VideoProcessorViewModel::setProcessingCompleted(bool completed)
{
    if (m_processingCompleted == completed)
        return;
    m_processingCompleted = completed;
    Q_EMIT processingCompletedChanged();
}

void VideoProcessorViewModel::setDownloadState(DownloadState state)
{
    m_downloadState = std::move(state);
    Q_EMIT downloadStateChanged();
}

void VideoProcessorViewModel::setOutputDirectory(std::optional<QUrl> folder)
{
    m_outputDirectory = std::move(folder);
    Q_EMIT outputDirectoryChanged();
}

bool VideoProcessorViewModel::hasSelectedOperations() const
{
    return m_preferences.extractFirstFrame() || m_preferences.extractLastFrame() || m_preferences.extractAudio() ||
           m_preferences.detectSceneChanges();
}

void VideoProcessorViewModel::cancelProcessing()
{
    if (!m_run)
        return;
    delete m_run.data();
    setProcessing(false);
}

void VideoProcessorViewModel::selectVideo(const QUrl& url)
{
    cancelProcessing();
    ++m_selection;
    setVideoURL(url);
    setVideoInfo(std::nullopt);
    m_firstFrameImage.reset();
    Q_EMIT firstFrameImageChanged();
    m_lastFrameImage.reset();
    Q_EMIT lastFrameImageChanged();
    m_audioURL.reset();
    Q_EMIT audioURLChanged();
    setErrorMessage(std::nullopt);
    setProcessingCompleted(false);
    m_preferences.setLastVideoURL(url);
    QTimer::singleShot(0, this, &VideoProcessorViewModel::loadSelectedVideoInfo);
}

std::optional<QUrl> VideoProcessorViewModel::lastVideoURL() const
{
    const std::optional<QString> path = m_preferences.store().stringValue(QStringLiteral("lastVideoURL"));
    if (!path || path->isEmpty() || !QFileInfo::exists(*path))
        return std::nullopt;
    return QUrl::fromLocalFile(*path);
}

void VideoProcessorViewModel::handleDroppedURLs(const QList<QUrl>& urls)
{
    if (urls.isEmpty())
        return;
    if (urls.size() == 1)
        return selectVideo(urls.first());
    setAppState(AppState::multipleVideos(urls));
}

void VideoProcessorViewModel::loadSelectedVideoInfo()
{
    if (!m_videoURL)
        return;
    const quint64 selection = m_selection;
    const QUrl video = *m_videoURL;
    m_engine.loadVideoInfo(video, this, [this, selection, video](Result<VideoInfo> info) {
        // A load for a video no longer selected changes nothing.
        if (selection != m_selection)
            return;
        if (!info) {
            setErrorMessage(videoInfoErrorText(info.error()));
            return;
        }
        setVideoInfo(info.value());
        setOutputDirectory(m_preferences.getCustomOutputDirectory().value_or(defaultOutputFolder(video)));
        if (info.value().audioTracks.isEmpty())
            m_preferences.setExtractAudio(false);
    });
}

void VideoProcessorViewModel::selectOutputDirectory()
{
    if (!m_chooseFolder)
        return;
    QPointer<VideoProcessorViewModel> self(this);
    m_chooseFolder(m_preferences.getCustomOutputDirectory(), [self](std::optional<QUrl> folder) {
        if (!self || !folder)
            return;
        self->m_preferences.setCustomOutputDirectory(*folder);
        self->setOutputDirectory(*folder);
    });
}

void VideoProcessorViewModel::resetOutputDirectory()
{
    if (!m_videoURL)
        return;
    m_preferences.setCustomOutputDirectory(std::nullopt);
    setOutputDirectory(defaultOutputFolder(*m_videoURL));
}

void VideoProcessorViewModel::processVideo()
{
    if (!m_videoURL || !m_outputDirectory)
        return setErrorMessage(QStringLiteral(u"请先选择视频文件"));
    if (!hasSelectedOperations())
        return setErrorMessage(QStringLiteral(u"请至少选择一项处理操作"));
    cancelProcessing();
    setProcessing(true);
    setProcessingCompleted(false);
    m_progress = 0;
    Q_EMIT progressChanged();
    setErrorMessage(std::nullopt);
    const quint64 selection = m_selection;
    QObject* const run = new QObject(this);
    m_run = run;
    runVideoProcessing(
        m_engine, *m_videoURL, *m_outputDirectory, ProcessingSettings::from(m_preferences), run,
        [this](double p, const QString& status) { setProgress(p, status); },
        [this, selection, run](Result<ProcessingResult> result) {
            run->deleteLater();
            if (!result) {
                if (selection == m_selection)
                    setErrorMessage(
                        videoErrorText(result.error(), QStringLiteral(u"处理失败"), QStringLiteral(u"处理失败: ")));
                setProcessing(false);
                return;
            }
            // A run for a video no longer selected keeps its files but
            // shows nothing.
            if (selection == m_selection) {
                publish(result.value());
                setProcessingCompleted(true);
            }
            setProcessing(false);
        });
}

void VideoProcessorViewModel::publish(const ProcessingResult& result)
{
    m_firstFrameImage = result.firstFrameImage;
    Q_EMIT firstFrameImageChanged();
    m_lastFrameImage = result.lastFrameImage;
    Q_EMIT lastFrameImageChanged();
    m_audioURL = result.audioURL;
    Q_EMIT audioURLChanged();
    m_transcriptURL = result.transcriptURL;
    Q_EMIT transcriptURLChanged();
    m_sceneChangePoints = result.sceneChangePoints;
    Q_EMIT sceneChangePointsChanged();
    m_sceneChangeReportURL = result.sceneChangeReportURL;
    m_resultNotes = result.notes;
    Q_EMIT sceneChangeReportURLChanged();
    setOutputDirectory(result.outputDirectory);
}

void VideoProcessorViewModel::downloadFromLink(const QString& link)
{
    // Not trimmed: a text of spaces goes on to the resolver.
    if (link.isEmpty())
        return setErrorMessage(QStringLiteral(u"请输入有效的视频链接"));
    // One download at a time: a second Return in the link field started
    // another one racing for the same state.
    const auto running = m_downloadState.kind();
    if (running == DownloadState::Case::fetchingInfo || running == DownloadState::Case::downloading)
        return;
    setDownloadState(DownloadState::fetchingInfo());
    setErrorMessage(std::nullopt);
    m_engine.downloadLinkedVideo(
        link, this, [this](double fraction) { updateDownloadProgress(fraction); },
        [this](Result<QUrl> file) {
            if (!file)
                return handleDownloadFailure(file.error());
            setDownloadState(DownloadState::completed(file.value()));
            selectVideo(file.value());
        });
}

void VideoProcessorViewModel::updateDownloadProgress(double fraction)
{
    setDownloadState(DownloadState::downloading(fraction));
}

void VideoProcessorViewModel::handleDownloadFailure(const Error& error)
{
    setDownloadState(DownloadState::failed(error));
    setErrorMessage(videoErrorText(error, QStringLiteral(u"下载失败"), QStringLiteral(u"下载失败: ")));
}

void VideoProcessorViewModel::reset()
{
    cancelProcessing();
    ++m_selection;
    setVideoURL(std::nullopt);
    setVideoInfo(std::nullopt);
    setProcessing(false);
    setProgress(0, QString());
    setProcessingCompleted(false);
    setErrorMessage(std::nullopt);
    publish(ProcessingResult{});
    setOutputDirectory(std::nullopt);
    setAppState(AppState::empty());
    setVideoListViewModel(nullptr);
    setDownloadState(DownloadState::idle());
}

} // namespace tarno::video
