// A meeting wired to the system as the content view wires it: its sleep
// prevention and sleep/wake notices go through the notifier to the
// fixture's fake logind and its desktop portal, and its microphone is a PulseAudio server of the
// test's own, whose source the test can take away mid-meeting.
#include "app/SleepWakeNotifier.h"
#include "meeting/LiveTranscriptionAudioService.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/LiveTranscriptionViewModel.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "platform/SystemPower.h"

#include "LogCapture.h"
#include "Logind.h"
#include "MicFeed.h"
#include "PortalInhibitLog.h"
#include "PulseDaemon.h"
#include "TestEnv.h"
#include "correction/CommonMistakeManager.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif

using namespace tarno;
using namespace tarno::meeting;

namespace {

// Checks from the outside that sleep prevention lasts as long as a recording does. The view models
// call preventSleep and allowSleep on a SleepWakeNotifier, which works through SystemPower, and
// the tests read the outcome back from logind's inhibitor list and the portal's log. Effects
// arrive through D-Bus and the event loop, so most checks poll with a time limit. Both fixtures
// point PULSE_SERVER at their own daemon before they build the view model, and take down model,
// notifier and power in that order. One test drives the notifier alone, without a session bus.
const QString kReason = QStringLiteral("会议录音中");
// Idle and suspend, as the portal numbers them.
const test::PortalInhibition kDesktopHold{4 | 8, kReason};

// Builds a recording meeting from the shared voice service and per-test stores, with the notifier
// between the view model and the system. googletest makes a new fixture object for each test, so
// the logs, the temporary directory and the sound server start afresh every time.
class MeetingOnItsOwnSoundServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::systemBus().isConnected()) << "no system bus in the desktop fixture";
        // startMeeting() compares the whole list of idle inhibitors with a single entry, so a lock
        // still fading from an earlier test would spoil that comparison.
        ASSERT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
        ASSERT_TRUE(m_pulse.start());
        // PulseAudio clients find their server through this variable, so it must change before a
        // capture connects. The old value is kept for TearDown().
        m_fixtureServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", m_pulse.server().toUtf8());

        // A model that gives "hello" for each tone burst.
        test::installGeneratedSpeechModel(test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
        m_installed = platform::AppPaths::applicationSupport() +
                      QStringLiteral("/tarno/Models/sensevoice-small/model.onnx");
        // QFile::copy() refuses to overwrite, so the model installed just above has to go first or
        // the copy would fail.
        QFile::remove(m_installed);
        ASSERT_TRUE(QFile::copy(
            test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES "/models/model_bursts.onnx")),
            m_installed));

        m_defaults = std::make_unique<platform::DefaultsStore>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_preferences = std::make_unique<preferences::UserPreferences>(*m_defaults,
                                                                       m_dir.filePath(QStringLiteral("share")));
        m_preferences->setVoiceInputLanguage(QStringLiteral("en"));
        // This is the pause that ends a segment. The 1.5 s gap in the lost microphone test is
        // longer than 0.8 s, so its first burst is cut there, while a shorter gap would leave both
        // bursts in one segment.
        m_preferences->setSilenceDetectionDuration(0.8);
        m_mistakes = std::make_unique<correction::CommonMistakeManager>(*m_defaults);
        m_records = std::make_unique<MeetingRecordManager>(*m_defaults);
        m_records->flush();

        m_power = std::make_unique<platform::SystemPower>();
        m_notifier = std::make_unique<app::SleepWakeNotifier>(m_power.get());
        MeetingServices s;
        s.voice = &voice::VoiceInputService::shared();
        s.records = m_records.get();
        s.preferences = m_preferences.get();
        s.mistakes = m_mistakes.get();
        // The lambdas below hold this raw pointer, so the notifier must outlive the model that
        // calls them.
        app::SleepWakeNotifier* notifier = m_notifier.get();
        s.preventSleep = [notifier](const QString& reason) { notifier->preventSleep(reason); };
        s.allowSleep = [notifier](const QString& reason) { notifier->allowSleep(reason); };
        // The notifier gets the model's two handlers here. That makes the references run both
        // ways: the model calls the notifier to hold and release, and the notifier calls back on
        // sleep and wake.
        s.sleepWakeCallbacks = [notifier](std::function<void()> willSleep, std::function<void()> didWake) {
            notifier->setOnSystemWillSleep(std::move(willSleep));
            notifier->setOnSystemDidWake(std::move(didWake));
        };
        m_model = std::make_unique<MeetingRecordViewModel>(std::move(s));
    }

    void TearDown() override
    {
        // The model goes first because its callbacks point at the notifier, and the notifier goes
        // before the power object it was given. Resetting them here rather than leaving it to the
        // destructors lets the checks below see what remains once all three are gone.
        m_model.reset();
        m_notifier.reset();
        m_power.reset();
        qputenv("PULSE_SERVER", m_fixtureServer);
        // The burst model sits in the application's support directory, not in m_dir, so the
        // temporary directory's cleanup would not remove it.
        QFile::remove(m_installed);
        // Looks at every inhibitor, not just the idle ones the tests wait for, so a leftover lock
        // of another kind fails here too.
        EXPECT_TRUE(QTest::qWaitFor([] { return test::inhibitors().empty(); }, 5000)) << "left behind";
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_portal.held().empty(); }, 5000))
            << "left behind on the desktop";
    }

    void startMeeting()
    {
        // Recording starts asynchronously. The test goes on once the model records and both holds
        // are visible: exactly one idle block at logind and exactly one portal inhibition with
        // flags 4 | 8, which is 12.
        m_model->startRecording();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_model->isRecording(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return test::inhibitorsOf(QStringLiteral("idle")) == std::vector{test::idleBlock(kReason)}; },
            5000))
            << "the meeting holds the machine awake";
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_portal.held() == std::vector{kDesktopHold}; }, 5000))
            << "the meeting asks the desktop too:\n" << m_portal.lines().join(u'\n').toStdString();
    }

    // The desktop's inhibition taken at the start is closed, once.
    void expectDesktopReleased()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_portal.held().empty(); }, 5000))
            << m_portal.lines().join(u'\n').toStdString();
        // An empty held() would also fit two requests that were both closed. The counts over the
        // whole log rule that out, which is why this helper suits only tests that start one
        // meeting.
        EXPECT_EQ(m_portal.count(QStringLiteral("Inhibit ")), 1);
        EXPECT_EQ(m_portal.count(QStringLiteral("Close ")), 1);
    }

    // sox's tone of the given seconds at 48 kHz stereo; volume 0 is a pause.
    QString piece(const QString& name, double seconds, double volume)
    {
        const QString path = m_dir.filePath(name);
        // With -n sox reads no input and synth makes the samples. Pauses are made the same way at
        // volume 0, so all pieces share one rate and channel count, which sox needs to join them.
        EXPECT_TRUE(test::runToEnd(
            QStringLiteral("sox"),
            {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"),
             QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
             QString::number(seconds), QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
             QString::number(volume)}));
        return path;
    }

    // Declared first, so the capture is in place before the other members are built and is
    // destroyed after them.
    test::LogCapture m_logs;
    test::PortalInhibitLog m_portal;
    QTemporaryDir m_dir;
    test::PulseDaemon m_pulse;
    QByteArray m_fixtureServer;
    QString m_installed;
    // The stores below are built on this object and come after it, so they are destroyed before
    // it.
    std::unique_ptr<platform::DefaultsStore> m_defaults;
    std::unique_ptr<preferences::UserPreferences> m_preferences;
    std::unique_ptr<correction::CommonMistakeManager> m_mistakes;
    std::unique_ptr<MeetingRecordManager> m_records;
    std::unique_ptr<platform::SystemPower> m_power;
    std::unique_ptr<app::SleepWakeNotifier> m_notifier;
    std::unique_ptr<MeetingRecordViewModel> m_model;
};

TEST_F(MeetingOnItsOwnSoundServer, ALostMicrophoneEndsTheMeetingAndKeepsWhatItHeard)
{
    startMeeting();
    // One burst cut at its pause while the meeting runs, one still open when the source goes.
    const QString speech = m_dir.filePath(QStringLiteral("speech.wav"));
    // Given several inputs, sox joins them into the last name: 0.5 s of silence, 3 s of tone, 1.5
    // s of silence and 3 s of tone, 8 s in all. The file ends on the tone, so it holds no pause
    // that would close the second burst.
    ASSERT_TRUE(test::runToEnd(QStringLiteral("sox"),
                               {piece(QStringLiteral("lead.wav"), 0.5, 0), piece(QStringLiteral("a.wav"), 3, 0.5),
                                piece(QStringLiteral("pause.wav"), 1.5, 0), piece(QStringLiteral("b.wav"), 3, 0.5),
                                speech}));
    {
        // The inner scope ends the feeder before the sink module is unloaded below.
        test::Feeder feeder(speech);
        ASSERT_TRUE(feeder.waitDone(30000));
    }
    // Rules out that the meeting had already ended by itself, so the end seen below follows from
    // the loss of the source.
    ASSERT_TRUE(m_model->isRecording());

    // The microphone goes, as an unplugged device's source does. The server
    // moves a stream whose source goes to another one, so every source goes:
    // the sink's monitor and the microphone remapped from it.
    ASSERT_TRUE(m_pulse.pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_model->isRecording(); }, 10000)) << "the meeting still records";
    // Recording ends before the work does: the audio still open at the loss has to be transcribed,
    // hence the longer limit.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_model->isProcessing(); }, 30000));
    // A missing message becomes an empty string, which fails the prefix check below with a
    // readable result.
    const QString error = m_model->errorMessage().value_or(QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("录音中断: "))) << error.toStdString();
    EXPECT_FALSE(
        m_logs.matching({QStringLiteral("❌ [MeetingRecordViewModel] 录音中断，保存已录制的内容: ")}).isEmpty());

    // Fatal on purpose, since first() must not be called on an empty list.
    ASSERT_EQ(m_records->records().size(), 1);
    const MeetingRecord stored = m_records->records().first();
    EXPECT_FALSE(stored.isRecording);
    // One "hello" comes from the burst cut at the pause and one from the burst still open when the
    // source went. A count of 1 would mean that the unfinished audio was dropped.
    EXPECT_EQ(stored.originalText.count(QStringLiteral("hello")), 2) << stored.originalText.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000))
        << "the sleep prevention outlived the meeting";
    expectDesktopReleased();
}

TEST_F(MeetingOnItsOwnSoundServer, ACancelledMeetingLetsTheMachineSleep)
{
    startMeeting();
    m_model->cancelRecording();
    // Both flags must be down, because a meeting that no longer records may still be processing.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_model->isRecording() && !m_model->isProcessing(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    expectDesktopReleased();
}

TEST_F(MeetingOnItsOwnSoundServer, SleepAndWakeDuringAMeetingAreLoggedAndItRecordsOn)
{
    startMeeting();
    // logind sends this signal with true before a suspend and with false after the resume. Here
    // only the signal is sent, so the test sees how the meeting reacts while the machine stays up.
    test::emitPrepareForSleep(true);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return m_logs.contains(
                QStringLiteral("⚠️ [MeetingRecordViewModel] 系统即将睡眠,但录音中,已启用防睡眠断言应该能阻止"));
        },
        5000));
    test::emitPrepareForSleep(false);
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return m_logs.contains(QStringLiteral("✅ [MeetingRecordViewModel] 系统唤醒,录音继续进行")); },
        5000));
    EXPECT_TRUE(m_model->isRecording());
    // Compared at once, without polling: the lock taken at the start should still be there, and
    // still be the only one.
    EXPECT_EQ(test::inhibitorsOf(QStringLiteral("idle")), std::vector{test::idleBlock(kReason)});

    // The lock and the portal request are released by the stop, not by the wake signal before it.
    m_model->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_model->isProcessing(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    expectDesktopReleased();

    // Once the meeting has ended, a sleep is none of its business.
    m_logs.clear();
    test::emitPrepareForSleep(true);
    test::emitPrepareForSleep(false);
    // The notifier's wake line shows that the signals have been handled. Without this wait the
    // check for silence could pass simply because nothing had arrived yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return m_logs.contains(QStringLiteral("☀️ [SleepWakeNotifier] 系统已唤醒")); }, 5000));
    EXPECT_TRUE(m_logs.matching({QStringLiteral("[MeetingRecordViewModel]")}).isEmpty());
}

// Where no portal answers (here: no session bus at all), logind's lock
// alone keeps the machine awake, and the log says so.
TEST(SleepPreventionWithoutADesktopPortal, LogindAloneHoldsTheMachine)
{
    test::LogCapture logs;
    ASSERT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    // No socket exists at this path, so the connection object is valid to pass around but never
    // connected.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                                               QStringLiteral("no-session-bus"));
    {
        // The scope destroys the notifier before the power object it points to, and both before
        // the named connection is dropped below.
        platform::SystemPower power(QDBusConnection::systemBus(), none);
        app::SleepWakeNotifier notifier(&power);
        notifier.preventSleep(kReason);
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return test::inhibitorsOf(QStringLiteral("idle")) == std::vector{test::idleBlock(kReason)}; }, 5000));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !logs.matching({QStringLiteral("ℹ️ [SleepWakeNotifier] 桌面门户不可用，仅由 logind 防睡眠: ")}).isEmpty(); },
            5000));
        // The notifier counts as preventing sleep with logind's lock alone; the desktop's share is
        // not required.
        EXPECT_TRUE(notifier.isPreventingSleep());
        notifier.allowSleep(kReason);
        EXPECT_TRUE(QTest::qWaitFor([] { return test::inhibitorsOf(QStringLiteral("idle")).empty(); }, 5000));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no-session-bus"));
}

// A live transcription holds the desktop as a meeting does, for as long as
// it records, and lets go however it ends: at a stop, a cancel, and a
// capture that cannot start (this sound server has no BlackHole until the
// test adds one).
class LiveTranscriptionOnItsOwnSoundServer : public ::testing::Test
{
protected:
    // Only the audio capture is real here. Recognition, optimizing and chat are replaced with
    // local answers, so no speech model is installed and the outcome depends on the capture and
    // the holds.
    void SetUp() override
    {
        ASSERT_TRUE(m_pulse.start());
        m_fixtureServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", m_pulse.server().toUtf8());
        m_defaults = std::make_unique<platform::DefaultsStore>(m_dir.filePath(QStringLiteral("defaults.json")));
        m_preferences = std::make_unique<preferences::UserPreferences>(*m_defaults,
                                                                       m_dir.filePath(QStringLiteral("share")));
        m_records = std::make_unique<LiveTranscriptionManager>(*m_defaults);
        m_records->flush();
        m_power = std::make_unique<platform::SystemPower>();
        m_notifier = std::make_unique<app::SleepWakeNotifier>(m_power.get());

        LiveTranscriptionServices s;
        s.audio = &LiveTranscriptionAudioService::shared();
        s.records = m_records.get();
        s.preferences = m_preferences.get();
        s.recognizer = [](const QByteArray&, int, voice::TranscriptLanguage, double, QObject* context,
                          IncrementalTranscriptionManager::Done done) {
            // Answers from the event loop rather than inside the call, as a real recognizer would.
            // With context as the receiver, the timer is dropped if that object is destroyed
            // first.
            QTimer::singleShot(0, context, [done] { done(QStringLiteral("hello")); });
        };
        // Answers every request with an error. The lambdas below capture it by value, because this
        // local is gone once SetUp() returns while the view model keeps calling them.
        const auto noAnswer = [](QObject* context, LiveTranscriptionServices::TextDone done) {
            QTimer::singleShot(0, context, [done] { done(Error{1, QStringLiteral("no AI here")}); });
        };
        s.optimize = [noAnswer](const QString&, QObject* context, LiveTranscriptionServices::TextDone done) {
            noAnswer(context, std::move(done));
        };
        s.chat = [noAnswer](const QString&, const QString&, QObject* context, LiveTranscriptionServices::TextDone done) {
            noAnswer(context, std::move(done));
        };
        app::SleepWakeNotifier* notifier = m_notifier.get();
        s.preventSleep = [notifier](const QString& reason) { notifier->preventSleep(reason); };
        s.allowSleep = [notifier](const QString& reason) { notifier->allowSleep(reason); };
        m_model = std::make_unique<LiveTranscriptionViewModel>(std::move(s));
    }

    void TearDown() override
    {
        // Same order as in the meeting fixture: the model's lambdas hold the notifier's raw
        // pointer, and the notifier was given the power object's.
        m_model.reset();
        m_notifier.reset();
        m_power.reset();
        qputenv("PULSE_SERVER", m_fixtureServer);
    }

    // Also true before anything has started, so a wait on it needs a second sign that the attempt
    // took place.
    bool settled() const { return !m_model->isTranscribing() && !m_model->isFinishing(); }

    test::PortalInhibitLog m_portal;
    QTemporaryDir m_dir;
    test::PulseDaemon m_pulse;
    QByteArray m_fixtureServer;
    std::unique_ptr<platform::DefaultsStore> m_defaults;
    std::unique_ptr<preferences::UserPreferences> m_preferences;
    std::unique_ptr<LiveTranscriptionManager> m_records;
    std::unique_ptr<platform::SystemPower> m_power;
    std::unique_ptr<app::SleepWakeNotifier> m_notifier;
    std::unique_ptr<LiveTranscriptionViewModel> m_model;
};

TEST_F(LiveTranscriptionOnItsOwnSoundServer, HoldsTheDesktopWhileItRecordsAndLetsGoAtEveryEnd)
{
    // The flags combine to 4 | 8 = 12, the number the log line below is searched for.
    const test::PortalInhibition hold{4 | 8, LiveTranscriptionViewModel::sleepReason()};

    // No BlackHole: the capture fails to start, and the hold taken for it goes.
    m_model->startTranscription();
    // The error message is that second sign: settled() alone could hold before the start had been
    // tried.
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_model->errorMessage().has_value() && settled(); }, 10000));
    // Searches the log's history instead of held(), because the failed start may already have
    // released the hold by the time it is looked at.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return m_portal.lines().join(u'\n').contains(QStringLiteral(" flags=12 reason=") +
                                                          LiveTranscriptionViewModel::sleepReason());
        },
        5000))
        << "asked as the capture starts";
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_portal.held().empty(); }, 5000))
        << m_portal.lines().join(u'\n').toStdString();

    // A null sink brings a monitor source with it, which gives the capture something to record
    // from. It is loaded only now because the failure above depends on its absence.
    ASSERT_TRUE(m_pulse.pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=BlackHole"), QStringLiteral("rate=48000"),
                               QStringLiteral("channels=2")}));
    // Both endings run on the same view model, after the failed start, so each round also shows
    // that a new transcription can begin after the previous end.
    const std::vector<std::pair<const char*, std::function<void()>>> endings{
        {"stop", [this] { m_model->stopTranscription(); }},
        {"cancel", [this] { m_model->cancelTranscription(); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        m_model->startTranscription();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_model->isTranscribing(); }, 10000))
            << m_model->errorMessage().value_or(QString()).toStdString();
        // Exactly one hold is expected. The wait for an empty list at the end of each round keeps
        // the previous hold from being taken for this one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_portal.held() == std::vector{hold}; }, 5000))
            << m_portal.lines().join(u'\n').toStdString();
        end();
        // Fatal, because the next round must not start while this one is still finishing. The
        // limit is long since a stop may have audio left to transcribe.
        ASSERT_TRUE(QTest::qWaitFor([this] { return settled(); }, 30000));
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_portal.held().empty(); }, 5000))
            << m_portal.lines().join(u'\n').toStdString();
    }
}

} // namespace
