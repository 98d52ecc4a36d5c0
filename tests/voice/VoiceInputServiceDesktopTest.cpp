// The recorder against the fixture's PulseAudio daemon, whose default source
// (VirtualMic) plays back whatever is fed into its MicFeed sink.
#include "AudioChecks.h"
#include "MicFeed.h"
#include "LogCapture.h"
#include "PulseDaemon.h"
#include "voice/VoiceInputService.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno::voice;
using tarno::test::Feeder;
using tarno::test::runToEnd;

namespace {

// Runs the service with its real PulseAudio capture and microphone check, a new one for each test.
// The tests share the start and stop helpers, which turn the asynchronous answers into return
// values.
class RecorderDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. Without the variable a
        // PulseAudio client would pick its default server, which may be that of a real desktop.
        ASSERT_FALSE(qEnvironmentVariable("PULSE_SERVER").isEmpty())
            << "the fixture's sound server is missing";
        m_service = std::make_unique<VoiceInputService>(VoiceInputService::pulseAudioCaptureFactory(),
                                                        VoiceInputService::soundServerMicrophoneCheck());
        m_service->setOnAudioData([this](float) { ++m_levels; });
    }

    // The spies are connected before the call, so an early answer is not missed. A failure ends
    // the wait at once instead of using up the 10 seconds, and then counts as false.
    bool start()
    {
        QSignalSpy started(m_service.get(), &VoiceInputService::recordingStarted);
        QSignalSpy failed(m_service.get(), &VoiceInputService::recordingFailed);
        m_service->startRecording();
        return QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, 10000) &&
               !started.isEmpty();
    }

    std::optional<VoiceRecording> stop()
    {
        // The outer optional tells whether the callback ran, the inner one what it delivered, so
        // "no recording" is not mistaken for "no answer yet".
        std::optional<std::optional<VoiceRecording>> result;
        m_service->stopRecording(nullptr, [&](std::optional<VoiceRecording> r) { result = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        // Runs what is still queued for this thread, so that the caller reads settled counters.
        QCoreApplication::processEvents();
        return result.value_or(std::nullopt);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<VoiceInputService> m_service;
    int m_levels = 0;
};

TEST_F(RecorderDesktop, AToneThroughTheVirtualMicrophoneComesOutAs16kHzMono)
{
    const QString tone = m_dir.filePath(QStringLiteral("tone.wav"));
    // One second of a 1 kHz sine, 48 kHz stereo, at -6 dB, which is an amplitude of about 0.5.
    ASSERT_TRUE(
        runToEnd(QStringLiteral("sox"),
                 {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
                  QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), tone,
                  QStringLiteral("synth"), QStringLiteral("1.0"), QStringLiteral("sine"),
                  QStringLiteral("1000"), QStringLiteral("gain"), QStringLiteral("-6")}));
    ASSERT_TRUE(start());
    // The frame count below is divided by 3, which holds only for a 48000 Hz source.
    EXPECT_EQ(m_service->recordingOriginalFormat()->sampleRate, 48000);
    {
        Feeder feeder(tone);
        ASSERT_TRUE(feeder.waitDone(15000));
    }
    // Leaves time for audio still on its way through the sound server; an immediate stop could cut
    // off the end of the tone.
    QTest::qWait(200);
    const std::optional<VoiceRecording> recording = stop();
    ASSERT_TRUE(recording.has_value());
    EXPECT_EQ(recording->sampleRate, 16000.0);
    EXPECT_EQ(recording->channelCount, 1);

    const auto samples = tarno::test::pcmSamples(recording->pcmData);
    // Nothing held back in the resampler: one output sample per three input frames.
    EXPECT_NEAR(static_cast<double>(samples.size()),
                static_cast<double>(m_service->capturedFrameCount()) / 3.0, 2);
    // One level per block while recording; those still on their way when the
    // stop came (the stop sets the level to 0) are dropped.
    EXPECT_LE(m_levels, m_service->capturedBlockCount());
    EXPECT_GE(m_levels, m_service->capturedBlockCount() - 10);
    // A floor of its own, since the two comparisons above would also hold with hardly any blocks
    // captured.
    EXPECT_GT(m_levels, 40);

    // The loudest second is the tone, at its level and its pitch.
    ASSERT_GE(samples.size(), 16000u);
    // The tone starts at an unknown point, with silence around it. A window of one second moves in
    // steps of 800 samples (50 ms) and the loudest position wins, so it lies within about 400
    // samples of the tone.
    size_t best = 0;
    double bestRms = 0;
    for (size_t from = 0; from + 16000 <= samples.size(); from += 800) {
        const double r = tarno::test::rms(samples, from, from + 16000);
        if (r > bestRms) {
            bestRms = r;
            best = from;
        }
    }
    // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354; the tolerance covers the
    // imperfect fit of the window.
    EXPECT_NEAR(bestRms, 0.5 / std::sqrt(2.0), 0.05);
    const std::vector<double> second(samples.begin() + static_cast<ptrdiff_t>(best),
                                     samples.begin() + static_cast<ptrdiff_t>(best + 16000));
    // Catches a wrong rate: 48 kHz samples passed off as 16 kHz would put the peak near 333 Hz.
    EXPECT_EQ(tarno::test::spectralPeak(second, 16000, 20), 1000);
}

TEST_F(RecorderDesktop, SpeechFromAFileKeepsItsLength)
{
    const QString speech = m_dir.filePath(QStringLiteral("speech.wav"));
    ASSERT_TRUE(runToEnd(QStringLiteral("espeak-ng"),
                         {QStringLiteral("-w"), speech, QStringLiteral("testing the voice input of tarno")}));
    QProcess length;
    length.start(QStringLiteral("soxi"), {QStringLiteral("-D"), speech});
    ASSERT_TRUE(length.waitForFinished(10000));
    const double seconds = length.readAllStandardOutput().trimmed().toDouble();
    ASSERT_GT(seconds, 1.0);

    ASSERT_TRUE(start());
    {
        Feeder feeder(speech);
        ASSERT_TRUE(feeder.waitDone(30000));
    }
    QTest::qWait(200);
    const std::optional<VoiceRecording> recording = stop();
    ASSERT_TRUE(recording.has_value());
    const auto samples = tarno::test::pcmSamples(recording->pcmData);
    // All of the speech is there, with the silence around it.
    EXPECT_GE(static_cast<double>(samples.size()) / 16000.0, seconds);
    // Taken over the whole recording, silence included, hence the low bound. It rejects a
    // recording of the right length that holds no speech.
    EXPECT_GT(tarno::test::rms(samples, 0, samples.size()), 0.01);
}

TEST_F(RecorderDesktop, AServerThatIsNotThereRefusesTheStartAndSaysWhy)
{
    tarno::test::LogCapture log;
    ASSERT_TRUE(start());
    EXPECT_TRUE(log.contains(QStringLiteral("🎤 [VoiceInputService] 麦克风权限状态: 3 (已授权)")))
        << "the fixture's microphone is there";
    // Ends this recording, since a start during a recording is skipped and would give no answer
    // below.
    m_service->cancelRecording();

    const QByteArray saved = qgetenv("PULSE_SERVER");
    // A socket path in the test's own directory that nothing listens on, so connecting fails.
    qputenv("PULSE_SERVER", "unix:" + m_dir.filePath(QStringLiteral("nobody")).toUtf8());
    log.clear();
    QSignalSpy failed(m_service.get(), &VoiceInputService::recordingFailed);
    m_service->startRecording();
    // The answer is stored and checked after the variable is restored: a failing ASSERT returns
    // from the test and would leave the dead address to the tests that follow.
    const bool answered = failed.wait(10000);
    qputenv("PULSE_SERVER", saved);
    ASSERT_TRUE(answered);
    // An unreachable server shows up as a refused microphone, not as a failed start, because the
    // microphone check asks the server first.
    EXPECT_EQ(failed.at(0).at(0).value<VoiceInputError>().kind,
              VoiceInputError::Kind::microphonePermissionDenied);
    EXPECT_FALSE(m_service->isRecording());
    EXPECT_FALSE(m_service->isStarting());
    EXPECT_TRUE(log.contains(QStringLiteral("🎤 [VoiceInputService] 麦克风权限状态: 1 (受限制)")));
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [VoiceInputService] 麦克风权限未授权: 受限制")));
    // The real server still works for the next start.
    EXPECT_TRUE(start());
}

TEST_F(RecorderDesktop, ASoundServerThatGoesAwayEndsTheRecordingWithWhatItHad)
{
    // A server of this test's own, since it is going to quit.
    tarno::test::PulseDaemon own;
    ASSERT_TRUE(own.start());
    const QByteArray saved = qgetenv("PULSE_SERVER");
    // Switched for the start alone, and put back before the first ASSERT that could leave the
    // test.
    qputenv("PULSE_SERVER", own.server().toUtf8());
    const bool started = start();
    qputenv("PULSE_SERVER", saved);
    ASSERT_TRUE(started);
    // 4800 frames are 0.1 s at 48 kHz, so there is audio to keep when the server quits.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->capturedFrameCount() >= 4800; }, 10000))
        << "no audio from the test's server";

    tarno::test::LogCapture log;
    QSignalSpy interrupted(m_service.get(), &VoiceInputService::recordingInterrupted);
    own.stop();
    ASSERT_TRUE(interrupted.wait(10000)) << "the capture did not notice";
    EXPECT_FALSE(m_service->isRecording());
    EXPECT_FALSE(log.matching({QStringLiteral("❌ [VoiceInputService] 录音中断: ")}).isEmpty());

    // The service is no longer recording here, yet a stop still hands out the audio it kept.
    const qint64 captured = m_service->capturedFrameCount();
    const std::optional<VoiceRecording> recording = stop();
    ASSERT_TRUE(recording.has_value()) << "the audio before the break is kept";
    // Two bytes per 16-bit sample, and one sample per three captured frames.
    EXPECT_NEAR(static_cast<double>(recording->pcmData.size() / 2), static_cast<double>(captured) / 3.0, 2);
}

} // namespace
