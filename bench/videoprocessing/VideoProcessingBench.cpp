// Times a processing run (both frames, WAV audio, scene changes) as the video
// screens start it: `single VIDEO OUT` through the single-video view model,
// printing each step's time; `batch OUT VIDEO...` through the batch view
// model. Both print the run's wall time and the process's peak RSS, and the
// peak and the resident size once the video information (and the batch rows'
// previews) has loaded, before the run starts; run each in a process of its
// own, as the peak only grows.
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"
#include "video/VideoItem.h"
#include "video/VideoListViewModel.h"
#include "video/VideoProcessorViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace tarno;
using namespace tarno::video;

namespace {

// Wall time of each engine step, summed over the run.
using StepTimes = QMap<QString, double>;

template <typename Done>
Done timed(const std::shared_ptr<StepTimes>& times, const QString& step, Done done)
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [times, step, timer, done = std::move(done)](auto&& result) {
        (*times)[step] += timer->nsecsElapsed() / 1e6;
        done(std::forward<decltype(result)>(result));
    };
}

// The real engine with its processing steps timed.
VideoEngine timedEngine(const std::shared_ptr<StepTimes>& times)
{
    const VideoEngine real = VideoEngine::standard();
    VideoEngine e = real;
    e.extractFirstFrame = [real, times](const QUrl& url, QObject* ctx, VideoEngine::ImageDone done) {
        real.extractFirstFrame(url, ctx, timed(times, QStringLiteral("first_frame"), std::move(done)));
    };
    e.extractLastFrame = [real, times](const QUrl& url, QObject* ctx, VideoEngine::ImageDone done) {
        real.extractLastFrame(url, ctx, timed(times, QStringLiteral("last_frame"), std::move(done)));
    };
    e.extractAudioTrack = [real, times](const QUrl& video, const QUrl& output, AudioFormat format, QObject* ctx,
                                        std::function<void(double)> progress, VideoEngine::UrlDone done) {
        real.extractAudioTrack(video, output, format, ctx, std::move(progress),
                               timed(times, QStringLiteral("audio_wav"), std::move(done)));
    };
    e.detectSceneChanges = [real, times](const QUrl& url, const TwoStageOptions& options, QObject* ctx,
                                         DetectionProgress progress, VideoEngine::PointsDone done) {
        real.detectSceneChanges(url, options, ctx, std::move(progress),
                                timed(times, QStringLiteral("scene_changes"), std::move(done)));
    };
    return e;
}

// False when `ready` is still false after `limitMs`. It sleeps between
// events: processEvents with a time limit never waits, and its loop would
// keep a core busy beside the run it measures.
bool waitUntil(const std::function<bool()>& ready, qint64 limitMs = 1800000)
{
    QElapsedTimer limit;
    limit.start();
    QTimer tick;
    tick.start(50);
    while (!ready() && limit.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return ready();
}

long currentRssMib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) / (1024 * 1024) : -1;
}

long peakRssMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

QUrl fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
}

int usage()
{
    std::fprintf(stderr, "usage: videoprocessing_bench single VIDEO OUT_FOLDER\n"
                         "       videoprocessing_bench batch OUT_FOLDER VIDEO...\n");
    return 2;
}

int runSingle(preferences::UserPreferences& preferences, const QUrl& video,
              const std::shared_ptr<StepTimes>& times)
{
    VideoProcessorViewModel vm(preferences, timedEngine(times));
    vm.selectVideo(video);
    waitUntil([&] { return vm.videoInfo() || vm.errorMessage(); });
    if (!vm.videoInfo() || !vm.outputDirectory()) {
        std::fprintf(stderr, "videoprocessing_bench: %s\n",
                     qPrintable(vm.errorMessage().value_or(QStringLiteral("no output folder"))));
        return 1;
    }
    std::printf("settled_peak_rss_mib %ld\nsettled_rss_mib %ld\n", peakRssMib(), currentRssMib());
    times->clear();
    QElapsedTimer timer;
    timer.start();
    vm.processVideo();
    waitUntil([&] { return !vm.isProcessing(); });
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (vm.errorMessage() || !vm.processingCompleted()) {
        std::fprintf(stderr, "videoprocessing_bench: %s\n",
                     qPrintable(vm.errorMessage().value_or(QStringLiteral("run did not complete"))));
        return 1;
    }
    for (auto it = times->cbegin(); it != times->cend(); ++it)
        std::printf("step_ms %s %.1f\n", qPrintable(it.key()), it.value());
    std::printf("scene_points %lld\nseconds %.3f\npeak_rss_mib %ld\n", qlonglong(vm.sceneChangePoints().size()),
                seconds, peakRssMib());
    return 0;
}

int runBatch(preferences::UserPreferences& preferences, const QList<QUrl>& videos,
             const std::shared_ptr<StepTimes>& times)
{
    VideoListViewModel list(preferences, timedEngine(times));
    list.addVideos(videos);
    // The rows settle (information and previews) before the run starts, as
    // they do before a user presses start.
    // A preview that fails to load stays empty, so this gives up after a
    // minute.
    waitUntil(
        [&] {
            for (VideoItem* item : list.videoItems()) {
                if (!item->videoInfo() || !item->previewImage())
                    return false;
            }
            return true;
        },
        60000);
    std::printf("settled_peak_rss_mib %ld\nsettled_rss_mib %ld\n", peakRssMib(), currentRssMib());
    times->clear();
    QElapsedTimer timer;
    timer.start();
    list.processSelectedVideos();
    waitUntil([&] { return !list.isProcessing(); });
    const double seconds = timer.nsecsElapsed() / 1e9;
    qsizetype completed = 0;
    for (VideoItem* item : list.videoItems())
        completed += item->processingState().kind() == VideoProcessingState::Case::completed;
    if (list.errorMessage() || completed != list.videoItems().size()) {
        std::fprintf(stderr, "videoprocessing_bench: %s\n",
                     qPrintable(list.errorMessage().value_or(QStringLiteral("not every video completed"))));
        return 1;
    }
    for (auto it = times->cbegin(); it != times->cend(); ++it)
        std::printf("step_ms %s %.1f\n", qPrintable(it.key()), it.value());
    std::printf("videos %lld\nseconds %.3f\npeak_rss_mib %ld\n", qlonglong(completed), seconds, peakRssMib());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program's own main does.
    mallopt(M_ARENA_MAX, 1);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 3)
        return usage();
    const QString mode = args.takeFirst();
    QString out;
    QList<QUrl> videos;
    if (mode == QStringLiteral("single") && args.size() == 2) {
        videos.append(fileUrl(args[0]));
        out = args[1];
    } else if (mode == QStringLiteral("batch")) {
        out = args.takeFirst();
        for (const QString& v : args)
            videos.append(fileUrl(v));
    } else {
        return usage();
    }
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "videoprocessing_bench: cannot make %s\n", qPrintable(out));
        return 1;
    }

    QTemporaryDir dir;
    platform::DefaultsStore store(dir.filePath(QStringLiteral("defaults.json")));
    preferences::UserPreferences preferences(store, dir.filePath(QStringLiteral("share")));
    preferences.setExtractFirstFrame(true);
    preferences.setExtractLastFrame(true);
    preferences.setExtractAudio(true);
    preferences.setAudioFormat(AudioFormat::wav);
    preferences.setExtractTranscript(false);
    preferences.setDetectSceneChanges(true);
    preferences.setCustomOutputDirectory(fileUrl(out));

    auto times = std::make_shared<StepTimes>();
    return mode == QStringLiteral("single") ? runSingle(preferences, videos.first(), times)
                                            : runBatch(preferences, videos, times);
}
