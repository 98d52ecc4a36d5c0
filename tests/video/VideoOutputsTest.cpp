/*
 * Runs the image writers, the fusion of picture and topic changes, and the audio extractor, and
 * checks them from the outside: names in a folder, bytes on disk, and what ffprobe reports. The
 * image and fusion tests build their input in memory or in a temporary folder. The audio
 * extraction tests encode real media through one shared MediaFixtures, extract from it with the
 * blocking calls, and then probe the output or check that none was left. Order matters inside some
 * tests, because a later step relies on a file that an earlier one wrote.
 */
#include "VideoFixtures.h"

#include "media/VideoProcessingError.h"
#include "video/AudioExtraction.h"
#include "video/ImageExport.h"
#include "video/SceneFusion.h"

#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarno::video {
namespace {

using test::MediaFixtures;

// Built on the first call and then shared by the tests that extract audio, so the file names they
// use must stay distinct from one another.
MediaFixtures& fixtures()
{
    static MediaFixtures f;
    return f;
}

// Image export ---------------------------------------------------------

TEST(ImageExport, UniqueNames)
{
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    const QString base = QStringLiteral(u"clip_第一帧");
    EXPECT_EQ(uniqueFileURL(folder, base, QStringLiteral("png")), base + QStringLiteral(".png"));
    // With the plain name and _1 both taken, the search has to go on to _2. A single existing file
    // would not show that the number really counts up.
    for (const QString& name : {base + QStringLiteral(".png"), base + QStringLiteral("_1.png")}) {
        QFile file(QDir(dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(uniqueFileURL(folder, base, QStringLiteral("png")), base + QStringLiteral("_2.png"));
    // A directory blocks a name just as a file does, so the check for a free name has to ask
    // whether anything exists there.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("report.json")));
    EXPECT_EQ(uniqueFileURL(folder, QStringLiteral("report"), QStringLiteral("json")), QStringLiteral("report_1.json"));
}

TEST(ImageExport, FittedSizes)
{
    // The factor is the smaller of 1920/width and 1080/height, and the result is rounded:
    // 1080x1920 gives 0.5625, so 607.5 becomes 608. 2000x500 is limited by its width (0.96, hence
    // 480) and 2000x2000 by its height (0.54). 1280x720 would allow a factor of 1.5 but keeps its
    // size, because images are not enlarged.
    const struct
    {
        QSize in;
        QSize out;
    } cases[] = {{{3840, 2160}, {1920, 1080}}, {{1080, 1920}, {608, 1080}}, {{2000, 500}, {1920, 480}},
                 {{2000, 2000}, {1080, 1080}}, {{1280, 720}, {1280, 720}}};
    for (const auto& c : cases) {
        QImage image(c.in, QImage::Format_RGB32);
        image.fill(Qt::red);
        EXPECT_EQ(resizeImageToFit(image, 1920, 1080).size(), c.out) << c.in.width() << "x" << c.in.height();
    }
    QImage fits(1280, 720, QImage::Format_RGB32);
    fits.fill(Qt::blue);
    // Equal pixel addresses show that an image which already fits comes back sharing its buffer,
    // neither scaled nor copied.
    EXPECT_EQ(resizeImageToFit(fits, 1920, 1080).constBits(), fits.constBits());
}

TEST(ImageExport, WritersAndEncodings)
{
    QTemporaryDir dir;
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(10, 200, 30));
    const QString low = dir.filePath(QStringLiteral("low.png"));
    const QString high = dir.filePath(QStringLiteral("high.png"));
    // PNG is lossless, so the quality must make no difference: 0.1 and 1.0 have to give the same
    // bytes.
    ASSERT_TRUE(writeImageFile(image, QUrl::fromLocalFile(low), false, 0.1));
    ASSERT_TRUE(writeImageFile(image, QUrl::fromLocalFile(high), false, 1.0));
    QFile a(low), b(high);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    const QString jpeg = dir.filePath(QStringLiteral("x.jpg"));
    ASSERT_TRUE(writeImageFile(image, QUrl::fromLocalFile(jpeg), true, 0.8));
    EXPECT_EQ(QImageReader(jpeg).format(), QByteArray("jpeg"));
    // The folder no/such does not exist and the writer does not create it, so the failure has to
    // come back as an error value.
    const Result<void> missing =
        writeImageFile(image, QUrl::fromLocalFile(dir.filePath(QStringLiteral("no/such/x.png"))), false, 1);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, QStringLiteral(u"文件保存失败"));

    const auto png = imageRepresentationData(image, false);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    const auto jpg = imageRepresentationData(image, true);
    ASSERT_TRUE(jpg);
    EXPECT_TRUE(jpg->startsWith("\xff\xd8"));
    // A null image has no pixels to encode, which gives an empty result and not an empty byte
    // array.
    EXPECT_FALSE(imageRepresentationData(QImage(), true));
}

// Scene fusion ---------------------------------------------------------

AudioSegment segment(double start, double end, std::optional<QString> topic, bool change)
{
    // The third field gets the topic text too, or an empty string without one, while the fourth
    // keeps "no topic" apart from an empty topic.
    return AudioSegment{start, end, topic ? *topic : QString(), topic, change};
}

TEST(SceneFusion, Table)
{
    EXPECT_TRUE(fuseVisualAndAudioChanges({}, {}).isEmpty());

    QImage thumb(2, 2, QImage::Format_RGB32);
    thumb.fill(Qt::red);
    // The points come out in time order as 5.0, 9.2 and 10.0. A picture change and a topic change
    // this close support each other, so both get 0.9 where a lone one gets 0.7, yet they stay two
    // points. No frame rate is passed in and the numbers follow from 30 per second: 9.2 * 30 = 276
    // and 10.0 * 30 = 300.
    auto near = fuseVisualAndAudioChanges({{9.2, QStringLiteral("A"), thumb}},
                                          {segment(5, 10, QStringLiteral("t1"), true),
                                           segment(10, 15, QStringLiteral("t2"), true)});
    // 5.0 is a topic change too; 9.2 and 10.0 are 0.8 s apart.
    ASSERT_EQ(near.size(), 3);
    EXPECT_EQ(near[1].timestamp, 9.2);
    EXPECT_EQ(near[1].confidence, 0.9);
    EXPECT_EQ(near[1].frameNumber, 276);
    EXPECT_TRUE(near[1].thumbnailImage);
    EXPECT_EQ(near[2].timestamp, 10.0);
    EXPECT_EQ(near[2].confidence, 0.9);
    EXPECT_EQ(near[2].frameNumber, 300);
    // The topic change has no picture of its own and takes the one from 9.2.
    EXPECT_TRUE(near[2].thumbnailImage);
    // 10.0 lies on the border of both segments. The first one that contains it supplies the topic,
    // hence t1 and not t2.
    EXPECT_EQ(near[2].semanticDescription, QStringLiteral(u"画面变化: A | 话题: t1"));

    // 15.0 is 11 s from 4.0 and 15 s from 30.0, so nothing supports anything else and the three
    // points keep 0.7. The text for 15.0 still names the picture change at 4.0: distance lowers
    // the confidence but does not empty the description.
    auto far = fuseVisualAndAudioChanges({{4.0, QStringLiteral("four"), std::nullopt}, {30.0, QStringLiteral("thirty"), std::nullopt}},
                                         {segment(10, 15, std::nullopt, false), segment(15, 20, QStringLiteral("t"), true)});
    ASSERT_EQ(far.size(), 3);
    EXPECT_EQ(far[1].timestamp, 15.0);
    EXPECT_EQ(far[1].confidence, 0.7);
    EXPECT_FALSE(far[1].thumbnailImage);
    // The covering segment is the earlier one, which has no topic.
    EXPECT_EQ(far[1].semanticDescription, QStringLiteral(u"画面变化: four"));
    EXPECT_EQ(far[0].confidence, 0.7);
    EXPECT_EQ(far[2].confidence, 0.7);

    // A picture change and a topic change at the same time become one point.
    auto same = fuseVisualAndAudioChanges({{5.0, QStringLiteral("v"), std::nullopt}}, {segment(5, 10, QStringLiteral("x"), true)});
    EXPECT_EQ(same.size(), 1);
    // There is no picture change, and the segment covering 15.0 has no topic, so neither half of
    // the description can be filled and a general wording stands in.
    auto fallback = fuseVisualAndAudioChanges({}, {segment(10, 15, std::nullopt, false), segment(15, 20, QStringLiteral("x"), true)});
    ASSERT_EQ(fallback.size(), 1);
    EXPECT_EQ(fallback[0].semanticDescription, QStringLiteral(u"检测到场景变化"));
    auto topicOnly = fuseVisualAndAudioChanges({}, {segment(0, 5, QStringLiteral("开场"), true)});
    ASSERT_EQ(topicOnly.size(), 1);
    EXPECT_EQ(topicOnly[0].semanticDescription, QStringLiteral(u"话题变化: 开场"));
    EXPECT_EQ(topicOnly[0].confidence, 0.7);
    // 12.34 * 30 = 370.2, which becomes frame 370.
    EXPECT_EQ(fuseVisualAndAudioChanges({{12.34, QStringLiteral("v"), std::nullopt}}, {})[0].frameNumber, 370);
}

// Audio extraction -----------------------------------------------------

QJsonObject probe(const QString& path)
{
    // Blocks for up to 30 s. After a time-out, or when the output is not JSON, the object is
    // empty, so the lookups in the callers yield empty strings and zeros and their checks fail
    // there.
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                   QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!ffprobe.waitForFinished(30000))
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

TEST(AudioExtraction, OutputsAsProbed)
{
    MediaFixtures& f = fixtures();
    // The first audio track is 48000 Hz mono and the second 22050 Hz stereo. Neither is 44100 Hz
    // stereo, so the format checks below pass only if the extractor really converts. The -map
    // options are needed because ffmpeg would otherwise keep one audio stream.
    QStringList two;
    two << MediaFixtures::lavfi(QStringLiteral("testsrc2=s=160x120:r=25:d=3"))
        << MediaFixtures::lavfi(QStringLiteral("sine=f=440:r=48000:d=3"))
        << MediaFixtures::lavfi(QStringLiteral("sine=f=660:r=22050:d=3")) << QStringLiteral("-map")
        << QStringLiteral("0") << QStringLiteral("-map") << QStringLiteral("1") << QStringLiteral("-map")
        << QStringLiteral("2") << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-c:a")
        << QStringLiteral("aac") << QStringLiteral("-ac:a:0") << QStringLiteral("1") << QStringLiteral("-ac:a:1")
        << QStringLiteral("2") << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    const QString source = f.make(QStringLiteral("two-audio.mp4"), two);
    ASSERT_FALSE(source.isEmpty());

    QList<double> fractions;
    const QString m4a = f.path(QStringLiteral("out.m4a"));
    const Result<QString> a = blocking::extractAudioTrack(source, m4a, AudioFormat::m4a, [&](double x) { fractions.append(x); });
    ASSERT_TRUE(a) << a.error().message.toStdString();
    EXPECT_EQ(a.value(), m4a);
    QJsonObject info = probe(m4a);
    QJsonObject stream = info[QStringLiteral("streams")].toArray()[0].toObject();
    EXPECT_EQ(info[QStringLiteral("streams")].toArray().size(), 1);
    EXPECT_EQ(stream[QStringLiteral("codec_name")].toString(), QStringLiteral("aac"));
    // ffprobe writes the sample rate, bit rate and duration as JSON strings but the channel count
    // as a number, hence the different conversions.
    EXPECT_EQ(stream[QStringLiteral("sample_rate")].toString(), QStringLiteral("44100"));
    EXPECT_EQ(stream[QStringLiteral("channels")].toInt(), 2);
    EXPECT_NEAR(stream[QStringLiteral("bit_rate")].toString().toDouble(), 128000, 20000);
    EXPECT_EQ(info[QStringLiteral("format")].toObject()[QStringLiteral("tags")].toObject()[QStringLiteral("major_brand")].toString(),
              QStringLiteral("M4A "));
    EXPECT_NEAR(info[QStringLiteral("format")].toObject()[QStringLiteral("duration")].toString().toDouble(), 3.0, 0.1);
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_LE(fractions.last(), 1.0);

    // The m4a path never overwrites.
    const Result<QString> again = blocking::extractAudioTrack(source, m4a, AudioFormat::m4a, {});
    ASSERT_FALSE(again);
    EXPECT_EQ(VideoProcessingError::caseOf(again.error()), VideoProcessingError::Case::unknown);

    // MP3 is not written as such: the sound is stored as AAC under the same base name with the
    // suffix m4a. Callers must go on with the returned path, since nothing exists at the one they
    // asked for.
    const Result<QString> mp3 = blocking::extractAudioTrack(source, f.path(QStringLiteral("clip.mp3")), AudioFormat::mp3, {});
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3.value(), f.path(QStringLiteral("clip.m4a")));
    EXPECT_FALSE(QFile::exists(f.path(QStringLiteral("clip.mp3"))));
    EXPECT_EQ(probe(mp3.value())[QStringLiteral("streams")].toArray()[0].toObject()[QStringLiteral("codec_name")].toString(),
              QStringLiteral("aac"));

    const QString wav = f.path(QStringLiteral("out.wav"));
    {
        // Unlike m4a, wav replaces a file that is already there. The inner block closes the stale
        // file, so its content is on disk before the extractor starts.
        QFile stale(wav);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
    }
    const Result<QString> w = blocking::extractAudioTrack(source, wav, AudioFormat::wav, {});
    ASSERT_TRUE(w) << w.error().message.toStdString();
    const QJsonObject wavStream = probe(wav)[QStringLiteral("streams")].toArray()[0].toObject();
    EXPECT_EQ(wavStream[QStringLiteral("codec_name")].toString(), QStringLiteral("pcm_s16le"));
    EXPECT_EQ(wavStream[QStringLiteral("sample_rate")].toString(), QStringLiteral("44100"));
    EXPECT_EQ(wavStream[QStringLiteral("channels")].toInt(), 2);

    const QString silent = f.silent(QStringLiteral("nosound.mp4"), 1);
    const Result<QString> none = blocking::extractAudioTrack(silent, f.path(QStringLiteral("none.wav")), AudioFormat::wav, {});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, QStringLiteral(u"视频文件中没有找到音频轨道"));
    EXPECT_FALSE(QFile::exists(f.path(QStringLiteral("none.wav"))));
}

TEST(AudioExtraction, TruncatedSourceFailsAndLeavesNoFile)
{
    MediaFixtures& f = fixtures();
    QStringList args;
    // faststart puts the index at the front of the file. The first half therefore still opens as
    // audio, and the failure comes while samples are being read, after the output may have been
    // started.
    args << MediaFixtures::lavfi(QStringLiteral("sine=f=440:r=44100:d=6")) << QStringLiteral("-c:a")
         << QStringLiteral("aac") << QStringLiteral("-movflags") << QStringLiteral("+faststart");
    const QString whole = f.make(QStringLiteral("whole.m4a"), args);
    ASSERT_FALSE(whole.isEmpty());
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString cut = f.path(QStringLiteral("cut.m4a"));
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 2));
    out.close();
    const QString wav = f.path(QStringLiteral("cut.wav"));
    const Result<QString> r = blocking::extractAudioTrack(cut, wav, AudioFormat::wav, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(VideoProcessingError::caseOf(r.error()), VideoProcessingError::Case::unknown);
    EXPECT_FALSE(QFile::exists(wav));
}

TEST(AudioExtraction, ProgressAdapters)
{
    QList<std::pair<QString, double>> calls;
    // The last two arguments are a start and a width: 0.3 + 0.5 * 0.3 = 0.45. The percentage in
    // the text is cut, not rounded, so 0.999 shows 99% and 100% is not announced early.
    const auto handler = reportAudioExtractionProgress([&](const QString& s, double v) { calls.append({s, v}); }, 0.3, 0.3);
    handler(0.5);
    handler(0.999);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0].first, QStringLiteral(u"正在提取音频... 50%"));
    EXPECT_DOUBLE_EQ(calls[0].second, 0.45);
    EXPECT_EQ(calls[1].first, QStringLiteral(u"正在提取音频... 99%"));
    const auto scaled = reportScaledProgress([&](const QString& s, double v) { calls.append({s, v}); }, 0.2, 0.5);
    // 0.2 + 0.5 * 0.5 = 0.45. If the last argument were an end value, the result would be 0.35.
    scaled(QStringLiteral("x"), 0.5);
    EXPECT_EQ(calls.last(), (std::pair<QString, double>{QStringLiteral("x"), 0.45}));
}

} // namespace
} // namespace tarno::video
