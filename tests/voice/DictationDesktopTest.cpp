// Push-to-talk end to end under Xvfb, wired as the program wires it: the
// real shortcut monitor, recorder, recogniser (with a generated model that
// spells "hello world" for English when it hears speech, and nothing for
// silence), dictionary, waveform window and paste; "hello world" spoken by
// espeak plays into the virtual microphone while xdotool holds Alt+K, and
// the text lands in another program's text field.
#include "DesktopTools.h"
#include "LogCapture.h"
#include "MicFeed.h"
#include "PasteTargetProcess.h"
#include "FakeHttpServer.h"
#include "TestPrinters.h"
#include "ai/AIScenarioBinding.h"
#include "ai/AIServiceProfile.h"
#include "ai/OllamaService.h"
#include "app/ShortcutRegistrar.h"
#include "preferences/UserPreferences.h"
#include "correction/CommonMistakeManager.h"
#include "platform/AppPaths.h"
#include "platform/DefaultsStore.h"
#include "speech/ModelDownloader.h"
#include "voice/GlobalShortcutMonitor.h"
#include "voice/PushToTalkPipeline.h"
#include "voice/ShortcutKeys.h"
#include "voice/VoiceInputHistory.h"
#include "voice/VoiceInputService.h"
#include "voice/screens/WaveformWindowManager.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#ifndef TARNO_SPEECH_FIXTURES
#error "TARNO_SPEECH_FIXTURES names the generated speech models"
#endif

using namespace tarno;
using namespace tarno::voice;
using test::FakeHttpServer;
using test::HttpMatch;
using test::HttpReply;
using test::LogCapture;
using test::xdotool;

namespace {

// Stored in the preferences as a number while xdotool presses the key by name, so both must mean
// the same key.
constexpr quint16 kKeyK = 40;

// Names the states so that a failed list comparison prints readable words. A new state needs a
// case here, or it shows up as an empty string.
QString stateName(WaveformWindowState state)
{
    switch (state) {
    case WaveformWindowState::recording:
        return QStringLiteral("recording");
    case WaveformWindowState::transcribing:
        return QStringLiteral("transcribing");
    case WaveformWindowState::aiCorrecting:
        return QStringLiteral("aiCorrecting");
    case WaveformWindowState::aiCorrected:
        return QStringLiteral("aiCorrected");
    case WaveformWindowState::aiCorrectionFailed:
        return QStringLiteral("aiCorrectionFailed");
    case WaveformWindowState::aiCorrectionDisabled:
        return QStringLiteral("aiCorrectionDisabled");
    case WaveformWindowState::recognitionFailed:
        return QStringLiteral("recognitionFailed");
    }
    return {};
}

// The program's pieces, made once for the whole suite as main() makes them.
struct Program
{
    // The registrar gets a callback rather than fixed values, so each time it asks it reads the
    // preferences as they are then. The callbacks capture this, so the object has to stay at one
    // address; the suite keeps it on the heap.
    Program()
        : preferences(preferences::UserPreferences::shared()), window(WaveformWindowManager::shared()),
          monitor(GlobalShortcutMonitor::createForX11()),
          registrar(
              [this] {
                  return app::ShortcutConfig{preferences.enableVoiceInput(), preferences.voiceInputShortcutKeyCode(),
                                             preferences.voiceInputShortcutModifiers()};
              },
              *monitor),
          pipeline(preferences, VoiceInputService::shared(), window, ai::OllamaService::shared(),
                   PushToTalkPipeline::standardServices([] {}))
    {
        // A change to any stored setting only schedules a check, whatever the key. Cases that
        // switch voice input on or off therefore have to wait for the monitor to follow.
        QObject::connect(&platform::DefaultsStore::standard(), &platform::DefaultsStore::changed, &registrar,
                         [this](const QString&) { registrar.scheduleShortcutUpdate(); });
        registrar.setupGlobalShortcut([this](bool control) { pipeline.shortcutPressedCallback(control); },
                                      [this](bool control) { pipeline.shortcutReleasedCallback(control); });
    }

    // Members are built in this order, whatever the initialiser list says: the registrar takes a
    // reference to the monitor's object, and the pipeline takes the preferences and the window, so
    // those must stay above their users.
    preferences::UserPreferences& preferences;
    WaveformWindowManager& window;
    std::unique_ptr<GlobalShortcutMonitor> monitor;
    app::ShortcutRegistrar registrar;
    PushToTalkPipeline pipeline;
};

class DictationDesktop : public ::testing::Test
{
protected:
    // The settings are written before Program exists, because its constructor sets up the shortcut
    // from them and only then listens for changes. Position and shortcut stay fixed for the suite,
    // while cases change the AI and voice input switches themselves.
    static void SetUpTestSuite()
    {
        test::installGeneratedSpeechModel(::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES)));
        preferences::UserPreferences& preferences = preferences::UserPreferences::shared();
        preferences.setVoiceInputShortcutKeyCode(kKeyK);
        preferences.setVoiceInputShortcutModifiers(modifier::option);
        preferences.setVoiceInputLanguage(QStringLiteral("en"));
        preferences.setWaveformWindowPosition(WaveformWindowPosition::topRight);
        preferences.setEnableAIOptimization(false);
        preferences.setEnableVoiceInput(true);
        // The generated model spells "hello world" in lower case, so a capital H in the pasted
        // text proves that the dictionary step ran.
        correction::CommonMistakeManager::shared().addMistake(QStringLiteral("hello"), QStringLiteral("Hello"), 1, 1);
        correction::CommonMistakeManager::shared().setEnableAutoCorrection(true);

        s_speech = new QTemporaryDir;
        s_sentence = s_speech->filePath(QStringLiteral("sentence.wav"));
        ASSERT_TRUE(test::runToEnd(QStringLiteral("espeak-ng"),
                                   {QStringLiteral("-w"), s_sentence,
                                    QStringLiteral("hello world")}));
        s_program = new Program;
    }
    static void TearDownTestSuite()
    {
        delete s_program;
        delete s_speech;
    }

    // Runs for each case with a fresh fixture, so the recorded states and the finished count start
    // empty although the program is shared. The target window is made active last, since the paste
    // goes to whichever window has the focus.
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(s_program->monitor->isGlobalMonitorInstalled()) << "voice input is on";
        QObject::connect(&s_program->window, &WaveformWindowManager::stateChanged, &context,
                         [this](WaveformWindowState state) { states.append(stateName(state)); });
        // The frame is copied at the moment of showing, because by the time a case checks it the
        // window has been hidden again or has changed its size.
        QObject::connect(&s_program->window, &WaveformWindowManager::visibleChanged, &context, [this](bool visible) {
            if (visible && s_program->window.window())
                shownFrame = s_program->window.window()->geometry();
            // Hiding is not a WaveformWindowState, so it goes into the same list as a word of its
            // own. Cases wait for the list to end with it before they compare the whole sequence.
            if (!visible)
                states.append(QStringLiteral("hidden"));
        });
        QObject::connect(&s_program->pipeline, &PushToTalkPipeline::dictationFinished, &context,
                         [this](const QString&) { ++finished; });
        ASSERT_TRUE(target.waitReady());
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), target.window()}));
        ASSERT_TRUE(target.waitActive());
    }

    // Points the voice input scenario at this fixture's own fake server. The binding refers to the
    // profile by its id, so both come from the same object. The settings outlive the case, which
    // is why cases that want no AI switch it off first.
    void bindProvider(double timeout)
    {
        ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
        profile.name = QStringLiteral("Local fake");
        profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1/chat/completions");
        s_program->preferences.saveProfile(profile);
        s_program->preferences.saveScenarioBinding(
            {ai::AIScenario::voiceInputOptimization, profile.id, QStringLiteral("polish-1"), timeout});
        s_program->preferences.setEnableAIOptimization(true);
    }

    // Holds Alt+K while the sentence plays, then lets go.
    void speak()
    {
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt+k")}));
        // The sentence must not start before the hold has registered, or its beginning would be
        // lost. The wait looks for a first state, so it works once per case: on a second call the
        // list is already filled and it would return at once. Waiting this way also runs the event
        // loop that the program, living in this process, needs.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !states.isEmpty(); }, 5000)) << "the window came up";
        {
            test::Feeder feeder(s_sentence);
            ASSERT_TRUE(feeder.waitDone(30000));
        }
        QTest::qWait(200); // the sound server's latency
        // K is named first, so Alt is still down when K comes up.
        ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("k"), QStringLiteral("alt")}));
    }

    // Keeps the lines in the order they were logged, which the check of the sequence depends on.
    QStringList dictationLines() const
    {
        QStringList lines;
        for (const QString& line : logs.lines()) {
            // The registrar shares the tag; its re-checks follow every settings write.
            if (line.contains(u"[tarnoApp]") && !line.contains(u"快捷键配置"))
                lines.append(line);
        }
        return lines;
    }

    // Shared by the whole suite, since the program is built around singletons and one shortcut
    // monitor. What a case changes in it is still there for the next one.
    static inline Program* s_program = nullptr;
    static inline QTemporaryDir* s_speech = nullptr;
    static inline QString s_sentence;

    // Receiver of the connections made to the shared program. It goes away with the fixture, which
    // cuts them, so later signals do not reach a finished case's members.
    QObject context;
    FakeHttpServer server;
    LogCapture logs;
    test::PasteTarget target;
    QStringList states;
    QRect shownFrame;
    // Counts dictationFinished signals in this case, one for each dictation, whether it pasted
    // text, heard nothing or failed.
    int finished = 0;
};

TEST_F(DictationDesktop, HoldingTheShortcutDictatesIntoAnotherApplication)
{
    // Another case may have left AI on in the shared preferences.
    s_program->preferences.setEnableAIOptimization(false);
    // The history also holds what earlier cases dictated, so the test compares sizes before and
    // after instead of expecting a fixed number.
    const qsizetype historyBefore = VoiceInputHistory::shared().items().size();
    speak();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 30000));

    // The field belongs to another process and may receive the paste after the pipeline has
    // reported the end, so it is polled instead of read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.text() == u"Hello world"; }, 10000))
        << "the field holds: " << target.text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.endsWith(QStringLiteral("hidden")); }, 5000));
    // An exact comparison, so a repeated or additional state fails as well as a missing one.
    EXPECT_EQ(states, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                   QStringLiteral("aiCorrectionDisabled"), QStringLiteral("hidden")}));

    // At the configured corner of the screen's free area.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(shownFrame, WaveformWindowManager::windowFrame(s_program->preferences.waveformWindowStyle(),
                                                             WaveformWindowPosition::topRight, available));

    ASSERT_EQ(VoiceInputHistory::shared().items().size(), historyBefore + 1);
    EXPECT_EQ(VoiceInputHistory::shared().items().first().text, u"Hello world");
    EXPECT_GT(VoiceInputHistory::shared().items().first().duration, 1.0) << "the sentence lasts a second";

    const QStringList order{
        QStringLiteral("🎯 [tarnoApp] onShortcutPressed 回调被触发（Ctrl: false）"),
        QStringLiteral("🎤 [tarnoApp] handleShortcutPressed: 开始处理快捷键按下事件"),
        QStringLiteral("✅ [tarnoApp] 波形窗口已显示"),
        QStringLiteral("✅ [tarnoApp] 录音已开始"),
        QStringLiteral("🎯 [tarnoApp] onShortcutReleased 回调被触发（Ctrl: false）"),
        QStringLiteral("🎤 [tarnoApp] handleShortcutReleased: 开始处理快捷键释放事件"),
        QStringLiteral("✅ [tarnoApp] 已切换到转文字状态"),
        QStringLiteral("🌐 [tarnoApp] 使用识别语言: en (languageID: 4)"),
        QStringLiteral("✅ [tarnoApp] 语音转文字成功: hello world"),
        QStringLiteral("📝 [tarnoApp] 修正后: Hello world"),
        QStringLiteral("ℹ️ [tarnoApp] AI 优化未启用（设置中已关闭），使用原始文本"),
        QStringLiteral("✅ [tarnoApp] 文本已插入"),
    };
    const QStringList lines = dictationLines();
    qsizetype at = 0;
    // Each search starts after the previous hit, so other lines may stand between the expected
    // ones but the order is enforced. A hit at index 3 makes the next search begin at 4, so one
    // line cannot serve two entries. A missing line gives -1, which is below at, and leaves at
    // unchanged so the remaining entries are still checked.
    for (const QString& expected : order) {
        const qsizetype found = lines.indexOf(expected, at);
        EXPECT_GE(found, at) << "missing or out of order: " << expected.toStdString() << "\n"
                             << lines.join(u'\n').toStdString();
        if (found >= 0)
            at = found + 1;
    }
    // The line goes on with the measured duration, which varies between runs, so only its
    // beginning is compared.
    EXPECT_TRUE(lines.last().startsWith(u"✅ [tarnoApp] 已保存到历史记录（时长: "));
}

TEST_F(DictationDesktop, HoldingTheShortcutInSilencePastesNothing)
{
    s_program->preferences.setEnableAIOptimization(false);
    // A loaded sound server can still be rendering the previous case's
    // sentence into the virtual microphone; let it fall silent first.
    ASSERT_TRUE(test::waitForSilentMicrophone(15000)) << "the virtual microphone keeps hearing sound";
    const qsizetype historyBefore = VoiceInputHistory::shared().items().size();
    VoiceInputService& recorder = VoiceInputService::shared();
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt+k")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.isRecording(); }, 5000));
    // A second of the microphone's silence.
    const qint64 from = recorder.capturedFrameCount();
    // Counts captured frames instead of elapsed time, so a slow sound server cannot leave the
    // recording with less than the 48000 frames wanted. The count is taken relative to from, as
    // some frames may have arrived before the wait began.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.capturedFrameCount() - from >= 48000; }, 10000));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("k"), QStringLiteral("alt")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 30000));

    // The log line shows that recognition ran and returned nothing, which an empty field alone
    // would not prove.
    EXPECT_TRUE(logs.contains(QStringLiteral("ℹ️ [tarnoApp] 识别结果为空，跳过文本插入")))
        << dictationLines().join(u'\n').toStdString();
    EXPECT_FALSE(logs.contains(QStringLiteral("✅ [tarnoApp] 文本已插入")));
    EXPECT_TRUE(target.text().isEmpty()) << "the field holds: " << target.text().toStdString();
    EXPECT_EQ(VoiceInputHistory::shared().items().size(), historyBefore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.endsWith(QStringLiteral("hidden")); }, 5000));
}

TEST_F(DictationDesktop, WithAIOnTheProvidersTextIsPasted)
{
    // The comma and full stop are in neither the recognised text nor the dictionary's version, so
    // the field tells which of the texts was pasted.
    server.route(HttpMatch::any(),
                 HttpReply::json(200, R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Hello, world."}}]})"));
    bindProvider(10);
    speak();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 30000));

    EXPECT_TRUE(QTest::qWaitFor([&] { return target.text() == u"Hello, world."; }, 10000))
        << "the field holds: " << target.text().toStdString();
    // Exactly one request, so a repeated one would fail here too.
    ASSERT_EQ(server.requests().size(), 1);
    const QJsonArray messages =
        QJsonDocument::fromJson(server.requests().first().body).object().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    // The capital H shows that the dictionary corrects the text before it is sent to the provider.
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(), u"Hello world");
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.endsWith(QStringLiteral("hidden")); }, 5000));
    EXPECT_EQ(states, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                   QStringLiteral("aiCorrecting"), QStringLiteral("aiCorrected"),
                                   QStringLiteral("hidden")}));
    EXPECT_EQ(VoiceInputHistory::shared().items().first().text, u"Hello, world.");
}

TEST_F(DictationDesktop, AProviderThatTimesOutStillGetsTheCorrectedTextPasted)
{
    // The short timeout bound below lets the pipeline give up on this reply well within the wait
    // for the end of the dictation.
    server.route(HttpMatch::any(), HttpReply::hanging());
    bindProvider(1);
    speak();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 30000));

    // The fallback is the dictionary's result with its capital H, not the raw recognised text.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.text() == u"Hello world"; }, 10000))
        << "the field holds: " << target.text().toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("aiCorrectionFailed"))) << states.join(u',').toStdString();
    // Its delayed hide must not land in the next case.
    EXPECT_TRUE(QTest::qWaitFor([&] { return states.endsWith(QStringLiteral("hidden")); }, 5000));
    EXPECT_FALSE(logs.matching({QStringLiteral("⚠️ [tarnoApp] AI 优化失败，使用原始文本: ")}).isEmpty());
    EXPECT_EQ(VoiceInputHistory::shared().items().first().text, u"Hello world");
}

// The shortcut pressed again while the first dictation's polish is still on
// its way: the first text arrives during the second hold and is pasted after
// it, and the second recording ends at its own release.
TEST_F(DictationDesktop, ADictationStartedDuringASlowPolishLosesNeitherText)
{
    // The reply handler blocks while the test carries on, so the two communicate through atomics.
    struct Polish
    {
        std::atomic<int> asked{0};
        std::atomic<bool> answerFirst{false};
    };
    // The handler holds its own reference, so the flags stay valid even if a failed assertion
    // leaves the test while a reply is still being held back.
    auto polish = std::make_shared<Polish>();
    server.route(HttpMatch::any(), [polish](const test::HttpRequest&) {
        // The increment yields the new count, so the first request sees 1 and is held back, and
        // later ones are answered at once.
        if (++polish->asked == 1) {
            // Gives up after 3000 sleeps of 10 ms, about 30 seconds, so a test that ends early
            // does not leave the handler waiting for good.
            for (int i = 0; i < 3000 && !polish->answerFirst; ++i)
                QThread::msleep(10);
            return HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"First."}}]})");
        }
        return HttpReply::json(200, R"({"choices":[{"message":{"role":"assistant","content":"Second."}}]})");
    });
    // A larger timeout than in the other cases, so that holding back the first reply is not taken
    // for a failure.
    bindProvider(60);
    VoiceInputService& recorder = VoiceInputService::shared();
    speak();
    ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30))) << "the first polish is asked for";
    // The end of the first sentence must not leak into the second recording.
    ASSERT_TRUE(test::waitForSilentMicrophone(15000));

    // The steps of speak() are written out because its wait for a first state would pass at once
    // here, and because the held reply has to be let go between the key press and the sentence.
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt+k")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.isRecording(); }, 5000));
    // Let go only once the second recording runs, so the first text is certain to arrive during
    // the hold.
    polish->answerFirst = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !logs.matching({QStringLiteral("✅ [tarnoApp] AI 优化完成，耗时: ")}).isEmpty(); }, 10000));
    QTest::qWait(500); // the first text reaches its paste while the key is held
    {
        test::Feeder feeder(s_sentence);
        ASSERT_TRUE(feeder.waitDone(30000));
    }
    QTest::qWait(200);
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("k"), QStringLiteral("alt")}));
    // Checked apart from the finished count, so a recording that outlasts its key shows up here
    // and not as a vague timeout later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.isRecording(); }, 5000))
        << "the second recording ends at its release";
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 30000)) << dictationLines().join(u'\n').toStdString();

    // The two texts stand side by side in the order they were spoken, each of them once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.text() == u"First.Second."; }, 10000))
        << "the field holds: " << target.text().toStdString();
    const QList<VoiceInputHistoryItem> items = VoiceInputHistory::shared().items();
    ASSERT_GE(items.size(), 2);
    // The history puts the newest entry first, so the second dictation is at index 0.
    EXPECT_EQ(items[0].text, u"Second.");
    EXPECT_EQ(items[1].text, u"First.");
    EXPECT_LT(items[0].duration, 20.0) << "the second hold, not until some later press";
    EXPECT_EQ(logs.matching({QStringLiteral("✅ [tarnoApp] 文本已插入")}).size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.endsWith(QStringLiteral("hidden")); }, 5000));
}

// A real model placed beside a token table too short for it: the dictation
// fails with the error that says what does not fit, and the waveform window
// shows it for a while instead of vanishing.
TEST_F(DictationDesktop, AFailedRecognitionShowsItsErrorInTheWindow)
{
    s_program->preferences.setEnableAIOptimization(false);
    const QString folder = s_program->preferences.modelStoragePath();
    const QString model = folder + QStringLiteral("/model.onnx");
    const QString fixtures = ::tarno::test::TestEnv::inBuildDir(QStringLiteral(TARNO_SPEECH_FIXTURES));
    // QFile::copy refuses to overwrite an existing file, so the old model is removed first. The
    // token table beside it is left alone, and that makes the mismatch.
    const auto place = [&](const QString& fixture) {
        QFile::remove(model);
        return QFile::copy(fixtures + QStringLiteral("/models/") + fixture, model);
    };
    ASSERT_TRUE(place(QStringLiteral("model_large_vocab.onnx")));
    QString shownMessage;
    QRect failureFrame;
    bool failureVisible = false;
    // Message, frame and visibility are noted as the state arrives, because the window hides again
    // by itself a few seconds later.
    QObject::connect(&s_program->window, &WaveformWindowManager::stateChanged, &context,
                     [&](WaveformWindowState state) {
                         if (state != WaveformWindowState::recognitionFailed || !s_program->window.window())
                             return;
                         shownMessage = s_program->window.window()->accessibleName();
                         failureFrame = s_program->window.window()->geometry();
                         failureVisible = s_program->window.window()->isVisible();
                     });
    speak();
    // Both outcomes are kept in variables instead of asserted, since an assertion would leave the
    // test before the working model is put back and the following cases would run with the wrong
    // one.
    const bool ended = QTest::qWaitFor([&] { return finished == 1; }, 30000);
    const bool failed = QTest::qWaitFor([&] { return states.contains(QStringLiteral("recognitionFailed")); }, 5000);
    // The picture is for people to look at; no check depends on it.
    if (failed && s_program->window.window())
        s_program->window.window()->grab().save(::tarno::test::TestEnv::artifactsDir() +
                                                QStringLiteral("/waveform-recognition-failed.png"));
    // The working model is back from here on, so the assertions below may end the test.
    ASSERT_TRUE(place(QStringLiteral("model.onnx")));
    ASSERT_TRUE(ended);
    ASSERT_TRUE(failed) << states.join(u',').toStdString();

    // The message gives both counts: tokens.json has 25 entries and the model needs 65.
    const QString error = QStringLiteral(u"模型加载失败: tokens.json 有 25 项，模型需要 65 项。");
    EXPECT_FALSE(logs.matching({QStringLiteral("❌ [tarnoApp] 语音转文字失败: ") + error}).isEmpty())
        << dictationLines().join(u'\n').toStdString();
    EXPECT_TRUE(shownMessage.startsWith(error)) << shownMessage.toStdString();
    EXPECT_TRUE(failureVisible);
    // shownFrame was taken when the window first appeared for recording, so this compares the same
    // window before and after the error.
    EXPECT_GT(failureFrame.width(), shownFrame.width()) << "the window grows to hold the message";
    // Waits longer than the other cases because the error stays on screen for a while before the
    // window hides.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.endsWith(QStringLiteral("hidden")); }, 15000))
        << "and goes after a few seconds";
    // No correction state appears between transcribing and the failure: without a text, neither
    // the polish nor the paste is reached.
    EXPECT_EQ(states, (QStringList{QStringLiteral("recording"), QStringLiteral("transcribing"),
                                   QStringLiteral("recognitionFailed"), QStringLiteral("hidden")}));
    EXPECT_TRUE(target.text().isEmpty()) << "the field holds: " << target.text().toStdString();
}

TEST_F(DictationDesktop, SwitchingVoiceInputOffStopsTheMonitorMomentsLater)
{
    s_program->preferences.setEnableVoiceInput(false);
    // No event loop has run since the setting was written, so the scheduled check cannot have
    // happened yet.
    EXPECT_TRUE(s_program->monitor->isGlobalMonitorInstalled()) << "not before the deferred check";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s_program->monitor->isGlobalMonitorInstalled(); }, 2000));
    EXPECT_TRUE(logs.contains(
        QStringLiteral("ℹ️ [tarnoApp] 语音输入已禁用（原因: UserDefaults.didChangeNotification），停止快捷键监听")));

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("alt+k")}));
    // That nothing happens cannot be waited for as a condition, so the test gives a wrongly
    // started dictation a fixed time to show its window.
    QTest::qWait(300);
    EXPECT_TRUE(states.isEmpty()) << "the shortcut no longer dictates";

    // The program is shared, and SetUp asserts that the monitor is installed, so the test restores
    // the setting and also waits until it has taken effect.
    s_program->preferences.setEnableVoiceInput(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return s_program->monitor->isGlobalMonitorInstalled(); }, 2000));
}

} // namespace
