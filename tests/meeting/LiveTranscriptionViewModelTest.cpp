/*
 * Checks what the view model makes of a capture: which audio goes to recognition, how the texts
 * are joined and stored, what the AI steps add, and what is left after a failure or a cancel.
 * Capture, recogniser and AI are scripted, while the record store, preferences and audio service
 * are the real ones. A typical test queues its answers first, since they are handed out in the
 * order of the requests, then calls start(), play() and stopAndWait(), and reads stored() and the
 * recorded calls. The last test swaps the scripted AI for requests to a local HTTP server.
 */
#include "meeting/LiveTranscriptionAudioService.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/LiveTranscriptionViewModel.h"
#include "meeting/SystemAudioCaptureService.h"

#include "FakeHttpServer.h"
#include "LogCapture.h"
#include "ai/AIScenario.h"
#include "ai/AIServiceProfile.h"
#include "platform/DefaultsStore.h"
#include "preferences/UserPreferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>

using namespace tarno;
using namespace tarno::meeting;

namespace {

// Lives in the fixture and not in the capture, because the audio service owns the captures. The
// handlers are set only between start() and stop(), so a test may call them only while a capture
// runs.
struct ScriptedSink
{
    voice::AudioCapture::BlockHandler blocks;
    // Breaks the capture off, as a sink that goes away does.
    voice::AudioCapture::FailedHandler breakOff;
    int opened = 0;
};

class ScriptedCapture final : public voice::AudioCapture
{
public:
    explicit ScriptedCapture(ScriptedSink& sink) : m_sink(sink) {}
    void start(BlockHandler blocks, StartedHandler started, FailedHandler failed) override
    {
        ++m_sink.opened;
        m_sink.blocks = std::move(blocks);
        m_sink.breakOff = std::move(failed);
        started(voice::AudioInputFormat{48000, 1, QStringLiteral("float32le 1ch 48000Hz")});
    }
    void stop() override
    {
        m_sink.blocks = {};
        m_sink.breakOff = {};
    }

private:
    ScriptedSink& m_sink;
};

// Answers are taken from the front, one per request, and an empty queue gives an empty text, not
// an error. sizes and languages grow together, so the same index in both belongs to the same
// request.
struct FakeRecognizer
{
    std::deque<Result<QString>> outcomes;
    QList<qsizetype> sizes;
    QList<voice::TranscriptLanguage> languages;

    // The function keeps a pointer to this object, so the recogniser must stay where it is while a
    // model uses it. Assigning a fresh value to it, as one test does, resets the queue and the
    // lists but keeps the function working.
    IncrementalTranscriptionManager::Recognizer function()
    {
        return [this](const QByteArray& pcm, int, voice::TranscriptLanguage language, double, QObject* context,
                      IncrementalTranscriptionManager::Done done) {
            sizes.append(pcm.size());
            languages.append(language);
            // The answer is picked when the request comes in, not when the timer fires, so the
            // order of requests alone decides which one gets it.
            Result<QString> r = outcomes.empty() ? Result<QString>(QString()) : outcomes.front();
            if (!outcomes.empty())
                outcomes.pop_front();
            QTimer::singleShot(0, context, [done, r] { done(r); });
        };
    }
};

struct ChatCall
{
    QString system;
    QString user;
};

// Members are destroyed in reverse order: the model is last, so it goes first, while the services,
// the sink and the scripted answers it uses still exist.
class LiveTranscriptionViewModelTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    preferences::UserPreferences preferences{defaults, dir.path()};
    LiveTranscriptionManager records{defaults};
    bool blackHole = true;
    SystemAudioCaptureService system{[this]() -> std::optional<QByteArray> {
                                         if (!blackHole)
                                             return std::nullopt;
                                         return QByteArray("BlackHole.monitor");
                                     },
                                     {}};
    ScriptedSink sink;
    LiveTranscriptionAudioService audio{system, [this](const QByteArray&) -> std::unique_ptr<voice::AudioCapture> {
                                            return std::make_unique<ScriptedCapture>(sink);
                                        }};
    FakeRecognizer recognizer;
    QList<QString> optimized;
    // Without a value the optimisation returns its input unchanged.
    std::optional<Result<QString>> optimizeAnswer;
    QList<ChatCall> chats;
    // Once this is empty, a chat request fails with 没有回答.
    std::deque<Result<QString>> chatAnswers;
    QStringList sleepCalls;
    std::unique_ptr<LiveTranscriptionViewModel> model;

    void SetUp() override
    {
        records.flush();
        LiveTranscriptionServices s;
        s.audio = &audio;
        s.records = &records;
        s.preferences = &preferences;
        s.recognizer = recognizer.function();
        s.optimize = [this](const QString& text, QObject* context, LiveTranscriptionServices::TextDone done) {
            optimized.append(text);
            const Result<QString> a = optimizeAnswer.value_or(Result<QString>(text));
            QTimer::singleShot(0, context, [done, a] { done(a); });
        };
        s.chat = [this](const QString& system, const QString& user, QObject* context,
                        LiveTranscriptionServices::TextDone done) {
            chats.append({system, user});
            Result<QString> a = chatAnswers.empty() ? Result<QString>(Error{1, QStringLiteral("没有回答")})
                                                    : chatAnswers.front();
            if (!chatAnswers.empty())
                chatAnswers.pop_front();
            QTimer::singleShot(0, context, [done, a] { done(a); });
        };
        // Both hooks write to one list, so a test sees their order as well as their number.
        s.preventSleep = [this](const QString& reason) { sleepCalls.append(QStringLiteral("prevent ") + reason); };
        s.allowSleep = [this](const QString& reason) { sleepCalls.append(QStringLiteral("allow ") + reason); };
        model = std::make_unique<LiveTranscriptionViewModel>(s);
    }

    // Starting is asynchronous, so this waits until the model reports it and the capture has left
    // the handler that play() calls. A failed ASSERT leaves only this helper, not the calling
    // test.
    void start()
    {
        model->startTranscription();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->isTranscribing() && sink.blocks; }, 5000));
    }
    // frames of a 440 Hz tone at 48 kHz.
    void play(qsizetype frames, float amplitude = 0.3f)
    {
        std::vector<float> block(static_cast<std::size_t>(frames));
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = amplitude * float(std::sin(2 * 3.14159265 * 440 * double(i) / 48000));
        sink.blocks(block.data(), frames);
    }
    // The wait relies on isFinishing() being true as soon as stopTranscription() returns;
    // otherwise it would end at once. With nothing stored there are no AI steps to wait for.
    void stopAndWait()
    {
        model->stopTranscription();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isFinishing(); }, 10000));
        // The AI steps run after the store, each answered on the next turn.
        if (!records.records().isEmpty())
            QTest::qWait(100);
    }
    // The newest record is at index 0. With an empty store value(0) gives a default record, so a
    // check or a wait can use this before anything is stored.
    LiveTranscriptionRecord stored() const { return records.records().value(0); }
};

TEST_F(LiveTranscriptionViewModelTest, JoinsSegmentsAndTheRemainderAndFallsBackToZh)
{
    // 48 kHz to 16 kHz 16-bit: three frames give two bytes, less the 16
    // samples the resampler still holds when the rest is taken.
    const struct
    {
        qsizetype remainderFrames;
        bool recognised;
    } cases[] = {{1548, false}, {1551, true}};
    // 1548 / 3 - 16 = 500 samples or 1000 bytes, which is too little to recognise; 1551 / 3 - 16 =
    // 501 samples or 1002 bytes, which is enough. The two cases sit on either side of the limit.
    for (const auto& c : cases) {
        recognizer = {};
        recognizer.outcomes = {Result<QString>(QStringLiteral("a")), Result<QString>(QStringLiteral("b")),
                               Result<QString>(QStringLiteral("c"))};
        // The segments below name zh themselves, so only the language of the remainder shows how
        // an unknown setting is handled.
        preferences.setVoiceInputLanguage(QStringLiteral("no-such-language"));
        start();
        const QByteArray segment(16000 * 2 * 4, '\1');
        model->incrementalTranscription().addSegment(segment, 16000, 1, 0, 4, voice::TranscriptLanguage::zh);
        model->incrementalTranscription().addSegment(segment, 16000, 1, 4, 8, voice::TranscriptLanguage::zh);
        play(c.remainderFrames);
        stopAndWait();
        EXPECT_EQ(stored().transcript, c.recognised ? QStringLiteral("a\nb\nc") : QStringLiteral("a\nb"));
        EXPECT_FALSE(stored().isTranscribing);
        EXPECT_TRUE(stored().endTime.has_value());
        ASSERT_EQ(recognizer.sizes.size(), c.recognised ? 3 : 2);
        if (c.recognised) {
            EXPECT_EQ(recognizer.sizes.last(), 1002);
            EXPECT_EQ(recognizer.languages.last(), voice::TranscriptLanguage::zh);
        }
        EXPECT_FALSE(model->currentRecord());
        EXPECT_EQ(sleepCalls, (QStringList{QStringLiteral("prevent 直播转录中"), QStringLiteral("allow 直播转录中")}));
        sleepCalls.clear();
    }
    EXPECT_EQ(records.records().size(), 2);
}

TEST_F(LiveTranscriptionViewModelTest, AFailedSegmentIsRetriedAndAFailedRemainderKeepsTheSegments)
{
    test::LogCapture logs;
    // In the order of the requests: the first segment fails, the second succeeds, the retry of the
    // first succeeds and the remainder fails. The first segment's text thus arrives after the
    // second's, and the stored transcript shows that the join goes by position, not by arrival.
    recognizer.outcomes = {Result<QString>(Error{1, QStringLiteral("模型忙")}), Result<QString>(QStringLiteral("第二段")),
                           Result<QString>(QStringLiteral("第一段")),
                           Result<QString>(Error{2, QStringLiteral("剩余部分失败")})};
    start();
    const QByteArray segment(16000 * 2 * 4, '\1');
    model->incrementalTranscription().addSegment(segment, 16000, 1, 0, 4, voice::TranscriptLanguage::zh);
    model->incrementalTranscription().addSegment(segment, 16000, 1, 4, 8, voice::TranscriptLanguage::zh);
    play(4800);
    stopAndWait();
    EXPECT_EQ(stored().transcript, QStringLiteral("第一段\n第二段"));
    EXPECT_TRUE(logs.contains(QStringLiteral("⚠️ [LiveTranscriptionViewModel] 最后部分转写失败: 剩余部分失败")));
}

TEST_F(LiveTranscriptionViewModelTest, WithoutSegmentsTheWholeCaptureIsRecognised)
{
    test::LogCapture logs;
    recognizer.outcomes = {Result<QString>(QStringLiteral("整段文字"))};
    start();
    play(48000);
    // The capture goes to its file while it runs; memory holds only the last second.
    const QString kept = audio.recordingPath();
    ASSERT_FALSE(kept.isEmpty());
    // The slack of 64 bytes covers the 16 samples, or 32 bytes, that the resampler may still hold
    // while the capture runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(kept).size() >= 44 + 32000 - 64; }, 5000))
        << "the captured second is in the file";
    stopAndWait();
    EXPECT_EQ(stored().transcript, QStringLiteral("整段文字"));
    // One second is 48000 / 3 = 16000 samples of 2 bytes, 32000 in all. After the stop the full
    // second is there, including what the resampler held back.
    EXPECT_EQ(recognizer.sizes, (QList<qsizetype>{32000}));
    EXPECT_TRUE(logs.contains(QStringLiteral("🔄 [LiveTranscriptionViewModel] 进行完整转写...")));
    EXPECT_FALSE(QFile::exists(kept)) << "the file goes once it is recognised";

    // A failed whole recognition stores nothing.
    recognizer.outcomes = {Result<QString>(Error{1, QStringLiteral("缺少模型")})};
    start();
    play(48000);
    stopAndWait();
    // Still the one record of the first run: the record that this run put in the store at its
    // start has been removed again.
    EXPECT_EQ(records.records().size(), 1);
    EXPECT_EQ(model->errorMessage(), QStringLiteral("语音转文字失败: 缺少模型"));
    EXPECT_FALSE(model->currentRecord());

    // A stop before any audio arrived.
    start();
    stopAndWait();
    EXPECT_EQ(records.records().size(), 1);
    // With nothing to recognise the message differs from that of a failed recognition, and again
    // no record stays.
    EXPECT_EQ(model->errorMessage(), QStringLiteral("停止捕获失败"));
}

// The system audio goes away mid-transcription: it ends as a stop ends it,
// with what was captured recognised and stored and the sleep hold released.
TEST_F(LiveTranscriptionViewModelTest, ALostCaptureEndsTheTranscriptionAndKeepsWhatWasCaptured)
{
    recognizer.outcomes = {Result<QString>(QStringLiteral("听到的内容"))};
    start();
    play(48000);
    // No stop is asked for here; the capture's own failure handler ends the run.
    sink.breakOff(QStringLiteral("声卡已断开"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isTranscribing() && !model->isFinishing(); }, 10000));
    ASSERT_EQ(records.records().size(), 1);
    EXPECT_EQ(stored().transcript, QStringLiteral("听到的内容"));
    EXPECT_FALSE(stored().isTranscribing);
    EXPECT_EQ(recognizer.sizes.size(), 1);
    EXPECT_EQ(model->errorMessage(), QStringLiteral("捕获中断: 声卡已断开"));
    EXPECT_EQ(sleepCalls, (QStringList{QStringLiteral("prevent 直播转录中"), QStringLiteral("allow 直播转录中")}));
    EXPECT_FALSE(audio.isCapturing());
}

// A talk without a pause: cut every 30 s while it runs, the rest at the
// stop, so no piece is longer than the model takes and the pieces cover it
// all. The record is in the store from the start and follows the segments.
TEST_F(LiveTranscriptionViewModelTest, SeventySecondsWithoutAPauseGoInPiecesOfAtMostThirty)
{
    // Each answer is the number of its request, and eight are more than the pieces to expect, so
    // the joined transcript shows that no text is lost or out of order.
    for (int i = 0; i < 8; ++i)
        recognizer.outcomes.push_back(Result<QString>(QString::number(i)));
    start();
    ASSERT_EQ(records.records().size(), 1);
    EXPECT_TRUE(stored().isTranscribing);
    EXPECT_EQ(stored().id, model->currentRecord()->id);
    // 70 s in blocks of 1024 frames, each handled as a capture delivers it.
    const qsizetype blocks = 70 * 48000 / 1024;
    for (qsizetype b = 0; b < blocks; ++b) {
        play(1024);
        // Lets timers and scripted answers run between the blocks; otherwise the talk would be
        // played through before the answers to its cuts arrived.
        QCoreApplication::processEvents();
        // Block 1875 is 40 s in, ten seconds after the first cut is due, so that cut's text has to
        // reach the store about now.
        if (b == 40 * 48000 / 1024) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !stored().transcript.isEmpty(); }, 3000))
                << "the first cut's text is stored while it runs";
            EXPECT_TRUE(stored().isTranscribing);
        }
    }
    stopAndWait();
    ASSERT_GE(recognizer.sizes.size(), 3);
    qsizetype total = 0;
    QStringList texts;
    for (qsizetype i = 0; i < recognizer.sizes.size(); ++i) {
        EXPECT_LE(recognizer.sizes[i], 30 * 16000 * 2) << i;
        total += recognizer.sizes[i];
        texts.append(QString::number(i));
    }
    // 3281 blocks of 1024 frames at 48 kHz are about 2239829 bytes at 16 kHz. With 64 bytes of
    // tolerance, a piece lost or sent twice would show.
    EXPECT_NEAR(double(total), double(blocks * 1024) / 3 * 2, 64) << "the pieces cover the whole capture";
    ASSERT_EQ(records.records().size(), 1);
    EXPECT_EQ(stored().transcript, texts.join(u'\n'));
    EXPECT_FALSE(stored().isTranscribing);
}

TEST_F(LiveTranscriptionViewModelTest, AShortPieceBetweenPausesStaysForTheNextSegment)
{
    test::LogCapture logs;
    // Five silent blocks of 1024 frames, about 0.107 s, are already longer than this pause.
    preferences.setSilenceDetectionDuration(0.1);
    recognizer.outcomes = {Result<QString>(QStringLiteral("整段"))};
    start();
    // Speech, then a pause: too early for a segment, nothing is cut.
    for (int i = 0; i < 10; ++i)
        play(1024, 0.3f);
    // Up to 20 silent blocks, about 0.43 s, so the pause itself is long enough; what holds the cut
    // back is that so little was captured before it.
    for (int i = 0; i < 20 && logs.matching({QStringLiteral("检测到静音段")}).isEmpty(); ++i) {
        play(1024, 0.0f);
        QTest::qWait(20);
    }
    EXPECT_TRUE(logs.matching({QStringLiteral("检测到静音段")}).isEmpty());
    // No audio is played during this wait, so the duration runs by the clock and not by the frames
    // received.
    ASSERT_TRUE(QTest::qWaitFor([&] { return audio.capturingDuration() > 3.1; }, 5000));
    // Three seconds in, the next pause cuts one segment holding all of it.
    play(1024, 0.3f);
    for (int i = 0; i < 10; ++i)
        play(1024, 0.3f);
    // The condition itself plays the silence: each poll adds one block until the cut comes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            play(1024, 0.0f);
            return !model->incrementalTranscription().segments().isEmpty();
        },
        3000));
    // A start of 0.0s shows that the early pause took nothing out.
    EXPECT_EQ(logs.matching({QStringLiteral("📊 [LiveTranscriptionViewModel] 提取段落: 0.0s - ")}).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->realtimeTranscript() == QStringLiteral("整段"); }, 3000));
    EXPECT_EQ(recognizer.sizes.size(), 1);
    // 21 loud blocks and the silent ones before the cut, converted to 16 kHz.
    EXPECT_GT(recognizer.sizes.first(), 21 * 1024 / 3 * 2);
    model->cancelTranscription();
}

TEST_F(LiveTranscriptionViewModelTest, OptimisationTitleAndSummary)
{
    const QString forty = QString(40, QChar(u'字'));
    const QString eighty = QString(80, QChar(u'文'));
    const QString twoHundred = QString(200, QChar(u'长'));
    // 40 characters serve as title and summary with no request. 80 are too long for a title but
    // still their own summary, so one request is made. 200 need both: the title request fails and
    // the first 50 characters take its place, and the summary comes from the second answer. Titles
    // and summaries are trimmed, while the optimised text is stored as it came.
    const struct
    {
        QString optimized;
        std::deque<Result<QString>> chat;
        QString title;
        std::optional<QString> summary;
        int requests;
    } cases[] = {
        {QStringLiteral("  ") + forty + QStringLiteral("\n"), {}, forty, forty, 0},
        {eighty, {Result<QString>(QStringLiteral("  会议标题\n"))}, QStringLiteral("会议标题"), eighty, 1},
        {twoHundred,
         {Result<QString>(Error{1, QStringLiteral("请求超时")}), Result<QString>(QStringLiteral(" 摘要 "))},
         twoHundred.left(50), QStringLiteral("摘要"), 2},
    };
    preferences.setEnableAIOptimization(true);
    for (const auto& c : cases) {
        // The list starts fresh for each case, so after the loop it holds the two requests of the
        // last one.
        chats.clear();
        chatAnswers = c.chat;
        optimizeAnswer = Result<QString>(c.optimized);
        recognizer.outcomes = {Result<QString>(QStringLiteral("原文"))};
        start();
        play(48000);
        stopAndWait();
        EXPECT_EQ(stored().transcript, QStringLiteral("原文"));
        EXPECT_EQ(stored().optimizedTranscript, c.optimized);
        EXPECT_EQ(stored().title, c.title);
        EXPECT_EQ(stored().summary, c.summary);
        EXPECT_FALSE(stored().isOptimizing);
        ASSERT_EQ(chats.size(), c.requests);
    }
    // The title is asked for first, then the summary, and both are made from the optimised text,
    // not the transcript.
    EXPECT_EQ(chats[0].system, LiveTranscriptionViewModel::titleInstruction());
    EXPECT_EQ(chats[0].user, QStringLiteral("请为以下文本生成标题：\n\n") + twoHundred);
    EXPECT_EQ(chats[1].system, LiveTranscriptionViewModel::summaryInstruction());
    EXPECT_EQ(chats[1].user, QStringLiteral("请为以下文本生成摘要：\n\n") + twoHundred);
    EXPECT_TRUE(LiveTranscriptionViewModel::titleInstruction().endsWith(QStringLiteral("4. 只返回标题，不要添加任何说明或引号")));
    EXPECT_EQ(LiveTranscriptionViewModel::summaryInstruction().count(u'\n'), 6);
    EXPECT_EQ(optimized, (QList<QString>{QStringLiteral("原文"), QStringLiteral("原文"), QStringLiteral("原文")}));
}

TEST_F(LiveTranscriptionViewModelTest, AFailedEmptyOrSwitchedOffOptimisationKeepsTheTranscript)
{
    // In the last case the answer is only blanks and a line break, which counts as empty and not
    // as a successful optimisation.
    const struct
    {
        bool enabled;
        std::optional<Result<QString>> answer;
        QString line;
    } cases[] = {
        {false, std::nullopt, QStringLiteral("ℹ️ [LiveTranscriptionViewModel] AI优化未启用，跳过")},
        {true, Result<QString>(Error{1, QStringLiteral("请求超时")}),
         QStringLiteral("❌ [LiveTranscriptionViewModel] AI优化失败: 请求超时")},
        {true, Result<QString>(QStringLiteral(" \n ")),
         QStringLiteral("❌ [LiveTranscriptionViewModel] AI优化失败: AI 返回内容为空")},
    };
    for (const auto& c : cases) {
        // A new log capture for each case, so a line from an earlier one cannot match.
        test::LogCapture logs;
        preferences.setEnableAIOptimization(c.enabled);
        optimizeAnswer = c.answer;
        recognizer.outcomes = {Result<QString>(QStringLiteral("原文"))};
        start();
        play(48000);
        stopAndWait();
        ASSERT_TRUE(QTest::qWaitFor([&] { return logs.contains(c.line); }, 3000)) << c.line.toStdString();
        EXPECT_EQ(stored().transcript, QStringLiteral("原文"));
        EXPECT_FALSE(stored().optimizedTranscript);
        EXPECT_FALSE(stored().summary);
        EXPECT_TRUE(stored().title.startsWith(QStringLiteral("直播转录 ")));
        EXPECT_FALSE(stored().isOptimizing);
    }
    // Title and summary are not asked for unless the optimisation gave a text.
    EXPECT_TRUE(chats.isEmpty());
}

TEST_F(LiveTranscriptionViewModelTest, CancelStoresNothingAndAFailedStartReleasesSleep)
{
    recognizer.outcomes = {Result<QString>(QStringLiteral("不该出现"))};
    start();
    play(48000);
    model->incrementalTranscription().addSegment(QByteArray(16000 * 2 * 4, '\1'), 16000, 1, 0, 4,
                                                 voice::TranscriptLanguage::zh);
    // The model's own state is reset before cancelTranscription() returns, so it is checked at
    // once; the end of the capture is waited for.
    model->cancelTranscription();
    EXPECT_FALSE(model->currentRecord());
    EXPECT_TRUE(model->realtimeTranscript().isEmpty());
    EXPECT_TRUE(model->transcriptionProgress().isEmpty());
    EXPECT_EQ(model->transcribingDuration(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isTranscribing() && !audio.isCapturing(); }, 3000));
    // Gives a late answer for the cancelled segment time to arrive; it must not bring a record
    // back.
    QTest::qWait(50);
    EXPECT_TRUE(records.records().isEmpty());
    EXPECT_EQ(sleepCalls, (QStringList{QStringLiteral("prevent 直播转录中"), QStringLiteral("allow 直播转录中")}));

    // No BlackHole sink: the set-up text for the screen, and the machine may sleep again.
    sleepCalls.clear();
    blackHole = false;
    test::LogCapture logs;
    // Called directly, as start() would wait for a capture that does not open.
    model->startTranscription();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->errorMessage().has_value(); }, 5000));
    EXPECT_EQ(*model->errorMessage(), LiveTranscriptionAudioService::errorText(LiveTranscriptionError::blackHoleNotInstalled));
    EXPECT_FALSE(model->isTranscribing());
    // The hold is taken even though the start fails, so the failure path has to release it.
    EXPECT_EQ(sleepCalls, (QStringList{QStringLiteral("prevent 直播转录中"), QStringLiteral("allow 直播转录中")}));
    EXPECT_EQ(logs.matching({QStringLiteral("❌ [LiveTranscriptionViewModel] 开始转录失败: ")}).size(), 1);
}

} // namespace

namespace {

// The scripted reply carries only the path to the text, choices[0].message.content.
QByteArray chatReply(const QString& text)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}};
    const QJsonObject choice{{QStringLiteral("message"), message}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// The program's own optimisation and chat requests, to the provider of the
// voice-input scenario.
TEST_F(LiveTranscriptionViewModelTest, TheTitleRequestIsASystemAndAUserMessageWithTheScenarioModel)
{
    test::FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    ai::AIServiceProfile profile = ai::AIServiceProfile::withProtocol(ai::AIProtocolType::openAI);
    profile.endpoint = server.baseUrl().toString() + QStringLiteral("/v1");
    profile.defaultModel = QStringLiteral("default-model");
    preferences.saveProfile(profile);
    // The binding names another model than the profile's default, so the request shows which one
    // wins.
    preferences.saveScenarioBinding(
        {ai::AIScenario::voiceInputOptimization, profile.id, QStringLiteral("scenario-model"), std::nullopt});
    preferences.setEnableAIOptimization(true);
    const QString optimizedText = QString(80, QChar(u'文'));
    // First the optimisation, then the title. 80 characters are their own summary, so no third
    // request follows. The route handler shares ownership of the queue.
    auto answers = std::make_shared<std::deque<QString>>(std::deque<QString>{optimizedText, QStringLiteral("发布计划")});
    server.route(test::HttpMatch::any(), [answers](const test::HttpRequest&) {
        const QString next = answers->empty() ? QString() : answers->front();
        if (!answers->empty())
            answers->pop_front();
        return test::HttpReply::json(200, chatReply(next));
    });
    // optimize and chat stay unset, which makes the model send its own requests with the profile
    // and binding saved above.
    LiveTranscriptionServices s;
    s.audio = &audio;
    s.records = &records;
    s.preferences = &preferences;
    s.recognizer = recognizer.function();
    model = std::make_unique<LiveTranscriptionViewModel>(s);
    recognizer.outcomes = {Result<QString>(QStringLiteral("原文"))};
    start();
    play(48000);
    // stopAndWait() gives the AI steps only 100 ms, which HTTP requests may exceed, so the title
    // is waited for instead.
    model->stopTranscription();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored().title == QStringLiteral("发布计划"); }, 10000));
    EXPECT_EQ(stored().optimizedTranscript, optimizedText);
    EXPECT_EQ(stored().summary, optimizedText);
    const QList<test::HttpRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The optimisation goes first, so the title request is the second one.
    const QJsonObject body = QJsonDocument::fromJson(requests[1].body).object();
    EXPECT_EQ(body.value(QStringLiteral("model")).toString(), QStringLiteral("scenario-model"));
    EXPECT_FALSE(body.contains(QStringLiteral("temperature")));
    EXPECT_FALSE(body.contains(QStringLiteral("top_p")));
    const QJsonArray messages = body.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("system"));
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("content")).toString(),
              LiveTranscriptionViewModel::titleInstruction());
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("role")).toString(), QStringLiteral("user"));
    EXPECT_EQ(messages[1].toObject().value(QStringLiteral("content")).toString(),
              QStringLiteral("请为以下文本生成标题：\n\n") + optimizedText);
    // The optimisation got the transcript.
    EXPECT_TRUE(QString::fromUtf8(requests[0].body).contains(QStringLiteral("原文")));
}

} // namespace
