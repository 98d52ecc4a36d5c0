/*
 * Drives the asynchronous recognizer from the test's own thread: requests are queued, and results
 * return as callbacks tied to a context object. The tests fix the order of the results, the thread
 * they arrive on, and what becomes of a callback whose context or recognizer is destroyed first.
 * Delivery needs a running event loop, so the tests wait with QTest instead of blocking.
 */
#include "speech/SpeechRecognizer.h"

#include "MediaWriter.h"
#include "SpeechFixtures.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "speech/ModelDownloader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::speech;
using tarno::speech::test::fixturePath;
using tarno::speech::test::pcmTone;
using voice::TranscriptLanguage;

namespace {

class SpeechRecognizerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The objects build on one another: preferences on the defaults store, the downloader on
        // the preferences, and the recognizer on the downloader.
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
        preferences = std::make_unique<preferences::UserPreferences>(*defaults, dir.path());
        const QString models = dir.filePath(QStringLiteral("models"));
        QDir().mkpath(models);
        QFile::copy(fixturePath(QStringLiteral("models/model.onnx")), models + QStringLiteral("/model.onnx"));
        downloader = std::make_unique<ModelDownloader>(*preferences, ModelDownloader::Options{models});
        RecognizerConfig config;
        config.resourceFolders = {fixturePath(QString())};
        config.temporaryFolder = dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(config.temporaryFolder);
        recognizer = std::make_unique<SpeechRecognizer>(*downloader, config);
    }

    // Fields are destroyed from the last to the first, so the recognizer goes before the objects
    // it was built on, and the directory goes last. Keep this order when adding fields.
    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
    std::unique_ptr<preferences::UserPreferences> preferences;
    std::unique_ptr<ModelDownloader> downloader;
    std::unique_ptr<SpeechRecognizer> recognizer;
};

} // namespace

TEST_F(SpeechRecognizerTest, ResultsArriveInOrderOnTheCallersThread)
{
    QObject context;
    QStringList texts;
    QList<QThread*> threads;
    const auto collect = [&](const Result<QString>& r) {
        threads.append(QThread::currentThread());
        texts.append(r.ok() ? r.value() : r.error().message);
    };
    const QByteArray longAudio = pcmTone(60.0);
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(speech::test::writeMediaFile(
                    wav, "wav", {speech::test::AudioTrack{speech::test::tone(300, 1.0, 16000), 16000, 1}})
                    .isEmpty());
    QElapsedTimer timer;
    timer.start();
    // A minute of audio first: the calls return long before it is recognised.
    recognizer->transcribeSamples(longAudio, 1, TranscriptLanguage::en, 16000.0, &context, collect);
    // Two channels are refused, but the error has to wait its turn behind the minute of audio
    // instead of overtaking it.
    recognizer->transcribeSamples(pcmTone(1.0), 2, TranscriptLanguage::en, 16000.0, &context, collect);
    recognizer->transcribeSamples(pcmTone(1.0), 1, TranscriptLanguage::zh, 16000.0, &context, collect);
    recognizer->transcribeAudioFile(QUrl::fromLocalFile(wav), TranscriptLanguage::ja, &context, collect);
    recognizer->transcribeAudioFile(QUrl(QStringLiteral("https://example.com/a.wav")), TranscriptLanguage::ja,
                                    &context, collect);
    const qint64 queueing = timer.elapsed();
    // Nothing may arrive during the calls themselves, since the event loop has not run yet.
    EXPECT_TRUE(texts.isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return texts.size() == 5; }, 60000));
    // Queueing may take less than a quarter of the total time: 100 ms of queueing needs a total
    // above 400 ms. Had the calls done the recognition themselves, the two times would be almost
    // equal.
    EXPECT_LT(queueing * 4, timer.elapsed());
    // The request with the https URL is the fifth. It only has to produce a result; its text is
    // not compared.
    EXPECT_EQ(texts.mid(0, 4),
              (QStringList{QStringLiteral("hello world"), QStringLiteral(u"语音转文字失败: 仅支持单声道录音"),
                           QStringLiteral(u"你好世界"), QStringLiteral(u"こんにちは")}));
    for (QThread* thread : threads)
        EXPECT_EQ(thread, QThread::currentThread());
}

TEST_F(SpeechRecognizerTest, CallbackOfAGoneContextIsDropped)
{
    int delivered = 0;
    auto gone = std::make_unique<QObject>();
    QObject stays;
    recognizer->transcribeSamples(pcmTone(1.0), 1, TranscriptLanguage::en, 16000.0, gone.get(),
                                  [&](const Result<QString>&) { ++delivered; });
    // The two callbacks add different amounts, so the total shows which of them ran: 10 is the
    // surviving one alone, 11 would be both.
    recognizer->transcribeSamples(pcmTone(1.0), 1, TranscriptLanguage::en, 16000.0, &stays,
                                  [&](const Result<QString>&) { delivered += 10; });
    // The context is destroyed before the event loop runs, so its callback cannot have been
    // delivered yet.
    gone.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered >= 10; }, 30000));
    // Gives a callback that comes late the chance to show up before the total is checked.
    QTest::qWait(50);
    EXPECT_EQ(delivered, 10);
}

TEST_F(SpeechRecognizerTest, DestroyingTheRecognizerWithWorkQueued)
{
    int delivered = 0;
    QObject context;
    for (int i = 0; i < 5; ++i)
        recognizer->transcribeSamples(pcmTone(5.0), 1, TranscriptLanguage::en, 16000.0, &context,
                                      [&](const Result<QString>&) { ++delivered; });
    // Destroys the recognizer with up to 25 seconds of audio still waiting. No callback has run so
    // far, because the event loop has not.
    recognizer.reset();
    // Runs the event loop once more, so a result posted before the destruction would be delivered
    // and counted.
    QTest::qWait(20);
    EXPECT_EQ(delivered, 0);
}
