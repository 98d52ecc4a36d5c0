/*
 * Finds the scene changes of one selected video by image comparison, by AI or by both in turn,
 * saves pictures of the found points, and can download the video first. The work goes through
 * replaceable engine functions that answer by callback. An analysis, export or download takes a
 * Job, made of the selection and a running number: its callbacks touch the screen's state only
 * while the job is current, and endJob leaves isAnalyzing on while a newer job runs. Analyses hang
 * on a context object that cancelAnalysis deletes, whereas exports and downloads outlive a change
 * of selection. analyzeVideo needs the video's information to have loaded first.
 */
#include "video/VideoSceneAnalysisViewModel.h"

#include "ai/AIScenario.h"
#include "ai/OllamaService.h"
#include "ai/ScenarioConfig.h"
#include "media/VideoProcessingError.h"
#include "platform/RawValues.h"
#include "preferences/UserPreferences.h"
#include "video/FrameGrabber.h"
#include "video/FrameGrabbing.h"
#include "video/ImageExport.h"
#include "video/LinkDownload.h"
#include "video/MediaJob.h"
#include "video/VideoInfoLoading.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace tarno::video {

namespace {

using Model = VideoSceneAnalysisViewModel;

// One table serves rawValue, analysisModeFromRaw and allAnalysisModes, so a text edited here
// changes in both directions at once.
constexpr auto kAnalysisModes = rawValueTable<Model::AnalysisMode>({
    {Model::AnalysisMode::traditional, u"传统方法"},
    {Model::AnalysisMode::aiPowered, u"AI智能分析"},
    {Model::AnalysisMode::hybrid, u"混合模式"},
});
constexpr auto kIntervalModes = rawValueTable<Model::AnalysisIntervalMode>({
    {Model::AnalysisIntervalMode::timeBased, u"时间间隔"},
    {Model::AnalysisIntervalMode::frameBased, u"帧数间隔"},
});

// In seconds. While a two-stage run is going, a point closer than this to one already listed is
// not shown.
constexpr double kLiveMinimumDistance = 2.0;
// The hybrid mode's first step runs at this share of the chosen threshold: 0.5 becomes 0.35.
constexpr double kHybridThresholdFactor = 0.7;
// Upper limit on the AI requests of a hybrid run, and so on the length of its final list.
constexpr int kHybridCandidates = 10;
// Given to each candidate's image request separately, not to the hybrid run as a whole.
constexpr double kImageTimeout = 15.0;

// The whole hundredths of a non-negative fraction, robust to 2.3 being
// stored as 2.29999….
int wholeHundredths(double fraction)
{
    // 0.29 * 100 comes out as 28.999999999999996, which floor alone would turn into 28; the small
    // addition makes it 29. The result is not clamped, so a fraction above 1 gives more than 100.
    return int(std::floor(fraction * 100 + 1e-6));
}

} // namespace

SceneAnalysisEngine SceneAnalysisEngine::standard(const AnalysisServices& services)
{
    SceneAnalysisEngine e;
    // Fills the inherited operations, loadVideoInfo among them, by assigning to the base part
    // only; the members set below belong to the derived type.
    static_cast<VideoEngine&>(e) = VideoEngine::standard();
    e.detectSceneChangesLive = [](const QUrl& url, const SinglePassOptions& options, QObject* context,
                                  DetectionProgress progress, ChangePointCallback point, PointsDone done) {
        video::detectSceneChanges(url, options, context, std::move(progress), std::move(point),
                                  std::move(done));
    };
    e.detectSceneChangesTwoStage = [](const QUrl& url, const TwoStageOptions& options, QObject* context,
                                      DetectionProgress progress, ChangePointCallback point,
                                      PointsDone done) {
        video::detectSceneChangesTwoStage(url, options, context, std::move(progress), std::move(point),
                                          std::move(done));
    };
    e.analyzeWithAI = [services](const QUrl& url, const ai::AIServiceProfile& profile, const QString& vision,
                                 const QString& text, double interval, double segment, bool thumbnails,
                                 QObject* context, AnalysisProgress progress, AIPointsDone done) {
        AISceneAnalyzer::analyzeVideo(url, profile, vision, text, interval, segment, thumbnails, context,
                                      std::move(progress), std::move(done), services);
    };
    // The export and the hybrid step ask for their frames in ascending time:
    // one kept reader decodes forward through the file for them.
    e.extractFrameAtTime = [grabber = FrameGrabber::create()](const QUrl& url, double seconds,
                                                              QObject* context, ImageDone done) {
        grabber->extractFrameAtTime(url, seconds, context, std::move(done));
    };
    // Only the pointer is kept, so a service passed in must outlive the engine and its copies.
    // With none, the shared service is looked up at each request, not when the engine is built.
    ai::OllamaService* client = services.ollama;
    e.analyzeImage = [client](const QImage& image, const QString& prompt, const ai::AIServiceProfile& profile,
                              const QString& model, double timeout, QObject* context, TextDone done) {
        // The profile's kind gives the request its form and image parts.
        ai::OllamaService& ollama = client ? *client : ai::OllamaService::shared();
        ollama.analyzeImage(image, prompt, ai::ScenarioConfig{profile, model, timeout}, context, std::move(done));
    };
    e.downloadLinkedVideoForAnalysis = [](const QString& link, QObject* context, DownloadProgress progress,
                                          UrlDone done) {
        video::downloadLinkedVideoForAnalysis(link, context, std::move(progress), std::move(done));
    };
    return e;
}

// Names a picture by time and frame. For 75.5 seconds and frame 1887, hundredths is 7550, s is 75
// and c is 50, which gives 01分15秒50_帧1887. Negative times count as 0. There is no hour part: 6000
// seconds reads as 100 minutes.
QString keyFrameFileName(double timestamp, qint64 frameNumber)
{
    // Whole hundredths of the time itself, so that a time a hair below a
    // second carries into the seconds and minutes instead of reading "100".
    const qint64 hundredths = qint64(std::floor(std::max(0.0, timestamp) * 100 + 1e-6));
    const qint64 s = hundredths / 100;
    const qint64 c = hundredths % 100;
    // Pads to at least two digits, so names under 100 minutes keep equal widths; longer numbers
    // are not cut.
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    if (s < 60)
        return QStringLiteral(u"%1秒%2_帧%3").arg(two(s), two(c)).arg(frameNumber);
    // The three texts go in with one arg call, which leaves %4 as the only marker for the frame
    // number.
    return QStringLiteral(u"%1分%2秒%3_帧%4").arg(two(s / 60), two(s % 60), two(c)).arg(frameNumber);
}

QStringView VideoSceneAnalysisViewModel::rawValue(AnalysisMode mode)
{
    return rawValueIn(kAnalysisModes, mode);
}

QStringView VideoSceneAnalysisViewModel::rawValue(AnalysisIntervalMode mode)
{
    return rawValueIn(kIntervalModes, mode);
}

std::optional<Model::AnalysisMode> VideoSceneAnalysisViewModel::analysisModeFromRaw(QStringView raw)
{
    return fromRawIn(kAnalysisModes, raw);
}

std::optional<Model::AnalysisIntervalMode> VideoSceneAnalysisViewModel::intervalModeFromRaw(QStringView raw)
{
    return fromRawIn(kIntervalModes, raw);
}

// The size is part of the return type, so a mode added to the table needs it raised here too.
std::array<Model::AnalysisMode, 3> VideoSceneAnalysisViewModel::allAnalysisModes()
{
    return valuesIn(kAnalysisModes);
}

std::array<Model::AnalysisIntervalMode, 2> VideoSceneAnalysisViewModel::allIntervalModes()
{
    return valuesIn(kIntervalModes);
}

// Starts with empty choosers: until setChoosers supplies them, selectVideoFile and exportKeyFrames
// open no panel.
VideoSceneAnalysisViewModel::VideoSceneAnalysisViewModel(QObject* parent)
    : VideoSceneAnalysisViewModel(preferences::UserPreferences::shared(), SceneAnalysisEngine::standard(), {},
                                  parent)
{
}

VideoSceneAnalysisViewModel::VideoSceneAnalysisViewModel(preferences::UserPreferences& preferences,
                                                         SceneAnalysisEngine engine,
                                                         SceneAnalysisChoosers choosers, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_engine(std::move(engine)),
      m_choosers(std::move(choosers))
{
}

VideoSceneAnalysisViewModel::~VideoSceneAnalysisViewModel() = default;

void VideoSceneAnalysisViewModel::setChoosers(SceneAnalysisChoosers choosers)
{
    m_choosers = std::move(choosers);
}

// Generates the plain setters: the value is stored before the signal goes out, so a handler reads
// the new one, and an equal value emits nothing, which ends loops between a control and its
// setting. Doubles are compared exactly. Nothing is range-checked here.
#define TARNO_SCENE_SETTER(Type, name, Name)                                                                 \
    void VideoSceneAnalysisViewModel::set##Name(Type value)                                                  \
    {                                                                                                        \
        if (m_##name == value)                                                                               \
            return;                                                                                          \
        m_##name = value;                                                                                    \
        Q_EMIT name##Changed();                                                                              \
    }
TARNO_SCENE_SETTER(AnalysisMode, analysisMode, AnalysisMode)
TARNO_SCENE_SETTER(double, threshold, Threshold)
TARNO_SCENE_SETTER(bool, extractThumbnails, ExtractThumbnails)
TARNO_SCENE_SETTER(bool, useSmartTwoStage, UseSmartTwoStage)
TARNO_SCENE_SETTER(AnalysisIntervalMode, intervalMode, IntervalMode)
TARNO_SCENE_SETTER(double, timeInterval, TimeInterval)
TARNO_SCENE_SETTER(int, frameSkip, FrameSkip)
TARNO_SCENE_SETTER(const QString&, visionModel, VisionModel)
TARNO_SCENE_SETTER(const QString&, textModel, TextModel)
TARNO_SCENE_SETTER(double, frameInterval, FrameInterval)
TARNO_SCENE_SETTER(double, audioSegmentDuration, AudioSegmentDuration)
#undef TARNO_SCENE_SETTER

void VideoSceneAnalysisViewModel::setVideoURL(std::optional<QUrl> url)
{
    if (m_videoURL == url)
        return;
    m_videoURL = std::move(url);
    Q_EMIT videoURLChanged();
}

void VideoSceneAnalysisViewModel::setVideoInfo(std::optional<VideoInfo> info)
{
    // Only none replaced by none is silent. Information is not compared with what it replaces, so
    // loading the same video again emits the signal again.
    if (!m_videoInfo && !info)
        return;
    m_videoInfo = std::move(info);
    Q_EMIT videoInfoChanged();
}

void VideoSceneAnalysisViewModel::setAnalyzing(bool analyzing)
{
    if (m_isAnalyzing == analyzing)
        return;
    m_isAnalyzing = analyzing;
    Q_EMIT isAnalyzingChanged();
}

void VideoSceneAnalysisViewModel::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void VideoSceneAnalysisViewModel::setAnalysisStatus(const QString& status)
{
    if (m_analysisStatus == status)
        return;
    m_analysisStatus = status;
    Q_EMIT analysisStatusChanged();
}

void VideoSceneAnalysisViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void VideoSceneAnalysisViewModel::setSceneChangePoints(QList<SceneChangePoint> points)
{
    // Lists are not compared either: any change that involves a non-empty list emits, even if both
    // hold the same points.
    if (m_sceneChangePoints.isEmpty() && points.isEmpty())
        return;
    m_sceneChangePoints = std::move(points);
    Q_EMIT sceneChangePointsChanged();
}

// Points are kept in order of arrival, which need not be time order; the full list set at the end
// of a run replaces them.
void VideoSceneAnalysisViewModel::appendPoint(const SceneChangePoint& point)
{
    m_sceneChangePoints.append(point);
    Q_EMIT sceneChangePointsChanged();
}

// Raising m_jobs makes this the newest job, and from then on the end of an older one no longer
// switches isAnalyzing off.
Model::Job VideoSceneAnalysisViewModel::startJob()
{
    return Job{m_selection, ++m_jobs};
}

// Must be called once a job is over, current or not, or isAnalyzing could stay on. If analysis 5
// ends while export 6 runs, its context goes but the flag stays on until 6 ends.
void VideoSceneAnalysisViewModel::endJob(const Job& job)
{
    // Deleted later rather than at once, because this is reached from callbacks that were started
    // with that very context.
    if (m_analysis && job.number == m_analysisJob)
        m_analysis->deleteLater();
    if (job.number == m_jobs)
        setAnalyzing(false);
}

// Call it after startJob. The job number has then moved on, so cancelling the previous run does
// not switch isAnalyzing off just before the new run switches it on.
QObject* VideoSceneAnalysisViewModel::startAnalysisContext(const Job& job)
{
    cancelAnalysis();
    m_analysis = new QObject(this);
    m_analysisJob = job.number;
    return m_analysis;
}

void VideoSceneAnalysisViewModel::cancelAnalysis()
{
    if (!m_analysis)
        return;
    // Deleted at once, so that the run's context is gone before the caller goes on to change the
    // selection or start another run.
    delete m_analysis.data();
    // If an export or download was started after the analysis, the flag now belongs to that job
    // and stays on.
    if (m_analysisJob == m_jobs)
        setAnalyzing(false);
}

// Replaces the selection and drops what belonged to the old one. A running export is not stopped:
// it works on its own copies of the video address and points and merely loses its say over the
// status.
void VideoSceneAnalysisViewModel::selectVideo(const QUrl& url)
{
    cancelAnalysis();
    // Moved before the state is cleared, so that answers still on their way for the old video no
    // longer match.
    ++m_selection;
    setVideoURL(url);
    setVideoInfo(std::nullopt);
    setSceneChangePoints({});
    setErrorMessage(std::nullopt);
    // Deferred to the next turn of the event loop, so videoInfoLoadEnded cannot fire inside this
    // call. downloadVideoFromURL relies on that: it connects to the signal only after selectVideo
    // returns.
    QTimer::singleShot(0, this, &VideoSceneAnalysisViewModel::loadSelectedVideoInfo);
}

void VideoSceneAnalysisViewModel::loadSelectedVideoInfo()
{
    if (!m_videoURL)
        return;
    const quint64 selection = m_selection;
    m_engine.loadVideoInfo(*m_videoURL, this, [this, selection](Result<VideoInfo> info) {
        // A load for a video no longer selected changes nothing.
        if (selection != m_selection)
            return;
        if (info)
            setVideoInfo(info.value());
        else
            setErrorMessage(videoInfoErrorText(info.error()));
        // Sent after success and failure alike, and only once the information or the error is
        // stored, because finishDownload reads those two to tell what happened. A superseded load
        // sends nothing.
        Q_EMIT videoInfoLoadEnded(selection);
    });
}

void VideoSceneAnalysisViewModel::selectVideoFile()
{
    if (!m_choosers.chooseVideoFile)
        return;
    // The panel may answer after this object is gone; the guarded pointer is then null and the
    // answer is dropped. A cancelled panel keeps the current video.
    QPointer<VideoSceneAnalysisViewModel> self(this);
    m_choosers.chooseVideoFile([self](std::optional<QUrl> file) {
        if (self && file && !file->isEmpty())
            self->selectVideo(*file);
    });
}

// Unlike reset, this leaves isAnalyzing on while an export or download is the newest job; that job
// switches it off when it ends.
void VideoSceneAnalysisViewModel::clearVideo()
{
    // Out of sight, a run would only go on reading the file.
    cancelAnalysis();
    ++m_selection;
    setVideoURL(std::nullopt);
    setVideoInfo(std::nullopt);
    setSceneChangePoints({});
    setErrorMessage(std::nullopt);
    setAnalysisStatus(QString());
    setProgress(0);
}

void VideoSceneAnalysisViewModel::reset()
{
    cancelAnalysis();
    ++m_selection;
    setVideoURL(std::nullopt);
    setVideoInfo(std::nullopt);
    // Off even when a download or export is still going. Such a job is no longer current, so its
    // late answers leave the cleared state alone.
    setAnalyzing(false);
    setProgress(0);
    setAnalysisStatus(QString());
    setErrorMessage(std::nullopt);
    setSceneChangePoints({});
}

// Starts a run in the chosen mode. A video whose information has not arrived counts as not
// selected, since the frame rate comes from there. The list is emptied first and then filled live
// by the traditional and hybrid modes, or in one go by the AI mode.
void VideoSceneAnalysisViewModel::analyzeVideo()
{
    if (!m_videoURL || !m_videoInfo)
        return setErrorMessage(QStringLiteral(u"请先选择视频文件"));
    const Job job = startJob();
    QObject* const context = startAnalysisContext(job);
    setAnalyzing(true);
    setProgress(0);
    setAnalysisStatus(QString());
    setErrorMessage(std::nullopt);
    // Cleared for every run; only the two-stage path sets it again.
    m_keyFramesOnDemand = false;
    setSceneChangePoints({});

    // Copied so that a change on the screen does not reach into the running detection. The hybrid
    // second step differs: it reads the vision model and the thumbnail choice as it handles each
    // candidate.
    const QUrl video = *m_videoURL;
    const float frameRate = m_videoInfo->frameRate;
    const double threshold = m_threshold;
    const bool thumbnails = m_extractThumbnails;
    // Exactly one of these two gets a value, by interval mode. The single pass and the hybrid
    // first step use them.
    std::optional<double> timeSpacing;
    std::optional<int> frameSpacing;
    if (m_intervalMode == AnalysisIntervalMode::timeBased)
        timeSpacing = m_timeInterval;
    else
        frameSpacing = m_frameSkip;

    // The message is for a current job only, but endJob runs in either case.
    const auto fail = [this, job](const Error& error) {
        if (isCurrent(job))
            setErrorMessage(videoErrorText(error, QStringLiteral(u"分析失败"), QStringLiteral(u"分析失败: ")));
        endJob(job);
    };
    const auto forward = [this, job](double fraction, const QString& status) {
        if (!isCurrent(job))
            return;
        setProgress(fraction);
        setAnalysisStatus(status);
    };
    // The final list replaces the points appended live, so whatever the live view left out or
    // showed early is settled here.
    const auto finish = [this, job, fail](Result<QList<SceneChangePoint>> points) {
        if (!points)
            return fail(points.error());
        if (isCurrent(job))
            setSceneChangePoints(points.value());
        endJob(job);
    };

    switch (m_analysisMode) {
    case AnalysisMode::traditional: {
        if (m_useSmartTwoStage) {
            TwoStageOptions options;
            options.frameRate = frameRate;
            options.threshold = threshold;
            // Taking each point's frame would read the video again around
            // every point.
            options.extractThumbnails = false;
            m_keyFramesOnDemand = thumbnails;
            // These spacings and windows are fixed; the interval settings on the screen play no
            // part in this path.
            options.coarseInterval = 3.9;
            options.windowBefore = 15.0;
            options.windowAfter = 10.0;
            options.fineInterval = 1.1;
            m_engine.detectSceneChangesTwoStage(
                video, options, context, forward,
                [this, job, listed = std::make_shared<std::vector<double>>()](const SceneChangePoint& point) {
                    if (!isCurrent(job))
                        return;
                    // The times listed so far, sorted: a long run lists thousands.
                    const double t = point.timestamp;
                    // Finds the first listed time more than 2 seconds before t or later, and the
                    // next check drops the point if that time is under t + 2. With 10 and 20
                    // listed, 11.5 finds 10, which is below 13.5, and is dropped; 12 skips 10,
                    // finds 20 and is shown. Exactly 2 seconds apart is far enough.
                    const auto after =
                        std::upper_bound(listed->begin(), listed->end(), t - kLiveMinimumDistance);
                    if (after != listed->end() && *after < t + kLiveMinimumDistance)
                        return;
                    // Inserted in place because the search needs sorted times, and points may
                    // arrive out of time order.
                    listed->insert(std::upper_bound(listed->begin(), listed->end(), t), t);
                    appendPoint(point);
                },
                finish);
            return;
        }
        SinglePassOptions options;
        options.frameRate = frameRate;
        options.threshold = threshold;
        options.extractThumbnails = thumbnails;
        options.timeInterval = timeSpacing;
        options.frameSkip = frameSpacing;
        m_engine.detectSceneChangesLive(
            video, options, context, forward,
            [this, job](const SceneChangePoint& point) {
                if (isCurrent(job))
                    appendPoint(point);
            },
            finish);
        return;
    }
    case AnalysisMode::aiPowered: {
        // Read when the run starts, so a changed preference takes effect with the next run.
        const ai::AIServiceProfile profile =
            m_preferences.getScenarioConfig(ai::AIScenario::videoAnalysis).profile;
        // No point callback is passed here: the list stays empty until the whole result arrives.
        m_engine.analyzeWithAI(
            video, profile, m_visionModel, m_textModel, m_frameInterval, m_audioSegmentDuration, thumbnails,
            context, forward, [this, job, fail](Result<QList<AISceneChangePoint>> fused) {
                if (!fused)
                    return fail(fused.error());
                QList<SceneChangePoint> points;
                points.reserve(fused.value().size());
                for (const AISceneChangePoint& p : fused.value()) {
                    SceneChangePoint point;
                    point.timestamp = p.timestamp;
                    point.frameNumber = p.frameNumber;
                    // The model's confidence stands in the field where the other modes put the
                    // strength of the change.
                    point.changeIntensity = p.confidence;
                    // A point without a description gets a text with its time to one decimal:
                    // 12.34 becomes 第12.3秒.
                    point.description = p.semanticDescription.isEmpty()
                                            ? QString::asprintf("第%.1f秒：画面大幅变更", p.timestamp)
                                            : p.semanticDescription;
                    point.thumbnailImage = p.thumbnailImage;
                    points.append(std::move(point));
                }
                if (isCurrent(job))
                    setSceneChangePoints(std::move(points));
                endJob(job);
            });
        return;
    }
    case AnalysisMode::hybrid: {
        setAnalysisStatus(QStringLiteral(u"第一步：传统方法快速筛选..."));
        SinglePassOptions options;
        options.frameRate = frameRate;
        options.threshold = threshold * kHybridThresholdFactor;
        // No pictures in this pass, as the second step grabs each candidate's frame itself.
        options.extractThumbnails = false;
        options.timeInterval = timeSpacing;
        options.frameSkip = frameSpacing;
        m_engine.detectSceneChangesLive(
            video, options, context,
            [this, job](double fraction, const QString& status) {
                if (!isCurrent(job))
                    return;
                // The first step fills the bar up to 0.4, so half of it done shows as 0.2; the
                // second step continues from there.
                setProgress(fraction * 0.4);
                setAnalysisStatus(QStringLiteral(u"第一步: ") + status);
            },
            [this, job](const SceneChangePoint& point) {
                if (isCurrent(job))
                    appendPoint(point);
            },
            [this, job, fail, video](Result<QList<SceneChangePoint>> candidates) {
                if (!candidates)
                    return fail(candidates.error());
                // Without candidates there is nothing to ask the model, and the run ends here with
                // an empty list.
                if (candidates.value().isEmpty()) {
                    if (isCurrent(job))
                        setSceneChangePoints({});
                    return endJob(job);
                }
                const ai::AIServiceProfile profile =
                    m_preferences.getScenarioConfig(ai::AIScenario::videoAnalysis).profile;
                if (isCurrent(job)) {
                    setProgress(0.4);
                    setAnalysisStatus(QStringLiteral(u"第二步：AI深度分析候选点..."));
                }
                // Takes the first ten in the detector's order, not the ten strongest. Later
                // candidates stay visible from the live list until the final list replaces it.
                runHybridSecondStep(job, video, candidates.value().mid(0, kHybridCandidates), profile, 0, {});
            });
        return;
    }
    }
}

// Handles the candidate at index, then calls itself through next with index + 1, so one request
// runs at a time. Each handled candidate adds exactly one point, described by AI or unchanged, and
// so the results keep the candidates' order.
void VideoSceneAnalysisViewModel::runHybridSecondStep(Job job, QUrl video, QList<SceneChangePoint> candidates,
                                                      ai::AIServiceProfile profile, int index,
                                                      QList<SceneChangePoint> results)
{
    const int n = int(candidates.size());
    if (index >= n) {
        if (isCurrent(job))
            setSceneChangePoints(std::move(results));
        return endJob(job);
    }
    if (isCurrent(job)) {
        setAnalysisStatus(QStringLiteral(u"AI分析候选点 %1/%2...").arg(index + 1).arg(n));
        // Spreads the candidates over 0.4 to 0.9. With ten of them, index 5 shows 0.4 + 0.5 * 0.5
        // = 0.65.
        setProgress(0.4 + double(index) / n * 0.5);
    }
    // Read after the setters above, whose signal handlers may cancel the run. With no context left
    // the chain just stops; cancelAnalysis has already dealt with isAnalyzing, so endJob is not
    // needed.
    QObject* const context = m_analysis;
    if (!context)
        return;
    const SceneChangePoint candidate = candidates.at(index);
    const auto next = [this, job, video, candidates, profile, index](QList<SceneChangePoint> r) {
        runHybridSecondStep(job, video, candidates, profile, index + 1, std::move(r));
    };
    m_engine.extractFrameAtTime(
        video, candidate.timestamp, context,
        [this, context, candidate, profile, results, next](Result<QImage> frame) mutable {
            // A frame that cannot be read costs only its AI description: the candidate stays and
            // the chain moves on. An export, in contrast, stops at such a frame.
            if (!frame) {
                results.append(candidate);
                return next(std::move(results));
            }
            const QImage image = frame.value();
            m_engine.analyzeImage(
                image, QStringLiteral(u"请描述这张图片中的场景和主要变化。"), profile, m_visionModel,
                kImageTimeout, context,
                [this, candidate, image, results, next](const Result<QString>& reply) mutable {
                    // A failed request or a blank answer keeps the candidate
                    // as the detector reported it.
                    if (!reply || reply.value().trimmed().isEmpty()) {
                        results.append(candidate);
                        return next(std::move(results));
                    }
                    // Time, frame and strength remain the detector's; the model supplies only the
                    // text.
                    SceneChangePoint point;
                    point.timestamp = candidate.timestamp;
                    point.frameNumber = candidate.frameNumber;
                    point.changeIntensity = candidate.changeIntensity;
                    point.description = QStringLiteral(u"AI分析: ") + reply.value();
                    if (m_extractThumbnails)
                        point.thumbnailImage = image;
                    results.append(std::move(point));
                    next(std::move(results));
                });
        });
}

void VideoSceneAnalysisViewModel::exportKeyFrames()
{
    if (m_sceneChangePoints.isEmpty())
        return setErrorMessage(QStringLiteral(u"没有可导出的关键帧"));
    if (!m_choosers.chooseExportFolder)
        return;
    QPointer<VideoSceneAnalysisViewModel> self(this);
    // The points are copied when the folder is chosen, not when the panel opens, so the export
    // takes the list as it stands at that moment.
    m_choosers.chooseExportFolder(std::nullopt, [self](std::optional<QUrl> folder) {
        if (self && folder && !folder->isEmpty())
            self->exportTo(*folder);
    });
}

// One export. Frames are grabbed one after another in point order, encoded on
// the media threads a few at a time, and written in point order, each under
// the first free name at its turn; the status names the frame being written.
struct VideoSceneAnalysisViewModel::ExportRun
{
    Job job;
    QUrl folder;
    // The video and its points as they were at the start: a video chosen
    // meanwhile must not lend its frames to the old times.
    std::optional<QUrl> video;
    QList<SceneChangePoint> points;
    // The points from nextWrite on that have come to an end: their PNG, none
    // for a point skipped, or why the export stops there.
    std::map<int, Result<std::optional<QByteArray>>> finished;
    // The next point to grab or encode. The distance from nextWrite to here is the number of
    // points held in memory or under way.
    int nextStart = 0;
    int nextWrite = 0;
    // Counts files, not points: a skipped point moves nextWrite on but not this.
    int written = 0;
    // Grabs under way: the next one decodes while the last converts.
    int grabbing = 0;
    // A frame could not be had: no point after it is started.
    bool grabFailed = false;
    // Set once, by success or failure. Grabs and encodings that come back afterwards see it and
    // drop their result.
    bool ended = false;
};

void VideoSceneAnalysisViewModel::exportTo(const QUrl& folder)
{
    // Shared by the callbacks, which keep it alive until the last grab or encoding has answered.
    auto run = std::make_shared<ExportRun>();
    run->job = startJob();
    run->folder = folder;
    run->video = m_videoURL;
    run->points = m_sceneChangePoints;
    setAnalyzing(true);
    setProgress(0);
    setAnalysisStatus(QStringLiteral(u"正在导出关键帧图片..."));
    setErrorMessage(std::nullopt);
    if (!run->points.isEmpty())
        setAnalysisStatus(QStringLiteral(u"正在导出第 1/%1 帧...").arg(run->points.size()));
    startExports(run);
    // The list may have been emptied while the folder panel was open. Nothing is started then, and
    // this call ends the job at once with 0 pictures.
    writeExports(run);
}

void VideoSceneAnalysisViewModel::startExports(const std::shared_ptr<ExportRun>& run)
{
    // Frames held between grabbing and writing: enough to keep the media
    // threads encoding while the next frame is decoded, few enough to bound
    // the memory of large frames.
    constexpr int kFramesAhead = 4;
    constexpr int kGrabsAhead = 2;
    const int n = int(run->points.size());
    // Called again whenever a grab succeeds or an encoding ends, to refill the free places. With
    // nextWrite at 3, points 3 to 6 may be under way; 7 has to wait until 3 is written.
    while (!run->ended && !run->grabFailed && run->grabbing < kGrabsAhead && run->nextStart < n &&
           run->nextStart - run->nextWrite < kFramesAhead) {
        const int index = run->nextStart++;
        const SceneChangePoint& point = run->points.at(index);
        // A point that brought its picture from the analysis needs no grab and takes none of the
        // grab places.
        if (point.thumbnailImage) {
            encodeForExport(run, index, *point.thumbnailImage);
        } else if (!run->video) {
            run->finished.emplace(index, std::optional<QByteArray>());
        } else {
            ++run->grabbing;
            // Runs under the view model itself, not the analysis context, so cancelAnalysis does
            // not interrupt an export.
            m_engine.extractFrameAtTime(*run->video, point.timestamp, this,
                                        [this, run, index](Result<QImage> frame) {
                                            --run->grabbing;
                                            if (run->ended)
                                                return;
                                            if (!frame) {
                                                run->grabFailed = true;
                                                // The error waits in line at its own index: earlier
                                                // points are still written before the export stops
                                                // at this one.
                                                run->finished.emplace(index, frame.error());
                                            } else {
                                                encodeForExport(run, index, frame.value());
                                                startExports(run);
                                            }
                                            writeExports(run);
                                        });
        }
    }
}

void VideoSceneAnalysisViewModel::encodeForExport(const std::shared_ptr<ExportRun>& run, int index,
                                                  const QImage& image)
{
    // The encoding step captures only the image, not this object, so it shares no state of the
    // view model with the media thread. The run is touched only in the second callback.
    runMediaJob<QByteArray>(
        this,
        [image](const JobLifetime&) -> Result<QByteArray> {
            std::optional<QByteArray> png = imageRepresentationData(image, false);
            if (!png)
                return VideoProcessingError(VideoProcessingError::Case::fileSaveFailed).toError();
            return std::move(*png);
        },
        [this, run, index](Result<QByteArray> png) {
            if (run->ended)
                return;
            if (png)
                run->finished.emplace(index, std::optional<QByteArray>(std::move(png).value()));
            else
                run->finished.emplace(index, png.error());
            // Writing comes first because it moves nextWrite on, and that makes the room
            // startExports needs to take another point.
            writeExports(run);
            startExports(run);
        });
}

// Writes whatever is ready from nextWrite on. If 0 and 2 are encoded but 1 is not, it writes 0 and
// returns; the call made when 1 arrives writes both 1 and 2.
void VideoSceneAnalysisViewModel::writeExports(const std::shared_ptr<ExportRun>& run)
{
    const int n = int(run->points.size());
    const Job job = run->job;
    // Ends the export at the first error. Pictures already written stay in the folder.
    const auto fail = [this, run, job](const Error& error) {
        run->ended = true;
        if (isCurrent(job))
            setErrorMessage(QStringLiteral(u"导出失败: ") + error.message);
        endJob(job);
    };
    while (!run->ended && run->nextWrite < n) {
        const auto it = run->finished.find(run->nextWrite);
        if (it == run->finished.end())
            return;
        const Result<std::optional<QByteArray>> outcome = std::move(it->second);
        // Taken out of the map at once, so that a written picture's bytes do not stay in memory
        // for the rest of the export.
        run->finished.erase(it);
        if (!outcome)
            return fail(outcome.error());
        // No data means a skipped point: nothing is written and the export goes on.
        if (const std::optional<QByteArray>& png = outcome.value()) {
            const SceneChangePoint& point = run->points.at(run->nextWrite);
            // Chosen only now, when the earlier pictures are on disk, so two points with the same
            // time and frame number get different names.
            const QString name = uniqueFileURL(
                run->folder, keyFrameFileName(point.timestamp, point.frameNumber), QStringLiteral("png"));
            QFile file(QDir(run->folder.toLocalFile()).filePath(name));
            // NewOnly makes opening fail if a file of that name has appeared since it was chosen,
            // instead of overwriting it. The flush brings out errors that buffered writing would
            // hide until closing.
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(*png) != png->size() ||
                !file.flush()) {
                file.close();
                if (file.size() == 0)
                    file.remove();
                return fail(VideoProcessingError(VideoProcessingError::Case::fileSaveFailed).toError());
            }
            file.close();
            ++run->written;
        }
        ++run->nextWrite;
        // The status counts from 1: after the second of five pictures nextWrite is 2 and it reads
        // 3/5.
        if (run->nextWrite < n && isCurrent(job))
            setAnalysisStatus(QStringLiteral(u"正在导出第 %1/%2 帧...").arg(run->nextWrite + 1).arg(n));
    }
    if (run->ended)
        return;
    run->ended = true;
    if (isCurrent(job)) {
        setAnalysisStatus(QStringLiteral(u"导出完成！已保存 %1 张图片").arg(run->written));
        setProgress(1.0);
    }
    // The folder is shown even if another video was chosen meanwhile, since the pictures were
    // saved all the same.
    if (m_choosers.showFolder)
        m_choosers.showFolder(run->folder);
    endJob(job);
}

void VideoSceneAnalysisViewModel::downloadVideoFromURL(const QString& link)
{
    // Not trimmed: the engine gets the text as typed.
    if (link.isEmpty())
        return setErrorMessage(QStringLiteral(u"请输入视频URL"));
    // Strict parsing refuses text that the default tolerant mode would repair, such as a link with
    // a space in it.
    if (!QUrl(link, QUrl::StrictMode).isValid())
        return setErrorMessage(QStringLiteral(u"无效的URL格式"));
    Job job = startJob();
    setAnalyzing(true);
    setProgress(0);
    setAnalysisStatus(QStringLiteral(u"正在下载视频..."));
    setErrorMessage(std::nullopt);
    m_engine.downloadLinkedVideoForAnalysis(
        link, this,
        [this, job](double fraction) {
            if (isCurrent(job))
                updateDownloadProgress(fraction);
        },
        [this, job](Result<QUrl> file) mutable {
            if (!file) {
                if (isCurrent(job))
                    setErrorMessage(
                        videoErrorText(file.error(), QStringLiteral(u"下载失败"), QStringLiteral(u"下载失败: ")));
                return endJob(job);
            }
            // A video chosen while downloading stays; the file is left where
            // the engine put it.
            if (!isCurrent(job))
                return endJob(job);
            setAnalysisStatus(QStringLiteral(u"正在加载视频信息..."));
            setProgress(0.9);
            selectVideo(file.value());
            // selectVideo has just moved the selection on, so the job must take over the new
            // value; with the old one finishDownload would treat its own video as superseded.
            job.selection = m_selection;

            // Ends at the first of: the load's end (either way) or the wait limit.
            auto* waiter = new QObject(this);
            // Both the signal and the timer can get here, and the waiter lives on until the event
            // loop deletes it, so the property keeps the job from ending twice. Deleting the
            // waiter removes the connection and the timer with it.
            const auto end = [this, job, waiter] {
                if (waiter->property("ended").toBool())
                    return;
                waiter->setProperty("ended", true);
                waiter->deleteLater();
                finishDownload(job);
            };
            // The number is compared because loads for other selections send the same signal. If
            // another video is chosen during the wait, this load reports nothing and the timer
            // ends the job.
            connect(this, &VideoSceneAnalysisViewModel::videoInfoLoadEnded, waiter,
                    [job, end](quint64 selection) {
                        if (selection == job.selection)
                            end();
                    });
            QTimer::singleShot(m_infoWait, waiter, end);
        });
}

void VideoSceneAnalysisViewModel::finishDownload(Job job)
{
    if (isCurrent(job)) {
        // Neither information nor an error means the time limit came first. A load error already
        // on the screen is left as it is. Only the waiting ends here: a load that answers later
        // still fills in the information.
        if (!m_videoInfo && !m_errorMessage)
            setErrorMessage(QStringLiteral(u"视频信息加载超时"));
        else if (m_videoInfo) {
            setAnalysisStatus(QStringLiteral(u"视频下载并加载完成"));
            setProgress(1.0);
        }
    }
    endJob(job);
}

void VideoSceneAnalysisViewModel::updateDownloadProgress(double fraction)
{
    // The download is scaled to the first 0.8 of the bar while the text shows its own percentage:
    // a fraction of 0.5 sets the bar to 0.4 and the text to 50%.
    setProgress(fraction * 0.8);
    setAnalysisStatus(QStringLiteral(u"正在下载视频... %1%").arg(wholeHundredths(fraction)));
}

} // namespace tarno::video
