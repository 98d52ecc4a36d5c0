// What real meetings meet: the program killed in the middle of one (kill -9
// of a process that records, as a crash), a microphone or sink that goes
// away while it records (its PulseAudio module unloaded), and the speaker
// service a killed run left behind.
#include "LogCapture.h"
#include "Logind.h"
#include "MicFeed.h"
#include "PulseDaemon.h"
#include "DiarizationWaits.h"
#include "FakeDiarizationService.h"
#include "TestEnv.h"
#include "correction/CommonMistakeManager.h"
#include "meeting/DiarizationServiceManager.h"
#include "meeting/InterruptedRecords.h"
#include "meeting/LiveTranscriptionAudioService.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/LiveTranscriptionViewModel.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/SystemAudioCaptureService.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemPower.h"
#include "preferences/UserPreferences.h"
#include "voice/PulseAudioCapture.h"
#include "voice/VoiceInputService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif
#ifndef TARNO_RECORDING_CHILD
#error "TARNO_RECORDING_CHILD names the recording child program"
#endif

using namespace tarno;
using namespace tarno::meeting;

namespace {

// The recording side in a process of its own, killed as a crash kills it.
class RecordingChild
{
public:
    // A servicePort of 0 means no port: the child then gets just its mode and the path of the
    // defaults file. Any other value is appended as a third argument.
    RecordingChild(const QString& mode, const QString& defaults, quint16 servicePort = 0)
    {
        // The child's stderr goes straight to the test's own, while its stdout stays piped,
        // because waitFor() reads the child's progress lines from there.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{mode, defaults};
        if (servicePort)
            arguments << QString::number(servicePort);
        m_process.start(QStringLiteral(TARNO_RECORDING_CHILD), arguments);
    }
    // A failed ASSERT returns from the test early, and the destructor then still ends the child.
    // After an explicit crash() the second call finds the process not running and returns at once.
    ~RecordingChild() { crash(); }
    // Waits for a line that starts with prefix; the line, or empty.
    QString waitFor(const QString& prefix, int ms)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                // Every complete line buffered so far is consumed, and lines without the prefix
                // are dropped. Callers therefore wait for the prefixes in the order in which the
                // child prints them. If several lines match in one pass, the last one is returned.
                while (m_process.canReadLine()) {
                    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                    if (line.startsWith(prefix))
                        found = line;
                }
                // A child that has exited ends the wait early instead of using up the whole
                // timeout. The lines are read before the state is looked at, so output printed
                // just before the exit still counts.
                return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }
    void crash()
    {
        // Without a running process processId() is 0, and kill(0, SIGKILL) would hit the whole
        // process group, this test included.
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
        // Reaps the child, so that what it held is released by the system before the test opens
        // the same files.
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};

// Tone bursts of 4 s with pauses of 1.5 s, which the burst model hears as
// one "hello" each.
QString bursts(const QTemporaryDir& dir, int count)
{
    // Renders one piece with sox, and a volume of 0 gives silence. The pieces share one rate,
    // channel count and sample size because sox joins inputs only when their rate and channels
    // agree.
    auto piece = [&dir](const QString& name, double seconds, double volume) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::runToEnd(QStringLiteral("sox"),
                                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"),
                                    QStringLiteral("16"), path, QStringLiteral("synth"),
                                    QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440"),
                                    QStringLiteral("vol"), QString::number(volume)}));
        return path;
    };
    QStringList parts{piece(QStringLiteral("lead.wav"), 0.5, 0)};
    const QString burst = piece(QStringLiteral("burst.wav"), 4, 0.5);
    const QString pause = piece(QStringLiteral("pause.wav"), 1.5, 0);
    // The same burst and pause files are named again for each round. With a count of 3 the result
    // lasts 0.5 + 3 * (4 + 1.5) = 17 s.
    for (int i = 0; i < count; ++i)
        parts << burst << pause;
    const QString out = dir.filePath(QStringLiteral("bursts.wav"));
    // Sox takes the last argument as its output and concatenates the inputs before it, so the
    // output path has to be appended last.
    EXPECT_TRUE(test::runToEnd(QStringLiteral("sox"), parts << out));
    return out;
}

// Gives each test a defaults file that the child process and the test itself both open, one after
// the other, and a speech model that answers tone bursts. What the killed child wrote to that file
// is what the recovery in the test has to work with.
class MeetingCrashDesktopTest : public ::testing::Test
{
protected:
    // Declared before defaultsPath, whose initialiser asks it for a path. Members are initialised
    // in the order of their declaration.
    QTemporaryDir dir;
    QString defaultsPath = dir.filePath(QStringLiteral("defaults.json"));
    QString installed = platform::AppPaths::applicationSupport() +
                        QStringLiteral("/tarno/Models/sensevoice-small/model.onnx");

    void SetUp() override
    {
        test::installGeneratedSpeechModel(test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
        // QFile::copy() does not overwrite an existing file, so the model just installed has to go
        // before the burst model can take its place.
        QFile::remove(installed);
        ASSERT_TRUE(QFile::copy(
            test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES "/models/model_bursts.onnx")),
            installed));
        // The store lives only until the end of SetUp, so the settings are made before a child is
        // started on the same file.
        platform::DefaultsStore defaults{defaultsPath};
        preferences::UserPreferences preferences{defaults, dir.path()};
        preferences.setVoiceInputLanguage(QStringLiteral("en"));
        // The threshold of 0.8 s lies below the 1.5 s pauses made by bursts(), so each pause is
        // long enough to count as silence.
        preferences.setSilenceDetectionDuration(0.8);
    }
    // The next test installs its own model.
    void TearDown() override { QFile::remove(installed); }
};

// Kills a child once it has reported recognised text, then runs the recovery in this process on
// the same defaults file and audio folder. The record must come back closed, marked as
// interrupted, with its text and a playable WAV.
TEST_F(MeetingCrashDesktopTest, AMeetingKilledMidwayIsFinishedAtTheNextStartWithItsAudio)
{
    const QString speech = bursts(dir, 3);
    {
        RecordingChild child(QStringLiteral("meeting"), defaultsPath);
        // Feeding starts only after the child reports that it records. Audio played earlier would
        // be missing from the recording.
        ASSERT_FALSE(child.waitFor(QStringLiteral("recording"), 15000).isEmpty());
        test::Feeder feeder(speech, test::feedSink());
        ASSERT_FALSE(child.waitFor(QStringLiteral("text"), 30000).isEmpty()) << "a segment was recognised";
        // The record is written as the segment lands; a little more audio follows.
        QTest::qWait(1500);
        child.crash();
    }
    platform::DefaultsStore defaults{defaultsPath};
    MeetingRecordManager records{defaults};
    const QString folder = MeetingAudioFiles::folder();
    // The recovery is requested without first waiting for the records to load. The checks
    // therefore wait for the load and then give the event loop another 50 ms.
    InterruptedRecords::recoverMeetings(records, folder, QDateTime::currentDateTime());
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.isLoaded(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(records.records().size(), 1);
    const MeetingRecord r = records.records().first();
    EXPECT_FALSE(r.isRecording);
    EXPECT_EQ(r.interruption, InterruptedRecords::meetingText());
    EXPECT_TRUE(r.originalText.contains(QStringLiteral("hello"))) << r.originalText.toStdString();
    ASSERT_TRUE(r.endTime);

    // Its audio is the record's, its header telling all the file holds.
    const QString wav =
        QDir(folder).filePath(r.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"));
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // A plain WAV header takes 44 bytes, and the data size stands in its bytes 40 to 43 as a
    // little-endian number.
    const QByteArray head = f.read(44);
    const qint64 data = f.size() - 44;
    // The kill can fall in the middle of a 16-bit sample. The header must then count whole
    // samples: with 160001 bytes of data it says 160000.
    EXPECT_EQ(qint64(qFromLittleEndian<quint32>(head.constData() + 40)), data - data % 2);
    // At 16 kHz, mono, with 2 bytes a sample, one second takes 32000 bytes, so more than 160000
    // bytes must have reached the disk. The same rate turns the size into the duration compared
    // next.
    EXPECT_GT(data, 5 * 32000) << "the seconds before the crash are kept";
    EXPECT_NEAR(r.duration, double(data) / 32000, 0.01);
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files).size(), 1)
        << "no audio without a record";
    // This folder is not the test's temporary directory, so the file would stay behind and spoil
    // the count of WAV files in a later run.
    QFile::remove(wav);
}

// The same course as for a meeting, but with the child in live mode and the speech played into the
// BlackHole sink instead of the microphone's. No audio file is checked here, just the transcript,
// the interruption text and the duration.
TEST_F(MeetingCrashDesktopTest, ALiveTranscriptionKilledMidwayKeepsItsSegments)
{
    const QString speech = bursts(dir, 3);
    {
        RecordingChild child(QStringLiteral("live"), defaultsPath);
        ASSERT_FALSE(child.waitFor(QStringLiteral("recording"), 15000).isEmpty());
        test::Feeder feeder(speech, QStringLiteral("BlackHole"));
        ASSERT_FALSE(child.waitFor(QStringLiteral("text"), 30000).isEmpty()) << "a segment was recognised";
        QTest::qWait(500);
        child.crash();
    }
    platform::DefaultsStore defaults{defaultsPath};
    LiveTranscriptionManager records{defaults};
    InterruptedRecords::recoverLiveTranscriptions(records, QDateTime::currentDateTime());
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.isLoaded(); }, 5000));
    QTest::qWait(50);
    ASSERT_EQ(records.records().size(), 1);
    const LiveTranscriptionRecord r = records.records().first();
    EXPECT_FALSE(r.isTranscribing);
    EXPECT_TRUE(r.transcript.contains(QStringLiteral("hello"))) << r.transcript.toStdString();
    EXPECT_EQ(r.interruption, InterruptedRecords::liveText());
    // The first burst alone lasts 4 s and had to be heard before its text could appear, so a
    // duration up to the crash is longer than that.
    EXPECT_GT(r.duration, 4.0);
}

// The service a killed run started is still on the port: the next start ends
// it (it is ours, by the PID kept for it) and starts its own.
TEST_F(MeetingCrashDesktopTest, TheServiceAKilledRunLeftIsEndedAndTheNextStartSucceeds)
{
    const QString requests = dir.filePath(QStringLiteral("requests"));
    QDir().mkpath(requests);
    const QString config = dir.filePath(QStringLiteral("config.json"));
    const QString script = dir.filePath(QStringLiteral("start.sh"));
    ASSERT_TRUE(test::writeFakeDiarizationScript(script, config, QByteArray("{}"), requests));
    // Where only this test's services listen.
    const quint16 port = test::freeLoopbackPort();
    ASSERT_NE(port, 0);
    platform::DefaultsStore defaults{defaultsPath};
    // The child learns the script's path from the defaults file, so the key is set before the
    // child starts. The manager created later in this process uses the same script.
    defaults.setString(DiarizationServiceManager::scriptPathKey(), script);

    qint64 left = 0;
    {
        RecordingChild child(QStringLiteral("service"), defaultsPath, port);
        const QString line = child.waitFor(QStringLiteral("service "), 30000);
        ASSERT_FALSE(line.isEmpty());
        // The prefix "service " is eight characters long and the PID follows it: "service 4242"
        // gives 4242. Text that is not a number gives 0, which the next assertion rejects.
        left = line.mid(8).toLongLong();
        child.crash();
    }
    // This has to come before the probe below: kill(0, 0) addresses the test's own process group
    // and would succeed, so a missing PID would look like a living service.
    ASSERT_GT(left, 0);
    // Signal 0 delivers nothing and just reports whether the process exists.
    ASSERT_EQ(::kill(static_cast<pid_t>(left), 0), 0) << "the service outlived the run that started it";

    test::LogCapture logs;
    DiarizationServiceManager manager(defaults, port);
    manager.setWaits(test::shortDiarizationWaits(0.2));
    std::optional<Result<void>> started;
    QObject context;
    manager.startService(&context, [&](const Result<void>& r) { started = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.has_value(); }, 30000));
    ASSERT_TRUE(started->ok()) << started->error().message.toStdString();
    EXPECT_EQ(manager.status(), DiarizationServiceStatus::running);
    // The log line carries the PID, which ties the cleanup to the very process the killed child
    // left behind.
    EXPECT_TRUE(logs.contains(
        QStringLiteral("🧹 [DiarizationServiceManager] 结束上次运行留下的服务进程 (PID: ") +
        QString::number(left) + QStringLiteral(")")));
    // Polled, because an ended process keeps its PID until its parent has reaped it, and until
    // then signal 0 still succeeds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(static_cast<pid_t>(left), 0) != 0; }, 5000));
    EXPECT_GT(manager.processId(), 0);
    EXPECT_NE(manager.processId(), left);
    manager.shutdown();
    // The PID file is what lets a later start recognise a leftover service, so an orderly shutdown
    // must not leave one.
    EXPECT_FALSE(QFile::exists(DiarizationServiceManager::pidFilePath()));
}

// A microphone unplugged mid-meeting: PulseAudio would move the stream to
// another source, so the meeting would go on recording nothing. It ends
// instead, with its error, and the machine may sleep again. The same for a
// live transcription whose sink goes away.
TEST_F(MeetingCrashDesktopTest, AnUnpluggedSourceEndsTheMeetingAndTheLiveTranscription)
{
    // The test unloads modules, so it works on a daemon of its own. On a shared one the devices
    // would vanish for other tests too.
    test::PulseDaemon daemon;
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                              QStringLiteral("sink_name=BlackHole"), QStringLiteral("rate=48000"),
                              QStringLiteral("channels=2")}));
    // Kept so that the last line of the test can put it back. The new value is set before the
    // capture objects below exist, since PulseAudio clients look at this variable when they
    // connect.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", daemon.server().toUtf8());

    platform::DefaultsStore defaults{defaultsPath};
    preferences::UserPreferences preferences{defaults, dir.path()};
    correction::CommonMistakeManager mistakes{defaults};
    platform::SystemPower power;
    // Both halves of the test share this one inhibitor, connected as the view models' sleep hooks.
    // The first half must have released it before the second can expect its own reason to stand
    // alone.
    auto prevent = [&power](const QString& reason) { power.inhibitIdle(1, reason); };
    auto allow = [&power](const QString&) { power.releaseIdle(); };
    // Answers any audio with a fixed text, so no speech model matters here. The answer comes
    // through the event loop instead of inside the call, and it is dropped if the context object
    // is gone by then.
    auto recognizer = [](const QByteArray&, int, voice::TranscriptLanguage, double, QObject* context,
                         IncrementalTranscriptionManager::Done done) {
        QTimer::singleShot(0, context, [done] { done(QStringLiteral("录到的")); });
    };

    {
        test::LogCapture logs;
        MeetingRecordManager records{defaults};
        voice::VoiceInputService voice(
            voice::VoiceInputService::pulseAudioCaptureFactory(),
            [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); });
        MeetingServices s;
        s.voice = &voice;
        s.records = &records;
        s.preferences = &preferences;
        s.mistakes = &mistakes;
        s.recognizer = recognizer;
        s.wavPath = [this](const QUuid& id) {
            return dir.filePath(id.toString(QUuid::WithoutBraces) + QStringLiteral(".wav"));
        };
        s.preventSleep = prevent;
        s.allowSleep = allow;
        MeetingRecordViewModel model(s);
        model.startRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.isRecording(); }, 10000));
        // Comparing with a vector of one element demands exactly one idle block, with the
        // meeting's own reason.
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return test::inhibitorsOf(QStringLiteral("idle")) ==
                       std::vector{test::idleBlock(QStringLiteral("会议录音中"))};
            },
            5000));
        // Waits until the stream has really delivered, so that the source is lost in the middle of
        // a recording and not while it is still starting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return voice.capturedFrameCount() > 48000; }, 5000))
            << "the source delivers";
        // The source disappears but the daemon keeps running, so the capture has to notice a lost
        // device and not a broken connection.
        ASSERT_TRUE(daemon.pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}));
        // Recording ends before the closing work does. The record is looked at only once both
        // flags are down.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isRecording() && !model.isProcessing(); }, 5000))
            << "the meeting ended by itself";
        ASSERT_TRUE(model.errorMessage());
        EXPECT_EQ(*model.errorMessage(),
                  QStringLiteral("录音中断: ") + voice::PulseAudioCapture::lostSourceText());
        ASSERT_EQ(records.records().size(), 1);
        EXPECT_FALSE(records.records().first().isRecording);
        // The stored record must carry the same text as the screen showed, so the reason can still
        // be read later.
        EXPECT_EQ(records.records().first().interruption, model.errorMessage());
        EXPECT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    }

    {
        LiveTranscriptionManager records{defaults};
        SystemAudioCaptureService system({}, {});
        // The sink is looked up asynchronously, and a transcription started before it is found
        // would have nothing to capture.
        ASSERT_TRUE(QTest::qWaitFor([&] { return system.isBlackHoleAvailable(); }, 10000));
        LiveTranscriptionAudioService audio(system, {});
        LiveTranscriptionServices s;
        s.audio = &audio;
        s.records = &records;
        s.preferences = &preferences;
        s.recognizer = recognizer;
        s.preventSleep = prevent;
        s.allowSleep = allow;
        LiveTranscriptionViewModel model(s);
        model.startTranscription();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model.isTranscribing(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [] {
                return test::inhibitorsOf(QStringLiteral("idle")) ==
                       std::vector{test::idleBlock(QStringLiteral("直播转录中"))};
            },
            5000));
        // The spy counts from here on, so more than 40 level changes show that audio keeps
        // arriving after the start.
        QSignalSpy blocks(&audio, &LiveTranscriptionAudioService::audioLevelChanged);
        ASSERT_TRUE(QTest::qWaitFor([&] { return blocks.count() > 40; }, 5000))
            << "the sink's monitor delivers";
        // A sink's monitor source goes away together with the sink, and that monitor is what the
        // transcription listens to.
        ASSERT_TRUE(daemon.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isTranscribing() && !model.isFinishing(); }, 5000))
            << "the transcription ended by itself";
        EXPECT_EQ(model.errorMessage(),
                  QStringLiteral("捕获中断: ") + voice::PulseAudioCapture::lostSourceText());
        ASSERT_EQ(records.records().size(), 1);
        EXPECT_FALSE(records.records().first().isTranscribing);
        EXPECT_EQ(records.records().first().interruption, model.errorMessage());
        EXPECT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    }
    qputenv("PULSE_SERVER", previous);
}

} // namespace
