/*
 * Runs the system-audio file capture and the live transcription capture against a PulseAudio
 * server, checking what they record, report and log. The main test needs sinks named BlackHole and
 * MicFeed and plays a different tone into each, so the pitch in a recording tells where it came
 * from. The other tests stop a capture that delivered nothing, and start both services on a server
 * without the BlackHole sink. Results arrive through callbacks, so each test fills an optional and
 * runs the event loop until it has a value.
 */
#include "meeting/BlackHoleSetup.h"
#include "meeting/LiveTranscriptionAudioService.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/SystemAudioCaptureService.h"

#include "../voice/AudioChecks.h"
#include "LogCapture.h"
#include "PulseDaemon.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::meeting;

namespace {

// Plays a tone into a sink at real pace.
class TonePlayer
{
public:
    TonePlayer(const QString& sink, int frequency, double seconds)
    {
        // The pipe from sox to pacat has to be set up before either process starts.
        m_sox.setStandardOutputProcess(&m_pacat);
        m_sox.setStandardErrorFile(QProcess::nullDevice());
        m_pacat.start(QStringLiteral("pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--device=") + sink,
                       QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--latency-msec=20")});
        m_sox.start(QStringLiteral("sox"),
                    {QStringLiteral("-n"), QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                     QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-e"),
                     QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-"),
                     QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                     QString::number(frequency), QStringLiteral("vol"), QStringLiteral("0.5")});
    }
    // A test that fails early leaves the scope while the tone still plays; killing both processes
    // keeps it from running into the next test.
    ~TonePlayer()
    {
        for (QProcess* p : {&m_sox, &m_pacat})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
    }
    // Judged by pacat, because sox finishes as soon as it has handed over its last samples, while
    // pacat may still be playing them.
    bool done() const { return m_pacat.state() == QProcess::NotRunning; }

private:
    QProcess m_sox;
    QProcess m_pacat;
};

using Recording = std::optional<voice::VoiceRecording>;

// Opens and reports its format, then delivers no block.
class SilentCapture final : public voice::AudioCapture
{
public:
    // Reports success from within the call itself and drops the block handler, so the service sees
    // a running capture that never brings data.
    void start(BlockHandler, StartedHandler started, FailedHandler) override
    {
        started({48000, 2, QStringLiteral("48000 Hz, 2 channels")});
    }
    void stop() override {}
};

// Both services capture at the same time here, so the test also shows that they do not disturb
// each other.
TEST(SystemAudioDesktop, CapturesOnlyTheBlackHoleSink)
{
    test::LogCapture logs;
    SystemAudioCaptureService system({}, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return system.isBlackHoleAvailable(); }, 10000));
    // The live service is built on the system one, so it is declared after it and destroyed first.
    LiveTranscriptionAudioService live(system, {});
    QObject context;

    std::optional<Result<void>> liveStart;
    live.startCapturing(&context, [&](const Result<void>& r) { liveStart = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return liveStart.has_value(); }, 10000));
    ASSERT_TRUE(liveStart->ok()) << liveStart->error().message.toStdString();
    ASSERT_TRUE(live.isCapturing());
    // A second start is skipped.
    std::optional<Result<void>> again;
    // Starting the live capture twice is harmless and answers with success, unlike the file
    // capture below.
    live.startCapturing(&context, [&](const Result<void>& r) { again = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.has_value(); }, 5000));
    EXPECT_TRUE(again->ok());
    EXPECT_TRUE(logs.contains(QStringLiteral("ℹ️ [LiveTranscriptionAudioService] 已在捕获中，跳过")));

    // A new id gives each run its own file, so no earlier recording is mistaken for this one.
    const QString path = MeetingAudioFiles::systemAudioPath(QUuid::createUuid());
    std::optional<Result<void>> fileStart;
    system.startCapture(path, &context, [&](const Result<void>& r) { fileStart = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileStart.has_value(); }, 10000));
    ASSERT_TRUE(fileStart->ok()) << fileStart->error().message.toStdString();
    // A second file capture is refused with an error, and the first must carry on undisturbed, as
    // the file checks at the end show.
    std::optional<Result<void>> busy;
    system.startCapture(path, &context, [&](const Result<void>& r) { busy = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return busy.has_value(); }, 5000));
    EXPECT_EQ(busy->error().message, QStringLiteral("系统音频捕获已在进行中"));

    {
        // The tones play side by side; if a service listened to the wrong sink or to a mix, 440 Hz
        // would appear in its recording.
        TonePlayer system1k(QStringLiteral("BlackHole"), 1000, 3);
        TonePlayer mic440(QStringLiteral("MicFeed"), 440, 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return system1k.done() && mic440.done(); }, 15000));
    }
    // Two takes in a row: the second holds only what came in between.
    std::optional<Result<Recording>> first;
    std::optional<Result<Recording>> second;
    // Both takes are asked for before waiting, so hardly any audio can arrive between them. If the
    // first holds 96000 bytes, the second must stay under 9600; it may also hold no recording at
    // all.
    live.extractSegment(&context, [&](const Result<Recording>& r) { first = r; });
    live.extractSegment(&context, [&](const Result<Recording>& r) { second = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && second; }, 10000));
    ASSERT_TRUE(first->ok() && first->value());
    ASSERT_TRUE(second->ok());
    if (second->value()) {
        EXPECT_LT(second->value()->pcmData.size(), first->value()->pcmData.size() / 10);
    }

    std::optional<Result<Recording>> whole;
    live.stopCapturing(&context, [&](const Result<Recording>& r) { whole = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return whole.has_value(); }, 10000));
    ASSERT_TRUE(whole->ok() && whole->value());
    EXPECT_EQ(whole->value()->sampleRate, 16000.0);
    EXPECT_EQ(whole->value()->channelCount, 1);
    // The whole capture is read back from where it was kept as it ran.
    const QByteArray kept = live.recordedAudio()(0, live.recordedBytes());
    EXPECT_EQ(kept.size(), live.recordedBytes());
    // What the stop handed over and what was kept are joined for the pitch check. More than 16000
    // samples means over a second of sound at 16 kHz.
    const std::vector<double> liveSamples = test::pcmSamples(whole->value()->pcmData + kept);
    ASSERT_GT(liveSamples.size(), 16000u);
    EXPECT_NEAR(test::spectralPeak(liveSamples, 16000), 1000, 20);

    // No callback is awaited: the log line and the file are checked straight afterwards, so both
    // must be complete when this returns.
    system.stopCapture();
    // The system-audio file took a block every ~20 ms without a line for
    // any; the only conversion lines are the live service's own, one pair
    // per hand-over.
    const QStringList conversions = logs.matching({QStringLiteral("开始转换: ")});
    EXPECT_LE(conversions.size(), 3) << conversions.join(u'\n').toStdString();
    for (const QString& line : conversions)
        EXPECT_TRUE(line.contains(QStringLiteral("[LiveTranscriptionAudioService]"))) << line.toStdString();
    EXPECT_LE(logs.matching({QStringLiteral("转换完成: ")}).size(), 3);
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [SystemAudioCapture] 音频已保存到: ") + path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A 44-byte WAV header plus one second of 16-bit mono sound at 16 kHz.
    ASSERT_GT(bytes.size(), 44 + 32000);
    // In this WAV layout the data size stands at byte 40, the RIFF size at 4, the sample rate at
    // 24 and the channel count at 22. Correct sizes show that the header was completed after
    // recording.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 40), quint32(bytes.size() - 44));
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 22), 1);
    EXPECT_NEAR(test::spectralPeak(test::pcmSamples(bytes.mid(44)), 16000), 1000, 20);
    // Only the owner may read or write the recording. Qt reports the current user's rights as well
    // as the owner's, so both sets of flags are expected.
    EXPECT_EQ(QFileInfo(path).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // The folder needs the execute right too, without which its files could not be opened.
    EXPECT_EQ(QFileInfo(QFileInfo(path).path()).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                  QFileDevice::WriteUser | QFileDevice::ExeUser);
    QFile::remove(path);
}

TEST(SystemAudioDesktop, StopBeforeAnyBlockGivesNothing)
{
    test::LogCapture logs;
    SystemAudioCaptureService system({}, {});
    // The second argument supplies the capture to use, so this test does not depend on sound
    // reaching the sink.
    LiveTranscriptionAudioService live(
        system, [](const QByteArray&) -> std::unique_ptr<voice::AudioCapture> { return std::make_unique<SilentCapture>(); });
    QObject context;
    std::optional<Result<void>> started;
    live.startCapturing(&context, [&](const Result<void>& r) { started = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }, 10000));
    ASSERT_TRUE(started->ok()) << started->error().message.toStdString();
    std::optional<Result<Recording>> whole;
    live.stopCapturing(&context, [&](const Result<Recording>& r) { whole = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return whole.has_value(); }, 5000));
    // Stopping without any data is a success with no recording, not an error; the log carries the
    // warning instead.
    ASSERT_TRUE(whole->ok());
    EXPECT_FALSE(whole->value().has_value());
    EXPECT_FALSE(live.isCapturing());
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [LiveTranscriptionAudioService] 捕获数据为空或未知原始格式")));
}

TEST(SystemAudioDesktop, NoBlackHoleSinkRefusesBoth)
{
    // A separate server of the test's own, so a BlackHole sink on the usual one cannot be found.
    test::PulseDaemon daemon;
    ASSERT_TRUE(daemon.start());
    const QByteArray previous = qgetenv("PULSE_SERVER");
    // Set before the services exist, because PulseAudio clients take the server's address from the
    // environment when they connect.
    qputenv("PULSE_SERVER", daemon.server().toUtf8());
    EXPECT_FALSE(BlackHoleSetup::findMonitorSource(5000));
    SystemAudioCaptureService system({}, {});
    LiveTranscriptionAudioService live(system, {});
    QObject context;
    const QString path = MeetingAudioFiles::systemAudioPath(QUuid::createUuid());
    std::optional<Result<void>> fileStart;
    std::optional<Result<void>> liveStart;
    // Both starts are requested before waiting, so each must notice the missing sink on its own.
    system.startCapture(path, &context, [&](const Result<void>& r) { fileStart = r; });
    live.startCapturing(&context, [&](const Result<void>& r) { liveStart = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileStart && liveStart; }, 15000));
    // Put back ahead of the checks on the errors, since a failed ASSERT leaves the test at once.
    qputenv("PULSE_SERVER", previous);
    ASSERT_FALSE(fileStart->ok());
    // Each service explains the missing sink in its own words; the live one also has to include
    // the command that creates it.
    EXPECT_EQ(fileStart->error().message, BlackHoleSetup::systemAudioText());
    ASSERT_FALSE(liveStart->ok());
    EXPECT_EQ(liveStart->error().message, BlackHoleSetup::liveTranscriptionText());
    EXPECT_TRUE(liveStart->error().message.contains(QStringLiteral("pactl load-module module-null-sink sink_name=BlackHole")));
    EXPECT_FALSE(system.isCapturing());
    EXPECT_FALSE(live.isCapturing());
    // A refused start must not leave an empty recording behind.
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
