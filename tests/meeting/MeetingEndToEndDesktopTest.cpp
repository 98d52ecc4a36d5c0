// A meeting as the program runs it: a meeting application appears, the
// recording starts by itself with the system audio, espeak speaks into the
// virtual microphone and another voice into BlackHole, segments are
// recognised by the generated speech model while it runs, and the stop
// stores the record with its speaker turns.
#include "meeting/DiarizationServiceManager.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/MeetingSoftwareDetector.h"
#include "meeting/SpeakerDiarizationService.h"
#include "meeting/SystemAudioCaptureService.h"
#include "meeting/screens/MeetingRecordDetailView.h"

#include "LogCapture.h"
#include "MicFeed.h"
#include "FakeDiarizationService.h"
#include "InstalledDiarizationService.h"
#include "TestEnv.h"
#include "correction/CommonMistakeManager.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <set>

#include <gtest/gtest.h>

#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif

using namespace tarno;
using namespace tarno::meeting;

namespace {

// On Unix, Qt reports the rights of the current user next to those of the owner, so an exact
// comparison with mode 0600 needs both pairs of flags.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                            QFileDevice::WriteUser;


// Runs the whole chain with a generated speech model and a fake diarization service behind the
// real manager. Detection starts the recording, two feeders supply the two audio paths, and the
// stop leads through diarization to the stored record. The files written on the way are checked
// for content and permissions.
TEST(MeetingEndToEnd, ADetectedMeetingIsRecordedRecognisedAndStored)
{
    test::LogCapture logs;
    test::installGeneratedSpeechModel(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
    QTemporaryDir dir;
    // Speech with pauses for the microphone, another voice for the system audio.
    const QString sentence = dir.filePath(QStringLiteral("sentence.wav"));
    const QString padded = dir.filePath(QStringLiteral("padded.wav"));
    const QString mic = dir.filePath(QStringLiteral("mic.wav"));
    const QString other = dir.filePath(QStringLiteral("other.wav"));
    ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), sentence, QStringLiteral("hello world")}));
    // Half a second before and 2.5 s after the sentence leave about 3 s between repetitions, well
    // above the silence threshold of 0.8 s set below.
    ASSERT_TRUE(test::runToEnd(QStringLiteral("sox"), {sentence, padded, QStringLiteral("pad"), QStringLiteral("0.5"),
                                                       QStringLiteral("2.5")}));
    // Four copies in a row make four separate utterances, so there are pauses at which segments
    // can be cut while the meeting still runs.
    ASSERT_TRUE(test::runToEnd(QStringLiteral("sox"), {padded, padded, padded, padded, mic}));
    ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en+f3"),
                                                             QStringLiteral("-w"), other,
                                                             QStringLiteral("the system audio speaks here")}));

    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{defaults, dir.filePath(QStringLiteral("share"))};
    preferences.setVoiceInputLanguage(QStringLiteral("en"));
    preferences.setEnableAutoStartRecording(true);
    preferences.setAutoStartCaptureSystemAudio(true);
    preferences.setEnableSpeakerDiarization(true);
    preferences.setSilenceDetectionDuration(0.8);
    correction::CommonMistakeManager mistakes{defaults};
    MeetingRecordManager records{defaults};
    records.flush();
    SystemAudioCaptureService system({}, {});

    // The fake diarization service on a loopback port of this test's, started by the manager as the program starts the real one.
    const QString requests = dir.filePath(QStringLiteral("requests"));
    QDir().mkpath(requests);
    const QString config = dir.filePath(QStringLiteral("config.json"));
    const QString script = dir.filePath(QStringLiteral("start.sh"));
    // The canned answer has two turns, SPEAKER_00 from 0.5 to 1.7 s and SPEAKER_01 from 4.7 to 5.9
    // s. The stored record must later show exactly these two segments, whatever the audio
    // contains.
    ASSERT_TRUE(test::writeFakeDiarizationScript(script, config, QByteArray(R"({"body": "{\"success\": true, \"segments\": [{\"start\": 0.5, \"end\": 1.7, \"speaker\": \"SPEAKER_00\", \"duration\": 1.2}, {\"start\": 4.7, \"end\": 5.9, \"speaker\": \"SPEAKER_01\", \"duration\": 1.2}], \"speaker_count\": 2, \"total_segments\": 2}"})"), requests));
    defaults.setString(DiarizationServiceManager::scriptPathKey(), script);
    DiarizationServiceManager manager(defaults, test::freeLoopbackPort());
    SpeakerDiarizationService diarization(manager);

    QStringList diarized;
    MeetingServices s;
    s.voice = &voice::VoiceInputService::shared();
    s.records = &records;
    s.preferences = &preferences;
    s.mistakes = &mistakes;
    s.systemAudio = &system;
    // Passes the request on to the real client but notes the file first. Its permissions have to
    // be checked here, while it exists, because the test later expects it to be deleted.
    s.diarize = [&diarized, &diarization](const QString& file, std::optional<qint64> min, std::optional<qint64> max,
                                          QObject* context,
                                          std::function<void(const Result<QList<SpeakerSegment>>&)> done) {
        diarized.append(file);
        EXPECT_EQ(QFileInfo(file).permissions(), kOwnerOnly);
        diarization.performDiarization(file, min, max, context, std::move(done));
    };
    MeetingRecordViewModel model(s);
    QString longestLive;
    // Remembers the longest live text seen during the run, so the later check does not depend on
    // what the transcript holds at one particular moment.
    QObject::connect(&model, &MeetingRecordViewModel::stateChanged, &model, [&] {
        if (model.realtimeTranscript().size() > longestLive.size())
            longestLive = model.realtimeTranscript();
    });

    // The meeting application appears.
    MeetingSoftwareDetector detector(&MeetingSoftwareDetector::ownProcesses, [] { return QSet<qint64>(); }, 200);
    detector.setOnMeetingDetected([&model](const MeetingSoftware& m) { model.onMeetingDetected(m); });
    detector.startMonitoring();
    // A copy of sleep under this name stands in for the meeting application: it does nothing but
    // stay alive, and the process name comes from the file name.
    const QString app = dir.filePath(QStringLiteral("wemeetapp"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), app));
    QFile::setPermissions(app, QFile::ReadOwner | QFile::ExeOwner);
    QProcess meeting;
    meeting.start(app, {QStringLiteral("300")});
    ASSERT_TRUE(meeting.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isRecording(); }, 15000)) << "the recording started by itself";
    // The system capture starts separately from the microphone, so it is awaited too before any
    // sound is played. Otherwise the beginning of the other voice could be lost.
    ASSERT_TRUE(QTest::qWaitFor([&] { return system.isCapturing(); }, 5000)) << "with the system audio";

    {
        // Both feeders run at the same time, as in a meeting where both sides speak, and the block
        // ends only when both files have been played.
        test::Feeder voice(mic, test::feedSink());
        test::Feeder systemVoice(other, QStringLiteral("BlackHole"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return voice.done() && systemVoice.done(); }, 60000));
    }
    // Gives the last audio played a moment to reach the recorder before the stop.
    QTest::qWait(300);
    EXPECT_FALSE(longestLive.isEmpty()) << "segments were recognised while the meeting ran";
    EXPECT_FALSE(logs.matching({QStringLiteral("📊 [MeetingRecordViewModel] 提取段落: ")}).isEmpty());
    // Taken before the stop, because the stored text must begin with it: the stop may add the rest
    // of the speech but must not rewrite what was already shown.
    const QString live = model.realtimeTranscript();
    model.stopRecording();
    // The stop just begins the closing work. Recognition of the rest, diarization and storing are
    // over when isProcessing() turns false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProcessing(); }, 60000));
    // The application is ended after the record is complete, so the recording is known to have
    // been stopped by the call above and not by the application's exit.
    meeting.kill();
    meeting.waitForFinished(5000);

    ASSERT_EQ(records.records().size(), 1);
    const MeetingRecord stored = records.records().first();
    EXPECT_FALSE(stored.isRecording);
    EXPECT_FALSE(stored.correctedText.isEmpty());
    EXPECT_TRUE(stored.originalText.startsWith(live)) << stored.originalText.toStdString();
    EXPECT_EQ(stored.speakerSegments.size(), 2);
    ASSERT_EQ(diarized.size(), 1);
    EXPECT_FALSE(QFile::exists(diarized.first())) << "the diarization input is gone after the run";
    // The service got the microphone WAV: 16 kHz mono, more than the five seconds of speech.
    QByteArray posted;
    // The service may receive several requests, so the largest body is taken as the one with the
    // audio.
    for (const QString& name : QDir(requests).entryList({QStringLiteral("*.body")}, QDir::Files, QDir::Name)) {
        QFile body(QDir(requests).filePath(name));
        if (body.open(QIODevice::ReadOnly) && body.size() > posted.size())
            posted = body.readAll();
    }
    // The WAV is embedded in the request body, so its beginning is searched for instead of being
    // expected at offset 0.
    const qsizetype riff = posted.indexOf("RIFF");
    ASSERT_GE(riff, 0) << "a WAV was posted";
    // The header plus five seconds of 16 kHz, 16-bit mono is 44 + 160000 = 160044 bytes.
    EXPECT_GT(posted.size() - riff, 44 + 16000 * 2 * 5);

    // The system-audio file stays, private, and holds the other voice.
    const QDir folder(MeetingAudioFiles::folder());
    // The folder must be open to its owner alone, mode 0700. It needs the execute right on top of
    // the file rights to be entered.
    EXPECT_EQ(QFileInfo(folder.path()).permissions(), kOwnerOnly | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    const QStringList systemFiles = folder.entryList({QStringLiteral("system_audio_*.wav")}, QDir::Files);
    ASSERT_EQ(systemFiles.size(), 1);
    const QFileInfo systemFile(folder.filePath(systemFiles.first()));
    EXPECT_EQ(systemFile.permissions(), kOwnerOnly);
    // One second of audio plus the header is 32044 bytes, so a file that merely has a header fails
    // here.
    EXPECT_GT(systemFile.size(), 44 + 16000 * 2);
    // The folder outlives the temporary directory, and a file left there would break the expected
    // count of one in the next run.
    QFile::remove(systemFile.filePath());
}

// Tone bursts of 4 s, 0.5 s and 4 s with pauses of 1.5 s, recognised by a
// model that gives one token per burst: the short burst lies between two
// pauses too close together for a segment of its own, and must still reach
// the record.
TEST(MeetingEndToEnd, AShortBurstBetweenPausesIsKept)
{
    test::LogCapture logs;
    test::installGeneratedSpeechModel(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
    const QString installed =
        platform::AppPaths::applicationSupport() + QStringLiteral("/tarno/Models/sensevoice-small/model.onnx");
    // The copy below fails if the target exists, so the model installed above is removed first.
    QFile::remove(installed);
    ASSERT_TRUE(QFile::copy(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES "/models/model_bursts.onnx")), installed));
    QTemporaryDir dir;
    // Silence is made like a tone, with volume 0, so that the pieces agree in format and sox can
    // join them.
    auto piece = [&dir](const QString& name, double seconds, double volume) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::runToEnd(QStringLiteral("sox"),
                                   {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"),
                                    QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"),
                                    path, QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                                    QStringLiteral("440"), QStringLiteral("vol"), QString::number(volume)}));
        return path;
    };
    const QString pause = piece(QStringLiteral("pause.wav"), 1.5, 0);
    const QString lead = piece(QStringLiteral("lead.wav"), 0.5, 0);
    const QString longBurst = piece(QStringLiteral("long.wav"), 4, 0.5);
    const QString shortBurst = piece(QStringLiteral("short.wav"), 0.5, 0.5);
    const QString bursts = dir.filePath(QStringLiteral("bursts.wav"));
    // The joined file lasts 13.5 s. The short burst runs from 6.0 to 6.5 s, with silence from 4.5
    // to 6.0 s before it and from 6.5 to 8.0 s after it.
    ASSERT_TRUE(test::runToEnd(QStringLiteral("sox"), {lead, longBurst, pause, shortBurst, pause, longBurst, pause, bursts}));

    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{defaults, dir.filePath(QStringLiteral("share"))};
    preferences.setVoiceInputLanguage(QStringLiteral("en"));
    preferences.setSilenceDetectionDuration(0.8);
    correction::CommonMistakeManager mistakes{defaults};
    MeetingRecordManager records{defaults};
    records.flush();
    // The diarization hook and the system audio are left unset, so this run consists of the
    // microphone and the recogniser alone.
    MeetingServices s;
    s.voice = &voice::VoiceInputService::shared();
    s.records = &records;
    s.preferences = &preferences;
    s.mistakes = &mistakes;
    MeetingRecordViewModel model(s);
    model.startRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isRecording(); }, 10000));
    {
        test::Feeder feeder(bursts);
        ASSERT_TRUE(feeder.waitDone(30000));
    }
    QTest::qWait(300);
    model.stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProcessing(); }, 30000));
    ASSERT_EQ(records.records().size(), 1);
    const QString text = records.records().first().originalText;
    // One token per burst makes the count exact. Two would mean that the short burst was lost, and
    // four that some audio was recognised twice at a segment border.
    EXPECT_EQ(text.count(QStringLiteral("hello")), 3) << text.toStdString();
    // Shows that at least one segment was cut while recording. Otherwise the right count could
    // also come from recognising the whole recording at the stop.
    EXPECT_FALSE(logs.matching({QStringLiteral("📊 [MeetingRecordViewModel] 提取段落: ")}).isEmpty());
    // The next test installs its own model.
    QFile::remove(installed);
}

// Two voices taking turns into the microphone, separated at the stop by
// tarno's own service, installed from this build and started by the manager;
// the detail screen shows both speakers.
TEST(MeetingEndToEnd, TwoVoicesAreSeparatedByTheInstalledService)
{
    test::LogCapture logs;
    test::installGeneratedSpeechModel(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
    QTemporaryDir dir;
    const std::optional<test::SyntheticMeeting> voices = test::synthesiseMeeting(2, 6, dir.path(), 1.0);
    ASSERT_TRUE(voices);
    const QString mic = dir.filePath(QStringLiteral("voices.wav"));
    ASSERT_TRUE(voices->writeWav(mic));
    // Installed below the temporary directory, so the service disappears with it. The returned
    // path is the start script, which goes into the defaults for the manager to launch.
    const std::optional<QString> script = test::installDiarizationService(dir.filePath(QStringLiteral("prefix")));
    ASSERT_TRUE(script);

    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    defaults.setString(DiarizationServiceManager::scriptPathKey(), *script);
    preferences::UserPreferences preferences{defaults, dir.filePath(QStringLiteral("share"))};
    preferences.setVoiceInputLanguage(QStringLiteral("en"));
    preferences.setEnableSpeakerDiarization(true);
    preferences.setSilenceDetectionDuration(0.8);
    correction::CommonMistakeManager mistakes{defaults};
    MeetingRecordManager records{defaults};
    records.flush();
    DiarizationServiceManager manager(defaults, test::freeLoopbackPort());
    SpeakerDiarizationService diarization(manager);
    MeetingServices s;
    s.voice = &voice::VoiceInputService::shared();
    s.records = &records;
    s.preferences = &preferences;
    s.mistakes = &mistakes;
    // Hands the request on unchanged, so the speaker turns checked below come from the real
    // service and not from a prepared answer.
    s.diarize = [&diarization](const QString& file, std::optional<qint64> min, std::optional<qint64> max,
                               QObject* context, std::function<void(const Result<QList<SpeakerSegment>>&)> done) {
        diarization.performDiarization(file, min, max, context, std::move(done));
    };
    MeetingRecordViewModel model(s);
    model.startRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.isRecording(); }, 10000));
    {
        test::Feeder feeder(mic);
        ASSERT_TRUE(feeder.waitDone(90000));
    }
    QTest::qWait(300);
    model.stopRecording();
    // The wait is longer than in the burst test, because the service has to be started and has to
    // work through the whole recording.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isProcessing(); }, 90000));
    // The service stays up after it has answered, which is why the test stops it itself at the
    // end.
    EXPECT_EQ(manager.status(), DiarizationServiceStatus::running);

    ASSERT_EQ(records.records().size(), 1);
    const MeetingRecord stored = records.records().first();
    // A set drops repeated names. Comparing it with two names shows that no turn was given to a
    // third speaker and that neither voice was missed.
    std::set<QString> speakers;
    double spoken = 0;
    for (const SpeakerSegmentInfo& turn : stored.speakerSegments) {
        speakers.insert(turn.speaker);
        spoken += turn.duration;
    }
    EXPECT_EQ(speakers, (std::set<QString>{QStringLiteral("SPEAKER_00"), QStringLiteral("SPEAKER_01")}));
    // Each turn is found, give or take one a pause split.
    EXPECT_GE(stored.speakerSegments.size(), 6);
    EXPECT_LE(stored.speakerSegments.size(), 9);
    // The spoken time may fall short of the audio, since pauses belong to no turn. For 40 s of
    // audio the turns must add up to more than 0.7 * 40 - 6 = 22 s.
    EXPECT_GT(spoken, 0.7 * voices->seconds() - 6.0);
    EXPECT_FALSE(logs.matching({QStringLiteral("✅ [MeetingRecordViewModel] 说话人分离完成，识别到 ")}).isEmpty());

    MeetingRecordDetailView view(records, stored);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList shown;
    // The labels are found by their object name. Two are expected although the record has six or
    // more turns, so the screen has to list each speaker once.
    for (const QLabel* l : view.findChildren<QLabel*>(QStringLiteral("speaker")))
        shown.append(l->text());
    EXPECT_EQ(shown, (QStringList{QStringLiteral("SPEAKER_00"), QStringLiteral("SPEAKER_01")}));
    view.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/meeting-speakers.png"));
    // The service is a process of its own, so it is stopped before its installation directory is
    // removed with the temporary directory.
    manager.stopService();
}

} // namespace
