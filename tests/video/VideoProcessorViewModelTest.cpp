/*
 * Drives VideoProcessorViewModel as its screen would: choose a video, wait for its information,
 * set the steps in the preferences, start a run and wait until it is no longer busy. Short encoded
 * clips with known cuts go through the standard engine, and one test holds back the engine's load
 * calls to bring answers in the wrong order. The model and the tests share one preferences object,
 * so settings changed after the model was made still count, and loading a video can change them in
 * turn. Results are read from the model's properties and from the files in the output folder.
 */
#include "VideoFixtures.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"
#include "video/FrameReader.h"
#include "video/MediaJob.h"
#include "video/SceneChangeReport.h"
#include "video/VideoProcessorViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tarno::video {
namespace {

using namespace Qt::StringLiterals;

// The clips are shared by the whole suite because encoding them is slow, while the folder, store
// and preferences are new for each test so that no setting carries over. The member order matters:
// the store needs the path of dir, and the preferences need the store, so they must be built in
// that order and destroyed in reverse.
class VideoProcessorViewModelTest : public ::testing::Test
{
protected:
    static inline test::MediaFixtures* media = nullptr;
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(u"defaults.json"_s)};
    preferences::UserPreferences prefs{store, dir.filePath(u"share"_s)};

    static void SetUpTestSuite() { media = new test::MediaFixtures; }
    static void TearDownTestSuite()
    {
        delete media;
        media = nullptr;
    }

    // 6 s, 320×240, 30 fps: black, white from 2 s, black from 4 s, with a tone.
    static QString flashes(const QString& name, bool sound)
    {
        QStringList args;
        args << test::MediaFixtures::lavfi(u"color=c=black:s=320x240:r=30:d=2"_s)
             << test::MediaFixtures::lavfi(u"color=c=white:s=320x240:r=30:d=2"_s)
             << test::MediaFixtures::lavfi(u"color=c=black:s=320x240:r=30:d=2"_s);
        // The tone has to be added after the three colours. It is then input 3, which is what
        // "3:a" below refers to, while the concat filter takes inputs 0 to 2.
        if (sound)
            args << test::MediaFixtures::lavfi(u"sine=f=440:r=44100:d=6"_s);
        args << u"-filter_complex"_s << u"[0:v][1:v][2:v]concat=n=3:v=1:a=0[v]"_s << u"-map"_s << u"[v]"_s;
        if (sound)
            args << u"-map"_s << u"3:a"_s << u"-c:a"_s << u"aac"_s << u"-ac"_s << u"1"_s;
        args << u"-c:v"_s << u"libx264"_s << u"-pix_fmt"_s << u"yuv420p"_s;
        return media->make(name, args);
    }

    // The standard engine does real work on real files. A test that needs to control timing passes
    // a copy with some of its functions replaced.
    std::unique_ptr<VideoProcessorViewModel> model(VideoEngine engine = VideoEngine::standard())
    {
        return std::make_unique<VideoProcessorViewModel>(prefs, std::move(engine));
    }

    // Ends on information or on an error, so a test that needs the video must check which one it
    // got. It relies on selectVideo having dropped the previous video's information. A time-out is
    // recorded as a failure and leaves this helper, not the calling test.
    static void waitLoaded(VideoProcessorViewModel& vm)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm.videoInfo() || vm.errorMessage(); }, 20000));
    }

    // Sets the five switches together so that no default stays on unnoticed. Call it after the
    // video has loaded, because loading a clip without sound switches the audio step off again.
    void onlySteps(bool first, bool last, bool audio, bool transcript, bool scenes)
    {
        prefs.setExtractFirstFrame(first);
        prefs.setExtractLastFrame(last);
        prefs.setExtractAudio(audio);
        prefs.setExtractTranscript(transcript);
        prefs.setDetectSceneChanges(scenes);
    }
};

TEST_F(VideoProcessorViewModelTest, AppStateFollowsTheSelection)
{
    auto vm = model();
    const QUrl a = QUrl::fromLocalFile(u"/nowhere/a.mp4"_s);
    const QList<QUrl> three{a, QUrl::fromLocalFile(u"/nowhere/b.mp4"_s), QUrl::fromLocalFile(u"/nowhere/c.mp4"_s)};
    // Dropping nothing leaves the state alone. The paths in this test do not exist, which shows
    // that the state follows the selection and does not wait for a successful load.
    vm->handleDroppedURLs({});
    EXPECT_EQ(vm->appState(), AppState::empty());
    vm->handleDroppedURLs({a});
    EXPECT_EQ(vm->appState(), AppState::singleVideo(a));
    vm->handleDroppedURLs(three);
    EXPECT_EQ(vm->appState(), AppState::multipleVideos(three));
    // With several videos the first one becomes the current video. Clearing it keeps the list,
    // whereas clearing a single selection empties the state, as the last lines show.
    EXPECT_EQ(vm->videoURL(), std::optional<QUrl>(a));
    vm->setVideoURL(std::nullopt);
    EXPECT_EQ(vm->appState(), AppState::multipleVideos(three));
    vm->selectVideo(a);
    vm->setVideoURL(std::nullopt);
    EXPECT_EQ(vm->appState(), AppState::empty());
}

TEST_F(VideoProcessorViewModelTest, LoadingSetsFolderAndSwitchesAudioOff)
{
    const QString silent = flashes(u"silent.mp4"_s, false);
    const QString loud = flashes(u"loud.mp4"_s, true);
    ASSERT_FALSE(silent.isEmpty() || loud.isEmpty());
    QTemporaryDir custom;
    auto vm = model();
    prefs.setCustomOutputDirectory(QUrl::fromLocalFile(custom.path()));
    vm->selectVideo(QUrl::fromLocalFile(silent));
    waitLoaded(*vm);
    EXPECT_EQ(vm->outputDirectory(), std::optional<QUrl>(QUrl::fromLocalFile(custom.path())));
    // Loading a clip without sound switches the audio step off in the shared preferences, not just
    // for this video.
    EXPECT_FALSE(prefs.extractAudio());
    // It stays off for a video with sound; a deleted custom folder gives the video's.
    ASSERT_TRUE(QDir(custom.path()).removeRecursively());
    vm->selectVideo(QUrl::fromLocalFile(loud));
    waitLoaded(*vm);
    EXPECT_FALSE(prefs.extractAudio());
    // The custom folder has been deleted by now, so the output goes next to the video.
    EXPECT_EQ(vm->outputDirectory(), std::optional<QUrl>(QUrl::fromLocalFile(media->dir())));
    EXPECT_EQ(vm->lastVideoURL(), std::optional<QUrl>(QUrl::fromLocalFile(loud)));
}

TEST_F(VideoProcessorViewModelTest, ChecksBeforeARun)
{
    auto vm = model();
    vm->processVideo();
    EXPECT_EQ(vm->errorMessage(), std::optional<QString>(u"请先选择视频文件"_s));
    vm->selectVideo(QUrl::fromLocalFile(flashes(u"loud.mp4"_s, true)));
    waitLoaded(*vm);
    // The transcript switch alone does not count as an operation, so the run is refused although
    // one preference is on.
    onlySteps(false, false, false, true, false);
    EXPECT_FALSE(vm->hasSelectedOperations());
    vm->processVideo();
    EXPECT_EQ(vm->errorMessage(), std::optional<QString>(u"请至少选择一项处理操作"_s));
    EXPECT_FALSE(vm->isProcessing());
}

// The report as the format is written down, built without the writer.
QByteArray expectedReport(const QList<SceneChangePoint>& points)
{
    // Keys stand in alphabetical order with two-space steps, " : " between key and value, and no
    // line break after the closing bracket. Nothing is escaped here, so the descriptions compared
    // must hold no quotes or backslashes. An empty list would give "[", a line break and "]".
    QByteArray out = "[\n";
    for (int i = 0; i < points.size(); ++i) {
        const SceneChangePoint& p = points[i];
        // The shortest form that reads back to the same number: 2.0 is written as 2, and 0.1 stays
        // 0.1.
        out += "  {\n    \"changeIntensity\" : " + QByteArray::number(p.changeIntensity, 'g', QLocale::FloatingPointShortest) +
               ",\n    \"description\" : \"" + p.description.toUtf8() + "\",\n    \"frameNumber\" : " +
               QByteArray::number(p.frameNumber) + ",\n    \"id\" : \"" +
               p.id.toString(QUuid::WithoutBraces).toUpper().toLatin1() + "\",\n    \"timestamp\" : " +
               QByteArray::number(p.timestamp, 'g', QLocale::FloatingPointShortest) + "\n  }";
        out += i + 1 < points.size() ? ",\n" : "\n";
    }
    return out + "]";
}

TEST_F(VideoProcessorViewModelTest, RunWritesEveryOutputInOrder)
{
    // The extra dot checks that just the last suffix is cut off: the output names start with a.b,
    // not a.
    const QString video = flashes(u"a.b.mp4"_s, true);
    ASSERT_FALSE(video.isEmpty());
    QTemporaryDir out;
    prefs.setCustomOutputDirectory(QUrl::fromLocalFile(out.path()));
    prefs.setAudioFormat(AudioFormat::wav);
    // The limits are below the clip's 320x240 but compression is off, so they must have no effect;
    // the size check on the first frame depends on that.
    prefs.setImageMaxWidth(160);
    prefs.setImageMaxHeight(120);
    prefs.setImageCompressionEnabled(false);
    prefs.setImageFormat(ImageFormat::jpg);
    auto vm = model();
    vm->selectVideo(QUrl::fromLocalFile(video));
    waitLoaded(*vm);
    onlySteps(true, true, true, false, true);
    QList<std::pair<double, QString>> posts;
    // Progress is read while the status signal is being handled, so the model has to set the
    // progress before the text for the pairs to match.
    QObject::connect(vm.get(), &VideoProcessorViewModel::processingStatusChanged, vm.get(),
                     [&] { posts.append({vm->progress(), vm->processingStatus()}); });

    // The second run meets the files of the first and must add _1 to its names instead of
    // replacing them.
    for (int run = 0; run < 2; ++run) {
        posts.clear();
        vm->processVideo();
        ASSERT_TRUE(vm->isProcessing());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isProcessing(); }, 60000));
        ASSERT_TRUE(vm->processingCompleted()) << vm->errorMessage().value_or(QString()).toStdString();
        // The closing status can arrive after the busy flag has dropped, so the list is complete
        // only once 1.0 has been seen.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !posts.isEmpty() && posts.last().first == 1.0; }, 5000));
        // Each step's text at the value reached before it, rising within it.
        QStringList order;
        double previous = 0;
        for (const auto& [p, text] : posts) {
            EXPECT_GE(p + 1e-9, previous) << text.toStdString();
            previous = p;
            if (order.isEmpty() || !text.startsWith(order.last().left(5)))
                order.append(text);
        }
        // With these four steps on, the first frame takes 0 to 0.15, the last frame 0.15 to 0.3,
        // audio 0.3 to 0.6, and scene detection starts at 0.6.
        EXPECT_EQ(posts[0], (std::pair<double, QString>{0.0, u"正在提取第一帧..."_s}));
        EXPECT_EQ(posts[1], (std::pair<double, QString>{0.15, u"正在提取最后一帧..."_s}));
        EXPECT_EQ(posts[2], (std::pair<double, QString>{0.3, u"正在提取音频..."_s}));
        // Audio extraction posts a varying number of texts, so the start of the scene step has no
        // fixed index and has to be searched for.
        EXPECT_TRUE(std::any_of(posts.begin(), posts.end(), [](const auto& p) {
            return p == std::pair<double, QString>{0.6, u"正在检测画面变更..."_s};
        }));
        EXPECT_EQ(posts.last().second, u"处理完成"_s);

        const QString suffix = run == 0 ? QString() : u"_1"_s;
        const QDir folder(out.path());
        for (const QString& name : {u"a.b_第一帧"_s, u"a.b_最后一帧"_s}) {
            QFile image(folder.filePath(name + suffix + u".jpg"_s));
            ASSERT_TRUE(image.open(QIODevice::ReadOnly)) << image.fileName().toStdString();
            EXPECT_TRUE(image.read(3) == QByteArray("\xff\xd8\xff", 3));
        }
        EXPECT_EQ(vm->firstFrameImage()->size(), QSize(320, 240));
        EXPECT_EQ(vm->audioURL(), std::optional<QUrl>(QUrl::fromLocalFile(folder.filePath(u"a.b_音频"_s + suffix + u".wav"_s))));
        const QList<SceneChangePoint>& points = vm->sceneChangePoints();
        // Black to white at 2 s and white to black at 4 s.
        ASSERT_EQ(points.size(), 2);
        EXPECT_EQ(points[0].timestamp, 2.0);
        QFile report(folder.filePath(u"a.b_画面变更检测"_s + suffix + u".json"_s));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        const QByteArray bytes = report.readAll();
        EXPECT_EQ(bytes, expectedReport(points));
        EXPECT_TRUE(bytes.contains("\"timestamp\" : 2\n")) << bytes.toStdString();
    }
    // Two images, one sound file and one report from each of the two runs.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 8);
}

TEST_F(VideoProcessorViewModelTest, SceneStepFindsHardCutsAndSaysWhenThereAreNone)
{
    // Cuts every 4 s between two grays 48 levels apart: 0.19 on the
    // signature, a change a fixed 0.3 never saw.
    QStringList args;
    for (const char* gray : {"0x606060", "0x909090", "0x606060", "0x909090"})
        args << test::MediaFixtures::lavfi(u"color=c=%1:s=160x120:r=30:d=4"_s.arg(QLatin1String(gray)));
    args << u"-filter_complex"_s << u"[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0"_s << u"-c:v"_s << u"libx264"_s
         << u"-pix_fmt"_s << u"yuv420p"_s;
    const QString cuts = media->make(u"soft-cuts.mp4"_s, args);
    const QString still = media->make(u"still.mp4"_s, QStringList()
                                                         << test::MediaFixtures::lavfi(u"color=c=gray:s=160x120:r=30:d=5"_s)
                                                         << u"-c:v"_s << u"libx264"_s << u"-pix_fmt"_s << u"yuv420p"_s);
    ASSERT_FALSE(cuts.isEmpty());
    ASSERT_FALSE(still.isEmpty());
    QTemporaryDir out;
    prefs.setCustomOutputDirectory(QUrl::fromLocalFile(out.path()));
    onlySteps(false, false, false, false, true);
    auto vm = model();
    // Both videos go through the same model, so the second run also shows that the three points of
    // the first are cleared. The assertions inside leave only this lambda.
    const auto run = [&](const QString& video) {
        vm->selectVideo(QUrl::fromLocalFile(video));
        waitLoaded(*vm);
        vm->processVideo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isProcessing(); }, 60000));
        ASSERT_TRUE(vm->processingCompleted()) << vm->errorMessage().value_or(QString()).toStdString();
    };
    run(cuts);
    QList<double> times;
    for (const SceneChangePoint& p : vm->sceneChangePoints())
        times.append(p.timestamp);
    ASSERT_EQ(times.size(), 3);
    // Four shots of 4 s put the cuts at 4, 8 and 12 s. The tolerance of 0.05 s is one and a half
    // frames at 30 per second.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(times[i], 4.0 * (i + 1), 0.05) << i;
    EXPECT_TRUE(vm->sceneChangeReportURL().has_value());
    EXPECT_TRUE(vm->resultNotes().isEmpty());

    run(still);
    EXPECT_TRUE(vm->sceneChangePoints().isEmpty());
    // Finding nothing is a completed run with a note, not an error.
    EXPECT_EQ(vm->resultNotes(), QStringList{u"未检测到画面变更"_s});
}

TEST_F(VideoProcessorViewModelTest, LeavingARunStopsIt)
{
    // 30 minutes: far longer than the moment before it is left.
    const QString video = media->scenes(u"half-hour.mp4"_s, 1800);
    const QString other = flashes(u"other.mp4"_s, false);
    ASSERT_FALSE(video.isEmpty());
    QTemporaryDir out;
    prefs.setCustomOutputDirectory(QUrl::fromLocalFile(out.path()));
    onlySteps(false, false, false, false, true);
    for (const bool reset : {false, true}) {
        auto vm = model();
        vm->selectVideo(QUrl::fromLocalFile(video));
        waitLoaded(*vm);
        // The counter covers the whole process, so only its growth says something about this run.
        const qint64 before = FrameReader::decodedInProcess();
        vm->processVideo();
        // Waiting for the text of the first stage makes sure the reader has begun; leaving earlier
        // would prove nothing about stopping it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vm->processingStatus().contains(u"第一阶段"); }, 20000));
        if (reset)
            vm->reset();
        else
            vm->selectVideo(QUrl::fromLocalFile(other));
        EXPECT_FALSE(vm->isProcessing()) << reset;
        // The model is idle at once, but a worker may still be finishing a frame. Once the pool is
        // empty the count must stand still.
        ASSERT_TRUE(mediaPool().waitForDone(10000)) << reset;
        const qint64 read = FrameReader::decodedInProcess();
        EXPECT_LT(read - before, 18000 / 2) << reset;
        QTest::qWait(100);
        EXPECT_EQ(FrameReader::decodedInProcess(), read) << reset;
        EXPECT_FALSE(vm->processingCompleted()) << reset;
    }
}

TEST_F(VideoProcessorViewModelTest, AudioFailureKeepsTheFrames)
{
    const QString silent = flashes(u"silent.mp4"_s, false);
    QTemporaryDir out;
    prefs.setCustomOutputDirectory(QUrl::fromLocalFile(out.path()));
    auto vm = model();
    vm->selectVideo(QUrl::fromLocalFile(silent));
    waitLoaded(*vm);
    // Audio is switched on after loading, which had switched it off for this silent clip. That
    // order is what lets the run reach the audio step and fail there.
    onlySteps(true, false, true, false, false);
    vm->processVideo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isProcessing(); }, 60000));
    EXPECT_FALSE(vm->processingCompleted());
    EXPECT_EQ(vm->errorMessage(), std::optional<QString>(u"视频文件中没有找到音频轨道"_s));
    // The status keeps naming the step that failed. The first frame is already on disk, yet the
    // model does not publish it, because the run did not complete.
    EXPECT_EQ(vm->processingStatus(), u"正在提取音频..."_s);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList{u"silent_第一帧.png"_s});
    EXPECT_FALSE(vm->firstFrameImage().has_value());
}

TEST_F(VideoProcessorViewModelTest, StaleLoadsAndRunsChangeNothing)
{
    const QString a = flashes(u"loud.mp4"_s, true);
    // The copy lies in another folder. No custom folder is set, so the output folder tells which
    // of the two videos was applied last.
    QTemporaryDir other;
    const QString b = QDir(other.path()).filePath(u"b.mp4"_s);
    ASSERT_TRUE(QFile::copy(a, b));
    QList<std::function<void()>> held;
    VideoEngine engine = VideoEngine::standard();
    // The real loader is copied out before it is replaced. Each held call has its own copies of
    // the URL and the callback, since the arguments are gone by the time it runs.
    const auto real = engine.loadVideoInfo;
    engine.loadVideoInfo = [&](const QUrl& url, QObject* context, VideoEngine::InfoDone done) {
        held.append([=] { real(url, context, done); });
    };
    auto vm = model(engine);
    vm->selectVideo(QUrl::fromLocalFile(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, 5000));
    vm->selectVideo(QUrl::fromLocalFile(b));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 2; }, 5000));
    // The answers are let through in reverse: first the current video's, then the one for the
    // video that was left.
    held[1]();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->videoInfo().has_value(); }, 20000));
    held[0]();
    // A's late answer must not move B's folder.
    QTest::qWait(300);
    EXPECT_EQ(vm->outputDirectory(), std::optional<QUrl>(QUrl::fromLocalFile(other.path())));

    // A run whose video was switched away publishes nothing but ends.
    onlySteps(true, false, false, false, false);
    vm->processVideo();
    // The switch comes right after the start. This third load is never released, so the run has to
    // end without help from the new video.
    vm->selectVideo(QUrl::fromLocalFile(a));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isProcessing(); }, 30000));
    EXPECT_FALSE(vm->processingCompleted());
    EXPECT_FALSE(vm->firstFrameImage().has_value());
}

} // namespace
} // namespace tarno::video
