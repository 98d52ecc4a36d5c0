/*
 * Checks the video layer from its plain value types through file information, frame grabbing and
 * frame reading to single-pass and two-stage scene detection. The clips are generated with known
 * cut times, gray levels and keyframe spacing, so results can be held to exact numbers. One
 * fixture object supplies them to all the tests. The blocking calls run directly in the test; the
 * asynchronous ones deliver through a context object, so those tests run the event loop until the
 * callback has come. Where two routes lead to one result, they are checked against each other:
 * kept reader against one-shot grab, scattered against ordered reading, two-stage search against
 * single pass.
 */
#include "VideoFixtures.h"

#include "LogCapture.h"
#include "media/VideoProcessingError.h"
#include "platform/TimeScale.h"
#include "video/FrameGrabber.h"
#include "video/FrameGrabbing.h"
#include "video/FrameReader.h"
#include "video/SceneChangeDetector.h"
#include "video/VideoInfoLoading.h"
#include "video/VideoItem.h"
#include "video/VideoTypes.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <memory>

namespace tarno::video {
namespace {

using test::MediaFixtures;

// Built on first use and shared by the whole test process, so the file names given to it share one
// space. A name used in two tests has to stand for the same content, as landscape.mp4 and
// rotated.mp4 do.
MediaFixtures& fixtures()
{
    static MediaFixtures f;
    return f;
}

// The times of the changes the single pass finds at the threshold the
// two-stage tests compare it at; none when it fails.
QList<double> singlePassTimes(const QString& video)
{
    // The callers compare this result with a two-stage run, so this threshold has to stay equal to
    // the 0.1 they set in their own options.
    SinglePassOptions single;
    single.threshold = 0.1;
    const auto every = blocking::detectSceneChanges(video, single, {}, {});
    // gtest's ASSERT macros return without a value and do not compile in a function that returns a
    // list. EXPECT records the failure instead, and the check below keeps value() from being read
    // on an error.
    EXPECT_TRUE(every);
    QList<double> times;
    if (every) {
        for (const SceneChangePoint& p : every.value())
            times.append(p.timestamp);
    }
    return times;
}

// Times and sizes ------------------------------------------------------

TEST(VideoTypes, TimeAndSizeTexts)
{
    // Below 60 s the text has one rounded decimal, from there on minutes and whole seconds. The
    // form is chosen before rounding, so 59.96 gives 60.0 with the seconds sign and not 1:00. In
    // the second form seconds are cut off: 125.7 is 2 minutes and 5.7 s, shown as 2:05.
    const struct
    {
        double seconds;
        const char16_t* point;
    } points[] = {{5.26, u"5.3秒"}, {59.96, u"60.0秒"}, {60, u"1:00"}, {125.7, u"2:05"}};
    for (const auto& c : points) {
        SceneChangePoint p;
        p.timestamp = c.seconds;
        EXPECT_EQ(p.formattedTime(), QString::fromUtf16(c.point)) << c.seconds;
    }
    // Fractions are cut off, so 59.9 stays at 00:59. The hour field appears from 3600 s on and may
    // grow past two digits: 360000 s are 100 hours.
    const struct
    {
        double seconds;
        const char* text;
    } durations[] = {{59.9, "00:59"}, {3599, "59:59"}, {3600, "01:00:00"}, {360000, "100:00:00"}};
    for (const auto& c : durations) {
        VideoInfo info;
        info.duration = c.seconds;
        EXPECT_EQ(info.formattedDuration(), QString::fromLatin1(c.text)) << c.seconds;
    }
    VideoInfo info;
    info.resolution = QSizeF(1920, 1080);
    EXPECT_EQ(info.resolutionText(), QStringLiteral(u"1920×1080"));
    // A fractional width is truncated, not rounded: 853.9 becomes 853.
    info.resolution = QSizeF(853.9, 480);
    EXPECT_EQ(info.resolutionText(), QStringLiteral(u"853×480"));
    EXPECT_EQ(VideoProcessingError::downloadFailed(QStringLiteral("timeout")).errorDescription(),
              QStringLiteral(u"下载失败: timeout"));
}

// Coding a point has to be lossless but for the thumbnail, and decoding is strict: a missing key,
// a fractional frame number or a number given as text rejects the whole point instead of being
// repaired.
TEST(VideoTypes, SceneChangePointCoding)
{
    SceneChangePoint p;
    p.timestamp = 12.5;
    p.frameNumber = 375;
    p.changeIntensity = 0.42;
    p.description = QStringLiteral(u"第12.5秒");
    // Set so that the checks for an absent thumbnail, in the text and after decoding, have
    // something to catch.
    p.thumbnailImage = QImage(4, 4, QImage::Format_RGB32);
    const QByteArray json = p.toJson();
    // Keys in their order, no thumbnail.
    const QString text = QString::fromUtf8(json);
    // The order is checked on the raw text, because a parsed QJsonObject does not keep the order
    // in which its keys were written.
    EXPECT_LT(text.indexOf(QStringLiteral("\"id\"")), text.indexOf(QStringLiteral("\"timestamp\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"timestamp\"")), text.indexOf(QStringLiteral("\"frameNumber\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"frameNumber\"")), text.indexOf(QStringLiteral("\"changeIntensity\"")));
    EXPECT_LT(text.indexOf(QStringLiteral("\"changeIntensity\"")), text.indexOf(QStringLiteral("\"description\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("thumbnail")));

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const auto back = SceneChangePoint::fromJson(object);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, p.id);
    EXPECT_EQ(back->timestamp, 12.5);
    EXPECT_EQ(back->frameNumber, 375);
    // 0.42 has no exact binary form, so exact equality also requires that the JSON text carries
    // enough digits to restore the same double.
    EXPECT_EQ(back->changeIntensity, 0.42);
    EXPECT_EQ(back->description, p.description);
    EXPECT_FALSE(back->thumbnailImage);

    // Each key is taken out alone from an otherwise valid object, so a failure points to the one
    // key that was not required.
    for (const char* key : {"id", "timestamp", "frameNumber", "changeIntensity", "description"}) {
        QJsonObject missing = object;
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(SceneChangePoint::fromJson(missing)) << key;
    }
    // JSON has a single number type, so a whole frame number has to be checked for: 1.5 is
    // refused, not cut to 1.
    QJsonObject fraction = object;
    fraction.insert(QStringLiteral("frameNumber"), 1.5);
    EXPECT_FALSE(SceneChangePoint::fromJson(fraction));
    QJsonObject textual = object;
    textual.insert(QStringLiteral("timestamp"), QStringLiteral("1"));
    EXPECT_FALSE(SceneChangePoint::fromJson(textual));

    // The same point is listed twice on purpose: both entries share one id and both must survive,
    // so the list coding does not merge duplicates.
    const auto list = SceneChangePoint::listFromJson(
        QJsonDocument::fromJson(SceneChangePoint::listToJson({p, p})).array());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2);
}

// Two states are equal only if the case, the URLs and the order of the URLs agree. A list holding
// one video therefore differs from the single-video state of that same video, and a default-built
// state equals the empty one.
TEST(VideoTypes, AppStateEquality)
{
    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/a.mp4"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/b.mp4"));
    EXPECT_EQ(AppState::singleVideo(a), AppState::singleVideo(a));
    EXPECT_NE(AppState::singleVideo(a), AppState::singleVideo(b));
    EXPECT_EQ(AppState::multipleVideos({a, b}), AppState::multipleVideos({a, b}));
    EXPECT_NE(AppState::multipleVideos({a, b}), AppState::multipleVideos({b, a}));
    EXPECT_NE(AppState::multipleVideos({a}), AppState::singleVideo(a));
    EXPECT_EQ(AppState::empty(), AppState());
}

// Change signals fire on a real change only. The second setProgress(0.5) repeats the value, and
// setSelected(true) repeats what the constructor was given, so the counts are one for progress and
// zero for selection.
TEST(VideoTypes, VideoItemNotifiesEachFieldOnce)
{
    VideoItem item(QUrl::fromLocalFile(QStringLiteral("/v.mp4")), true);
    EXPECT_TRUE(item.isSelected());
    EXPECT_EQ(item.processingState().kind(), VideoProcessingState::Case::pending);
    EXPECT_EQ(item.progress(), 0.0);
    int progress = 0;
    int status = 0;
    int selected = 0;
    QObject::connect(&item, &VideoItem::progressChanged, &item, [&] { ++progress; });
    QObject::connect(&item, &VideoItem::processingStatusChanged, &item, [&] { ++status; });
    QObject::connect(&item, &VideoItem::isSelectedChanged, &item, [&] { ++selected; });
    item.setProgress(0.5);
    item.setProgress(0.5);
    item.setProcessingStatus(QStringLiteral("x"));
    item.setSelected(true);
    EXPECT_EQ(progress, 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(selected, 0);
}

// Video information ----------------------------------------------------

TEST(VideoInfoLoading, TracksSizesAndRates)
{
    MediaFixtures& f = fixtures();
    QStringList two;
    // Without the -map options ffmpeg would pick one audio stream, and the second track would be
    // lost. The channel counts and sample rates differ between the tracks so that a swapped order
    // or a value copied from the wrong track shows.
    two << MediaFixtures::lavfi(QStringLiteral("testsrc2=s=320x240:r=25:d=2"))
        << MediaFixtures::lavfi(QStringLiteral("sine=f=440:r=48000:d=2"))
        << MediaFixtures::lavfi(QStringLiteral("sine=f=660:r=22050:d=2")) << QStringLiteral("-map")
        << QStringLiteral("0") << QStringLiteral("-map") << QStringLiteral("1") << QStringLiteral("-map")
        << QStringLiteral("2") << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-c:a")
        << QStringLiteral("aac") << QStringLiteral("-ac:a:0") << QStringLiteral("2") << QStringLiteral("-ac:a:1")
        << QStringLiteral("1");
    const QString twoTracks = f.make(QStringLiteral("two-tracks.mp4"), two);
    ASSERT_FALSE(twoTracks.isEmpty());
    const Result<VideoInfo> info = blocking::loadVideoInfo(twoTracks);
    ASSERT_TRUE(info) << info.error().message.toStdString();
    // An AAC frame holds 1024 samples, about 46 ms at 22050 Hz, so the audio may run slightly past
    // the 2 s of picture. The tolerance leaves room for one such frame.
    EXPECT_NEAR(info.value().duration, 2.0, 0.05);
    EXPECT_EQ(info.value().resolution, QSizeF(320, 240));
    EXPECT_FLOAT_EQ(info.value().frameRate, 25.0f);
    EXPECT_EQ(info.value().fileSize, QFileInfo(twoTracks).size());
    ASSERT_EQ(info.value().audioTracks.size(), 2);
    EXPECT_EQ(info.value().audioTracks[0].sampleRate, 48000);
    EXPECT_EQ(info.value().audioTracks[0].channels, 2);
    EXPECT_EQ(info.value().audioTracks[1].sampleRate, 22050);
    EXPECT_EQ(info.value().audioTracks[1].channels, 1);

    // A file with no sound is a valid video: loading succeeds with an empty track list instead of
    // failing.
    const QString silent = f.silent(QStringLiteral("silent.mp4"), 1);
    const Result<VideoInfo> silentInfo = blocking::loadVideoInfo(silent);
    ASSERT_TRUE(silentInfo);
    EXPECT_TRUE(silentInfo.value().audioTracks.isEmpty());
}

TEST(VideoInfoLoading, RotationIsNotAppliedAndCoverArtIsNoVideo)
{
    MediaFixtures& f = fixtures();
    const QString plain = f.silent(QStringLiteral("landscape.mp4"), 1);
    // The stream is copied, not encoded again, so the stored picture stays 160 wide and 120 high
    // and only the rotation entry is added. The information reports that stored size, while a
    // grabbed frame of the same clip comes out turned, at 120 by 160.
    const QString rotated = f.make(QStringLiteral("rotated.mp4"),
                                   {QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"),
                                    QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")});
    ASSERT_FALSE(rotated.isEmpty());
    const Result<VideoInfo> info = blocking::loadVideoInfo(rotated);
    ASSERT_TRUE(info);
    EXPECT_EQ(info.value().resolution, QSizeF(160, 120));

    const QString cover = f.make(QStringLiteral("cover.png"),
                                 {MediaFixtures::lavfi(QStringLiteral("color=c=red:s=64x64:d=1")) +
                                  QStringList{QStringLiteral("-frames:v"), QStringLiteral("1")}});
    QStringList audio;
    // Gives the audio file a picture stream marked as attached_pic. Looking for any stream of the
    // video kind would find it, so the loader has to tell cover art from a real video track.
    audio << MediaFixtures::lavfi(QStringLiteral("sine=f=440:r=44100:d=1")) << QStringLiteral("-i") << cover
          << QStringLiteral("-map") << QStringLiteral("0") << QStringLiteral("-map") << QStringLiteral("1")
          << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-c:v") << QStringLiteral("png")
          << QStringLiteral("-disposition:v:0") << QStringLiteral("attached_pic");
    const QString m4a = f.make(QStringLiteral("cover.m4a"), audio);
    ASSERT_FALSE(m4a.isEmpty());
    const Result<VideoInfo> coverInfo = blocking::loadVideoInfo(m4a);
    ASSERT_FALSE(coverInfo);
    // The text is compared as well, so that failing to open the file cannot pass for finding no
    // video track in it.
    EXPECT_EQ(coverInfo.error().message, QStringLiteral(u"视频文件中没有找到视频轨道"));

    // Opening for writing creates the file and closing it at once leaves zero bytes: the path
    // exists, but there is no container to read.
    QFile empty(f.path(QStringLiteral("empty.mp4")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(blocking::loadVideoInfo(empty.fileName()));
}

// Frame grabbing -------------------------------------------------------

// The mean gray level of an image.
int meanGray(const QImage& image)
{
    // The sum is 64 bits wide because 255 per pixel would overflow an int from about 8.4 million
    // pixels on. The image must have at least one pixel, since the sum is divided by their number.
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    return static_cast<int>(sum / (qint64(image.width()) * image.height()));
}

TEST(FrameGrabbing, ExactFramesAtCutsAndEnds)
{
    const QString cuts = fixtures().cuts();
    ASSERT_FALSE(cuts.isEmpty());
    // Times on both sides of each cut at 30 fps. Frame 89 starts at 2.96667 s, so 2.9667 still
    // shows the old gray and 3.0, frame 90, the new one; 6.4667 and 6.5 do the same for frames 194
    // and 195. 10.0 is the end of the clip, where no new frame starts, and gives the last frame.
    const struct
    {
        double t;
        int gray;
    } cases[] = {{0, 0x40}, {2.9667, 0x40}, {3.0, 0xd0}, {6.4667, 0xd0}, {6.5, 0x00}, {10.0, 0x00}};
    for (const auto& c : cases) {
        const Result<QImage> image = blocking::extractFrameAtTime(cuts, c.t);
        ASSERT_TRUE(image) << c.t << image.error().message.toStdString();
        EXPECT_EQ(image.value().size(), QSize(320, 240));
        // The clip has been through lossy coding and colour conversion, so the gray may be off by
        // a few levels. The scenes are much further apart than 4, so the tolerance cannot hide a
        // wrong frame.
        EXPECT_NEAR(meanGray(image.value()), c.gray, 4) << c.t;
    }
    // Half a second past the end is an error, not a repeat of the last frame.
    EXPECT_FALSE(blocking::extractFrameAtTime(cuts, 10.5));
    EXPECT_NEAR(meanGray(blocking::extractFirstFrame(cuts).value()), 0x40, 4);
    EXPECT_NEAR(meanGray(blocking::extractLastFrame(cuts).value()), 0x00, 4);
    // The time of the last frame is the duration less a thirtieth of a second: 10 − 0.0333 =
    // 9.9667. For a clip shorter than that step the result stops at 0 instead of going negative.
    EXPECT_NEAR(lastFrameTime(10.0), 9.9667, 1e-4);
    EXPECT_EQ(lastFrameTime(0.02), 0.0);
    // Media times lie on a grid of 1/600 s: 12.3456 × 600 = 7407.36, which becomes tick 7407.
    EXPECT_DOUBLE_EQ(roundedToMediaTime(12.3456), 7407.0 / 600.0);
}

TEST(FrameGrabbing, RotatedClipComesOutPortrait)
{
    MediaFixtures& f = fixtures();
    const QString plain = f.silent(QStringLiteral("landscape.mp4"), 1);
    const QString rotated = f.make(QStringLiteral("rotated.mp4"),
                                   {QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"),
                                    QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")});
    const Result<QImage> image = blocking::extractFirstFrame(rotated);
    ASSERT_TRUE(image);
    // Width and height are exchanged against the stored 160 by 120, so the rotation has been
    // applied to the pixels.
    EXPECT_EQ(image.value().size(), QSize(120, 160));
    const Result<QImage> noVideo = blocking::extractFirstFrame(f.path(QStringLiteral("cover.m4a")));
    EXPECT_FALSE(noVideo);
}

// A moving picture, 4 s at 30 fps, a keyframe every 20 frames and B-frames
// between: every frame differs from its neighbours.
QString movingGops()
{
    return fixtures().make(QStringLiteral("moving-gops.mp4"),
                           MediaFixtures::lavfi(QStringLiteral("testsrc2=s=160x120:r=30:d=4"))
                               << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g")
                               << QStringLiteral("20") << QStringLiteral("-bf") << QStringLiteral("3")
                               << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p"));
}

TEST(FrameGrabber, AKeptReaderGivesTheFramesOfASeekPerRequest)
{
    const QString video = movingGops();
    ASSERT_FALSE(video.isEmpty());
    const std::shared_ptr<FrameGrabber> grabber = FrameGrabber::create();
    // Forward within a group and across keyframes, on and between frame
    // times, repeated, backwards, past the end and on after the failure.
    const double times[] = {0.0, 0.01, 0.3,  0.3167, 0.6333, 0.6, 0.65, 1.0, 1.0,  1.3333,
                            2.5, 1.2,  2.55, 3.2,    3.9667, 0.0, 4.5,  0.5, 0.51, 3.9};
    // The one-shot call serves as reference for a reader that carries its position from request to
    // request. 0.6333 and 0.65 both lie in frame 19, the last before the keyframe at frame 20; 1.2
    // steps back from 2.5; 4.5 lies past the 4 s of the clip.
    for (const double t : times) {
        const Result<QImage> kept = grabber->frameAt(video, t);
        const Result<QImage> fresh = blocking::extractFrameAtTime(video, t);
        // Both sides have to agree on success first, because the code below reads error() or
        // value() from the two of them together.
        ASSERT_EQ(kept.ok(), fresh.ok()) << t;
        if (!fresh) {
            EXPECT_EQ(kept.error().message, fresh.error().message);
            continue;
        }
        EXPECT_EQ(kept.value(), fresh.value()) << t;
    }
    // One reader until the failure, one after it.
    EXPECT_EQ(grabber->openCount(), 2);
}

TEST(FrameGrabber, AFileChangedOnDiskIsOpenedAnewAndAnIdleReaderCloses)
{
    const QString cuts = fixtures().cuts();
    const QString flashes = fixtures().flashes(QStringLiteral("flashes.mp4"), false);
    ASSERT_FALSE(cuts.isEmpty());
    ASSERT_FALSE(flashes.isEmpty());
    // The test replaces the file under its reader, so it works on a copy in a directory of its own
    // and leaves the shared clips alone.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("video.mp4"));
    ASSERT_TRUE(QFile::copy(cuts, path));

    // The time factor belongs to the whole process. A failed ASSERT returns early, so a destructor
    // puts it back; otherwise later tests would run with the shortened times.
    struct ScaleBack
    {
        ~ScaleBack() { platform::TimeScale::setFactor(1.0); }
    } scaleBack;
    platform::TimeScale::setFactor(0.05);
    const std::shared_ptr<FrameGrabber> grabber = FrameGrabber::create();
    QObject context;
    // Turns the asynchronous grab into a plain call. The wait runs the event loop, which the
    // result needs in order to reach the context object on this thread.
    const auto grab = [&](double t) {
        std::optional<Result<QImage>> image;
        grabber->extractFrameAtTime(QUrl::fromLocalFile(path), t, &context,
                                    [&](Result<QImage> r) { image = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return image.has_value(); }, 20000));
        // With no result in time, a default Error is returned, so the caller's ASSERT stops the
        // test instead of an empty optional being read.
        return image.value_or(Error{});
    };
    // 2.5 s is dark gray in the first clip, whose cut comes at 3 s, and white in the second, so
    // one and the same request tells which file was read.
    const Result<QImage> dark = grab(2.5);
    ASSERT_TRUE(dark);
    EXPECT_NEAR(meanGray(dark.value()), 0x40, 4);
    EXPECT_TRUE(grabber->isOpen());

    // The same name, other bytes: white from 2 s.
    ASSERT_TRUE(QFile::remove(path));
    // QFile::copy does not overwrite an existing file, which is why the old one is removed first.
    ASSERT_TRUE(QFile::copy(flashes, path));
    const Result<QImage> white = grab(2.5);
    ASSERT_TRUE(white);
    EXPECT_NEAR(meanGray(white.value()), 0xff, 4);
    // The path is unchanged, so the second opening can only come from noticing that the file
    // behind it is another one.
    EXPECT_EQ(grabber->openCount(), 2);

    // No request for a while: the reader goes, and the next request opens it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !grabber->isOpen(); }, 5000));
    const Result<QImage> again = grab(1.0);
    ASSERT_TRUE(again);
    EXPECT_NEAR(meanGray(again.value()), 0x00, 4);
    // Three openings in all: the first clip, the file that replaced it, and that same file again
    // after the idle close.
    EXPECT_EQ(grabber->openCount(), 3);
}

// Counts seeks to show that rising times are served by decoding onwards. The 101 samples from 0 to
// 10 s pass keyframes at 0, 2, 4, 6 and 8 s, so a limit of five allows one jump per keyframe and
// no more.
TEST(FrameReader, ReadsForwardWithoutSeekingPerSample)
{
    const QString cuts = fixtures().cuts();
    auto reader = FrameReader::open(cuts);
    ASSERT_TRUE(reader);
    for (int k = 0; k <= 100; ++k)
        ASSERT_TRUE(reader.value()->frameAt(k / 10.0));
    // Keyframes every 2 s may be jumped to, but never one seek per sample.
    EXPECT_LE(reader.value()->seekCount(), 5);
    // The reader now stands at 10 s. A decoder cannot run backwards, so returning to 1 s must cost
    // a seek, and exactly one.
    const int before = reader.value()->seekCount();
    ASSERT_TRUE(reader.value()->frameAt(1.0));
    EXPECT_EQ(reader.value()->seekCount(), before + 1);
}

TEST(FrameReader, AReaderForScatteredFramesGivesTheFramesOfAReaderInOrder)
{
    // Moving pictures with a keyframe a second: jumps forward past
    // keyframes, back, within one group and to the same frame again.
    const QString video =
        fixtures().make(QStringLiteral("moving-scattered.mp4"),
                        MediaFixtures::lavfi(QStringLiteral("testsrc2=s=320x180:r=30:d=4"))
                            << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g")
                            << QStringLiteral("30") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p"));
    ASSERT_FALSE(video.isEmpty());
    auto scattered = FrameReader::open(video, FrameReader::Access::scattered);
    ASSERT_TRUE(scattered);
    // 2.5 to 2.6 stays within a group, 0.9 to 3.9 jumps over several keyframes, 1.0 falls on a
    // keyframe and is then repeated, and 0.0 returns to the start.
    for (const double t : {0.2, 2.5, 2.6, 0.9, 3.9, 1.0, 1.0, 0.0, 3.2}) {
        const Result<const AVFrame*> frame = scattered.value()->frameAt(t);
        ASSERT_TRUE(frame) << t;
        const Result<QImage> image = scattered.value()->image(frame.value());
        ASSERT_TRUE(image) << t;
        // A new reader for each time keeps the reference free of any position left by an earlier
        // request.
        auto inOrder = FrameReader::open(video);
        ASSERT_TRUE(inOrder);
        const Result<const AVFrame*> reference = inOrder.value()->frameAt(t);
        ASSERT_TRUE(reference) << t;
        // An equal pts shows that the same frame was chosen; equal pixels show that it was also
        // decoded properly, which a jump without the needed reference frames would spoil. The
        // frames are not freed here, as they belong to their readers.
        EXPECT_EQ(frame.value()->pts, reference.value()->pts) << t;
        EXPECT_EQ(image.value(), inOrder.value()->image(reference.value()).value()) << t;
    }
}

// Repeats the reader's conversion with a plain swscale context in a single call over the full
// height and expects identical pixels. Size, flags, coefficients and ranges all enter the result,
// so a change to the reader's conversion settings has to be made here too.
TEST(FrameReader, ImagesMatchAConversionOnOneCore)
{
    // Tall enough for the converter to cut it into slices; full range and
    // BT.709 frames besides the default ones.
    const struct
    {
        const char* name;
        QStringList extra;
    } cases[] = {{"moving-360.mp4", {}},
                 {"moving-709-full.mp4",
                  {QStringLiteral("-color_range"), QStringLiteral("pc"), QStringLiteral("-colorspace"),
                   QStringLiteral("bt709")}}};
    for (const auto& c : cases) {
        const QString video =
            fixtures().make(QString::fromLatin1(c.name),
                            MediaFixtures::lavfi(QStringLiteral("testsrc2=s=640x360:r=30:d=1"))
                                << QStringLiteral("-c:v") << QStringLiteral("libx264")
                                << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << c.extra);
        ASSERT_FALSE(video.isEmpty());
        auto reader = FrameReader::open(video);
        ASSERT_TRUE(reader);
        for (const double t : {0.0, 0.5}) {
            const Result<const AVFrame*> frame = reader.value()->frameAt(t);
            ASSERT_TRUE(frame);
            const AVFrame* f = frame.value();
            const Result<QImage> image = reader.value()->image(f);
            ASSERT_TRUE(image);

            // Source and target have the same size, so the scaler only converts the pixel format.
            // The flags still matter, because the half-size chroma planes of yuv420p have to be
            // brought up to full size.
            SwsContext* one = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                             f->width, f->height, AV_PIX_FMT_RGB32,
                                             SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                             nullptr, nullptr);
            ASSERT_NE(one, nullptr);
            int* inTable = nullptr;
            int* outTable = nullptr;
            int inRange = 0;
            int outRange = 0;
            int brightness = 0;
            int contrast = 0;
            int saturation = 0;
            // The setter further down takes all the details at once. Reading them first gives the
            // context's own brightness, contrast and saturation to pass back unchanged.
            sws_getColorspaceDetails(one, &inTable, &inRange, &outTable, &outRange, &brightness, &contrast,
                                     &saturation);
            // The colour space number of the frame can be used directly, as swscale's coefficient
            // constants follow the same numbering. A frame that names no colour space gets the
            // default table.
            const int* table =
                sws_getCoefficients(f->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : f->colorspace);
            // The source range is 1 only for frames tagged as full range, which the second clip
            // asks for with "pc"; the target is full range in both cases. With the wrong source
            // range, blacks and whites would come out shifted.
            sws_setColorspaceDetails(one, table, f->color_range == AVCOL_RANGE_JPEG ? 1 : 0, table, 1,
                                     brightness, contrast, saturation);
            QImage expected(f->width, f->height, QImage::Format_RGB32);
            // RGB32 is a packed format with all channels in one plane, so the other three pointers
            // and strides stay empty. The row length comes from the image, which may pad its rows.
            uint8_t* planes[4] = {expected.bits(), nullptr, nullptr, nullptr};
            const int strides[4] = {static_cast<int>(expected.bytesPerLine()), 0, 0, 0};
            sws_scale(one, f->data, f->linesize, 0, f->height, planes, strides);
            sws_freeContext(one);
            EXPECT_EQ(image.value(), expected) << c.name << " at " << t;
        }
    }
}

// Compares lumaGrid with a slow, plain sum over the same pixels. The frames are built by hand, so
// the open clip only supplies the reader whose method is called.
TEST(FrameReader, LumaGridAveragesEveryOtherPixelOfEachCell)
{
    auto reader = FrameReader::open(fixtures().cuts());
    ASSERT_TRUE(reader);
    // Cell widths odd and even, long and short rows, noise up to 255 so
    // that sums run high.
    const struct
    {
        // Dividing by 8 gives cells of 240 by 135, 125 by 75, 9 by 5 and 512 by 2 pixels. 1001 by
        // 606 leaves one column and six rows over, and 4100 leaves four columns; these belong to
        // no cell.
        int width, height;
    } sizes[] = {{1920, 1080}, {1001, 606}, {72, 40}, {4100, 16}};
    // A fixed start value gives the same noise on every run, so a failing cell can be reproduced.
    uint32_t seed = 12345;
    for (const auto& size : sizes) {
        AVFrame* frame = av_frame_alloc();
        ASSERT_NE(frame, nullptr);
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = size.width;
        frame->height = size.height;
        // Format, width and height have to be set before this call, which works out the plane
        // sizes from them. Only plane 0, the luma, is filled afterwards.
        ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                // A linear congruential step that relies on unsigned arithmetic wrapping at 32
                // bits. The top byte is used for the pixel because the low bits of such a
                // generator repeat after short periods.
                seed = seed * 1664525u + 1013904223u;
                frame->data[0][y * frame->linesize[0] + x] = (x + y) % 7 == 0 ? 255 : static_cast<uint8_t>(seed >> 24);
            }
        }
        const int cw = size.width / 8;
        const int ch = size.height / 8;
        const std::vector<float> grid = reader.value()->lumaGrid(frame);
        ASSERT_EQ(grid.size(), 64u);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                uint64_t sum = 0;
                uint64_t count = 0;
                // Sampling starts at the cell's own first row and column and takes every second
                // one. In the 1001 by 606 frame a cell of 125 by 75 gives 63 columns and 38 rows,
                // 2394 samples.
                for (int y = r * ch; y < (r + 1) * ch; y += 2) {
                    for (int x = c * cw; x < (c + 1) * cw; x += 2) {
                        sum += frame->data[0][y * frame->linesize[0] + x];
                        ++count;
                    }
                }
                // The comparison is exact, so the order of rounding counts: the mean is taken in
                // double, narrowed to float and only then divided by 255. Dividing before
                // narrowing could differ in the last bit.
                const float expected = static_cast<float>(static_cast<double>(sum) / static_cast<double>(count)) / 255.0f;
                EXPECT_EQ(grid[static_cast<std::size_t>(r * 8 + c)], expected)
                    << size.width << "x" << size.height << " cell " << r << "," << c;
            }
        }
        av_frame_free(&frame);
    }
}

// Frame signatures -----------------------------------------------------

TEST(FrameSignature, CellsOfSyntheticBitmaps)
{
    // 483 / 8 = 60 and 270 / 8 = 33, so the cells cover 480 by 264 pixels, and three columns and
    // six rows are left over as the margin.
    GrayBitmap bitmap;
    bitmap.width = 483;
    bitmap.height = 270;
    bitmap.pixels.assign(483u * 270u, 0);
    // The ignored margin is white: it must not show in any cell.
    for (int y = 0; y < 270; ++y)
        for (int x = 0; x < 483; ++x)
            if (x >= 480 || y >= 264)
                bitmap.pixels[static_cast<std::size_t>(y * 483 + x)] = 255;
    // Cell (1, 2) covers rows 33..65 and columns 120..179.
    for (int y = 33; y < 66; ++y)
        for (int x = 120; x < 180; ++x)
            bitmap.pixels[static_cast<std::size_t>(y * 483 + x)] = 255;
    const FrameSignature s = frameBrightnessGrid(bitmap);
    ASSERT_EQ(s.size(), 64u);
    // Cells are stored row by row, so cell (1, 2) is entry 8 × 1 + 2 = 10, the only one that may
    // be white.
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ(s[static_cast<std::size_t>(i)], i == 8 * 1 + 2 ? 1.0f : 0.0f) << i;

    // Seven columns cannot fill eight cells: the cell width comes to 0. The result is a grid of
    // zeros in spite of the gray pixels, not a division by zero.
    GrayBitmap tiny;
    tiny.width = 7;
    tiny.height = 100;
    tiny.pixels.assign(700, 200);
    EXPECT_EQ(frameBrightnessGrid(tiny), FrameSignature(64, 0.0f));
}

TEST(FrameSignature, DifferenceAndPoints)
{
    const FrameSignature zeros(64, 0.0f);
    const FrameSignature ones(64, 1.0f);
    EXPECT_EQ(gridDifference(zeros, zeros), 0.0);
    EXPECT_EQ(gridDifference(zeros, ones), 1.0);
    // Signatures of different lengths cannot be compared cell by cell and count as a complete
    // change.
    EXPECT_EQ(gridDifference(zeros, FrameSignature(10, 0.0f)), 1.0);
    // An image is passed in, but the last argument is false, and the point comes back without a
    // thumbnail.
    const SceneChangePoint full = makeChangePoint(1.0, gridDifference(zeros, ones), 30, QImage(2, 2, QImage::Format_RGB32), false);
    EXPECT_EQ(full.changeIntensity, 1.0);
    EXPECT_TRUE(full.description.endsWith(QStringLiteral(u"（差异100.0%）")));
    EXPECT_FALSE(full.thumbnailImage);
    const SceneChangePoint p = makeChangePoint(12.34, 0.4567, 30, std::nullopt, false);
    EXPECT_EQ(p.description, QStringLiteral(u"第12.3秒：画面大幅变更（差异45.7%）"));
    // The frame number is cut off, not rounded: 10 × 29.97 = 299.7 gives 299.
    EXPECT_EQ(makeChangePoint(10.0, 0.5, 29.97f, std::nullopt, false).frameNumber, 299);
    // The intensity is limited to 1, so a larger difference cannot leave the range.
    EXPECT_EQ(makeChangePoint(1.2, 1.7, 30, std::nullopt, false).changeIntensity, 1.0);
}

// Single pass ----------------------------------------------------------

TEST(SinglePass, SamplingPlans)
{
    // The frame total is the whole part of duration × rate plus one: 299.7 gives 300. A positive
    // skip is the step itself. With neither setting, the step is a tenth of a second in whole
    // frames: 3 at 30 fps, but 2 at 29.97, where 2.997 is cut off. A skip of 0 or less leaves the
    // interval to decide: 0.5 s is 15 frames, and 0.01 s is raised to one. The count includes both
    // ends: 300 / 10 + 1 = 31.
    const struct
    {
        double duration;
        float rate;
        std::optional<double> interval;
        std::optional<int> skip;
        qint64 frames, step, count;
    } cases[] = {
        {10.0, 30, std::nullopt, 10, 301, 10, 31},
        {10.0, 30, std::nullopt, std::nullopt, 301, 3, 101},
        {10.0, 29.97f, std::nullopt, std::nullopt, 300, 2, 150},
        {10.0, 30, 0.5, 0, 301, 15, 21},
        {10.0, 30, 0.01, -2, 301, 1, 301},
    };
    for (const auto& c : cases) {
        const SamplingPlan plan = singlePassPlan(c.duration, c.rate, c.interval, c.skip);
        EXPECT_EQ(plan.frameTotal, c.frames);
        EXPECT_EQ(plan.step, c.step);
        EXPECT_EQ(plan.count, c.count);
    }
    const SamplingPlan ten = singlePassPlan(10.0, 30, std::nullopt, 10);
    // The last sample, 30 × 10 frames at 30 fps, falls exactly on the duration.
    EXPECT_EQ(ten.timeOf(30), 10.0);
    EXPECT_NEAR(ten.timeOf(1), 1.0 / 3.0, 1e-9);
    const SamplingPlan ntsc = singlePassPlan(10.0, 29.97f, std::nullopt, std::nullopt);
    // Sample times are put on the 1/600 s grid: 2 / 29.97 = 0.06673 s is 40.04 ticks, so 40 are
    // kept.
    EXPECT_DOUBLE_EQ(ntsc.timeOf(1), 40.0 / 600.0);
    // The two roundings add up: 40/600 s × 29.97 = 1.998, which is cut to 1, although the step is
    // two frames.
    EXPECT_EQ(makeChangePoint(ntsc.timeOf(1), 0.5, 29.97f, std::nullopt, false).frameNumber, 1);
}

TEST(SinglePass, SampleSpansKeepEveryShownFrame)
{
    // One sample every 3 frames at 30 fps: 0, 0.1, 0.2 … 10.0 s.
    const SamplingPlan plan = singlePassPlan(10.0, 30, std::nullopt, std::nullopt);
    // Each pair is the span in which a frame is shown, and held says whether a sample falls into
    // it. The spans from 0.1 + 1/30 to 0.1 + 2/30 and from 10.01 on hold none: the first lies
    // between two samples, the second after the last. Sample and frame times are computed in
    // different ways, so the edges need a small tolerance, or rounding could lose a frame that a
    // sample needs.
    const struct
    {
        double from, to;
        bool held;
    } cases[] = {
        {-0.01, 0.03, true},          // the first frame holds the sample at 0
        {0.1, 0.1 + 1.0 / 30, true},  // a sample on the frame's first tick
        {0.1 - 1.0 / 30, 0.1 - 1e-5, false}, // the frame before it
        {0.1 + 1.0 / 30, 0.1 + 2.0 / 30, false},
        {0.5 + 1e-12, 0.52, true},    // a hair past either edge still counts
        {0.48, 0.5 - 1e-12, true},
        {3.97, 4.02, true},
        {9.99, 10.2, true}, // the last sample, at the duration
        {10.01, 10.1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan.holdsSample(c.from, c.to), c.held) << c.from << " " << c.to;
}

TEST(SinglePass, FindsTheCutsWithTextsAndSummary)
{
    const QString cuts = fixtures().cuts();
    // Has to exist before the detection runs, as the summary line is looked for in what it
    // captured.
    tarno::test::LogCapture log;
    QList<std::pair<double, QString>> reports;
    QList<double> seen;
    SinglePassOptions options;
    options.threshold = 0.1;
    options.extractThumbnails = true;
    const auto points = blocking::detectSceneChanges(
        cuts, options, [&](double f, const QString& s) { reports.append({f, s}); },
        [&](const SceneChangePoint& p) { seen.append(p.timestamp); });
    ASSERT_TRUE(points) << points.error().message.toStdString();
    ASSERT_EQ(points.value().size(), 2);
    // Both cuts fall on samples taken every 0.1 s, numbers 30 and 65, so the times can be compared
    // directly; 3.0 s × 30 fps is frame 90.
    EXPECT_DOUBLE_EQ(points.value()[0].timestamp, 3.0);
    EXPECT_EQ(points.value()[0].frameNumber, 90);
    EXPECT_DOUBLE_EQ(points.value()[1].timestamp, 6.5);
    ASSERT_TRUE(points.value()[0].thumbnailImage);
    EXPECT_EQ(points.value()[0].thumbnailImage->size(), QSize(320, 240));
    // The callback for single points has to deliver the same cuts as the final list, in the same
    // order.
    EXPECT_EQ(seen, (QList<double>{3.0, 6.5}));
    // One report for each of the 101 samples and one for the end. The first carries 0.0 although
    // its text already says 1/101, so the fraction counts finished samples.
    ASSERT_EQ(reports.size(), 102);
    EXPECT_EQ(reports.first().first, 0.0);
    EXPECT_EQ(reports.first().second, QStringLiteral(u"正在分析... 1/101 (时间: 0.0秒, 每3帧分析一次)"));
    EXPECT_EQ(reports.last(), (std::pair<double, QString>{1.0, QStringLiteral(u"检测完成，发现 2 个变更点")}));
    EXPECT_TRUE(log.contains(QStringLiteral(u"✅ [SceneChangeDetector] 分析完成: 总样本数=101, 成功=101, 失败=0, 变更点=2")));
}

// A file that cannot be opened ends in an error before the first progress report, so a caller sees
// no progress for a run that did not start.
TEST(SinglePass, FailuresBeforeSampling)
{
    MediaFixtures& f = fixtures();
    QFile empty(f.path(QStringLiteral("zero.mp4")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    int reports = 0;
    EXPECT_FALSE(blocking::detectSceneChanges(empty.fileName(), {}, [&](double, const QString&) { ++reports; }, {}));
    EXPECT_EQ(reports, 0);
}

// Two-stage search -----------------------------------------------------

TEST(TwoStage, WindowsAndTexts)
{
    const QString cuts = fixtures().cuts();
    QList<std::pair<double, QString>> reports;
    // The windows reach from 2 s before a candidate to 1 s after it: 2 to 5 s for the one at 4, 6
    // to 9 s for the one at 8. Each holds one cut, and both cuts, 3.0 and 6.5 s, lie on the fine
    // grid of 0.5 s.
    TwoStageOptions options;
    options.threshold = 0.1;
    options.coarseInterval = 2.0;
    options.windowBefore = 2.0;
    options.windowAfter = 1.0;
    options.fineInterval = 0.5;
    const auto points = blocking::detectSceneChangesTwoStage(
        cuts, options, [&](double f, const QString& s) { reports.append({f, s}); }, {});
    ASSERT_TRUE(points);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first().second, QStringLiteral(u"第一阶段：快速扫描视频（每2.0秒检测一次）..."));
    EXPECT_EQ(reports[1].second, QStringLiteral(u"第一阶段：扫描 1/6 (时间: 0.0秒)"));
    // Coarse samples at 0, 2, 4, 6, 8, 10: candidates at 4 and 8.
    EXPECT_TRUE(reports.contains(std::pair<double, QString>{0.4, QStringLiteral(u"第一阶段完成，发现 2 个候选节点，开始精细定位...")}));
    ASSERT_EQ(points.value().size(), 2);
    EXPECT_DOUBLE_EQ(points.value()[0].timestamp, 3.0);
    EXPECT_DOUBLE_EQ(points.value()[1].timestamp, 6.5);
    EXPECT_EQ(reports.last(), (std::pair<double, QString>{1.0, QStringLiteral(u"检测完成，发现 2 个关键帧")}));

    // The gray steps are 144 and 208 out of 255, about 0.56 and 0.82, so none reaches 0.99.
    // Finding nothing is a success with an empty list, and the last report still arrives with 1.0.
    options.threshold = 0.99;
    reports.clear();
    const auto none = blocking::detectSceneChangesTwoStage(
        cuts, options, [&](double f, const QString& s) { reports.append({f, s}); }, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value().isEmpty());
    EXPECT_EQ(reports.last(), (std::pair<double, QString>{1.0, QStringLiteral(u"未发现关键帧")}));
    // Shows that the interval in the text comes from the options and keeps one decimal.
    options.coarseInterval = 3.9;
    reports.clear();
    (void)blocking::detectSceneChangesTwoStage(cuts, options, [&](double f, const QString& s) { reports.append({f, s}); }, {});
    EXPECT_EQ(reports.first().second, QStringLiteral(u"第一阶段：快速扫描视频（每3.9秒检测一次）..."));
}

// Cuts every 3 s with the scene screen's spacings: the coarse scan finds a
// candidate per cut, and all three windows (up to 15 s before and 10 s after
// their candidates) run over the whole 12 s video. One range, read once in
// order, gives every cut at the frame where it happens, as the single pass
// finds them.
TEST(TwoStage, CutsCloserThanTheWindowsAreEachFound)
{
    QStringList args;
    // Four scenes of 3 s each put the cuts at 3, 6 and 9 s, with neighbouring colours far enough
    // apart to pass the threshold of 0.1.
    for (const char* colour : {"black", "white", "0x808080", "0x202020"})
        args << MediaFixtures::lavfi(QStringLiteral("color=c=%1:s=320x240:r=30:d=3").arg(QLatin1String(colour)));
    args << QStringLiteral("-filter_complex") << QStringLiteral("[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0")
         << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p");
    const QString video = fixtures().make(QStringLiteral("cuts-3-6-9.mp4"), args);
    ASSERT_FALSE(video.isEmpty());

    TwoStageOptions options;
    options.threshold = 0.1;
    options.extractThumbnails = true;
    tarno::test::LogCapture log;
    QStringList statuses;
    QList<double> live;
    const auto twoStage = blocking::detectSceneChangesTwoStage(
        video, options, [&](double, const QString& s) { statuses.append(s); },
        [&](const SceneChangePoint& p) { live.append(p.timestamp); });
    ASSERT_TRUE(twoStage);
    // Coarse samples at 0, 3.9, 7.8 and 11.7 s each see a new colour.
    EXPECT_EQ(log.matching({QStringLiteral(u"第一阶段发现候选节点")}).size(), 3);
    EXPECT_TRUE(statuses.contains(QStringLiteral(u"第一阶段完成，发现 3 个候选节点，开始精细定位...")));
    // Each candidate is announced once in the second stage, even though their windows run together
    // into one range.
    for (int j = 1; j <= 3; ++j)
        EXPECT_EQ(statuses.filter(QStringLiteral(u"第二阶段：精细定位 %1/3").arg(j)).size(), 1) << j;
    QList<double> times;
    QList<qint64> frames;
    for (const SceneChangePoint& p : twoStage.value()) {
        times.append(p.timestamp);
        frames.append(p.frameNumber);
        ASSERT_TRUE(p.thumbnailImage);
        EXPECT_EQ(p.thumbnailImage->size(), QSize(320, 240));
    }
    EXPECT_EQ(times, (QList<double>{3.0, 6.0, 9.0}));
    EXPECT_EQ(frames, (QList<qint64>{90, 180, 270}));
    // Points are handed out while the search runs, so the order of the calls has to match the
    // sorted result.
    EXPECT_EQ(live, times);
    // The thumbnail is the first frame of the new scene: white after black.
    EXPECT_EQ(qGray(twoStage.value()[0].thumbnailImage->pixel(10, 10)), 255);
    // The three windows overlap, so a cut could have turned up once per window. No skipped
    // duplicate in the log means that each was found only once.
    EXPECT_EQ(log.matching({QStringLiteral(u"跳过重复关键帧")}).size(), 0);
    EXPECT_EQ(statuses.last(), QStringLiteral(u"检测完成，发现 3 个关键帧"));

    EXPECT_EQ(singlePassTimes(video), times);
}

// One candidate whose window holds three cuts: the two 2.5 s apart are both
// kept, the one 1.3 s after the second is dropped as its duplicate.
TEST(TwoStage, EveryPeakOfAWindow)
{
    // The white scene from 4 to 6.5 s lies wholly between the coarse samples at 3.9 and 7.8 s, so
    // the first stage does not see it. Only the fine search around the candidate at 7.8 s can
    // bring out its two cuts.
    QStringList args;
    // black 0–4, white 4–6.5, black 6.5–7.8, gray 7.8–12.
    args << MediaFixtures::lavfi(QStringLiteral("color=c=black:s=160x120:r=30:d=4"))
         << MediaFixtures::lavfi(QStringLiteral("color=c=white:s=160x120:r=30:d=2.5"))
         << MediaFixtures::lavfi(QStringLiteral("color=c=black:s=160x120:r=30:d=1.3"))
         << MediaFixtures::lavfi(QStringLiteral("color=c=0x606060:s=160x120:r=30:d=4.2"))
         << QStringLiteral("-filter_complex") << QStringLiteral("[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0")
         << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p");
    const QString video = fixtures().make(QStringLiteral("peaks.mp4"), args);
    ASSERT_FALSE(video.isEmpty());
    TwoStageOptions options;
    options.threshold = 0.1;
    tarno::test::LogCapture log;
    const auto points = blocking::detectSceneChangesTwoStage(video, options, {}, {});
    ASSERT_TRUE(points);
    // Coarse samples at 0 and 3.9 s are black, 7.8 s gray: one candidate.
    EXPECT_EQ(log.matching({QStringLiteral(u"第一阶段发现候选节点")}).size(), 1);
    QList<double> times;
    for (const SceneChangePoint& p : points.value())
        times.append(p.timestamp);
    // 6.5 lies 2.5 s after 4.0 and is kept; 7.8 lies 1.3 s after 6.5 and counts as a repeat. The
    // log line below shows that it was found and then dropped, not missed.
    EXPECT_EQ(times, (QList<double>{4.0, 6.5}));
    EXPECT_EQ(log.matching({QStringLiteral(u"跳过重复关键帧: 7.8秒")}).size(), 1);
}

// A video long enough to be read in two halves, with a cut on the keyframe
// where the second half starts: every cut is found at its frame, as the
// single pass finds them.
TEST(TwoStage, TwoHalvesFindWhatOneReadFinds)
{
    // The parts add up to 40 s, with the middle at 20 s. After the cut at 19.2 s the next keyframe
    // is due a second later, at 20.2, so the cut's own keyframe is the last one before the middle.
    QStringList args;
    // Cuts at 5, 13, 19.2, 27 and 34 s; a keyframe every second and one at
    // each cut.
    const struct
    {
        const char* colour;
        double seconds;
    } parts[] = {{"black", 5}, {"white", 8}, {"0x808080", 6.2}, {"0x202020", 7.8}, {"0xc0c0c0", 7}, {"0x505050", 6}};
    QString chain;
    for (const auto& part : parts) {
        args << MediaFixtures::lavfi(QStringLiteral("color=c=%1:s=160x120:r=30:d=%2")
                                         .arg(QLatin1String(part.colour))
                                         .arg(part.seconds));
        // The number of brackets so far is the index of the next input, so the chain grows as
        // [0:v][1:v] up to [5:v]. The n=6 in the concat filter has to match the number of parts.
        chain += QStringLiteral("[%1:v]").arg(chain.count(QLatin1Char('[')));
    }
    args << QStringLiteral("-filter_complex") << chain + QStringLiteral("concat=n=6:v=1:a=0")
         << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-g") << QStringLiteral("30")
         << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    const QString video = fixtures().make(QStringLiteral("halves.mp4"), args);
    ASSERT_FALSE(video.isEmpty());

    TwoStageOptions options;
    options.threshold = 0.1;
    const auto twoStage = blocking::detectSceneChangesTwoStage(video, options, {}, {});
    ASSERT_TRUE(twoStage);
    QList<double> times;
    for (const SceneChangePoint& p : twoStage.value())
        times.append(p.timestamp);
    // Each cut may appear only once, including the one at 19.2 s, where the two halves meet.
    EXPECT_EQ(times, (QList<double>{5.0, 13.0, 19.2, 27.0, 34.0}));

    EXPECT_EQ(singlePassTimes(video), times);
}

// Engine calls ---------------------------------------------------------

TEST(EngineCalls, ResultsOnTheContextThreadAndNoneOnceGone)
{
    const QString cuts = fixtures().cuts();
    // Held by pointer so that the test can destroy it while a call is still under way.
    auto context = std::make_unique<QObject>();
    QList<double> fractions;
    std::optional<Result<QList<SceneChangePoint>>> result;
    SinglePassOptions options;
    options.threshold = 0.1;
    // Returns before the work is done. The lambdas write to local variables without a lock, which
    // holds because they are called on the thread of the context object, here the test's own,
    // while the wait below runs its events.
    detectSceneChanges(
        QUrl::fromLocalFile(cuts), options, context.get(), [&](double f, const QString&) { fractions.append(f); },
        {}, [&](Result<QList<SceneChangePoint>> r) { result = std::move(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    ASSERT_TRUE(result->ok());
    EXPECT_EQ(result->value().size(), 2);
    // All 102 progress reports have arrived by the time the result is there, so none trails behind
    // the final callback.
    ASSERT_EQ(fractions.size(), 102);
    EXPECT_EQ(fractions.last(), 1.0);

    bool called = false;
    loadVideoInfo(QUrl::fromLocalFile(cuts), context.get(), [&](Result<VideoInfo>) { called = true; });
    // The context goes before the event loop has had a chance to deliver anything. The wait that
    // follows gives the load time to finish, and its result must then be dropped and not passed to
    // the callback.
    context.reset();
    QTest::qWait(200);
    EXPECT_FALSE(called);

    QObject other;
    std::optional<Result<VideoInfo>> remote;
    // A URL that is not a local file ends as an error through the usual callback, so callers have
    // one place to handle failures. It needs a new context, because the first one is gone.
    loadVideoInfo(QUrl(QStringLiteral("https://example.com/a.mp4")), &other,
                  [&](Result<VideoInfo> r) { remote = std::move(r); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote.has_value(); }, 5000));
    EXPECT_FALSE(remote->ok());
}

} // namespace
} // namespace tarno::video
