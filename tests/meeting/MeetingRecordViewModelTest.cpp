#include "meeting/InterruptedRecords.h"
#include "meeting/MeetingAudioFiles.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingRecordViewModel.h"
#include "meeting/screens/MeetingRecordDetailView.h"
#include "meeting/screens/MeetingRecordRow.h"
#include "meeting/screens/InlineWaveformView.h"
#include "meeting/screens/MeetingRecordView.h"
#include "meeting/screens/MeetingScreenParts.h"
#include "platform/screens/LazyRowList.h"

#include "LogCapture.h"
#include "TestEnv.h"
#include "correction/CommonMistakeManager.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "preferences/UserPreferences.h"
#include "voice/VoiceInputService.h"

#include <QDialog>
#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>

using namespace tarno;
using namespace tarno::meeting;

namespace {

struct ScriptedMicrophone
{
    voice::AudioCapture::BlockHandler blocks;
    // Breaks the capture off, as an unplugged device or a restarted sound
    // server does.
    voice::AudioCapture::FailedHandler breakOff;
};

class ScriptedCapture final : public voice::AudioCapture
{
public:
    explicit ScriptedCapture(ScriptedMicrophone& mic) : m_mic(mic) {}
    void start(BlockHandler blocks, StartedHandler started, FailedHandler failed) override
    {
        m_mic.blocks = std::move(blocks);
        m_mic.breakOff = std::move(failed);
        started(voice::AudioInputFormat{48000, 1, QStringLiteral("float32le 1ch 48000Hz")});
    }
    void stop() override
    {
        m_mic.blocks = {};
        m_mic.breakOff = {};
    }

private:
    ScriptedMicrophone& m_mic;
};

// Answers each recognition with the next scripted outcome, later.
struct FakeRecognizer
{
    std::deque<Result<QString>> outcomes;
    QList<qsizetype> sizes;
    QList<voice::TranscriptLanguage> languages;

    IncrementalTranscriptionManager::Recognizer function()
    {
        return [this](const QByteArray& pcm, int, voice::TranscriptLanguage language, double, QObject* context,
                      IncrementalTranscriptionManager::Done done) {
            sizes.append(pcm.size());
            languages.append(language);
            Result<QString> r = outcomes.empty() ? Result<QString>(QString()) : outcomes.front();
            if (!outcomes.empty())
                outcomes.pop_front();
            QTimer::singleShot(0, context, [done, r] { done(r); });
        };
    }
};

// An AI step that answers when told to.
struct HeldStep
{
    QList<QString> inputs;
    std::function<void(Result<QString>)> pending;
    std::optional<Result<QString>> answer; // set: answers at once (later)

    MeetingServices::TextStep function()
    {
        return [this](const QString& text, QObject* context, MeetingServices::TextDone done) {
            inputs.append(text);
            if (answer) {
                const Result<QString> a = *answer;
                QTimer::singleShot(0, context, [done, a] { done(a); });
            } else {
                pending = std::move(done);
            }
        };
    }
};

class MeetingRecordViewModelTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{defaults, dir.path()};
    correction::CommonMistakeManager mistakes{defaults};
    MeetingRecordManager records{defaults};
    ScriptedMicrophone mic;
    voice::VoiceInputService voice{[this] { return std::make_unique<ScriptedCapture>(mic); },
                                   [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); }};
    FakeRecognizer recognizer;
    HeldStep optimize;
    HeldStep summary;
    QList<QString> diarizedFiles;
    std::optional<Result<QList<SpeakerSegment>>> diarizationAnswer;
    // Set: the separation waits for the test to answer.
    bool holdDiarization = false;
    std::function<void(const Result<QList<SpeakerSegment>>&)> pendingDiarization;
    // Where the meetings' WAV files go.
    QString audioFolder = dir.path();
    QStringList sleepCalls;
    std::function<void()> systemWillSleep;
    std::function<void()> systemDidWake;
    std::unique_ptr<MeetingRecordViewModel> model;
    QList<std::pair<std::optional<ProcessingStage>, double>> steps;

    void SetUp() override
    {
        records.flush();
        MeetingServices s;
        s.voice = &voice;
        s.records = &records;
        s.preferences = &preferences;
        s.recognizer = recognizer.function();
        s.mistakes = &mistakes;
        s.wavPath = [this](const QUuid& id) {
            return QDir(audioFolder).filePath(id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"));
        };
        s.optimize = optimize.function();
        s.summarize = summary.function();
        s.diarize = [this](const QString& file, std::optional<qint64>, std::optional<qint64>, QObject* context,
                           std::function<void(const Result<QList<SpeakerSegment>>&)> done) {
            diarizedFiles.append(file);
            EXPECT_TRUE(QFile::exists(file));
            if (holdDiarization) {
                pendingDiarization = std::move(done);
                return;
            }
            const auto a = diarizationAnswer.value_or(Result<QList<SpeakerSegment>>(QList<SpeakerSegment>{}));
            QTimer::singleShot(0, context, [done, a] { done(a); });
        };
        s.preventSleep = [this](const QString& reason) { sleepCalls.append(QStringLiteral("prevent ") + reason); };
        s.allowSleep = [this](const QString& reason) { sleepCalls.append(QStringLiteral("allow ") + reason); };
        s.sleepWakeCallbacks = [this](std::function<void()> willSleep, std::function<void()> didWake) {
            systemWillSleep = std::move(willSleep);
            systemDidWake = std::move(didWake);
        };
        model = std::make_unique<MeetingRecordViewModel>(s);
        QObject::connect(model.get(), &MeetingRecordViewModel::stateChanged, model.get(), [this] {
            const std::pair<std::optional<ProcessingStage>, double> now{model->processingStage(),
                                                                        model->processingProgress()};
            if (model->isProcessing() || !steps.isEmpty())
                if (steps.isEmpty() || steps.last() != now)
                    steps.append(now);
        });
    }

    void start()
    {
        model->startRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isRecording() && mic.blocks; }, 5000));
    }
    // frames of a 440 Hz tone at 48 kHz.
    void speak(qsizetype frames)
    {
        std::vector<float> block(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 0.3f * float(std::sin(2 * 3.14159265 * 440 * double(i) / 48000));
        mic.blocks(block.data(), frames);
    }
    void stopAndWait()
    {
        model->stopRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isProcessing(); }, 10000));
    }
    MeetingRecord stored() const { return records.records().value(0); }
    static QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
};

TEST_F(MeetingRecordViewModelTest, StagesAndProgressForEachSwitch)
{
    using S = ProcessingStage;
    const struct
    {
        bool optimize, diarize, summarize;
        QList<std::pair<std::optional<S>, double>> steps;
    } cases[] = {
        {false, false, false,
         {{S::transcribing, 0}, {S::transcribing, 0.1}, {S::transcribing, 0.2}, {S::correcting, 0.4},
          {S::saving, 0.9}, {S::saving, 1.0}, {std::nullopt, 0}}},
        {true, true, true,
         {{S::transcribing, 0}, {S::transcribing, 0.1}, {S::transcribing, 0.2}, {S::correcting, 0.4},
          {S::optimizing, 0.6}, {S::diarizing, 0.65}, {S::summarizing, 0.8}, {S::saving, 0.9}, {S::saving, 1.0},
          {std::nullopt, 0}}},
    };
    optimize.answer = Result<QString>(QStringLiteral("优化后的会议内容"));
    summary.answer = Result<QString>(QStringLiteral("## 会议摘要\n摘要"));
    for (const auto& c : cases) {
        preferences.setEnableAIOptimization(c.optimize);
        preferences.setEnableSpeakerDiarization(c.diarize);
        preferences.setEnableMeetingSummaryAI(c.summarize);
        recognizer.outcomes = {Result<QString>(QStringLiteral("会议内容"))};
        steps.clear();
        start();
        speak(48000);
        stopAndWait();
        EXPECT_EQ(steps, c.steps) << c.optimize;
        EXPECT_FALSE(stored().isRecording);
        EXPECT_EQ(stored().originalText, QStringLiteral("会议内容"));
        EXPECT_EQ(stored().correctedText, c.optimize ? QStringLiteral("优化后的会议内容") : QStringLiteral("会议内容"));
        EXPECT_EQ(sleepCalls, (QStringList{QStringLiteral("prevent 会议录音中"), QStringLiteral("allow 会议录音中")}));
        sleepCalls.clear();
    }
    // The realtime WAV was sent in place and is gone after the run.
    ASSERT_EQ(diarizedFiles.size(), 1);
    EXPECT_FALSE(QFile::exists(diarizedFiles.first()));
}

TEST_F(MeetingRecordViewModelTest, JoinsSegmentsAndTheRemainderAndFallsBackToZh)
{
    const struct
    {
        qsizetype remainderFrames;
        bool recognised;
    } cases[] = {{1548, false}, {1551, true}};
    // Three frames give two bytes, less the 16 samples the recorder's
    // resampler still holds when the rest is taken (they end the whole
    // recording): 1548 frames give 1000 bytes, 1551 give 1002.
    for (const auto& c : cases) {
        recognizer = {};
        recognizer.outcomes = {Result<QString>(QStringLiteral("A")), Result<QString>(QStringLiteral("B")),
                               Result<QString>(QStringLiteral("C"))};
        preferences.setVoiceInputLanguage(QStringLiteral("no-such-language"));
        start();
        const QByteArray segment(16000 * 2 * 4, '\1');
        model->incrementalTranscription().addSegment(segment, 16000, 1, 0, 4, voice::TranscriptLanguage::zh);
        model->incrementalTranscription().addSegment(segment, 16000, 1, 4, 8, voice::TranscriptLanguage::zh);
        speak(c.remainderFrames);
        stopAndWait();
        EXPECT_EQ(stored().originalText, c.recognised ? QStringLiteral("A\nB\nC") : QStringLiteral("A\nB"));
        ASSERT_EQ(recognizer.sizes.size(), c.recognised ? 3 : 2);
        if (c.recognised) {
            EXPECT_EQ(recognizer.sizes.last(), 1002);
            EXPECT_EQ(recognizer.languages.last(), voice::TranscriptLanguage::zh);
        }
    }
}

// A talk without a pause: the recogniser never gets more than 30 s at once,
// and the pieces' texts are joined in order.
TEST_F(MeetingRecordViewModelTest, LongSpeechIsRecognisedInPiecesOfAtMostThirtySeconds)
{
    recognizer.outcomes = {Result<QString>(QStringLiteral("A")), Result<QString>(QStringLiteral("B")),
                           Result<QString>(QStringLiteral("C"))};
    start();
    for (int second = 0; second < 70; ++second)
        speak(48000);
    stopAndWait();
    ASSERT_EQ(recognizer.sizes.size(), 3);
    EXPECT_EQ(recognizer.sizes[0], 30 * 16000 * 2);
    EXPECT_EQ(recognizer.sizes[1], 30 * 16000 * 2);
    EXPECT_NEAR(double(recognizer.sizes[2]), 10 * 16000 * 2, 64);
    EXPECT_EQ(stored().originalText, QStringLiteral("A\nB\nC"));
}

// With or without speaker separation, the recorder hands the audio to the
// WAV file as it records and keeps none of it, so memory stays flat however
// long the meeting; when no live segment gave text, the stop recognises the
// whole meeting from the file, in pieces.
TEST_F(MeetingRecordViewModelTest, WithoutLiveTextTheWholeMeetingIsRecognisedFromItsFile)
{
    for (const bool separation : {true, false}) {
        SCOPED_TRACE(separation);
        preferences.setEnableSpeakerDiarization(separation);
        recognizer = {};
        diarizedFiles.clear();
        // The 40 s without a pause are cut live (two pieces of 20 s), whose
        // recognition fails, and again at the stop.
        const Result<QString> busy(Error{1, QStringLiteral("模型忙")});
        recognizer.outcomes = {busy, busy, busy, busy, Result<QString>(QStringLiteral("A")),
                               Result<QString>(QStringLiteral("B"))};
        start();
        const QString wav = dir.filePath(idText(model->currentRecord()->id) + QStringLiteral(".wav"));
        for (int second = 0; second < 40; ++second)
            speak(48000);
        // A hand-over to the file while it records.
        QTest::qWait(1200);
        EXPECT_EQ(voice.recordedBlockCount(), 0) << "the recorder still holds what the file has";
        EXPECT_GT(QFileInfo(wav).size(), 30 * 16000 * 2);
        stopAndWait();
        ASSERT_EQ(recognizer.sizes.size(), 6);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(double(recognizer.sizes[i]), 20 * 16000 * 2, 64) << i;
        EXPECT_EQ(recognizer.sizes[4], 30 * 16000 * 2);
        EXPECT_NEAR(double(recognizer.sizes[5]), 10 * 16000 * 2, 64);
        EXPECT_EQ(stored().originalText, QStringLiteral("A\nB"));
        EXPECT_EQ(diarizedFiles.size(), separation ? 1 : 0);
        EXPECT_FALSE(QFile::exists(wav)) << "the file goes with the run";
    }
}

// The microphone goes away mid-meeting: the meeting ends as a stop ends it,
// with what was captured recognised and saved and the sleep hold released.
TEST_F(MeetingRecordViewModelTest, ALostMicrophoneEndsTheMeetingAndKeepsWhatWasRecorded)
{
    test::LogCapture logs;
    recognizer.outcomes = {Result<QString>(QStringLiteral("录到的内容"))};
    start();
    speak(48000 * 2);
    mic.breakOff(QStringLiteral("设备已移除"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isRecording() && !model->isProcessing() && !model->currentRecord(); }, 10000));
    EXPECT_FALSE(stored().isRecording);
    EXPECT_EQ(stored().originalText, QStringLiteral("录到的内容"));
    ASSERT_EQ(recognizer.sizes.size(), 1);
    EXPECT_GT(recognizer.sizes[0], 60000) << "the two seconds captured were recognised";
    ASSERT_TRUE(model->errorMessage().has_value());
    EXPECT_TRUE(model->errorMessage()->contains(u"设备已移除")) << model->errorMessage()->toStdString();
    EXPECT_EQ(stored().interruption, model->errorMessage()) << "the record says why it ended early";
    EXPECT_EQ(sleepCalls, (QStringList{QStringLiteral("prevent 会议录音中"), QStringLiteral("allow 会议录音中")}));
    EXPECT_FALSE(voice.isRecording());

    // The next meeting starts and ends as usual: no hold is left behind.
    sleepCalls.clear();
    recognizer.outcomes = {Result<QString>(QStringLiteral("下一次"))};
    start();
    speak(48000);
    stopAndWait();
    EXPECT_EQ(sleepCalls, (QStringList{QStringLiteral("prevent 会议录音中"), QStringLiteral("allow 会议录音中")}));
}

// Another feature holds the microphone: the start is answered, not left
// waiting.
TEST_F(MeetingRecordViewModelTest, AStartWhileAnotherFeatureRecordsIsRefusedWithItsMessage)
{
    QObject dictation;
    // Its start still on the way, and then its recording.
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started);
        voice.startRecording(&dictation);
        if (started) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return voice.isRecording(); }, 5000));
        }
        model->startRecording();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->errorMessage().has_value(); }, 5000));
        EXPECT_EQ(*model->errorMessage(), QStringLiteral("麦克风正被其他功能使用"));
        EXPECT_FALSE(model->currentRecord());
        EXPECT_TRUE(records.records().isEmpty()) << "no half-made record is left";
        EXPECT_EQ(sleepCalls.size() % 2, 0) << "every hold taken is released";
        ASSERT_TRUE(QTest::qWaitFor([&] { return voice.isRecording(); }, 5000));
        voice.cancelRecording(&dictation);
        sleepCalls.clear();
    }
}

TEST_F(MeetingRecordViewModelTest, SleepAndWakeAreLoggedWhileRecording)
{
    test::LogCapture logs;
    ASSERT_TRUE(systemWillSleep && systemDidWake);
    systemWillSleep();
    EXPECT_TRUE(logs.lines().isEmpty()) << "nothing while not recording";
    start();
    systemWillSleep();
    systemDidWake();
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [MeetingRecordViewModel] 系统即将睡眠,但录音中,已启用防睡眠断言应该能阻止")));
    EXPECT_TRUE(logs.contains(QStringLiteral("✅ [MeetingRecordViewModel] 系统唤醒,录音继续进行")));
    EXPECT_TRUE(model->isRecording()) << "the recording goes on";
    model->cancelRecording();
}

TEST_F(MeetingRecordViewModelTest, AFailedOrEmptyOptimisationKeepsTheText)
{
    preferences.setEnableAIOptimization(true);
    const Result<QString> answers[] = {Result<QString>(Error{1, QStringLiteral("请求超时")}),
                                       Result<QString>(QStringLiteral("  \n"))};
    for (const auto& a : answers) {
        test::LogCapture logs;
        optimize.answer = a;
        recognizer.outcomes = {Result<QString>(QStringLiteral("原来的文字"))};
        start();
        speak(4800);
        stopAndWait();
        EXPECT_EQ(stored().correctedText, QStringLiteral("原来的文字"));
        EXPECT_EQ(logs.matching({QStringLiteral("⚠️ [MeetingRecordViewModel] AI 修正失败，使用原始文本: ")}).size(), 1);
    }
}

TEST_F(MeetingRecordViewModelTest, SummaryActionItemsDiarizationAndAUserTitle)
{
    preferences.setEnableMeetingSummaryAI(true);
    preferences.setEnableSpeakerDiarization(true);
    diarizationAnswer = Result<QList<SpeakerSegment>>(QList<SpeakerSegment>{{0, 1.5, QStringLiteral("SPEAKER_00"), 1.5}});
    const QString reply = QStringLiteral("## 会议摘要\n\n讨论了发布计划。\n\n## 待办事项\n- 准备材料\n• 确认进度\n* 不算\n");
    recognizer.outcomes = {Result<QString>(QStringLiteral("这是第一行会议内容\n第二行"))};
    start();
    speak(48000);
    model->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(summary.pending); }, 10000));
    // The user renames the meeting while the summary runs.
    MeetingRecord renamed = stored();
    renamed.title = QStringLiteral("我的会议");
    records.updateRecord(renamed);
    summary.pending(Result<QString>(reply));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isProcessing(); }, 10000));
    EXPECT_EQ(stored().summary, reply);
    EXPECT_EQ(stored().actionItems, (QStringList{QStringLiteral("准备材料"), QStringLiteral("确认进度")}));
    EXPECT_EQ(stored().title, QStringLiteral("我的会议"));
    EXPECT_EQ(stored().speakerSegments.size(), 1);
    ASSERT_EQ(diarizedFiles.size(), 1);
    EXPECT_FALSE(QFile::exists(diarizedFiles.first()));

    // With the default title, the first line becomes the title.
    test::LogCapture logs;
    diarizationAnswer = Result<QList<SpeakerSegment>>(Error{1, QStringLiteral("说话人分离服务不可用")});
    summary.answer = Result<QString>(reply);
    recognizer.outcomes = {Result<QString>(QStringLiteral("这是第一行会议内容\n第二行"))};
    start();
    speak(48000);
    stopAndWait();
    EXPECT_EQ(stored().title, QStringLiteral("这是第一行会议内容"));
    EXPECT_TRUE(stored().speakerSegments.isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [MeetingRecordViewModel] 说话人分离失败: 说话人分离服务不可用")));
    EXPECT_TRUE(QFile::exists(diarizedFiles.last())) << "kept for the speakers it still lacks";
    // The screen and the record say why there are no speakers.
    EXPECT_EQ(stored().diarizationError, QStringLiteral("说话人分离服务不可用"));
    EXPECT_EQ(model->errorMessage(), QStringLiteral("说话人分离失败: 说话人分离服务不可用"));
}

// A meeting may start while the last one is still processed; the two runs
// keep their own audio and text, and a cancel takes only the last stop's.
TEST_F(MeetingRecordViewModelTest, ANewMeetingRecordsWhileTheLastIsProcessedAndCancelTakesOnlyThatOne)
{
    preferences.setEnableMeetingSummaryAI(true);
    recognizer.outcomes = {Result<QString>(QStringLiteral("第一次会议内容"))};
    start();
    const QUuid first = model->currentRecord()->id;
    speak(48000);
    // Started the moment the recorder stops, before it has handed the first
    // meeting's audio over.
    bool asked = false;
    QObject::connect(model.get(), &MeetingRecordViewModel::stateChanged, model.get(), [&] {
        if (!asked && !model->isRecording() && model->isProcessing()) {
            asked = true;
            model->startRecording();
        }
    });
    model->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(summary.pending); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isRecording(); }, 5000)) << "the second meeting records";
    ASSERT_EQ(records.records().size(), 2);
    const QUuid second = model->currentRecord()->id;
    EXPECT_NE(second, first);
    EXPECT_TRUE(model->isProcessing());

    model->cancelProcessing();
    EXPECT_EQ(model->errorMessage(), QStringLiteral("处理已取消"));
    EXPECT_FALSE(model->processingStage());
    EXPECT_TRUE(model->isRecording()) << "the recording goes on";
    EXPECT_EQ(model->currentRecord()->id, second);
    // The late answer finds its run cancelled.
    summary.pending(Result<QString>(QStringLiteral("## 会议摘要\n迟到的摘要")));
    // Nothing was stored for it yet: it goes, rather than stay marked as
    // recording for the next start to take for a crash.
    EXPECT_FALSE(records.record(first));

    // The second meeting's audio and text are its own.
    summary.pending = {};
    summary.answer = Result<QString>(QStringLiteral("## 会议摘要\n第二次"));
    recognizer.outcomes = {Result<QString>(QStringLiteral("第二次会议内容"))};
    speak(48000);
    stopAndWait();
    EXPECT_FALSE(records.record(second)->isRecording);
    EXPECT_EQ(records.record(second)->originalText, QStringLiteral("第二次会议内容"));
    EXPECT_EQ(recognizer.sizes.last(), 32000) << "one second of audio, not two";
    EXPECT_FALSE(model->currentRecord());
}

TEST_F(MeetingRecordViewModelTest, CancelRecordingRemovesItsRecordAndReleasesSleep)
{
    preferences.setEnableSpeakerDiarization(true);
    start();
    const QUuid id = model->currentRecord()->id;
    ASSERT_EQ(records.records().size(), 1);
    model->cancelRecording();
    EXPECT_TRUE(records.records().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"))));
    EXPECT_EQ(sleepCalls.last(), QStringLiteral("allow 会议录音中"));
}

// Stored lengths beyond what a clock counts show as the largest count, and
// the list's header total stays defined.
TEST(MeetingScreenTexts, ClockAndTotalTextsSaturate)
{
    EXPECT_EQ(clockText(3725), QStringLiteral("1:02:05"));
    EXPECT_EQ(clockText(-3), QStringLiteral("0:00"));
    EXPECT_EQ(clockText(std::nan("")), QStringLiteral("0:00"));
    const QString most = QString::number(std::numeric_limits<qint64>::max());
    EXPECT_TRUE(clockText(1e300).startsWith(most + u':')) << clockText(1e300).toStdString();
    EXPECT_TRUE(totalDurationText(3.5e22).startsWith(most)) << totalDurationText(3.5e22).toStdString();
    EXPECT_TRUE(totalDurationText(std::numeric_limits<double>::infinity()).startsWith(most));
    EXPECT_EQ(totalDurationText(7384), QStringLiteral("2小时3分钟"));
}

TEST(MeetingSummaryParsing, SummaryMarkdownAndTitles)
{
    const struct
    {
        QString text;
        QString summary;
        QStringList items;
    } summaries[] = {
        {QStringLiteral("没有标题\n- 不算"), QString(), {}},
        {QStringLiteral("前言\n## 会议摘要\n  第一行  \n\n第二行\n## 其他\n忽略\n## 待办事项\n-无空格\n   - 缩进的事项   \n"),
         QStringLiteral("第一行\n第二行"), {QStringLiteral("缩进的事项")}},
        {QStringLiteral("### 会议摘要\n不是标题"), QString(), {}},
    };
    for (const auto& s : summaries) {
        const auto parsed = MeetingRecordViewModel::parseSummaryMarkdown(s.text);
        EXPECT_EQ(parsed.first, s.summary) << s.text.toStdString();
        EXPECT_EQ(parsed.second, s.items) << s.text.toStdString();
    }
    // A long answer: every line kept, in order.
    QString longAnswer = QStringLiteral("## 会议摘要\n");
    QStringList lines;
    for (int i = 0; i < 20000; ++i)
        lines.append(QStringLiteral("第%1行").arg(i));
    longAnswer += lines.join(u'\n') + QStringLiteral("\n## 待办事项\n- 最后一项\n");
    const auto parsedLong = MeetingRecordViewModel::parseSummaryMarkdown(longAnswer);
    EXPECT_EQ(parsedLong.first, lines.join(u'\n'));
    EXPECT_EQ(parsedLong.second, QStringList{QStringLiteral("最后一项")});
    const struct
    {
        int characters;
        bool title;
    } titles[] = {{5, false}, {6, true}, {8, true}, {49, true}, {50, false}};
    for (const auto& t : titles) {
        const QString line = QString(t.characters, QChar(u'字'));
        EXPECT_EQ(MeetingRecordViewModel::titleFromText(line + QStringLiteral("\u2028下一行")).has_value(), t.title)
            << t.characters;
    }
    // Characters as the user sees them: a flag is one.
    EXPECT_FALSE(MeetingRecordViewModel::titleFromText(QStringLiteral("🇨🇳🇨🇳🇨🇳🇨🇳🇨🇳")).has_value());
}

TEST(MeetingRecordViewTexts, DurationsTotalsAndPercentages)
{
    const struct
    {
        double seconds;
        QString text;
    } durations[] = {{0, QStringLiteral("0:00")}, {65.4, QStringLiteral("1:05")}, {3599.9, QStringLiteral("59:59")},
                     {3600, QStringLiteral("1:00:00")}, {3725, QStringLiteral("1:02:05")}};
    for (const auto& d : durations)
        EXPECT_EQ(MeetingRecordView::formatDuration(d.seconds), d.text) << d.seconds;
    const struct
    {
        double seconds;
        QString text;
    } totals[] = {{59, QStringLiteral("0分钟")}, {2700, QStringLiteral("45分钟")}, {3600, QStringLiteral("1小时0分钟")},
                  {7500, QStringLiteral("2小时5分钟")}};
    for (const auto& t : totals)
        EXPECT_EQ(MeetingRecordView::formatTotalDuration(t.seconds), t.text) << t.seconds;
    EXPECT_EQ(MeetingRecordView::formatPercentage(0.655), QStringLiteral("65%"));
    EXPECT_EQ(MeetingRecordView::formatPercentage(1.0), QStringLiteral("100%"));
}

TEST_F(MeetingRecordViewModelTest, TheScreenStartsAndStopsByClicksAndLocksWhileProcessing)
{
    preferences.setEnableMeetingSummaryAI(true);
    recognizer.outcomes = {Result<QString>(QStringLiteral("会议内容"))};
    MeetingRecordView view(*model, records);
    view.resize(700, 600);
    view.show();
    EXPECT_EQ(view.recordButton()->accessibleName(), QStringLiteral("开始录音"));
    view.recordButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isRecording() && mic.blocks; }, 5000));
    EXPECT_EQ(view.recordButton()->accessibleName(), QStringLiteral("停止录音"));
    EXPECT_TRUE(view.cancelRecordingButton()->isVisible());
    speak(48000);
    view.recordButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(summary.pending); }, 10000));
    EXPECT_FALSE(view.recordButton()->isEnabled());
    EXPECT_TRUE(view.cancelProcessingButton()->isVisible());
    view.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/meeting-record-view-processing.png"));
    summary.pending(Result<QString>(QStringLiteral("## 会议摘要\n摘要")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isProcessing(); }, 10000));
    EXPECT_TRUE(view.recordButton()->isEnabled());
    ASSERT_EQ(view.recordList()->count(), 1);
    MeetingRecordRow* row = view.row(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("title"))->text(), stored().title);

    // A click opens the record's sheet; closing it without an edit writes nothing.
    const QDateTime stamped = stored().updatedAt;
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(view.detailSheet());
    EXPECT_EQ(view.selectedRecord(), stored().id);
    EXPECT_EQ(view.detailSheet()->windowTitle(), QStringLiteral("会议详情"));
    view.detailSheet()->reject();
    EXPECT_FALSE(view.selectedRecord());
    EXPECT_EQ(stored().updatedAt, stamped);

    // A title saved in the sheet is stored, and written once more at close.
    view.showDetail(stored().id);
    auto* detail = view.detailSheet()->findChild<MeetingRecordDetailView*>();
    ASSERT_TRUE(detail);
    detail->startEditingTitle();
    detail->titleField()->setText(QStringLiteral("季度评审"));
    detail->saveTitle();
    EXPECT_EQ(stored().title, QStringLiteral("季度评审"));
    view.detailSheet()->reject();
    EXPECT_EQ(stored().title, QStringLiteral("季度评审"));
    EXPECT_GE(stored().updatedAt, stamped);
}

// Speech at the microphone (RMS 0.1 here) raises the meter's bars well off
// their floor, as system audio does on the live screen.
TEST_F(MeetingRecordViewModelTest, TheLevelMeterFollowsSpeechAtTheMicrophone)
{
    MeetingRecordView view(*model, records);
    view.resize(800, 600);
    view.show();
    view.recordButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isRecording() && mic.blocks; }, 5000));
    ASSERT_TRUE(view.levelMeter()->isVisible());
    std::vector<float> block(4800);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = 0.1f * std::sqrt(2.0f) * float(std::sin(2 * 3.14159265 * 440 * double(i) / 48000));
    mic.blocks(block.data(), qsizetype(block.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->audioLevel() > 0.09f; }, 5000));
    const QList<double> bars = view.levelMeter()->barHeights();
    EXPECT_GE(bars[10], 0.35) << "the middle bar";
    EXPECT_GE(*std::min_element(bars.begin(), bars.end()), 0.15) << "the outer bars rise too";
    model->cancelRecording();
}

// The list at the window's default size: the empty state's two lines, then
// a few hundred meetings of which only those in view are built, and an
// update that rebuilds only the row of the meeting it changed.
TEST_F(MeetingRecordViewModelTest, TheListShowsTheEmptyStateThenHundredsOfMeetingsBuiltAsTheyShow)
{
    MeetingRecordView view(*model, records);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto* title = view.findChild<QLabel*>(QStringLiteral("emptyTitle"));
    const auto* description = view.findChild<QLabel*>(QStringLiteral("emptyDescription"));
    ASSERT_TRUE(title && description);
    EXPECT_TRUE(title->isVisible() && description->isVisible());
    EXPECT_EQ(title->text(), QStringLiteral("暂无会议记录"));
    EXPECT_EQ(description->text(), QStringLiteral("点击上方按钮开始记录会议"));
    EXPECT_GT(title->font().pixelSize(), description->font().pixelSize());
    EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("symbol:calendar.badge.clock")), nullptr);
    EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("count"))->isVisible());
    EXPECT_NE(view.findChild<QLabel*>(QStringLiteral("symbol:record.circle.fill")), nullptr);
    view.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/meeting-record-view-empty.png"));

    const QStringList topics = {QStringLiteral("产品周会"), QStringLiteral("季度规划评审"), QStringLiteral("客户需求沟通"),
                                QStringLiteral("技术方案讨论"), QStringLiteral("招聘面试复盘")};
    QList<MeetingRecord> list;
    for (int i = 0; i < 300; ++i) {
        MeetingRecord r = MeetingRecord::started();
        r.title = topics[i % topics.size()] + QStringLiteral(" %1").arg(300 - i);
        r.startTime = r.startTime.addDays(-i);
        r.duration = 600 + 37 * i;
        r.endTime = r.startTime.addSecs(qint64(r.duration));
        r.originalText = QStringLiteral("大家好，我们开始今天的会议。上周的版本已经按计划发布，用户反馈总体不错。").repeated(1 + i % 20);
        r.correctedText = r.originalText;
        if (i % 3 == 0)
            r.actionItems = {QStringLiteral("整理会议纪要"), QStringLiteral("周五前修复测试环境")};
        r.isRecording = false;
        list.append(r);
    }
    records.setRecords(list);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("count"))->text(), QStringLiteral("300 条记录"));
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("total"))->isVisible());
    const QList<QWidget*> built = view.recordList()->builtRows();
    EXPECT_GE(built.size(), 2);
    EXPECT_LT(built.size(), 20) << "only the rows near the view are made";
    QTest::qWait(50);
    view.grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/meeting-record-view-list.png"));

    MeetingRecord changed = records.records().at(1);
    changed.title = QStringLiteral("改名后的会议");
    records.updateRecord(changed);
    EXPECT_EQ(view.recordList()->builtRow(0), built[0]);
    EXPECT_NE(view.recordList()->builtRow(1), built[1]);
    EXPECT_EQ(view.row(1)->findChild<QLabel*>(QStringLiteral("title"))->text(), QStringLiteral("改名后的会议"));
    EXPECT_EQ(view.recordList()->builtRow(2), built[2]);
}

TEST_F(MeetingRecordViewModelTest, ADetectedMeetingStartsARecordingOrAsks)
{
    const MeetingSoftware zoom{QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")};
    QList<QString> asked;
    QObject::connect(model.get(), &MeetingRecordViewModel::meetingDetectionAlertRequested, model.get(),
                     [&](const MeetingSoftware& m) { asked.append(m.displayName); });
    model->onMeetingDetected(zoom);
    EXPECT_EQ(asked, QList<QString>{QStringLiteral("Zoom")});
    EXPECT_TRUE(model->showMeetingDetectionAlert());
    model->dismissMeetingDetection();
    EXPECT_FALSE(model->detectedMeeting());
    EXPECT_FALSE(model->showMeetingDetectionAlert());
    EXPECT_FALSE(voice.isStarting() || voice.isRecording());

    test::LogCapture logs;
    preferences.setEnableAutoStartRecording(true);
    model->onMeetingDetected(zoom);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isRecording(); }, 5000));
    EXPECT_TRUE(logs.contains(QStringLiteral("🤖 [MeetingRecordViewModel] 检测到会议软件，自动开始录音")));
    EXPECT_EQ(records.records().size(), 1);
    // A second report while recording changes nothing.
    model->onMeetingDetected(zoom);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(records.records().size(), 1);

    // Detected while the meeting before is still processed: it records too.
    preferences.setEnableMeetingSummaryAI(true);
    speak(48000);
    model->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(summary.pending); }, 10000));
    model->onMeetingDetected(zoom);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->isRecording(); }, 5000));
    EXPECT_EQ(records.records().size(), 2);
    EXPECT_TRUE(model->isProcessing());
    model->cancelRecording();
}

} // namespace

namespace {

// Every label of a widget tree that shows text, visible or not.
QStringList labelTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

} // namespace

// The recording is the meeting: a recognition or a separation that fails
// leaves its WAV in place, the record settled and named on the detail
// screen, and nothing for the next start to take for a crash. A cancel
// during the separation leaves no "0秒" row and no file.
TEST_F(MeetingRecordViewModelTest, AFailedRecognitionOrSeparationKeepsTheMeetingsAudio)
{
    audioFolder = MeetingAudioFiles::folder();
    ASSERT_FALSE(audioFolder.isEmpty());
    struct Case
    {
        const char* name;
        Result<QString> recognition;
        std::optional<Result<QList<SpeakerSegment>>> separation; // none: cancelled while it runs
        QString shownError;
        bool kept;
    };
    const Error down{1, QStringLiteral("说话人分离服务不可用，请检查服务是否正在运行")};
    const Error slow{2, QStringLiteral("请求超时")};
    const Case cases[] = {
        {"model cannot load", Result<QString>(Error{3, QStringLiteral("无法加载语音模型")}), {},
         QStringLiteral("语音转文字失败: 无法加载语音模型"), true},
        {"service down", Result<QString>(QStringLiteral("会议说到的内容")), Result<QList<SpeakerSegment>>(down),
         QStringLiteral("说话人分离失败: ") + down.message, true},
        {"service slower than the client waits", Result<QString>(QStringLiteral("会议说到的内容")),
         Result<QList<SpeakerSegment>>(slow), QStringLiteral("说话人分离失败: ") + slow.message, true},
        {"cancel during separation", Result<QString>(QStringLiteral("会议说到的内容")), {},
         QStringLiteral("处理已取消"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool separates = c.recognition.ok();
        preferences.setEnableSpeakerDiarization(separates);
        holdDiarization = separates && !c.separation;
        diarizationAnswer = c.separation;
        pendingDiarization = {};
        recognizer.outcomes = {c.recognition};
        start();
        const QUuid id = model->currentRecord()->id;
        const QString wav = QDir(audioFolder).filePath(idText(id) + QStringLiteral(".wav"));
        speak(48000 * 2);
        // The record's length is the recorder's clock.
        if (c.kept)
            QTest::qWait(1100);
        model->stopRecording();
        if (holdDiarization) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return bool(pendingDiarization); }, 10000));
            model->cancelProcessing();
            // The service answers after all; the cancelled run ignores it.
            pendingDiarization(Result<QList<SpeakerSegment>>(QList<SpeakerSegment>{{0, 1, QStringLiteral("S0"), 1}}));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isProcessing(); }, 10000));
        EXPECT_EQ(model->errorMessage(), c.shownError);
        EXPECT_FALSE(model->currentRecord());

        const std::optional<MeetingRecord> r = records.record(id);
        if (!c.kept) {
            // Nothing of it was stored before the cancel: no row is left.
            EXPECT_FALSE(r);
            EXPECT_FALSE(QFile::exists(wav));
            records.flush();
            MeetingRecordManager again(defaults);
            ASSERT_TRUE(QTest::qWaitFor([&] { again.flush(); return again.isLoaded(); }, 5000));
            EXPECT_FALSE(again.record(id));
            continue;
        }
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->isRecording);
        EXPECT_GE(r->duration, 1.0) << "not the 0秒 of a record left as it started";
        EXPECT_FALSE(r->interruption);
        EXPECT_EQ(QFile::exists(wav), c.kept);
        if (c.kept) {
            // A whole WAV, its header closed over the two seconds.
            QFile file(wav);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray header = file.read(44);
            EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 40), quint32(file.size() - 44));
            EXPECT_NEAR(double(file.size() - 44), 2 * 32000, 64);
        }
        if (!c.recognition.ok()) {
            EXPECT_EQ(r->processingError, c.shownError);
        } else if (c.separation) {
            EXPECT_EQ(r->diarizationError, c.separation->error().message);
        }

        // The list shows it once, finished; the detail screen names the kept file.
        MeetingRecordView list(*model, records);
        list.resize(800, 600);
        list.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.recordList()->count() == int(records.records().size()); }, 5000));
        list.showDetail(id);
        ASSERT_TRUE(list.detailSheet());
        auto* detail = list.detailSheet()->findChild<MeetingRecordDetailView*>();
        ASSERT_TRUE(detail);
        const QStringList shown = labelTexts(*detail);
        EXPECT_EQ(shown.contains(MeetingRecordDetailView::keptAudioText() + wav), c.kept) << shown.join(u'|').toStdString();
        if (c.kept) {
            EXPECT_TRUE(shown.contains(c.recognition.ok() ? c.shownError : *r->processingError));
        }
        EXPECT_FALSE(shown.contains(QStringLiteral("0秒")));
        QTest::qWait(300); // the layout settles before the picture
        list.detailSheet()->grab().save(test::TestEnv::artifactsDir() + QStringLiteral("/meeting-kept-audio-") +
                                        QString::fromLatin1(c.name).replace(u' ', u'-') + QStringLiteral(".png"));
        list.detailSheet()->reject();

        // After a restart nothing is called interrupted and the kept file stays.
        records.flush();
        MeetingRecordManager again(defaults);
        InterruptedRecords::recoverMeetings(again, audioFolder, QDateTime::currentDateTime().addSecs(1));
        ASSERT_TRUE(QTest::qWaitFor([&] { return again.isLoaded(); }, 5000));
        QCoreApplication::processEvents();
        const std::optional<MeetingRecord> reread = again.record(id);
        ASSERT_TRUE(reread);
        EXPECT_FALSE(reread->interruption);
        EXPECT_EQ(reread->processingError, r->processingError);
        EXPECT_EQ(QFile::exists(wav), c.kept);
        QFile::remove(wav);
    }
}

// A meeting cancelled before anything was recognised leaves no record.
TEST_F(MeetingRecordViewModelTest, ACancelOfAMeetingWithoutTextLeavesNoRecord)
{
    preferences.setEnableMeetingSummaryAI(true);
    recognizer.outcomes = {Result<QString>(QString())};
    start();
    const QUuid id = model->currentRecord()->id;
    speak(48000);
    model->stopRecording();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(summary.pending); }, 10000));
    model->cancelProcessing();
    EXPECT_FALSE(records.record(id)) << "a cancel keeps no empty, unfinished record";
    summary.pending(Result<QString>(QStringLiteral("## 会议摘要\n迟到")));
    EXPECT_FALSE(records.record(id));
}
