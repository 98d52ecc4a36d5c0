#include "VideoFixtures.h"
#include "platform/DefaultsStore.h"
#include "platform/Log.h"
#include "preferences/UserPreferences.h"
#include "video/VideoListViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tarno::video {
namespace {

using namespace Qt::StringLiterals;

// A fresh object is built for each test, so preferences start from a new folder every time. The
// members depend on their order: the store keeps its file inside dir, and prefs holds on to the
// store, so each must be declared after the one it uses.
class VideoListViewModelTest : public ::testing::Test
{
protected:
    // Shared by the whole suite because encoding is slow. Clips are cached by name alone:
    // "loud.mp4" is encoded once and handed to three tests, so a name must not be reused with
    // other settings.
    static inline test::MediaFixtures* media = nullptr;
    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(u"defaults.json"_s)};
    preferences::UserPreferences prefs{store, dir.filePath(u"share"_s)};

    static void SetUpTestSuite() { media = new test::MediaFixtures; }
    static void TearDownTestSuite()
    {
        // Deleting the fixtures also removes their temporary folder and the clips in it.
        delete media;
        media = nullptr;
    }

    // Sets all five switches, so a test does not lean on the defaults. The order matters, as all
    // are plain bools: (true, false, true, false, false) means first frame and audio.
    void onlySteps(bool first, bool last, bool audio, bool transcript, bool scenes)
    {
        prefs.setExtractFirstFrame(first);
        prefs.setExtractLastFrame(last);
        prefs.setExtractAudio(audio);
        prefs.setExtractTranscript(transcript);
        prefs.setDetectSceneChanges(scenes);
    }

    // Gives a test its own copy of a shared clip. Results are written beside the source unless a
    // folder is chosen, so working on the copy keeps them out of the media folder. QFile::copy
    // does not overwrite, so the name must be new in that folder.
    static QString copyInto(const QString& source, const QTemporaryDir& folder, const QString& name)
    {
        const QString target = QDir(folder.path()).filePath(name);
        EXPECT_TRUE(QFile::copy(source, target));
        return target;
    }
};

TEST_F(VideoListViewModelTest, ChecksBeforeARun)
{
    VideoListViewModel vm(prefs, VideoEngine::standard());
    vm.addVideos({});
    EXPECT_TRUE(vm.videoItems().isEmpty());

    vm.processSelectedVideos();
    EXPECT_EQ(vm.errorMessage(), std::optional<QString>(u"请至少选择一个视频"_s));

    vm.addVideos({QUrl::fromLocalFile(u"/nowhere/a.mp4"_s)});
    // Only the transcript is on, yet the message expected below is the one for no step chosen: a
    // transcript without audio does not count as a step. The preferences change after the view
    // model is built, so they must be read when the run is asked for.
    onlySteps(false, false, false, true, false);
    vm.processSelectedVideos();
    EXPECT_EQ(vm.errorMessage(), std::optional<QString>(u"请至少选择一项处理操作"_s));
    EXPECT_FALSE(vm.isProcessing());
    EXPECT_EQ(vm.videoItems().first()->processingState().kind(), VideoProcessingState::Case::pending);

    // Unticking re-publishes at once, so the count and the start button follow.
    int changes = 0;
    // Connected after the video was added, so that only the untick is counted.
    QObject::connect(&vm, &VideoListViewModel::selectionChanged, &vm, [&] { ++changes; });
    vm.videoItems().first()->setSelected(false);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(vm.selectedItems().isEmpty());
}

TEST_F(VideoListViewModelTest, DetailsLoadAFewAtATimeAndLogFailures)
{
    const QString loud = media->flashes(u"loud.mp4"_s, true);
    int running = 0;
    int most = 0;
    VideoEngine engine = VideoEngine::standard();
    // The originals are copied out first; a wrapper that called the engine's own member would call
    // itself once it is installed.
    const auto realInfo = engine.loadVideoInfo;
    const auto realFrame = engine.extractFirstFrame;
    // Both wrappers share one counter, so the limit is tested on information and preview loads
    // together, not on each kind alone.
    engine.loadVideoInfo = [&](const QUrl& url, QObject* context, VideoEngine::InfoDone done) {
        most = std::max(most, ++running);
        realInfo(url, context, [&, done](Result<VideoInfo> info) {
            // Counted down before passing the result on, since done may start the next load at
            // once. The other way round, that load would be counted beside the finished one and
            // push the peak one too high.
            --running;
            done(std::move(info));
        });
    };
    engine.extractFirstFrame = [&](const QUrl& url, QObject* context, VideoEngine::ImageDone done) {
        most = std::max(most, ++running);
        realFrame(url, context, [&, done](Result<QImage> image) {
            --running;
            done(std::move(image));
        });
    };
    QStringList lines;
    const LogSink previous = setLogSink([&](const QString& line) { lines.append(line); });
    VideoListViewModel vm(prefs, engine);
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(u"missing.mp4"_s));
    vm.addVideos({QUrl::fromLocalFile(loud), missing, QUrl::fromLocalFile(loud), QUrl::fromLocalFile(loud)});
    ASSERT_EQ(vm.videoItems().size(), 4);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The last item having both details is not enough: the missing file's two failures
            // must also have been logged and no load may still be running.
            return vm.videoItems()[3]->previewImage() && vm.videoItems()[3]->videoInfo() && running == 0 &&
                   lines.size() >= 2;
        },
        30000));
    setLogSink(previous);
    EXPECT_LE(most, VideoListViewModel::kConcurrentDetailLoads);
    EXPECT_FALSE(vm.videoItems()[1]->videoInfo().has_value());
    EXPECT_TRUE(vm.videoItems()[0]->videoInfo().has_value());
    // Exactly two lines: the missing file fails once for its information and once for its preview,
    // in that order, and the three readable entries log nothing.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(u"Failed to load video info for "_s + missing.toString() + u": "_s))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u"Failed to load preview for "_s + missing.toString() + u": "_s))
        << lines[1].toStdString();
    // The batch never switches audio off for a video it could not read.
    EXPECT_TRUE(prefs.extractAudio());
    EXPECT_FALSE(vm.errorMessage().has_value());
}

TEST(VideoItemPictures, KeptAtTwiceTheSizeTheyAreShown)
{
    struct Case
    {
        QSize frame;
        QSize row;
        QSize tile;
    };
    // A row picture covers 160×120 and a tile fits inside 400×300, both keeping their shape. For
    // 1920×1080 the row scales by 120/1080 to 213×120 and the tile by 400/1920 to 400×225.
    // Upright, 1080×1920 gives 160×284 and 168×300. Smaller frames are not enlarged, so 100×50
    // stays as it is.
    const Case cases[] = {
        {{1920, 1080}, {213, 120}, {400, 225}},
        {{1080, 1920}, {160, 284}, {168, 300}},
        {{320, 240}, {160, 120}, {320, 240}},
        {{100, 50}, {100, 50}, {100, 50}},
    };
    for (const Case& c : cases) {
        QImage frame(c.frame, QImage::Format_RGB32);
        frame.fill(Qt::gray);
        EXPECT_EQ(rowThumbnail(frame).size(), c.row) << c.frame.width() << "x" << c.frame.height();
        EXPECT_EQ(frameTile(frame).size(), c.tile) << c.frame.width() << "x" << c.frame.height();
    }
    EXPECT_TRUE(rowThumbnail(QImage()).isNull());
}

TEST_F(VideoListViewModelTest, PreviewsDecodeOneAtATimeAndRowsKeepThumbnails)
{
    const QString loud = media->flashes(u"loud.mp4"_s, true);
    QTemporaryDir out;
    prefs.setCustomOutputDirectory(QUrl::fromLocalFile(out.path()));
    onlySteps(true, true, false, false, false);
    QImage frame(1920, 1080, QImage::Format_RGB32);
    frame.fill(Qt::white);
    // Previews are held until the test lets them go; the run's frames come
    // back at once.
    bool holdPreviews = true;
    // Completions of previews that have been asked for but not answered; its size is the number of
    // previews in flight.
    QList<VideoEngine::ImageDone> held;
    VideoEngine engine = VideoEngine::standard();
    auto giveFrame = [&](const QUrl&, QObject* context, VideoEngine::ImageDone done) {
        // Answers from the event loop rather than inside the call, as a real decode would. With
        // context as the timer's receiver, the answer is dropped if that object is gone.
        QTimer::singleShot(0, context, [&frame, done = std::move(done)] { done(frame); });
    };
    engine.extractFirstFrame = [&](const QUrl& url, QObject* context, VideoEngine::ImageDone done) {
        if (holdPreviews)
            held.append(std::move(done));
        else
            giveFrame(url, context, std::move(done));
    };
    engine.extractLastFrame = giveFrame;
    VideoListViewModel vm(prefs, engine);
    vm.addVideos({QUrl::fromLocalFile(loud), QUrl::fromLocalFile(loud), QUrl::fromLocalFile(loud)});
    for (VideoItem* item : vm.videoItems()) {
        // The information loads go on beside the one preview that decodes.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Stops waiting as soon as two previews are in flight, so the size check below
                // fails with its message instead of after the full timeout.
                if (held.size() > 1)
                    return true;
                for (VideoItem* other : vm.videoItems())
                    if (!other->videoInfo())
                        return false;
                return !held.isEmpty();
            },
            30000));
        // Leaves time for a second preview to start wrongly; without the pause the check would
        // only show that the first one had begun.
        QTest::qWait(20);
        ASSERT_EQ(held.size(), 1) << "previews decoding at once";
        // The completion is taken off the list before it is called, because finishing one preview
        // can start the next, which appends to the same list. The item must have its thumbnail by
        // the time the call returns.
        held.takeFirst()(frame);
        EXPECT_EQ(item->previewImage()->size(), QSize(213, 120));
    }
    // The batch gets its first frames through the same engine member, so holding must end here or
    // the run would wait for answers that nobody gives.
    holdPreviews = false;

    vm.processSelectedVideos();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isProcessing(); }, 30000));
    for (VideoItem* item : vm.videoItems()) {
        ASSERT_EQ(item->processingState().kind(), VideoProcessingState::Case::completed);
        EXPECT_EQ(item->firstFrameImage()->size(), QSize(400, 225));
        EXPECT_EQ(item->lastFrameImage()->size(), QSize(400, 225));
    }
    // The files themselves are written from the full frames.
    EXPECT_EQ(QImage(QDir(out.path()).filePath(u"loud_第一帧.png"_s)).size(), QSize(1920, 1080));
}

TEST_F(VideoListViewModelTest, BatchRunsInTurnAndAVideoWithoutSoundSkipsItsAudio)
{
    const QString loud = media->flashes(u"loud.mp4"_s, true);
    const QString silent = media->flashes(u"silent.mp4"_s, false);
    QTemporaryDir first;
    QTemporaryDir second;
    const QString a = copyInto(loud, first, u"a.mp4"_s);
    const QString s = copyInto(silent, second, u"s.mp4"_s);
    prefs.setAudioFormat(AudioFormat::wav);
    onlySteps(true, false, true, false, false);

    // Counts the videos in flight: a run starts with its first frame and
    // ends with its audio.
    int inFlight = 0;
    int most = 0;
    VideoEngine engine = VideoEngine::standard();
    const auto realFrame = engine.extractFirstFrame;
    const auto realAudio = engine.extractAudioTrack;
    // Previews also go through extractFirstFrame. While this is true they are passed on uncounted,
    // so only the batch's own calls reach the counter.
    bool loading = true;
    engine.extractFirstFrame = [&](const QUrl& url, QObject* context, VideoEngine::ImageDone done) {
        if (!loading)
            most = std::max(most, ++inFlight);
        realFrame(url, context, std::move(done));
    };
    engine.extractAudioTrack = [&](const QUrl& video, const QUrl& output, AudioFormat format, QObject* context,
                                   std::function<void(double)> progress, VideoEngine::UrlDone done) {
        realAudio(video, output, format, context, std::move(progress), [&, done](Result<QUrl> file) {
            // The silent video has to come through here too. If its audio step were never called,
            // the count would stay at 1 and the third video would raise the peak to 2.
            --inFlight;
            done(std::move(file));
        });
    };
    VideoListViewModel vm(prefs, engine);
    // The same file twice, a silent one between, in two folders.
    vm.addVideos({QUrl::fromLocalFile(a), QUrl::fromLocalFile(s), QUrl::fromLocalFile(a)});
    // Waits for all previews before counting starts; one begun later would be taken for a video of
    // the run.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (VideoItem* item : vm.videoItems())
                if (!item->previewImage())
                    return false;
            return true;
        },
        30000));
    loading = false;

    QList<double> overall;
    QObject::connect(&vm, &VideoListViewModel::overallProgressChanged, &vm,
                     [&] { overall.append(vm.overallProgress()); });
    vm.processSelectedVideos();
    ASSERT_TRUE(vm.isProcessing());
    // All three are marked as processing as soon as the run starts, even though they are worked on
    // one after another.
    for (VideoItem* item : vm.videoItems()) {
        EXPECT_EQ(item->processingState().kind(), VideoProcessingState::Case::processing);
        EXPECT_EQ(item->progress(), 0.0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isProcessing(); }, 90000));

    EXPECT_EQ(most, 1);
    const QList<VideoItem*>& items = vm.videoItems();
    EXPECT_EQ(items[0]->processingState().kind(), VideoProcessingState::Case::completed);
    EXPECT_EQ(items[2]->processingState().kind(), VideoProcessingState::Case::completed);
    // The silent video keeps its frame and says what it left out.
    ASSERT_EQ(items[1]->processingState().kind(), VideoProcessingState::Case::completed);
    EXPECT_EQ(items[1]->completionNote(), u"视频没有音频轨道，已跳过音频"_s);
    EXPECT_FALSE(items[1]->audioURL().has_value());
    EXPECT_TRUE(items[0]->completionNote().isEmpty());
    EXPECT_FALSE(vm.errorMessage().has_value());
    EXPECT_EQ(items[0]->outputDirectory(), std::optional<QUrl>(QUrl::fromLocalFile(first.path())));
    EXPECT_EQ(items[0]->progress(), 1.0);
    EXPECT_EQ(items[0]->processingStatus(), u"处理完成"_s);
    // The third item is the same file as the first, so its plain output names are already taken.
    // It gets "_1" before the extension, and the first item's files are left alone.
    EXPECT_EQ(items[2]->audioURL(),
              std::optional<QUrl>(QUrl::fromLocalFile(QDir(first.path()).filePath(u"a_音频_1.wav"_s))));
    EXPECT_TRUE(items[0]->firstFrameImage().has_value());

    QStringList firstFiles = QDir(first.path()).entryList(QDir::Files);
    firstFiles.sort();
    // Sorted by character code: "." comes before "_", so a.mp4 leads and each plain name stands
    // before its "_1" twin.
    EXPECT_EQ(firstFiles, (QStringList{u"a.mp4"_s, u"a_第一帧.png"_s, u"a_第一帧_1.png"_s, u"a_音频.wav"_s,
                                       u"a_音频_1.wav"_s}));
    QStringList secondFiles = QDir(second.path()).entryList(QDir::Files);
    secondFiles.sort();
    // No sound file may appear here, not even an empty one, for the video whose audio was skipped.
    EXPECT_EQ(secondFiles, (QStringList{u"s.mp4"_s, u"s_第一帧.png"_s}));

    ASSERT_FALSE(overall.isEmpty());
    // Overall progress must not step back when one video ends and the next begins; the small
    // tolerance absorbs rounding in the sums.
    for (qsizetype i = 1; i < overall.size(); ++i)
        EXPECT_GE(overall[i] + 1e-9, overall[i - 1]);
    EXPECT_DOUBLE_EQ(overall.last(), 1.0);
}

// A video without sound and a file cut off after its first second, with every
// step on: the first finishes, skipping its audio and transcript, and writes
// its scene report though it found no change; the second fails and keeps its
// reason, as its row shows it.
TEST_F(VideoListViewModelTest, BatchKeepsWhyAVideoFailedOrLeftSomethingOut)
{
    QTemporaryDir out;
    const QString quiet = copyInto(media->silent(u"quiet.mp4"_s, 3.0), out, u"quiet.mp4"_s);
    QFile whole(media->clip(u"whole.mp4"_s, u"30"_s, 6.0));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut = QDir(out.path()).filePath(u"cut.mp4"_s);
    QFile truncated(cut);
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    // An MP4 written this way has its index at the end, so the first sixth of the bytes lacks it
    // and cannot be read as a video.
    truncated.write(bytes.left(bytes.size() / 6));
    // Closing flushes the bytes to disk before the view model opens the file by its path.
    truncated.close();
    onlySteps(true, true, true, true, true);
    VideoEngine engine = VideoEngine::standard();
    // A fixed answer in place of real speech recognition. Were it used for the quiet video, a
    // transcript file would turn up, which is checked for below.
    engine.transcribeAudioFile = [](const QUrl&, voice::TranscriptLanguage, QObject* context,
                                    VideoEngine::TextDone done) {
        QTimer::singleShot(0, context, [done] { done(u"你好"_s); });
    };
    VideoListViewModel vm(prefs, engine);
    vm.addVideos({QUrl::fromLocalFile(quiet), QUrl::fromLocalFile(cut)});
    vm.processSelectedVideos();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm.isProcessing(); }, 120000));

    VideoItem* silent = vm.videoItems()[0];
    ASSERT_EQ(silent->processingState().kind(), VideoProcessingState::Case::completed)
        << silent->processingState().error().message.toStdString();
    // The scene step found nothing, and says so.
    EXPECT_EQ(silent->completionNote(), u"视频没有音频轨道，已跳过音频和文本稿\n未检测到画面变更"_s);
    EXPECT_EQ(silent->progress(), 1.0);
    QFile report(QDir(out.path()).filePath(u"quiet_画面变更检测.json"_s));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // Compared byte for byte: with no changes found, the report is still a valid, empty JSON
    // array.
    EXPECT_EQ(report.readAll(), "[\n\n]");
    EXPECT_FALSE(QFileInfo::exists(QDir(out.path()).filePath(u"quiet_文本稿.txt"_s)));

    VideoItem* broken = vm.videoItems()[1];
    ASSERT_EQ(broken->processingState().kind(), VideoProcessingState::Case::failed);
    const QString reason = batchFailureText(broken->processingState().error());
    EXPECT_TRUE(reason.startsWith(u"处理失败: "_s));
    // Longer than the bare prefix, so an actual reason follows it; its wording is left open
    // because it depends on the decoder.
    EXPECT_GT(reason.size(), QString(u"处理失败: "_s).size());
    EXPECT_EQ(vm.errorMessage(), std::optional<QString>(reason));
    EXPECT_TRUE(broken->completionNote().isEmpty());
}

TEST_F(VideoListViewModelTest, FolderChoiceIsSharedAndResetClearsBoth)
{
    QTemporaryDir chosen;
    std::optional<QUrl> startedIn;
    // The third argument stands in for the folder dialog: it notes the folder the dialog would
    // open in and answers at once, so no event loop is needed.
    VideoListViewModel vm(prefs, VideoEngine::standard(),
                          [&](const std::optional<QUrl>& start, std::function<void(std::optional<QUrl>)> answer) {
                              startedIn = start;
                              answer(QUrl::fromLocalFile(chosen.path()));
                          });
    vm.selectOutputDirectory();
    EXPECT_FALSE(startedIn.has_value());
    EXPECT_EQ(vm.customOutputDirectory(), std::optional<QUrl>(QUrl::fromLocalFile(chosen.path())));
    EXPECT_EQ(prefs.getCustomOutputDirectory(), vm.customOutputDirectory());
    // The first call had no folder to start from; the second must offer the one just chosen.
    vm.selectOutputDirectory();
    EXPECT_EQ(startedIn, vm.customOutputDirectory());
    vm.resetOutputDirectory();
    EXPECT_FALSE(vm.customOutputDirectory().has_value());
    EXPECT_FALSE(prefs.getCustomOutputDirectory().has_value());
    // The switch for using a custom folder is stored apart from the folder itself, so a reset has
    // to clear both.
    EXPECT_FALSE(prefs.useCustomOutputDirectory());
}

} // namespace
} // namespace tarno::video
