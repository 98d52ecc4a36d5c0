/*
 * Runs recognition from PCM bytes or media files through to text or an exact error message, using
 * fixture models with known answers. The fixture lays out a models folder, a resource folder and a
 * folder for converted audio, and the tests remove or replace files there to provoke each case. A
 * pipeline gets its resource and temporary folders at construction but the models folder with each
 * transcription. Session counts, leftover files and error wording show how far a call got.
 */
#include "speech/RecognitionPipeline.h"

#include "MediaWriter.h"
#include "SpeechFixtures.h"
#include "media/VideoProcessingError.h"
#include "speech/AudioFileConverter.h"
#include "speech/TranscriptLanguageIds.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tarno;
using namespace tarno::speech;
using tarno::speech::test::AudioTrack;
using tarno::speech::test::expectedText;
using tarno::speech::test::fixturePath;
using tarno::speech::test::pcmTone;
using tarno::speech::test::tone;
using tarno::speech::test::writeMediaFile;
using video::VideoProcessingError;
using voice::TranscriptLanguage;

namespace {

// Each test gets a new directory tree of its own, so files one test removes or replaces are not
// missed by the next.
class RecognitionPipelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        models = dir.filePath(QStringLiteral("models"));
        resources = dir.filePath(QStringLiteral("resources"));
        temporary = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(models);
        QDir().mkpath(resources + QStringLiteral("/Models/sensevoice-small"));
        QDir().mkpath(temporary);
        installModel(QStringLiteral("model.onnx"));
        // The two resources go to the two places a lookup covers: tokens.json into the model's
        // subfolder, am.mvn into the root of the folder.
        copyResource(QStringLiteral("tokens.json"), QStringLiteral("Models/sensevoice-small/tokens.json"));
        copyResource(QStringLiteral("am.mvn"), QStringLiteral("am.mvn"));
    }

    // A failed assertion in this helper returns only from the helper. The failure is recorded, but
    // the calling test runs on.
    void installModel(const QString& fixture)
    {
        const QString target = models + QStringLiteral("/model.onnx");
        // A new file (new inode), as a finished download would place it.
        QFile::remove(target);
        // QFile::copy() does not overwrite, so this works only because the earlier file was
        // removed first.
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("models/") + fixture), target));
    }

    void copyResource(const QString& fixture, const QString& relative)
    {
        ASSERT_TRUE(QFile::copy(fixturePath(fixture), resources + u'/' + relative));
    }

    // The folder list is replaced, not extended, so a file deleted from the test's resources is
    // really missing instead of being found in a default folder.
    RecognizerConfig config() const
    {
        RecognizerConfig c;
        c.resourceFolders = {resources};
        c.temporaryFolder = temporary;
        return c;
    }

    // Lists what conversion left behind; an empty list means that the converted copies were
    // removed.
    QStringList temporaryFiles() const
    {
        return QDir(temporary).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // Writes a media file with one stream per AudioTrack, and with video if videoSeconds is above
    // zero. The path is returned even if writing failed; the failure is then recorded and the test
    // goes on.
    QString mediaFile(const QString& name, const char* container, const std::vector<AudioTrack>& audio,
                      double videoSeconds = 0.0)
    {
        const QString path = dir.filePath(name);
        const QString error = writeMediaFile(path, container, audio, videoSeconds);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return path;
    }

    QTemporaryDir dir;
    QString models;
    QString resources;
    QString temporary;
};

} // namespace

TEST_F(RecognitionPipelineTest, EachLanguageThroughTranscribeSamples)
{
    RecognitionPipeline pipeline(config());
    const QByteArray pcm = pcmTone(1.0);
    for (const TranscriptLanguage language : voice::allTranscriptLanguages) {
        SCOPED_TRACE(voice::rawValue(language).toString().toStdString());
        const Result<QString> text = pipeline.transcribeSamples(pcm, 1, language, 16000.0, models);
        ASSERT_TRUE(text.ok()) << text.error().message.toStdString();
        // The expected text is looked up by the id the model is given, not by the enum value. An
        // id of 4, for example, stands for "hello world".
        EXPECT_EQ(text.value(), expectedText(modelLanguageId(language)));
    }
    // One session served every recognition.
    EXPECT_EQ(pipeline.sessionLoads(), 1);
}

TEST_F(RecognitionPipelineTest, SilenceIsRecognisedAsNothing)
{
    RecognitionPipeline pipeline(config());
    // One second of silence: 16000 samples of two zero bytes. It has to succeed with an empty
    // text, unlike input without any samples, which is an error.
    const QByteArray silence(16000 * 2, '\0');
    const Result<QString> text = pipeline.transcribeSamples(silence, 1, TranscriptLanguage::en, 16000.0, models);
    ASSERT_TRUE(text.ok()) << text.error().message.toStdString();
    EXPECT_EQ(text.value(), QString());
    // Half a second of tone after the silence is heard.
    const Result<QString> late =
        pipeline.transcribeSamples(silence + pcmTone(0.5), 1, TranscriptLanguage::en, 16000.0, models);
    ASSERT_TRUE(late.ok()) << late.error().message.toStdString();
    EXPECT_EQ(late.value(), QStringLiteral("hello world"));
}

TEST_F(RecognitionPipelineTest, InputChecks)
{
    RecognitionPipeline pipeline(config());
    struct Case
    {
        int channels;
        double rate;
        QString message; // empty: recognised
    };
    const QString mono = QStringLiteral(u"语音转文字失败: 仅支持单声道录音");
    const QString rate = QStringLiteral(u"语音转文字失败: 录音采样率需为16kHz");
    // The first case breaks both rules and expects the mono message, so channels are checked
    // before the rate. The rate has some tolerance: half a hertz off passes, a whole hertz off
    // does not. NaN needs its own case because every ordered comparison with it is false, so a
    // check that only asks whether the difference is too large would let it through.
    const std::vector<Case> cases = {
        {2, 44100.0, mono}, {0, 16000.0, mono}, {1, 16000.5, QString()}, {1, 15999.0, rate},
        {1, 16001.0, rate}, {1, 44100.0, rate}, {1, std::nan(""), rate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        SCOPED_TRACE(c.rate);
        const Result<QString> r =
            pipeline.transcribeSamples(pcmTone(1.0), c.channels, TranscriptLanguage::en, c.rate, models);
        if (c.message.isEmpty()) {
            ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
            EXPECT_EQ(r.value(), QStringLiteral("hello world"));
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, c.message);
            // The general error still carries its typed case, which callers can use without
            // comparing the message text.
            EXPECT_EQ(VideoProcessingError::caseOf(r.error()),
                      VideoProcessingError::Case::transcriptionFailed);
        }
    }
}

TEST_F(RecognitionPipelineTest, ShortAndOddInput)
{
    RecognitionPipeline pipeline(config());
    // A clip of no more than 399 samples, just under 25 ms at 16 kHz, is refused with the same
    // message as no bytes at all.
    for (const QByteArray& pcm : {QByteArray(), pcmTone(399.0 / 16000)}) {
        const Result<QString> r = pipeline.transcribeSamples(pcm, 1, TranscriptLanguage::en, 16000.0, models);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, QStringLiteral(u"语音转文字失败: 输入数据为空"));
    }
    // The model was loaded before the empty input was refused.
    EXPECT_EQ(pipeline.sessionLoads(), 1);

    QByteArray odd = pcmTone(1.0);
    // 32000 bytes become 32001, so half a sample is left at the end. It must not make the call
    // fail or change the text.
    odd.append('\x7f');
    const Result<QString> r = pipeline.transcribeSamples(odd, 1, TranscriptLanguage::ja, 16000.0, models);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), QStringLiteral(u"こんにちは"));
}

TEST_F(RecognitionPipelineTest, MissingResources)
{
    // Files are taken away one after another, and each stage builds a new pipeline, so that
    // nothing loaded in an earlier stage can hide a missing file.
    QFile::remove(resources + QStringLiteral("/am.mvn"));
    {
        // Without "am.mvn" the features go in unnormalised.
        RecognitionPipeline pipeline(config());
        EXPECT_FALSE(pipeline.locateCMVNFile().has_value());
        const Result<QString> r =
            pipeline.transcribeSamples(pcmTone(1.0), 1, TranscriptLanguage::yue, 16000.0, models);
        ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
        EXPECT_EQ(r.value(), QStringLiteral(u"早晨"));
    }

    QFile::remove(models + QStringLiteral("/model.onnx"));
    {
        RecognitionPipeline pipeline(config());
        const Result<QString> r =
            pipeline.transcribeSamples(pcmTone(1.0), 1, TranscriptLanguage::en, 16000.0, models);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(
            r.error().message,
            QStringLiteral(
                u"模型加载失败: 模型文件未找到。\n\n请先在设置中下载 model.onnx 文件。\n模型文件应位于：") +
                models + QStringLiteral(u"\n\n注意：") + modelFilesNote(models));
        // The comparison above builds its expectation with modelFilesNote() itself, so it would
        // pass whatever the note said. This check pins the file names in the note.
        EXPECT_TRUE(r.error().message.contains(u"tokens.json 和 am.mvn")) << "the note says what to do";
        EXPECT_EQ(VideoProcessingError::caseOf(r.error()), VideoProcessingError::Case::modelLoadFailed);
    }

    // The token file is looked for first.
    QFile::remove(resources + QStringLiteral("/Models/sensevoice-small/tokens.json"));
    // The model is still missing here too, so the message tells which of the two absent files is
    // reported.
    RecognitionPipeline pipeline(config());
    const Result<QString> r =
        pipeline.transcribeSamples(pcmTone(1.0), 1, TranscriptLanguage::en, 16000.0, models);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, QStringLiteral(u"模型加载失败: tokens 文件未找到"));
}

// A real model with the program's stand-in table would lose every token the
// table lacks and paste nothing: the stand-ins serve only models they fit,
// and the error names what the models folder lacks.
TEST_F(RecognitionPipelineTest, AModelTheStandInsDoNotFitNeedsItsOwnFiles)
{
    // This model needs 65 entries, while the table in the resource folder has 25.
    installModel(QStringLiteral("model_large_vocab.onnx"));
    RecognitionPipeline pipeline(config());
    // Every attempt goes through the same pipeline, so the test also covers files that change
    // between calls of one recogniser.
    const auto transcribe = [&] {
        return pipeline.transcribeSamples(pcmTone(1.0), 1, TranscriptLanguage::en, 16000.0, models);
    };
    // This part of the message gives both counts, the 25 entries of the bundled table and the 65
    // the model needs. It appears as long as a file is missing beside the model.
    const QString standIns = QStringLiteral(u"\n程序自带的 tokens.json 和 am.mvn 只适用于测试模型（25 项），此模型需要 65 项。");
    Result<QString> r = transcribe();
    ASSERT_FALSE(r.ok());
    // Both files exist in the resource folder, yet both are listed as missing, because only the
    // models folder counts for a model of this size.
    EXPECT_EQ(r.error().message, QStringLiteral(u"模型加载失败: 模型文件夹缺少 tokens.json、am.mvn：") + models + standIns +
                                     modelFilesNote(models));
    EXPECT_EQ(VideoProcessingError::caseOf(r.error()), VideoProcessingError::Case::modelLoadFailed);

    QFile fixture(fixturePath(QStringLiteral("tokens.json")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    // Trimming makes the closing bracket the last byte, which the lambda below relies on.
    const QByteArray standInTable = fixture.readAll().trimmed();
    // Writes a table of 25 + extra entries beside the model: 40 extra give the 65 it needs, 30
    // extra give only 55.
    const auto writeOwnTable = [&](int extra) {
        QByteArray own = standInTable;
        // Removes the closing bracket so that entries can be appended: with two extra, a list
        // ending in "x"] ends in "x","extra0","extra1"]. The first 25 entries keep their
        // positions, so ids that stood for a piece of text before still do.
        own.chop(1);
        for (int i = 0; i < extra; ++i)
            own += ",\"extra" + QByteArray::number(i) + '"';
        own += ']';
        // The file is local to the lambda, so it is closed and its data written out before the
        // next transcribe() reads the table.
        QFile beside(models + QStringLiteral("/tokens.json"));
        ASSERT_TRUE(beside.open(QIODevice::WriteOnly | QIODevice::Truncate));
        beside.write(own);
    };

    // Its own table alone: the stand-in statistics do not serve it either.
    writeOwnTable(40);
    // With a table beside the model, tokens.json drops out of the list of missing files and only
    // am.mvn remains.
    r = transcribe();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              QStringLiteral(u"模型加载失败: 模型文件夹缺少 am.mvn：") + models + standIns + modelFilesNote(models));

    // Its own files, but a table too short for it.
    QFile::copy(fixturePath(QStringLiteral("am.mvn")), models + QStringLiteral("/am.mvn"));
    // The am.mvn just copied has the same content as the one in the resource folder; lying beside
    // the model is what makes it count as the model's own. With both files found, the next check
    // compares the sizes.
    writeOwnTable(30);
    r = transcribe();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message,
              QStringLiteral(u"模型加载失败: tokens.json 有 55 项，模型需要 65 项。") + modelFilesNote(models));

    // The same recogniser reads the replaced table rather than keep the short one.
    writeOwnTable(40);
    r = transcribe();
    ASSERT_TRUE(r.ok()) << r.error().message.toStdString();
    EXPECT_EQ(r.value(), QStringLiteral("hello world"));
}

TEST_F(RecognitionPipelineTest, ResourceLookupOrder)
{
    // The subfolder wins over the folder's root, and earlier folders over later ones.
    const QString second = dir.filePath(QStringLiteral("second"));
    // The second folder gets am.mvn in the subfolder, while the first has it only at its root.
    // That sets the order of folders against the order of places within one folder.
    QDir().mkpath(second + QStringLiteral("/Models/sensevoice-small"));
    QFile::copy(fixturePath(QStringLiteral("am.mvn")),
                second + QStringLiteral("/Models/sensevoice-small/am.mvn"));
    // tokens.json now lies both at the root of the first folder and in its subfolder.
    QFile::copy(fixturePath(QStringLiteral("tokens.json")), resources + QStringLiteral("/tokens.json"));
    RecognizerConfig c = config();
    c.resourceFolders.append(second);
    RecognitionPipeline pipeline(c);
    EXPECT_EQ(pipeline.locateTokensFile(),
              resources + QStringLiteral("/Models/sensevoice-small/tokens.json"));
    // The first folder wins with a file at its root although the second has one in the subfolder,
    // so a folder is searched completely before the next is tried.
    EXPECT_EQ(pipeline.locateCMVNFile(), resources + QStringLiteral("/am.mvn"));
    QFile::remove(resources + QStringLiteral("/am.mvn"));
    // The same pipeline finds the other file once the first is deleted, so a lookup must not
    // return a remembered path that no longer exists.
    EXPECT_EQ(pipeline.locateCMVNFile(), second + QStringLiteral("/Models/sensevoice-small/am.mvn"));

    // Files beside model.onnx win over every resource folder.
    QFile::copy(fixturePath(QStringLiteral("am.mvn")), models + QStringLiteral("/am.mvn"));
    EXPECT_EQ(pipeline.locateCMVNFile(models), models + QStringLiteral("/am.mvn"));
    // Each file is looked up separately: am.mvn comes from the models folder, while tokens.json,
    // absent there, still comes from the resources.
    EXPECT_EQ(pipeline.locateTokensFile(models),
              resources + QStringLiteral("/Models/sensevoice-small/tokens.json"));

    // The program's own stand-ins are there to be found.
    RecognizerConfig builtIn;
    // Only the built-in folder is listed here, so the files found cannot be the ones this test
    // copied.
    builtIn.resourceFolders = {RecognizerConfig::builtInResources()};
    RecognitionPipeline standIns(builtIn);
    EXPECT_TRUE(standIns.locateTokensFile().has_value());
    EXPECT_TRUE(standIns.locateCMVNFile().has_value());
    EXPECT_TRUE(QFile::exists(RecognizerConfig::builtInResources() +
                              QStringLiteral("/Models/sensevoice-small/config.yaml")));
}

TEST_F(RecognitionPipelineTest, SessionIsReloadedOnlyWhenTheModelFileChanges)
{
    RecognitionPipeline pipeline(config());
    const QByteArray pcm = pcmTone(1.0);
    EXPECT_EQ(pipeline.transcribeSamples(pcm, 1, TranscriptLanguage::en, 16000.0, models).value(),
              QStringLiteral("hello world"));
    // The repeated call has to reuse the loaded session, hence a count of 1 after two
    // recognitions.
    EXPECT_EQ(pipeline.transcribeSamples(pcm, 1, TranscriptLanguage::en, 16000.0, models).value(),
              QStringLiteral("hello world"));
    EXPECT_EQ(pipeline.sessionLoads(), 1);

    // The new model takes the same path and name, so a pipeline that compared only the path would
    // go on answering "hello world".
    installModel(QStringLiteral("model_alt.onnx"));
    EXPECT_EQ(pipeline.transcribeSamples(pcm, 1, TranscriptLanguage::en, 16000.0, models).value(),
              QStringLiteral("changed"));
    EXPECT_EQ(pipeline.sessionLoads(), 2);

    // A broken replacement fails, and the good one after it loads again.
    QFile::remove(models + QStringLiteral("/model.onnx"));
    // A JSON file under the model's name: the file exists, so the failure comes from loading it
    // and not from the check for a missing model.
    QFile::copy(fixturePath(QStringLiteral("tokens.json")), models + QStringLiteral("/model.onnx"));
    const Result<QString> broken =
        pipeline.transcribeSamples(pcm, 1, TranscriptLanguage::en, 16000.0, models);
    ASSERT_FALSE(broken.ok());
    // Only the start of the message is compared; the detail after it is left open.
    EXPECT_TRUE(broken.error().message.startsWith(QStringLiteral(u"模型加载失败: 无法加载模型: ")));
    installModel(QStringLiteral("model.onnx"));
    // A failed load must not stick: the same pipeline recovers once a usable file is back. Asking
    // for another language gives a text not seen earlier in this test.
    EXPECT_EQ(pipeline.transcribeSamples(pcm, 1, TranscriptLanguage::zh, 16000.0, models).value(),
              QStringLiteral(u"你好世界"));
}

TEST_F(RecognitionPipelineTest, AudioFilesOfSeveralFormats)
{
    RecognitionPipeline pipeline(config());
    struct Case
    {
        QString name;
        const char* container;
        AudioTrack track;
    };
    // The three inputs need different work: the WAV already is 16 kHz mono, the MP4 needs its two
    // channels mixed and its rate lowered from 44.1 kHz, and the Matroska file only the lower
    // rate.
    const std::vector<Case> cases = {
        {QStringLiteral("speech.wav"), "wav", AudioTrack{tone(440, 1.5, 16000), 16000, 1}},
        {QStringLiteral("speech.mp4"), "mp4", AudioTrack{tone(440, 1.5, 44100, 2), 44100, 2}},
        {QStringLiteral("speech.mkv"), "matroska", AudioTrack{tone(440, 1.5, 48000), 48000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = mediaFile(c.name, c.container, {c.track});
        const Result<QString> text = pipeline.transcribeAudioFile(path, TranscriptLanguage::ko, models);
        ASSERT_TRUE(text.ok()) << text.error().message.toStdString();
        EXPECT_EQ(text.value(), QStringLiteral(u"안녕하세요"));
        // Checked after each file, so a leftover copy is reported under the format that caused it.
        EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(u' ').toStdString();
    }
}

TEST_F(RecognitionPipelineTest, ConversionIsSixteenKilohertzMonoOfEveryStream)
{
    RecognitionPipeline pipeline(config());
    // Two streams of different tones, the second longer: their sum.
    const QString path = mediaFile(QStringLiteral("two.mkv"), "matroska",
                                   {AudioTrack{tone(500, 1.0, 48000, 1, 0.25f), 48000, 1},
                                    AudioTrack{tone(1500, 2.0, 22050, 2, 0.25f), 22050, 2}});
    // Called directly, the conversion leaves its output file to the caller, which is why this test
    // deletes it at the end.
    const Result<QString> wav = pipeline.preprocessAudio(path);
    ASSERT_TRUE(wav.ok()) << wav.error().message.toStdString();
    EXPECT_TRUE(wav.value().startsWith(temporary + u'/'));
    EXPECT_TRUE(wav.value().endsWith(QStringLiteral(".wav")));
    // Neither the group nor others may read the converted copy, since it holds the sound of the
    // user's file.
    EXPECT_EQ(QFile::permissions(wav.value()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    QFile file(wav.value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 44 bytes is the size of a plain PCM WAV header. Stopping here on a shorter file also keeps
    // the fixed offsets read below inside the array.
    ASSERT_GE(bytes.size(), 44);
    EXPECT_EQ(bytes.left(4), QByteArray("RIFF"));
    // Joins two bytes, low byte first. The casts to uint8_t matter because char may be signed:
    // 16000 is stored as 0x80 0x3E, and a sign-extended 0x80 would set all the higher bits.
    const auto le16 = [&](int at) {
        return static_cast<int>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    EXPECT_EQ(le16(20), 1);     // PCM
    EXPECT_EQ(le16(22), 1);     // mono
    EXPECT_EQ(le16(24), 16000); // rate (low half)
    EXPECT_EQ(le16(34), 16);    // bits

    const Result<std::vector<float>> samples = loadAudioSamples(wav.value());
    ASSERT_TRUE(samples.ok());
    const std::vector<float>& s = samples.value();
    // The longer stream lasts two seconds, hence 32000 samples, with a tenth of a second allowed
    // either way.
    EXPECT_NEAR(static_cast<double>(s.size()), 32000.0, 1600.0); // AAC adds priming and padding
    // Correlate with each tone over the first second: both are there.
    const auto strength = [&](double frequency, std::size_t from, std::size_t to) {
        double re = 0;
        double im = 0;
        for (std::size_t i = from; i < to; ++i) {
            re += s[i] * std::cos(2 * std::numbers::pi * frequency * i / 16000.0);
            im += s[i] * std::sin(2 * std::numbers::pi * frequency * i / 16000.0);
        }
        // Over N samples a sine of amplitude A sums to A·N/2, whatever its phase, so 2/N turns the
        // sum back into the amplitude. With 12000 samples, 0.25 gives 1500 and then 0.25 again.
        return 2 * std::hypot(re, im) / static_cast<double>(to - from);
    };
    // The range stays 2000 samples, or 0.125 s, away from both ends of the first second, where the
    // streams start and one stops. Its 12000 samples hold 375 cycles of 500 Hz and 1125 of 1500
    // Hz, both whole numbers, so neither tone leaks into the other's result.
    EXPECT_NEAR(strength(500, 2000, 14000), 0.25, 0.05);
    // Each tone keeps its full 0.25. A mix that averaged the two streams would leave 0.125 and
    // fail.
    EXPECT_NEAR(strength(1500, 2000, 14000), 0.25, 0.05);
    // Only the longer stream is left in the second second.
    EXPECT_LT(strength(500, 18000, 30000), 0.02);
    // The level stays at 0.25 after the other stream has ended, so the mix must not rescale what
    // is left.
    EXPECT_NEAR(strength(1500, 18000, 30000), 0.25, 0.05);
    QFile::remove(wav.value());
}

TEST_F(RecognitionPipelineTest, FilesWithoutUsableSound)
{
    RecognitionPipeline pipeline(config());
    // No audio tracks and one second of video: a valid media file that has nothing to recognise.
    const QString silentVideo = mediaFile(QStringLiteral("video.mp4"), "mp4", {}, 1.0);
    const Result<QString> noAudio =
        pipeline.transcribeAudioFile(silentVideo, TranscriptLanguage::auto_, models);
    ASSERT_FALSE(noAudio.ok());
    EXPECT_EQ(noAudio.error().message, QStringLiteral(u"视频文件中没有找到音频轨道"));
    EXPECT_EQ(VideoProcessingError::caseOf(noAudio.error()), VideoProcessingError::Case::noAudioTrack);

    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile notes(text);
    notes.open(QIODevice::WriteOnly);
    notes.write("not a media file\n");
    notes.close();
    const Result<QString> notMedia = pipeline.transcribeAudioFile(text, TranscriptLanguage::auto_, models);
    ASSERT_FALSE(notMedia.ok());
    // A file that is not media at all still fails, but with an error outside the
    // VideoProcessingError cases, so callers have to expect an empty caseOf().
    EXPECT_FALSE(VideoProcessingError::caseOf(notMedia.error()).has_value());

    const Result<QString> missing = pipeline.transcribeAudioFile(dir.filePath(QStringLiteral("absent.wav")),
                                                                 TranscriptLanguage::auto_, models);
    ASSERT_FALSE(missing.ok());

    // None of the three failures may leave a partly converted file behind.
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(u' ').toStdString();
}

TEST_F(RecognitionPipelineTest, AudioFileFailuresAfterConversionRemoveTheCopy)
{
    RecognitionPipeline pipeline(config());
    // The sound file is usable and only the model is gone, so the call fails for a reason that has
    // nothing to do with the conversion.
    QFile::remove(models + QStringLiteral("/model.onnx"));
    const QString path =
        mediaFile(QStringLiteral("speech.wav"), "wav", {AudioTrack{tone(440, 1.0, 16000), 16000, 1}});
    const Result<QString> r = pipeline.transcribeAudioFile(path, TranscriptLanguage::en, models);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().message.startsWith(QStringLiteral(u"模型加载失败: 模型文件未找到。")));
    // The copy has to be removed on the error path as well, not just after a successful
    // recognition.
    EXPECT_TRUE(temporaryFiles().isEmpty());
}
