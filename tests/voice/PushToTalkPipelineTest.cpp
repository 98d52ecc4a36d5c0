// One dictation through the pipeline with a fake microphone, recogniser,
// paste and history, and a real language-model client against a local
// fake provider.
#include "preferences/L10n.h"
#include "voice/PushToTalkPipeline.h"

#include "AudioChecks.h"
#include "TestPrinters.h"
#include "FakeHttpServer.h"
#include "FakeKeyStore.h"
#include "InsertionFakes.h"
#include "LogCapture.h"
#include "ai/AIProtocolType.h"
#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"
#include "ai/OllamaService.h"
#include "preferences/UserPreferences.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"
#include "voice/DictationWindow.h"
#include "voice/TextInsertionService.h"
#include "voice/VoiceInputService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::voice;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::LogCapture;

namespace {

// A microphone that starts at once (or fails, or never answers) and has
// half a second of a tone ready when stopped.
class FakeMicrophone final : public AudioCapture
{
public:
    // `never` calls neither handler, so start() returns with nothing reported and a test has to
    // supply the outcome itself.
    enum class Answer
    {
        start,
        fail,
        never
    };
    // breakOff belongs to the caller and must outlive this object, because the destructor calls
    // stop(), which writes through the pointer. The fixture keeps that rule by declaring breakOff
    // ahead of the recorder.
    FakeMicrophone(Answer answer, FailedHandler* breakOff) : m_answer(answer), m_breakOff(breakOff) {}
    ~FakeMicrophone() override { stop(); }

    // Every handler call here happens inside start() itself. On the good path the failure handler
    // is stored first, then the format is announced, then one single block follows, so a test can
    // break the capture off from that point on.
    void start(BlockHandler blocks, StartedHandler started, FailedHandler failed) override
    {
        if (m_answer == Answer::fail) {
            failed(QStringLiteral("Connection refused"));
            return;
        }
        if (m_answer == Answer::never)
            return;
        *m_breakOff = failed;
        started({16000, 1, QStringLiteral("float32le 1ch 16000Hz")});
        // 8000 samples at 16000 per second make half a second. The tests later expect 16000 bytes
        // of PCM for it, as the recorder turns each float sample into a 16-bit one.
        const auto samples = test::sineBlock(8000, 440, 16000, 0.4, 0);
        blocks(samples.data(), static_cast<qsizetype>(samples.size()));
    }
    // Emptying the shared handler means a non-empty breakOff tells a test that a capture is under
    // way.
    void stop() override { *m_breakOff = {}; }

private:
    Answer m_answer;
    FailedHandler* m_breakOff;
};

// Keeps two views of the window: `events` is the full history and `state` the latest state. hide()
// adds an event but leaves `state` as it was, so a test about hiding has to look at `events`.
class FakeWindow final : public DictationWindow
{
public:
    QStringList events;
    QString state;
    QList<float> levels;

    void show() override { set(QStringLiteral("recording")); }
    void hide() override { record(QStringLiteral("hidden")); }
    void setTranscribing() override { set(QStringLiteral("transcribing")); }
    void setAICorrecting() override { set(QStringLiteral("aiCorrecting")); }
    void setAICorrected() override { set(QStringLiteral("aiCorrected")); }
    void setAICorrectionFailed() override { set(QStringLiteral("aiCorrectionFailed")); }
    void setAICorrectionDisabled() override { set(QStringLiteral("aiCorrectionDisabled")); }
    // The message becomes part of the event, so comparing `events` also checks the reason shown to
    // the user.
    void setRecognitionFailed(const QString& message) override { set(QStringLiteral("failed: ") + message); }
    bool isRecordingState() const override { return state == u"recording"; }
    // Takes a level in whatever state the window is. Dropping levels outside recording is
    // therefore the pipeline's work, and LevelsReachTheWindowOnlyWhileItRecords can detect it.
    void setAudioLevel(float level) override { levels.append(level); }

private:
    void set(const QString& s)
    {
        state = s;
        record(s);
    }
    void record(const QString& e) { events.append(e); }
};

// One call to the recogniser, kept with its callback. An empty `done` marks a request that has
// been answered; the audio and language stay readable afterwards.
struct Recognition
{
    QByteArray pcm;
    TranscriptLanguage language = TranscriptLanguage::auto_;
    PushToTalkPipeline::RecognitionDone done;
};

// The fixture's members are built in declaration order, and that order matters: the store needs
// the directory, the preferences need the store, the client needs the preferences. The pipeline
// comes after the objects it works on and is created in SetUp().
class PushToTalkPipelineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factor is static, so it applies to the whole process until TearDown() puts 1.0 back.
        platform::TimeScale::setFactor(0.05);
        // A failed assertion in SetUp() keeps the test body from running, so no test goes on
        // without a provider address or with a null pipeline.
        ASSERT_TRUE(server.listen());
        usePipeline(fakeServices());
    }

    // The recogniser answers from `recognised`; the paste and the history
    // are lists.
    PushToTalkPipeline::Services fakeServices()
    {
        PushToTalkPipeline::Services services;
        services.transcribe = [this](const QByteArray& pcm, int, TranscriptLanguage language, double,
                                     QObject*, PushToTalkPipeline::RecognitionDone done) {
            // The request is stored before an answer is scheduled, because answerRecognition()
            // looks for its callback in this list. With `recognised` empty it simply waits there
            // until the test answers it.
            recognitions.push_back({pcm, language, std::move(done)});
            // The zero timer delivers the answer from the event loop, after transcribe has
            // returned. `recognised` is read when the timer fires, so a test must not reset it
            // while an answer is still pending.
            if (recognised)
                QTimer::singleShot(0, &recorder, [this] { answerRecognition(*recognised); });
        };
        // This and the dictionary below change different halves of the text, so a result shows
        // which steps ran. 塔诺在见 becomes tarno再见 with both, and tarno在见 when fast correction is
        // off.
        services.fastCorrection = [](const QString& text) {
            return QString(text).replace(QStringLiteral("在见"), QStringLiteral("再见"));
        };
        services.dictionaryEnabled = [this] { return dictionaryOn; };
        services.applyDictionary = [](const QString& text) {
            return QString(text).replace(QStringLiteral("塔诺"), QStringLiteral("tarno"));
        };
        // Reports success before returning, so the steps after the paste run within the same call.
        // An Error passed to `done` instead means the paste failed.
        services.insertText = [this](const QString& text, PushToTalkPipeline::InsertionDone done) {
            inserted.append(text);
            done({});
        };
        // historyPasted grows with each call, while `history` skips empty text. The two lists can
        // therefore differ in length and should not be matched by index.
        services.addHistory = [this](const QString& text, double duration, bool pasted) {
            if (!text.isEmpty())
                history.append({text, duration});
            historyPasted.append(pasted);
        };
        services.notifyNotPasted = [this](const QString& message) { notices.append(message); };
        services.notify = [this](const QString& message) { told.append(message); };
        services.showMicrophonePermissionAlert = [this] { ++alerts; };
        return services;
    }

    // Services are handed over at construction, so a test that changes one has to build a new
    // pipeline here. The new pipeline is constructed before the old one is destroyed.
    void usePipeline(PushToTalkPipeline::Services services)
    {
        pipeline = std::make_unique<PushToTalkPipeline>(preferences, recorder, window, ai, std::move(services));
        // Without this the new pipeline would not move `finished`, and dictate() would wait out
        // its 10000 ms and fail.
        connect();
    }
    void TearDown() override
    {
        // This address is set through a free function and outlives the fixture, so a test that
        // changes it would otherwise affect the ones after it.
        ai::setVashIMBaseURL(QString());
        platform::TimeScale::setFactor(1.0);
    }

    // The recorder serves as the context object, since the fixture itself is no QObject.
    // `finished` counts on across pipelines unless a test sets it back.
    void connect()
    {
        QObject::connect(pipeline.get(), &PushToTalkPipeline::dictationFinished, &recorder,
                         [this](const QString&) { ++finished; });
    }

    // The oldest recognition still waiting gets its answer.
    void answerRecognition(const Result<QString>& result)
    {
        // Requests are stored in order of arrival, so the first one with a callback is the oldest
        // waiting. If none is waiting, the call does nothing.
        for (Recognition& r : recognitions) {
            if (r.done) {
                // The callback leaves the list before it runs, because it may lead to another
                // recognition being appended, which can move the vector's elements. `r` is not
                // touched after the call. The explicit null is needed because a moved-from
                // function has no guaranteed value.
                auto done = std::move(r.done);
                r.done = nullptr;
                done(result);
                return;
            }
        }
    }

    // An OpenAI-compatible provider on the fake server for voice input.
    void bindProvider(double timeout, ai::AIProtocolType type = ai::AIProtocolType::openAI,
                      QString apiKey = QStringLiteral("sk-test"))
    {
        // The profile is saved before the binding that refers to its id. The endpoint is the chat
        // completions address whatever the type, which the VashIM test relies on to show that it
        // is ignored.
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(type);
        profile.name = QStringLiteral("Fake");
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1/chat/completions");
        profile.apiKey = apiKey;
        preferences.saveProfile(profile);
        preferences.saveScenarioBinding(
            {ai::AIScenario::voiceInputOptimization, profile.id, QStringLiteral("polish-1"), timeout});
        // A bound provider alone is not enough: with this switch off the run ends in
        // aiCorrectionDisabled and inserts the unpolished text.
        preferences.setEnableAIOptimization(true);
    }

    // Builds the smallest reply the client needs here: one choice whose message content is the
    // polished text.
    static HttpReply chatReply(const QString& text)
    {
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}};
        QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message}};
        return HttpReply::json(
            200, QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson());
    }

    // Press, wait for the recorder, release and wait for the run to end.
    void dictate(int runs = 1)
    {
        // `runs` is the value `finished` must reach, not a number of dictations to perform.
        // dictate(2) presses and releases once and waits for the second finish since the counter
        // was at zero.
        pipeline->handleShortcutPressed();
        // qWait keeps the event loop running, which lets the recorder finish starting before the
        // key comes up.
        QTest::qWait(20);
        pipeline->handleShortcutReleased();
        // A failed assertion returns from this helper but not from the calling test, which carries
        // on with its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return finished >= runs; }, 10000));
    }

    QTemporaryDir dir;
    platform::DefaultsStore store{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{store, dir.filePath(QStringLiteral("share"))};
    ai::OllamaService ai{preferences};
    // Read each time the recorder asks for a microphone, so a test can change the behaviour
    // between two dictations.
    FakeMicrophone::Answer micAnswer = FakeMicrophone::Answer::start;
    AudioCapture::FailedHandler breakOff;
    // Permission is granted immediately, so a test about refused access has to emit that failure
    // itself.
    VoiceInputService recorder{[this] { return std::make_unique<FakeMicrophone>(micAnswer, &breakOff); },
                               [](QObject*, auto done) { done(platform::MicrophoneStatus::Authorized); }};
    FakeWindow window;
    FakeHttpServer server;
    LogCapture logs;
    std::unique_ptr<PushToTalkPipeline> pipeline;

    // Holds the answer for the next recognition, which may be text or an Error. An empty optional
    // means that the test answers by hand through answerRecognition().
    std::optional<Result<QString>> recognised = Result<QString>(QStringLiteral("塔诺在见"));
    bool dictionaryOn = true;
    std::vector<Recognition> recognitions;
    QStringList inserted;
    QList<std::pair<QString, double>> history;
    QList<bool> historyPasted;
    QStringList notices;
    // What the user was told about a dictation that did not start.
    QStringList told;
    int alerts = 0;
    int finished = 0;
};

// The pipeline's own lines, in order, without the recorder's and the client's.
QStringList appLines(const LogCapture& logs)
{
    // Selects by the log tag, so added lines from the recorder or the client do not upset the
    // exact sequence a test expects.
    QStringList lines;
    for (const QString& line : logs.lines()) {
        if (line.contains(u"[tarnoApp]"))
            lines.append(line);
    }
    return lines;
}

// The recognised 塔诺在见 passes through fast correction to 塔诺再见 and then through the dictionary to
// tarno再见. The log's before and after lines belong to the dictionary step, so the "before" text
// already has the fast correction in it.
TEST_F(PushToTalkPipelineTest, WithoutAIThePipelineInsertsTheCorrectedTextInOrder)
{
    preferences.setEnableFastCorrection(true);
    dictate();

    EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                          QStringLiteral("aiCorrectionDisabled")}));
    EXPECT_EQ(inserted, QStringList{QStringLiteral("tarno再见")});
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].first, u"tarno再见");
    EXPECT_GT(history[0].second, 0.0);
    ASSERT_EQ(recognitions.size(), 1u);
    EXPECT_EQ(recognitions[0].pcm.size(), 8000 * 2) << "half a second of 16 kHz 16-bit mono";
    EXPECT_EQ(recognitions[0].language, TranscriptLanguage::auto_);

    const QStringList lines = appLines(logs);
    // Lines are compared by their beginnings because several end in a measured time that differs
    // from run to run.
    const QStringList expectedPrefixes{
        QStringLiteral("🎤 [tarnoApp] handleShortcutPressed: 开始处理快捷键按下事件"),
        QStringLiteral("📊 [tarnoApp] 显示波形窗口..."),
        QStringLiteral("✅ [tarnoApp] 波形窗口已显示"),
        QStringLiteral("🎤 [tarnoApp] 尝试开始录音..."),
        QStringLiteral("✅ [tarnoApp] 录音已开始"),
        QStringLiteral("✅ [tarnoApp] 音频数据回调已连接"),
        QStringLiteral("🎤 [tarnoApp] handleShortcutReleased: 开始处理快捷键释放事件"),
        QStringLiteral("⏱️ [tarnoApp] 输入时长: "),
        QStringLiteral("📊 [tarnoApp] 立即切换到转文字状态..."),
        QStringLiteral("✅ [tarnoApp] 已切换到转文字状态"),
        QStringLiteral("🎤 [tarnoApp] 停止录音..."),
        QStringLiteral("✅ [tarnoApp] 录音已停止，PCM字节数: 16000"),
        QStringLiteral("🔊 [tarnoApp] 开始语音转文字..."),
        QStringLiteral("🌐 [tarnoApp] 使用识别语言: auto (languageID: 0)"),
        QStringLiteral("✅ [tarnoApp] 语音转文字成功: 塔诺在见"),
        QStringLiteral("✅ [tarnoApp] 快速纠错完成，耗时: "),
        QStringLiteral("✅ [tarnoApp] 常错词修正完成，耗时: "),
        QStringLiteral("📝 [tarnoApp] 修正前: 塔诺再见"),
        QStringLiteral("📝 [tarnoApp] 修正后: tarno再见"),
        QStringLiteral("ℹ️ [tarnoApp] AI 优化未启用（设置中已关闭），使用原始文本"),
        QStringLiteral("📝 [tarnoApp] 插入文本到当前输入框..."),
        QStringLiteral("✅ [tarnoApp] 文本已插入"),
        QStringLiteral("✅ [tarnoApp] 已保存到历史记录（时长: "),
    };
    // This must be an assertion that stops the test, since the loop below uses one index for both
    // lists.
    ASSERT_EQ(lines.size(), expectedPrefixes.size()) << lines.join(u'\n').toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(expectedPrefixes[i])) << lines[i].toStdString();
    // Index 15 is the fast-correction line, counted from zero. A line added before it in the
    // expected list shifts this index as well.
    EXPECT_TRUE(lines[15].endsWith(u"毫秒"));
    EXPECT_TRUE(lines.last().endsWith(u"秒）"));
}

TEST_F(PushToTalkPipelineTest, TheProvidersTextIsInsertedWhenAISucceeds)
{
    // The route matches any POST path, so a wrong address would still get an answer; the path is
    // checked separately below.
    server.route(HttpMatch::prefix("POST", QStringLiteral("/")), chatReply(QStringLiteral("tarno，再见。")));
    bindProvider(5);
    preferences.setEnableFastCorrection(true);
    preferences.setAiSystemPrompt(QStringLiteral("润色"));
    dictate();

    EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                          QStringLiteral("aiCorrecting"), QStringLiteral("aiCorrected")}));
    EXPECT_EQ(inserted, QStringList{QStringLiteral("tarno，再见。")});
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].first, u"tarno，再见。");

    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.path(), u"/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), u"polish-1");
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    // Only the beginning of the system message is compared, which leaves room for text after the
    // user's prompt.
    EXPECT_TRUE(messages[0].toObject().value(QStringLiteral("content")).toString().startsWith(u"润色"));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(), u"tarno再见")
        << "the model polishes the corrected text";
    EXPECT_TRUE(logs.contains(QStringLiteral("📝 [tarnoApp] 优化后: tarno，再见。")));
}

// However the provider fails, the run keeps the text it had before polishing, inserts it and saves
// it. The window shows the failed correction, not a failed dictation.
TEST_F(PushToTalkPipelineTest, AnAIFailureStillInsertsTheCorrectedText)
{
    struct Case
    {
        const char* name;
        HttpReply reply;
    };
    const std::vector<Case> cases{
        {"time-out", HttpReply::hanging()},
        {"server error", HttpReply::json(500, R"({"error":"boom"})")},
        {"unreadable reply", HttpReply::text(200, "not json")},
    };
    // The small time-out makes the hanging reply give up well within the 10000 ms that dictate()
    // waits.
    bindProvider(0.4);
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's route matches any request, so it has to go before the next reply is
        // set up.
        server.clearRoutes();
        server.route(HttpMatch::any(), c.reply);
        window.events.clear();
        inserted.clear();
        dictate(++runs);
        EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                              QStringLiteral("aiCorrecting"), QStringLiteral("aiCorrectionFailed")}));
        // Fast correction is not switched on here, so 在见 stays as recognised and just the
        // dictionary has changed the text.
        EXPECT_EQ(inserted, QStringList{QStringLiteral("tarno在见")});
    }
    // Unlike `events` and `inserted`, the history and the log are not cleared between cases, so
    // both hold one entry for each of the three.
    EXPECT_EQ(history.size(), 3);
    EXPECT_EQ(logs.lines().filter(QStringLiteral("⚠️ [tarnoApp] AI 优化失败，使用原始文本: ")).size(), 3);
}

TEST_F(PushToTalkPipelineTest, EmptyRecognisedTextIsNeitherPolishedNorInserted)
{
    // The provider stands ready to answer with invented text, so a request sent by mistake would
    // show up in `inserted` as well as in the request list.
    server.route(HttpMatch::any(), chatReply(QStringLiteral("模型编造的文字")));
    bindProvider(5);
    recognised = Result<QString>(QString());
    dictate();

    EXPECT_TRUE(server.requests().isEmpty()) << "a model given nothing makes text up";
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(history.isEmpty());
    EXPECT_EQ(window.events.last(), u"hidden");
    EXPECT_TRUE(logs.contains(QStringLiteral("ℹ️ [tarnoApp] 识别结果为空，跳过文本插入")));
}

// Three dictations fail in turn on one pipeline, so the test also shows that a failed run leaves
// it able to take the next press. The `finished` count runs on: 1, 2, then 3.
TEST_F(PushToTalkPipelineTest, FailuresBeforeTheTextSayWhyOrHideTheWindowAndInsertNothing)
{
    // A failed recognition says why in the window instead of vanishing.
    recognised = Result<QString>(Error{1, QStringLiteral("模型文件不存在")});
    dictate();
    EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                          QStringLiteral(u"failed: 模型文件不存在")}));
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [tarnoApp] 语音转文字失败: 模型文件不存在")));

    // The microphone cannot start: hidden at once, no alert; the release
    // finds no recording.
    micAnswer = FakeMicrophone::Answer::fail;
    window.events.clear();
    dictate(2);
    // The first two events come from the press and its failed start, the last two from the
    // release. A release without a recording still goes through transcribing, hides the window
    // again and reports its finish, which dictate(2) waits for.
    EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("hidden"),
                                          QStringLiteral("transcribing"), QStringLiteral("hidden")}));
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(logs.lines().filter(QStringLiteral("❌ [tarnoApp] 开始录音失败: ")).size(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [tarnoApp] 停止录音失败或返回空录音数据")));

    // Refused access brings the alert.
    micAnswer = FakeMicrophone::Answer::never;
    window.events.clear();
    pipeline->handleShortcutPressed();
    // The fixture's permission check grants access, so the refusal is emitted on the recorder
    // directly. The microphone set to `never` reports nothing of its own meanwhile. The checks
    // follow without a wait because the slots run during the emit.
    Q_EMIT recorder.recordingFailed(VoiceInputError{VoiceInputError::Kind::microphonePermissionDenied, {}});
    EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("hidden")}));
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [tarnoApp] 麦克风权限被拒绝")));
    pipeline->handleShortcutReleased();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 3; }, 5000));
    EXPECT_TRUE(inserted.isEmpty());
    EXPECT_TRUE(history.isEmpty());
}

// Two runs overlap: the first is still being recognised when the second starts recording. Text and
// history belong to both, but the window belongs to the newest.
TEST_F(PushToTalkPipelineTest, AnEarlierRunNeverChangesTheWindowOfANewerDictation)
{
    recognised.reset(); // answered by hand
    pipeline->handleShortcutPressed();
    QTest::qWait(20);
    pipeline->handleShortcutReleased();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognitions.size() == 1; }, 5000));

    // A second press while the first is still being recognised.
    pipeline->handleShortcutPressed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.isRecording(); }, 5000));
    answerRecognition(Result<QString>(QStringLiteral("第一句")));
    // No wait is needed: AI is off and the fake paste completes at once, so the rest of the first
    // run happens inside answerRecognition().
    ASSERT_EQ(finished, 1);
    EXPECT_EQ(window.state, u"recording") << window.events.join(u',').toStdString();
    EXPECT_EQ(inserted, QStringList{QStringLiteral("第一句")}) << "the earlier text is still inserted";

    pipeline->handleShortcutReleased();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recognitions.size() == 2; }, 5000));
    // The first request's callback is already empty, so this answer goes to the second one.
    answerRecognition(Result<QString>(QStringLiteral("第二句")));
    EXPECT_EQ(window.state, u"aiCorrectionDisabled");
    EXPECT_EQ(inserted, (QStringList{QStringLiteral("第一句"), QStringLiteral("第二句")}));
    EXPECT_EQ(history.size(), 2);
}

TEST_F(PushToTalkPipelineTest, APressWhileAnotherFeatureRecordsLeavesItsRecordingAlone)
{
    QObject meeting;
    // The recording belongs to the object passed here, which stands for some other feature. That
    // ownership is what the rest of the test turns on.
    recorder.startRecording(&meeting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.isRecording(); }, 5000));
    // Asking for the refusal text has no side effect on the user: `told` below holds one message,
    // which comes from the press.
    EXPECT_EQ(pipeline->pressRefusal(), preferences::localized(u"会议录音或实时转录正在录音，语音输入未开始"));
    pipeline->handleShortcutPressed();
    pipeline->handleShortcutReleased();
    // The user hears why, once per press, instead of a press that does nothing.
    EXPECT_EQ(told, QStringList{preferences::localized(u"会议录音或实时转录正在录音，语音输入未开始")});
    EXPECT_TRUE(window.events.isEmpty()) << "no waveform window for a dictation that does not start";
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_TRUE(recognitions.empty());
    EXPECT_TRUE(inserted.isEmpty());
    // The release is ignored along with the press, so no run starts and no finish is reported.
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [tarnoApp] 其他功能正在录音，忽略本次按键")));
    // Nobody but the owner ends it.
    recorder.cancelRecording();
    // cancelRecording() names no owner, and the recording goes on; the stop below succeeds because
    // it passes the object that started it.
    EXPECT_TRUE(recorder.isRecording());
    // The outer optional says whether the callback has run, the inner one whether it delivered a
    // recording. The wait thus ends even if the answer is "no recording".
    std::optional<std::optional<VoiceRecording>> stopped;
    recorder.stopRecording(&meeting, [&](std::optional<VoiceRecording> r) { stopped = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.has_value(); }, 5000));
    EXPECT_FALSE(recorder.isRecording());
}

// The run still goes to its end and reports its finish. There is no recording to hand over, so the
// recogniser is not called.
TEST_F(PushToTalkPipelineTest, ReleaseWithoutPressUsesDurationZero)
{
    pipeline->handleShortcutReleased();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 5000));
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [tarnoApp] 未找到开始时间，使用默认时长 0")));
    EXPECT_TRUE(recognitions.empty());
}

TEST_F(PushToTalkPipelineTest, LevelsReachTheWindowOnlyWhileItRecords)
{
    pipeline->handleShortcutPressed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.levels.isEmpty(); }, 5000))
        << "the block captured at the start shows its level";
    // The microphone sends a single block, whose level has now arrived. After clearing, the list
    // holds just what the direct calls below add.
    window.levels.clear();
    pipeline->audioLevelCallback(0.5f);
    EXPECT_EQ(window.levels, QList<float>{0.5f});
    // The state is changed on the window alone, without a release, so the recording goes on and
    // the window's state is what stops the 0.7 level.
    window.setTranscribing();
    pipeline->audioLevelCallback(0.7f);
    EXPECT_EQ(window.levels, QList<float>{0.5f});
    recorder.cancelRecording();
}

TEST_F(PushToTalkPipelineTest, TheLanguageSettingPicksTheRecognitionLanguage)
{
    // The setting is matched exactly, including case: "EN" is treated like an unknown word.
    // Anything not recognised, and a missing value, falls back to zh.
    const std::vector<std::pair<QString, TranscriptLanguage>> cases{
        {QStringLiteral("auto"), TranscriptLanguage::auto_}, {QStringLiteral("en"), TranscriptLanguage::en},
        {QStringLiteral("yue"), TranscriptLanguage::yue},    {QString(), TranscriptLanguage::zh},
        {QStringLiteral("EN"), TranscriptLanguage::zh},      {QStringLiteral("klingon"), TranscriptLanguage::zh},
    };
    for (const auto& [setting, language] : cases)
        EXPECT_EQ(PushToTalkPipeline::languageForSetting(setting), language) << setting.toStdString();

    preferences.setVoiceInputLanguage(QStringLiteral("fr"));
    dictate();
    EXPECT_EQ(recognitions.back().language, TranscriptLanguage::zh);
    // The log shows the setting as stored next to the language really used: "fr" is unknown, so
    // the id is that of zh.
    EXPECT_TRUE(logs.contains(QStringLiteral("🌐 [tarnoApp] 使用识别语言: fr (languageID: 3)")));
}

TEST_F(PushToTalkPipelineTest, VashIMProfilesGoToTheFixedEndpointAndEmptyKeysAreNotSent)
{
    // The extra /vash segment makes the configured base visible in the request path, so the check
    // below proves where the address came from.
    ai::setVashIMBaseURL(server.baseUrl().toString() + QStringLiteral("/vash"));
    server.route(HttpMatch::any(), chatReply(QStringLiteral("好")));
    bindProvider(5, ai::AIProtocolType::vashIM, QString());
    dictate();

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests().first().path().startsWith(u"/vash/api/v2/text-generation"))
        << "the profile's own endpoint names /v1/chat/completions";
    EXPECT_TRUE(server.requests().first().header("Authorization").isEmpty());
}

TEST_F(PushToTalkPipelineTest, APolishRequestRightAfterLaunchWaitsForTheKey)
{
    server.route(HttpMatch::any(), chatReply(QStringLiteral("好")));
    bindProvider(5, ai::AIProtocolType::openAI, QString());
    // The profile is read back for its id, which is the name the key is filed under in the fake
    // keyring.
    const ai::AIServiceProfile profile = preferences.getScenarioConfig(ai::AIScenario::voiceInputOptimization).profile;
    ASSERT_TRUE(store.flush());

    // The program starts again; the keyring has not answered yet.
    test::FakeKeyStore keys;
    keys.items.insert(profile.id, QStringLiteral("sk-from-keyring"));
    // A second preferences object on the same store plays the relaunched program: the profile and
    // binding are there, but the key arrives when deliver() is called.
    preferences::UserPreferences launched(store, dir.filePath(QStringLiteral("share")), static_cast<ai::ApiKeyStore*>(&keys));
    // If the key were already present, the rest of the test would pass without any waiting, so
    // this precondition is checked first.
    ASSERT_TRUE(launched.apiKeysPending());
    ai::OllamaService launchedAI(launched);
    PushToTalkPipeline::Services services;
    // Answers within the call, unlike the fixture's recogniser. The services left unset here are
    // not needed for this run to complete.
    services.transcribe = [](const QByteArray&, int, TranscriptLanguage, double, QObject*,
                             PushToTalkPipeline::RecognitionDone done) { done(Result<QString>(QStringLiteral("你好"))); };
    services.insertText = [this](const QString& text, PushToTalkPipeline::InsertionDone done) {
        inserted.append(text);
        done({});
    };
    // Shares the recorder and window with the fixture's pipeline, but its finish signal is not
    // connected to `finished`. That is why the test waits for the window and the inserted text
    // instead of using dictate().
    PushToTalkPipeline early(launched, recorder, window, launchedAI, std::move(services));

    early.handleShortcutPressed();
    QTest::qWait(20);
    early.handleShortcutReleased();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.state == u"aiCorrecting"; }, 5000));
    // The extra time gives a request sent too early a chance to reach the server; checking at once
    // could miss it.
    QTest::qWait(100);
    EXPECT_TRUE(server.requests().isEmpty()) << "no request without the key";

    keys.deliver();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inserted.isEmpty(); }, 5000));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer sk-from-keyring");
    EXPECT_EQ(inserted, QStringList{QStringLiteral("好")});
}

// Two dictations a moment apart: the second text is ready while the first
// is still being pasted.
TEST_F(PushToTalkPipelineTest, ADictationThatEndsDuringAnInsertionIsPastedAfterIt)
{
    test::ClipboardState clipboard;
    test::KeysState keys;
    keys.clipboard = &clipboard;
    TextInsertionService insertion(std::make_unique<test::FakeClipboard>(clipboard),
                                   std::make_unique<test::FakeKeys>(keys));
    PushToTalkPipeline::Services services = fakeServices();
    // Pastes go through the real insertion service, which is still busy when the call returns,
    // unlike the fixture's immediate paste. That makes an overlap possible.
    services.insertText = PushToTalkPipeline::pasteThrough(insertion);
    usePipeline(std::move(services));
    recognised.reset(); // answered by hand

    // Both dictations are recorded to the end but neither is answered, so the test decides when
    // each text becomes ready.
    for (int i = 1; i <= 2; ++i) {
        pipeline->handleShortcutPressed();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.isRecording(); }, 5000));
        pipeline->handleShortcutReleased();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recognitions.size() == static_cast<size_t>(i); }, 5000));
    }
    answerRecognition(Result<QString>(QStringLiteral("第一句")));
    // Confirms the overlap: the first paste is under way, and the next line delivers the second
    // text before the event loop runs again.
    ASSERT_TRUE(insertion.isInserting());
    answerRecognition(Result<QString>(QStringLiteral("第二句")));

    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 10000));
    // The second text must wait its turn: neither lost, nor refused as busy, nor put on the
    // clipboard in place of the first.
    EXPECT_EQ(keys.pasted, (QList<std::optional<QString>>{QStringLiteral("第一句"), QStringLiteral("第二句")}));
    EXPECT_EQ(logs.lines().filter(QStringLiteral("✅ [tarnoApp] 文本已插入")).size(), 2);
    EXPECT_TRUE(logs.matching({QStringLiteral("文本插入失败")}).isEmpty());
    EXPECT_EQ(window.state, u"aiCorrectionDisabled");
    ASSERT_EQ(history.size(), 2);
    // A run can report its finish while the service is still completing its work. The service and
    // its fakes are locals, so the test waits for them to be idle before they go out of scope.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !insertion.isInserting(); }, 5000));
}

TEST_F(PushToTalkPipelineTest, ARefusedOrFailedInsertionShowsTheFailureAndNeverTheSuccessLine)
{
    test::ClipboardState clipboard;
    test::KeysState keys;
    keys.failure = Error{TextInsertionService::noEventSource, QStringLiteral("无法创建事件源")};
    TextInsertionService insertion(std::make_unique<test::FakeClipboard>(clipboard),
                                   std::make_unique<test::FakeKeys>(keys));
    struct Case
    {
        const char* name;
        std::function<void(const QString&, PushToTalkPipeline::InsertionDone)> insertText;
        QString message;
        // Where the text reached the clipboard, the user is told to paste it.
        const char16_t* notice;
    };
    // This one uses the program's own key poster for desktops without synthetic keys, so the error
    // message checked below is the real one.
    TextInsertionService clipboardOnly(std::make_unique<test::FakeClipboard>(clipboard),
                                       std::make_unique<ClipboardOnlyPasteKeyPoster>());
    test::KeysState declinedKeys;
    declinedKeys.failure = Error{TextInsertionService::keysDeclined, QStringLiteral("用户未允许通过桌面门户发送按键")};
    TextInsertionService declined(std::make_unique<test::FakeClipboard>(clipboard),
                                  std::make_unique<test::FakeKeys>(declinedKeys));
    const std::vector<Case> cases{
        {"no key events", PushToTalkPipeline::pasteThrough(insertion), QStringLiteral("无法创建事件源"),
         u"已复制到剪贴板，请按 Ctrl+V 粘贴"},
        {"the desktop takes no keys", PushToTalkPipeline::pasteThrough(clipboardOnly),
         QStringLiteral("桌面不接受合成按键，文本留在剪贴板"), u"已复制到剪贴板，请按 Ctrl+V 粘贴"},
        {"the user did not allow the keys", PushToTalkPipeline::pasteThrough(declined),
         QStringLiteral("用户未允许通过桌面门户发送按键"), u"未获准发送粘贴按键：已复制到剪贴板，请按 Ctrl+V 粘贴"},
        {"refused",
         [](const QString&, PushToTalkPipeline::InsertionDone done) {
             // Reports the refusal without touching the clipboard, which is the difference from
             // the three cases above.
             done(Error{TextInsertionService::busy, QStringLiteral("正在插入中，跳过本次请求")});
         },
         QStringLiteral("正在插入中，跳过本次请求"), nullptr},
    };
    // `history` grows over the cases while `finished` is set back to zero for each, so the
    // expected history size needs its own counter.
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushToTalkPipeline::Services services = fakeServices();
        services.insertText = c.insertText;
        usePipeline(std::move(services));
        logs.clear();
        window.events.clear();
        finished = 0;
        dictate();
        ++runs;
        // The window reaches its normal end state before the paste is attempted; the failed paste
        // then replaces it with the failure state.
        EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                              QStringLiteral("aiCorrectionDisabled"),
                                              QStringLiteral("aiCorrectionFailed")}));
        EXPECT_TRUE(logs.contains(QStringLiteral("❌ [tarnoApp] 文本插入失败: ") + c.message));
        EXPECT_FALSE(logs.contains(QStringLiteral("✅ [tarnoApp] 文本已插入")));
        // The text is not lost: the history has it, marked as not pasted.
        ASSERT_EQ(history.size(), runs);
        EXPECT_EQ(history.last().first, u"tarno在见");
        EXPECT_FALSE(historyPasted.last());
        if (c.notice) {
            EXPECT_EQ(notices, QStringList{preferences::localized(QStringView(c.notice))});
            // After a failed paste the text has to stay on the clipboard, or the notice telling
            // the user to press Ctrl+V would lead to the wrong content.
            EXPECT_EQ(clipboard.text, u"tarno在见");
        } else {
            // The clipboard is not checked here, since it still holds the same text from the case
            // before.
            EXPECT_TRUE(notices.isEmpty());
        }
        notices.clear();
        // The three services share one clipboard, so the next case must not begin while one of
        // them is still working on it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !insertion.isInserting() && !clipboardOnly.isInserting() && !declined.isInserting(); }, 5000));
    }
}

TEST_F(PushToTalkPipelineTest, ARecordingThatBreaksOffIsStillRecognisedAndEndsInTheFailureState)
{
    pipeline->handleShortcutPressed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.isRecording(); }, 5000));
    // Guards the call below: the handler is filled when the microphone starts, and calling an
    // empty one would throw.
    ASSERT_TRUE(breakOff);
    breakOff(QStringLiteral("Connection terminated"));
    // No release has happened yet, so the break alone must carry the run through recognition and
    // insertion to its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 5000));

    EXPECT_TRUE(logs.contains(QStringLiteral("❌ [tarnoApp] 录音中断: Connection terminated")));
    ASSERT_EQ(recognitions.size(), 1u);
    EXPECT_EQ(recognitions[0].pcm.size(), 8000 * 2) << "the audio captured before the break";
    EXPECT_EQ(inserted, QStringList{QStringLiteral("tarno在见")});
    // The text was inserted, yet the window ends in the failure state rather than
    // aiCorrectionDisabled, so the user learns that the recording was cut short.
    EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                          QStringLiteral("aiCorrectionFailed")}));
    ASSERT_EQ(history.size(), 1);

    // The key comes up later: that dictation is over.
    pipeline->handleShortcutReleased();
    EXPECT_TRUE(logs.contains(QStringLiteral("ℹ️ [tarnoApp] 录音已因错误结束，忽略本次释放")));
    // Lets queued work run first, so the checks below would notice a second run set off by the
    // late release.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(recognitions.size(), 1u);
    EXPECT_EQ(window.events.last(), u"aiCorrectionFailed");

    // The next dictation is an ordinary one.
    window.events.clear();
    // The late release added no finish, so the counter stands at 1 and this dictation is the
    // second.
    dictate(2);
    EXPECT_EQ(window.events, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                          QStringLiteral("aiCorrectionDisabled")}));
}

// Providers whose APIs take neither the OpenAI-compatible nor the generate
// form get their own request for voice polish.
TEST_F(PushToTalkPipelineTest, VoicePolishSendsEachProvidersOwnRequest)
{
    const QString base = server.baseUrl().toString();
    const QString user = QStringLiteral("tarno再见");
    // What the OpenAI-shaped APIs take and answer.
    const QByteArray chatReply =
        R"({"choices":[{"index":0,"message":{"role":"assistant","content":"tarno，再见。"},"finish_reason":"stop"}]})";
    // Shared by the OpenAI-compatible and Azure cases, which differ in address and key header but
    // not in body.
    const QJsonObject chatBody{{QStringLiteral("model"), QStringLiteral("polish-1")},
                               {QStringLiteral("messages"),
                                QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                                       {QStringLiteral("content"), QStringLiteral("润色")}},
                                           QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                       {QStringLiteral("content"), user}}}},
                               {QStringLiteral("temperature"), 0.3},
                               {QStringLiteral("top_p"), 0.9}};
    // `endpoint` is what the user enters, `path` and `query` what must be requested. A base such
    // as /v1 is completed to /v1/chat/completions or /v1/messages; the full Azure address is kept
    // and its query string carried over. bindProvider() covers the OpenAI type with an address
    // that is already complete.
    const struct
    {
        const char* name;
        ai::AIProtocolType type;
        QString endpoint;
        QString path;
        QString query;
        test::HttpHeaders headers;
        QByteArray reply;
        QJsonObject body;
    } cases[] = {
        {"gemini",
         ai::AIProtocolType::gemini,
         base + QStringLiteral("/v1beta"),
         QStringLiteral("/v1beta/models/polish-1:generateContent"),
         QString(),
         {{"x-goog-api-key", "sk-test"}},
         R"({"candidates":[{"content":{"role":"model","parts":[{"text":"tarno，再见。"}]},"finishReason":"STOP"}]})",
         QJsonObject{
             {QStringLiteral("systemInstruction"),
              QJsonObject{{QStringLiteral("parts"),
                           QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("润色")}}}}}},
             {QStringLiteral("contents"),
              QJsonArray{QJsonObject{
                  {QStringLiteral("role"), QStringLiteral("user")},
                  {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), user}}}}}}},
             {QStringLiteral("generationConfig"),
              QJsonObject{{QStringLiteral("temperature"), 0.3}, {QStringLiteral("topP"), 0.9}}}}},
        {"claude",
         ai::AIProtocolType::claude,
         base + QStringLiteral("/v1"),
         QStringLiteral("/v1/messages"),
         QString(),
         {{"x-api-key", "sk-test"}, {"anthropic-version", "2023-06-01"}},
         R"({"type":"message","role":"assistant","content":[{"type":"text","text":"tarno，再见。"}],"stop_reason":"end_turn"})",
         QJsonObject{{QStringLiteral("model"), QStringLiteral("polish-1")},
                     {QStringLiteral("system"), QStringLiteral("润色")},
                     {QStringLiteral("messages"),
                      QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                             {QStringLiteral("content"), user}}}},
                     {QStringLiteral("max_tokens"), 1024},
                     // The provider's current models take the temperature alone.
                     {QStringLiteral("temperature"), 0.3}}},
        {"local OpenAI-compatible server",
         ai::AIProtocolType::openAI,
         base + QStringLiteral("/v1"),
         QStringLiteral("/v1/chat/completions"),
         QString(),
         {{"Authorization", "Bearer sk-test"}},
         chatReply,
         chatBody},
        {"azure openai",
         ai::AIProtocolType::azureOpenAI,
         base + QStringLiteral("/openai/deployments/gpt/chat/completions?api-version=2024-06-01"),
         QStringLiteral("/openai/deployments/gpt/chat/completions"),
         QStringLiteral("api-version=2024-06-01"),
         {{"api-key", "sk-test"}},
         chatReply,
         chatBody},
    };
    // With fast correction on, the recognised text reaches the provider as tarno再见, the value of
    // `user` in the expected bodies.
    preferences.setEnableFastCorrection(true);
    preferences.setAiSystemPrompt(QStringLiteral("润色"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        // Routes just the exact path, so a request to any other address would not get this reply
        // and the polished text would not be inserted.
        server.route(HttpMatch::exact("POST", c.path), HttpReply::json(200, c.reply));
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(c.type);
        profile.endpoint = c.endpoint;
        profile.apiKey = QStringLiteral("sk-test");
        preferences.saveProfile(profile);
        // Each case saves a new profile and binds the same scenario to it, so the latest binding
        // decides which provider the dictation uses.
        preferences.saveScenarioBinding(
            {ai::AIScenario::voiceInputOptimization, profile.id, QStringLiteral("polish-1"), 60.0});
        preferences.setEnableAIOptimization(true);
        // Requests pile up over the cases, so the test counts from here to show that this
        // dictation sent exactly one.
        const qsizetype before = server.requests().size();
        inserted.clear();
        dictate(finished + 1);

        EXPECT_EQ(inserted, QStringList{QStringLiteral("tarno，再见。")});
        ASSERT_EQ(server.requests().size(), before + 1);
        const test::HttpRequest request = server.requests().last();
        EXPECT_EQ(request.path(), c.path);
        EXPECT_EQ(request.query(), c.query);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        // Remembers whether the case itself expects an Authorization header. If not, the header
        // must be absent, so the key travels in the provider's own header alone.
        bool bearer = false;
        for (const auto& [name, value] : c.headers) {
            EXPECT_EQ(request.header(name), value) << name.toStdString();
            bearer = bearer || name == "Authorization";
        }
        if (!bearer) {
            EXPECT_FALSE(request.hasHeader("Authorization")) << "no bearer token for these APIs";
        }
        // Compares the whole body, so an extra or missing parameter fails too. The order of the
        // keys does not matter, because both sides are parsed JSON objects.
        EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), c.body);
    }
}

} // namespace
