/*
 * Tests the recorder without a sound server, and FieldDictation on top of it. The service makes
 * FakeCapture objects, which leave their handlers in a FakeDevice owned by the fixture; the tests
 * push tone blocks or a break-off through those handlers and then check signals, log lines and
 * PCM. The fixture keeps a copy of the bytes fed, so audio delivered in pieces can be compared
 * with one convertToPCM call over the same input. Results come through the event loop, so the
 * helpers wait for them. The time factor is global and is put back after each test.
 */
#include "voice/VoiceInputService.h"

#include "AudioChecks.h"
#include "LogCapture.h"
#include "platform/TimeScale.h"
#include "voice/FieldDictation.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarno::voice;
using tarno::platform::TimeScale;
using tarno::test::LogCapture;

namespace {

// What the fake device knows across the captures the service makes of it.
struct FakeDevice
{
    // How a capture's start() ends. With never, neither handler is called, which is the case the
    // service's start timeout has to end.
    enum class Answer
    {
        start,
        fail,
        never
    };
    Answer answer = Answer::start;
    // The channel count describes the device. The blocks themselves carry one float per frame, as
    // the frames * 4 bytes in feed() show.
    AudioInputFormat format{48000, 2, QStringLiteral("float32le 2ch 48000Hz")};
    tarno::platform::MicrophoneStatus microphone = tarno::platform::MicrophoneStatus::Authorized;
    // Grows with each capture and does not fall, while alive drops when one is destroyed. Together
    // they show whether a start created a capture and whether the service let go of it.
    int made = 0;
    int alive = 0;
    int stops = 0;
    // Set by a capture's start() and emptied by its stop(), so it is callable only while a capture
    // runs.
    AudioCapture::BlockHandler blocks;
    // Breaks the capture off, as a removed device or a dying server does.
    AudioCapture::FailedHandler breakOff;
};

// Answers from inside start(), on the caller's thread. What must outlast the capture is kept in
// the device, because the service destroys the capture when a recording ends.
class FakeCapture final : public AudioCapture
{
public:
    explicit FakeCapture(FakeDevice& device) : m_device(device) { ++m_device.made, ++m_device.alive; }
    ~FakeCapture() override { --m_device.alive; }

    void start(BlockHandler blocks, StartedHandler started, FailedHandler failed) override
    {
        m_device.blocks = std::move(blocks);
        // Copied rather than moved, since the fail branch below still calls it.
        m_device.breakOff = failed;
        if (m_device.answer == FakeDevice::Answer::start)
            started(m_device.format);
        else if (m_device.answer == FakeDevice::Answer::fail)
            failed(QStringLiteral("Connection refused"));
    }
    void stop() override
    {
        ++m_device.stops;
        // With the handlers emptied, a feed() after the stop fails its assertion instead of
        // calling into a recording that has ended.
        m_device.blocks = {};
        m_device.breakOff = {};
    }

private:
    FakeDevice& m_device;
};

// A sound server that never answers is given this long.
constexpr std::chrono::milliseconds kStartTimeout{250};

// A service wired to the fake device, with helpers that wait for its asynchronous answers.
// Captures are made on demand, so changes a test makes to m_device take effect at the next start.
class RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shortens the service's scaled intervals, such as the periodic hand-over of audio, so the
        // tests need not wait in real time.
        TimeScale::setFactor(0.05);
        m_service = std::make_unique<VoiceInputService>(
            [this] { return std::make_unique<FakeCapture>(m_device); },
            [this](QObject*, auto done) { done(m_device.microphone); });
        m_service->setStartTimeout(kStartTimeout);
    }
    // The factor is global; left in place it would also speed up tests outside this fixture.
    void TearDown() override { TimeScale::setFactor(1.0); }

    // Starts and waits for the outcome.
    bool start()
    {
        // Cleared so that the bytes match the new recording alone. m_fed runs on, which does no
        // harm, as it only sets where in the sine the next block begins.
        m_fedBytes.clear();
        QSignalSpy started(m_service.get(), &VoiceInputService::recordingStarted);
        QSignalSpy failed(m_service.get(), &VoiceInputService::recordingFailed);
        m_service->startRecording();
        return QTest::qWaitFor([&] { return !started.isEmpty() || !failed.isEmpty(); }, 5000) &&
               !started.isEmpty();
    }

    // Delivers blocks of a 1 kHz tone, as the device's thread would.
    void feed(int blocks, qsizetype frames = 1024)
    {
        for (int i = 0; i < blocks; ++i) {
            // Starting at m_fed keeps the sine unbroken from block to block; a jump in phase would
            // add other frequencies to the tone.
            const auto samples = tarno::test::sineBlock(frames, 1000, 48000, 0.5, m_fed);
            m_fed += frames;
            m_fedBytes.append(reinterpret_cast<const char*>(samples.data()), frames * 4);
            // In a helper a failing ASSERT leaves feed() alone, not the test that called it.
            ASSERT_TRUE(m_device.blocks);
            m_device.blocks(samples.data(), frames);
        }
        // Lets the work that the blocks queued for this thread run, so levels and counts are up to
        // date on return.
        QCoreApplication::processEvents();
    }

    std::optional<VoiceRecording> stop()
    {
        // Empty on the outside until the callback ran; a delivered nullopt means there was no
        // recording.
        std::optional<std::optional<VoiceRecording>> result;
        m_service->stopRecording(nullptr, [&](std::optional<VoiceRecording> r) { result = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(std::nullopt);
    }

    std::pair<std::optional<VoiceRecording>, std::optional<VoiceInputError>> extract()
    {
        // A flag of its own is needed because an answer with neither recording nor error is valid:
        // an empty segment gives just that.
        bool done = false;
        std::pair<std::optional<VoiceRecording>, std::optional<VoiceInputError>> result;
        m_service->extractSegment(nullptr, [&](auto recording, auto error) {
            result = {std::move(recording), std::move(error)};
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        return result;
    }

    // Declared before the service and therefore destroyed after it: a capture still alive at the
    // end counts itself out in this object.
    FakeDevice m_device;
    std::unique_ptr<VoiceInputService> m_service;
    qsizetype m_fed = 0;
    // Every sample fed since the last start(), as the device gave them.
    QByteArray m_fedBytes;
};

TEST_F(RecorderTest, OneSecondAt48kHzBecomes16kHzMonoWithItsTail)
{
    LogCapture log;
    ASSERT_TRUE(start());
    EXPECT_TRUE(m_service->isRecording());
    feed(46);
    // 46 blocks of 1024 are 47104 frames, which leaves a last block of 896.
    feed(1, 48000 - 46 * 1024); // 48000 frames in all
    const std::optional<VoiceRecording> recording = stop();
    ASSERT_TRUE(recording.has_value());
    EXPECT_EQ(recording->sampleRate, 16000.0);
    EXPECT_EQ(recording->channelCount, 1);
    // The capacity is the expected output plus a tenth: 48000 / 3 = 16000, times 1.1 is 17600.
    EXPECT_TRUE(log.contains(QStringLiteral("🔄 [VoiceInputService] 开始转换: 源帧数=48000, 源采样率=48000.0, "
                                            "目标采样率=16000.0, 目标容量=17600")));
    // The resampler is flushed: all 16000 samples, the last ones still tone.
    const auto samples = tarno::test::pcmSamples(recording->pcmData);
    EXPECT_NEAR(static_cast<double>(samples.size()), 16000, 1);
    EXPECT_LE(samples.size(), 17600u);
    // 16 samples are 1 ms, one full cycle of the tone, so their RMS is that of the sine. A tail of
    // silence would pull it down.
    EXPECT_NEAR(tarno::test::rms(samples, samples.size() - 16, samples.size()), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_EQ(tarno::test::spectralPeak(samples, 16000, 20), 1000);
    EXPECT_TRUE(log.contains(QStringLiteral("✅ [VoiceInputService] 录音已停止，返回内存音频数据，字节数=") +
                             QString::number(recording->pcmData.size())));
    EXPECT_FALSE(m_service->isRecording());
    EXPECT_EQ(m_service->audioLevel(), 0);
    EXPECT_EQ(m_device.alive, 0) << "the capture goes with the stop";
}

TEST_F(RecorderTest, ConversionCapacityAndItsFailures)
{
    LogCapture log;
    const auto block = tarno::test::sineBlock(1024, 1000, 48000, 0.5);
    const QByteArray bytes(reinterpret_cast<const char*>(block.data()), 1024 * 4);
    // The description stays empty; the conversion works from the rate and the samples.
    const AudioInputFormat format{48000, 1, {}};
    const auto converted = VoiceInputService::convertToPCM(bytes, format, 16000, 1);
    ASSERT_TRUE(converted.ok());
    // 1024 / 3 * 1.1 is 375.5, rounded up to 376.
    EXPECT_TRUE(log.contains(QStringLiteral(
        "🔄 [VoiceInputService] 开始转换: 源帧数=1024, 源采样率=48000.0, 目标采样率=16000.0, 目标容量=376")));
    // 1024 frames at a third of the rate are 341.3 samples.
    EXPECT_NEAR(static_cast<double>(converted.value().pcmData.size() / 2), 342, 1);

    struct Case
    {
        QByteArray input;
        AudioInputFormat format;
        const char16_t* error;
    };
    // Three bytes are less than one float, so they count as no audio, just like empty input. A
    // source rate of 0 gets past that check and fails when the converter is made.
    const QList<Case> cases = {
        {QByteArray(3, '\0'), format, u"无有效音频数据"},
        {QByteArray(), format, u"无有效音频数据"},
        {bytes, AudioInputFormat{0, 1, {}}, u"无法创建转换器"},
    };
    for (const Case& c : cases) {
        const auto result = VoiceInputService::convertToPCM(c.input, c.format, 16000, 1);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, QString::fromUtf16(c.error));
    }
}

TEST_F(RecorderTest, TheLevelFollowsEachBlock)
{
    QList<float> levels;
    m_service->setOnAudioData([&](float level) { levels << level; });
    ASSERT_TRUE(start());
    feed(5);
    EXPECT_EQ(levels.size(), 5);
    // The level is an RMS, not a peak: amplitude 0.5 gives about 0.354. A block of 1024 frames
    // holds 21.33 cycles of 48 frames, and the tolerance covers the broken one.
    for (float level : levels)
        EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.01);
    // The getter and the listener agree on the latest block.
    EXPECT_EQ(m_service->audioLevel(), levels.last());
    EXPECT_EQ(m_service->capturedBlockCount(), 5);

    // The duration follows the clock since the start.
    QElapsedTimer clock;
    clock.start();
    const double before = m_service->recordingDuration();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->recordingDuration() >= before + 0.05; }, 5000));
    const double since = static_cast<double>(m_service->recordingStartTime()->msecsTo(QDateTime::currentDateTimeUtc()));
    EXPECT_LE(m_service->recordingDuration(), since / 1000.0);
    // The clock was started before the first reading, so it spans both; the 10 ms cover rounding
    // to whole milliseconds.
    EXPECT_LE(m_service->recordingDuration() - before, static_cast<double>(clock.elapsed()) / 1000.0 + 0.01);
}

TEST_F(RecorderTest, BatchesGoToTheListenerInOrder)
{
    struct Case
    {
        int blocks;
        int batches;
    };
    // 25 blocks in 13 batches fits two blocks a batch with one left over, while 5 and 10 blocks go
    // out singly.
    for (const Case c : {Case{25, 13}, Case{5, 5}, Case{10, 10}}) {
        QList<QByteArray> pieces;
        m_service->setOnConvertedAudioData([&](const QByteArray& pcm) { pieces << pcm; });
        ASSERT_TRUE(start());
        feed(c.blocks);
        const std::optional<VoiceRecording> recording = stop();
        ASSERT_TRUE(recording.has_value()) << c.blocks;
        EXPECT_EQ(pieces.size(), c.batches) << c.blocks;
        QByteArray joined;
        for (const QByteArray& piece : pieces)
            joined += piece;
        // The stop returns exactly what the listener was given, so either one is enough to have
        // the whole recording.
        EXPECT_EQ(recording->pcmData, joined) << c.blocks;
        // The batches join without a seam: together they are the recording
        // converted in one piece.
        const auto whole = VoiceInputService::convertToPCM(m_fedBytes, m_device.format, 16000, 1);
        ASSERT_TRUE(whole.ok());
        // Compared before the contents, so that a failure shows by how much the lengths differ.
        EXPECT_EQ(joined.size(), whole.value().pcmData.size()) << c.blocks;
        // The comparison sits inside EXPECT_TRUE so that a failure prints this message and not two
        // long byte arrays.
        EXPECT_TRUE(joined == whole.value().pcmData) << c.blocks << " blocks: the pieces differ from the whole";
        // The listener refers to pieces, which ends with this pass of the loop, so it has to be
        // taken off first.
        m_service->setOnConvertedAudioData({});
    }
}

TEST_F(RecorderTest, AsRecordedTheListenerGetsTheAudioWhileItRecordsAndTheStopOnlyTheRest)
{
    QList<QByteArray> pieces;
    m_service->setOnConvertedAudioData([&](const QByteArray& pcm) { pieces << pcm; },
                                       VoiceInputService::ConvertedDelivery::asRecorded);
    ASSERT_TRUE(start());
    feed(20);
    // No stop has been asked for yet, so whatever arrives here was handed over during the
    // recording.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pieces.isEmpty(); }, 3000)) << "nothing handed over while recording";
    const qsizetype handed = pieces.size();
    // Blocks fed after the first hand-over, so the stop has something left to deliver.
    feed(7);
    const std::optional<VoiceRecording> rest = stop();
    ASSERT_TRUE(rest.has_value());
    EXPECT_GT(pieces.size(), handed) << "the stop hands the rest over too";
    QByteArray joined;
    for (const QByteArray& piece : pieces)
        joined += piece;
    // The listener has the whole recording, without a seam; the recorder kept only the rest.
    const auto whole = VoiceInputService::convertToPCM(m_fedBytes, m_device.format, 16000, 1);
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(joined == whole.value().pcmData);
    // In this mode the stop returns the end of the recording, not the whole. A caller that needs
    // everything has to join the pieces itself.
    EXPECT_TRUE(joined.endsWith(rest->pcmData));
    EXPECT_LT(rest->pcmData.size(), joined.size());

    // Everything already handed over: the stop still answers, with an empty rest.
    pieces.clear();
    ASSERT_TRUE(start());
    feed(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pieces.isEmpty(); }, 3000));
    const std::optional<VoiceRecording> nothingLeft = stop();
    // An empty rest is still a recording; nullopt is kept for a stop that had no recording to end.
    ASSERT_TRUE(nothingLeft.has_value());
    m_service->setOnConvertedAudioData({});
}

TEST_F(RecorderTest, AsRecordedAudioFasterThanTheClockIsHandedOverEverySecondOfIt)
{
    // On the real clock the tick hands over once a second; ten seconds of
    // audio come in well within one, as a backlog after a stall does.
    TimeScale::setFactor(1.0);
    QList<QByteArray> pieces;
    m_service->setOnConvertedAudioData([&](const QByteArray& pcm) { pieces << pcm; },
                                       VoiceInputService::ConvertedDelivery::asRecorded);
    ASSERT_TRUE(start());
    // 48000 / 1024 is 46 in whole numbers, just short of a second; one more makes 47 blocks, or
    // 48128 frames.
    const int secondOfBlocks = 48000 / 1024 + 1;
    for (int block = 0; block < 10 * secondOfBlocks; ++block) {
        // One block at a time, so the bound is checked after each and not just at the end.
        feed(1);
        ASSERT_LE(m_service->recordedBlockCount(), secondOfBlocks)
            << "the recorder holds more than a second of audio after " << block + 1 << " blocks";
    }
    // 470 blocks hold a little over ten seconds; the last second may still be waiting for the
    // stop.
    EXPECT_GE(pieces.size(), 9);
    const std::optional<VoiceRecording> rest = stop();
    ASSERT_TRUE(rest.has_value());
    QByteArray joined;
    for (const QByteArray& piece : pieces)
        joined += piece;
    const auto whole = VoiceInputService::convertToPCM(m_fedBytes, m_device.format, 16000, 1);
    ASSERT_TRUE(whole.ok());
    EXPECT_TRUE(joined == whole.value().pcmData) << "the pieces differ from the whole";
    // One second of 16 kHz mono at two bytes a sample is 32000 bytes, so the rest is shorter than
    // that.
    EXPECT_LT(rest->pcmData.size(), 32000);
    m_service->setOnConvertedAudioData({});
}

TEST_F(RecorderTest, SegmentsAreTheAudioSinceThePreviousExtraction)
{
    EXPECT_EQ(m_service->lastSegmentOffset(), 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(m_service->lastSegmentOffset(), 0);
    feed(10);
    // Lets the clock move on, so that the offset of the first segment is measurably above 0.
    QTest::qWait(30);
    const auto first = extract();
    ASSERT_TRUE(first.first.has_value());
    EXPECT_FALSE(first.second.has_value());
    const double offset = m_service->lastSegmentOffset();
    EXPECT_GT(offset, 0);

    LogCapture log;
    // Nothing was fed since the first extraction: the answer is neither a segment nor an error,
    // just a warning in the log.
    const auto second = extract();
    EXPECT_FALSE(second.first.has_value());
    EXPECT_FALSE(second.second.has_value());
    EXPECT_TRUE(log.contains(QStringLiteral("⚠️ [VoiceInputService] 段落数据为空")));
    EXPECT_EQ(m_service->lastSegmentOffset(), offset) << "an empty extraction keeps the mark";

    feed(10);
    // Covers the ten blocks fed after the first segment; the empty extraction in between took
    // nothing away.
    const auto third = extract();
    ASSERT_TRUE(third.first.has_value());
    // A stop still returns the whole recording.
    const auto whole = stop();
    ASSERT_TRUE(whole.has_value());
    // The segments are the recording's own samples, in order; what the
    // resampler still held comes out at the stop.
    const QByteArray segments = first.first->pcmData + third.first->pcmData;
    EXPECT_TRUE(whole->pcmData.startsWith(segments));
    // 64 bytes are 32 samples, the most the resampler may have kept back until the stop.
    EXPECT_LE(whole->pcmData.size() - segments.size(), 64);

    m_service->cancelRecording();
    EXPECT_EQ(m_service->lastSegmentOffset(), 0);
    // Without a recording the extraction still answers, with nothing.
    const auto none = extract();
    EXPECT_FALSE(none.first.has_value());
}

TEST_F(RecorderTest, CancelDiscardsEverything)
{
    ASSERT_TRUE(start());
    feed(3);
    // Gives the duration time to rise above 0, so the 0 checked below comes from the cancel.
    QTest::qWait(20);
    m_service->cancelRecording();
    EXPECT_FALSE(m_service->isRecording());
    EXPECT_EQ(m_service->audioLevel(), 0);
    EXPECT_EQ(m_service->recordingDuration(), 0);
    EXPECT_EQ(m_service->recordedBlockCount(), 0);
    EXPECT_EQ(m_device.alive, 0);
    // The callback still runs after a cancel, so a caller waiting for it is not left hanging.
    EXPECT_FALSE(stop().has_value()) << "nothing left to stop";
}

TEST_F(RecorderTest, StartingTwiceAndStoppingWithoutARecordingChangeNothing)
{
    // A stop before the first start is answered too, with nothing.
    EXPECT_FALSE(stop().has_value());
    ASSERT_TRUE(start());
    LogCapture log;
    m_service->startRecording();
    EXPECT_TRUE(log.contains(QStringLiteral("ℹ️ [VoiceInputService] 已在录音中，跳过")));
    // The second start made no second capture; the first one goes on.
    EXPECT_EQ(m_device.made, 1);
    EXPECT_TRUE(m_service->isRecording());
}

TEST_F(RecorderTest, AStopWithNothingToConvertReturnsNothing)
{
    LogCapture log;
    ASSERT_TRUE(start());
    // Started but no block delivered, so there is nothing to convert although the format is known.
    const std::optional<VoiceRecording> nothing = stop();
    EXPECT_FALSE(nothing.has_value());
    EXPECT_TRUE(
        log.contains(QStringLiteral("⚠️ [VoiceInputService] 录音数据为空或未知原始格式")));

    ASSERT_TRUE(start());
    // The handler is called, but with 0 frames; such a block must not pass for audio.
    feed(1, 0); // a block without samples
    EXPECT_FALSE(stop().has_value());
    // One capture of the log spans both stops, so the warning is expected twice.
    EXPECT_EQ(log.lines().filter(QStringLiteral("⚠️ [VoiceInputService] 录音数据为空或未知原始格式")).size(), 2);
}

TEST_F(RecorderTest, AFailedStartReportsAndReleasesWhatItTook)
{
    struct Case
    {
        FakeDevice::Answer answer;
        const char16_t* message;
    };
    // The first device refuses at once, the second leaves the service to its 250 ms timeout. Both
    // have to end in the same kind of error and the same clean-up.
    for (const Case c : {Case{FakeDevice::Answer::fail, u"Connection refused"},
                         Case{FakeDevice::Answer::never, u"连接音频服务器超时"}}) {
        m_device.answer = c.answer;
        LogCapture log;
        QSignalSpy failed(m_service.get(), &VoiceInputService::recordingFailed);
        m_service->startRecording();
        // wait() counts signals emitted while it waits. It relies on the service reporting the
        // failure from the event loop and not from within startRecording().
        ASSERT_TRUE(failed.wait(5000));
        const auto error = failed.at(0).at(0).value<VoiceInputError>();
        EXPECT_EQ(error.kind, VoiceInputError::Kind::failedToStartRecording);
        EXPECT_EQ(error.description(), QStringLiteral("无法开始录音: ") + QString::fromUtf16(c.message));
        EXPECT_TRUE(log.contains(QStringLiteral("❌ [VoiceInputService] 启动音频引擎失败: ") +
                                 QString::fromUtf16(c.message)));
        EXPECT_FALSE(m_service->isRecording());
        EXPECT_FALSE(m_service->isStarting());
        EXPECT_EQ(m_device.alive, 0);
    }
    // And the next start works.
    m_device.answer = FakeDevice::Answer::start;
    // Shows that neither the refusal nor the timeout left the service stuck in its starting state.
    EXPECT_TRUE(start());
}

TEST_F(RecorderTest, AStopBeforeTheDeviceAnsweredCallsTheStartOff)
{
    m_device.answer = FakeDevice::Answer::never;
    QSignalSpy started(m_service.get(), &VoiceInputService::recordingStarted);
    QSignalSpy failed(m_service.get(), &VoiceInputService::recordingFailed);
    m_service->startRecording();
    // startRecording() returns while the device is still silent, and this is the state the stop
    // has to undo.
    EXPECT_TRUE(m_service->isStarting());
    EXPECT_FALSE(stop().has_value());
    EXPECT_EQ(m_device.alive, 0);
    // Waits 20 ms past the start timeout, the moment at which a timer left running would report a
    // failure.
    QTest::qWait(static_cast<int>(kStartTimeout.count()) + 20);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(failed.isEmpty()) << "a called-off start does not fail later";
}

TEST_F(RecorderTest, AResultForAContextThatIsGoneIsDropped)
{
    ASSERT_TRUE(start());
    feed(3);
    auto context = std::make_unique<QObject>();
    bool called = false;
    LogCapture log;
    m_service->stopRecording(context.get(), [&](std::optional<VoiceRecording>) { called = true; });
    // Destroyed right after the request, before the result has come back through the event loop.
    context.reset();
    // The line comes just before the result would be handed over.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !log.matching({QStringLiteral("✅ [VoiceInputService] 录音已停止，返回内存音频数据")}).isEmpty(); },
        10000));
    // Gives a hand-over that was wrongly queued the chance to run; without this the check below
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(RecorderTest, TheStartLogsTheMicrophoneStatusItFound)
{
    using tarno::platform::MicrophoneStatus;
    struct Case
    {
        MicrophoneStatus status;
        const char16_t* line;
        // A null pointer marks the status that lets the recording begin; otherwise the log line
        // that explains the refusal.
        const char16_t* refusal; // none: recording
    };
    for (const Case c : {Case{MicrophoneStatus::Authorized, u"🎤 [VoiceInputService] 麦克风权限状态: 3 (已授权)", nullptr},
                         Case{MicrophoneStatus::Denied, u"🎤 [VoiceInputService] 麦克风权限状态: 2 (已拒绝)",
                              u"❌ [VoiceInputService] 麦克风权限未授权: 已拒绝"},
                         Case{MicrophoneStatus::Restricted, u"🎤 [VoiceInputService] 麦克风权限状态: 1 (受限制)",
                              u"❌ [VoiceInputService] 麦克风权限未授权: 受限制"}}) {
        SCOPED_TRACE(static_cast<int>(c.status));
        m_device.microphone = c.status;
        // The count runs on through the rows, so it is compared with its value before this start.
        const int made = m_device.made;
        LogCapture log;
        // The spies in start() are local to it, and the error itself is needed here.
        QSignalSpy failed(m_service.get(), &VoiceInputService::recordingFailed);
        EXPECT_EQ(start(), c.refusal == nullptr);
        // Comparing the whole list also shows that the status is logged once per start.
        EXPECT_EQ(log.matching({QStringLiteral("麦克风权限状态")}), QStringList{QString::fromUtf16(c.line)});
        if (c.refusal) {
            ASSERT_EQ(failed.size(), 1);
            EXPECT_EQ(failed.at(0).at(0).value<VoiceInputError>().kind,
                      VoiceInputError::Kind::microphonePermissionDenied);
            EXPECT_TRUE(log.contains(QString::fromUtf16(c.refusal)));
            EXPECT_EQ(m_device.made, made) << "no capture without a microphone";
            EXPECT_FALSE(m_service->isStarting());
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("✅ [VoiceInputService] 麦克风权限已授权，继续录音设置")));
            // Without this the next row would find a recording running and its start would be
            // skipped.
            m_service->cancelRecording();
        }
    }
}

TEST_F(RecorderTest, ACaptureThatBreaksOffEndsTheRecordingAndKeepsItsAudio)
{
    ASSERT_TRUE(start());
    feed(20);
    LogCapture log;
    QSignalSpy interrupted(m_service.get(), &VoiceInputService::recordingInterrupted);
    ASSERT_TRUE(m_device.breakOff);
    // Called from the test as a failing device would do it, in the middle of a recording and with
    // its own reason.
    m_device.breakOff(QStringLiteral("Connection terminated"));
    ASSERT_TRUE(interrupted.wait(5000));
    EXPECT_EQ(interrupted.at(0).at(0).toString(), u"Connection terminated");
    EXPECT_TRUE(log.contains(QStringLiteral("❌ [VoiceInputService] 录音中断: Connection terminated")));
    EXPECT_FALSE(m_service->isRecording());
    EXPECT_EQ(m_service->audioLevel(), 0);
    EXPECT_EQ(m_device.alive, 0) << "the broken capture is released";

    // What came before the break is still handed over.
    const std::optional<VoiceRecording> recording = stop();
    // The interruption ends the recording but keeps its audio until a stop collects it.
    ASSERT_TRUE(recording.has_value());
    // 20 blocks of 1024 frames at a third of the rate are about 6827 samples.
    EXPECT_NEAR(static_cast<double>(recording->pcmData.size() / 2), 20 * 1024 / 3.0, 2);
    EXPECT_FALSE(stop().has_value()) << "and only once";
    // The next recording starts afresh.
    EXPECT_TRUE(start());
    EXPECT_TRUE(m_service->isRecording());
}

// Only a failed start adds the message it was given; for the other two kinds the text is fixed and
// the message stays empty.
TEST(VoiceInputError, DescriptionsAreTheAlertTexts)
{
    EXPECT_EQ(VoiceInputError::failedToStartRecording(QStringLiteral("x")).description(),
              QStringLiteral("无法开始录音: x"));
    EXPECT_EQ((VoiceInputError{VoiceInputError::Kind::microphonePermissionDenied, {}}).description(),
              QStringLiteral("麦克风权限被拒绝，请在系统设置中允许访问麦克风"));
    EXPECT_EQ((VoiceInputError{VoiceInputError::Kind::microphoneInUse, {}}).description(),
              QStringLiteral("麦克风正被其他应用使用，请先关闭其他语音输入应用"));
}

} // namespace

// Dictation into a feature's field through the shared recorder.
TEST_F(RecorderTest, AFieldDictationIsAnsweredEveryTimeAndEndsOnlyItsOwnRecording)
{
    QList<TranscriptLanguage> heard;
    // The recogniser below reads this when it is called, so a later case can change the outcome
    // without a new FieldDictation.
    std::optional<tarno::Result<QString>> answer = QStringLiteral("买咖啡 25 元");
    FieldDictation field(
        m_service.get(), [] { return TranscriptLanguage::yue; },
        [&](const QByteArray& pcm, int, TranscriptLanguage language, double, QObject*, auto done) {
            // The field must not ask for recognition of an empty recording; it has an answer of
            // its own for that.
            EXPECT_FALSE(pcm.isEmpty());
            heard.append(language);
            done(*answer);
        });
    QSignalSpy started(&field, &FieldDictation::started);
    QSignalSpy failed(&field, &FieldDictation::failed);
    QSignalSpy transcribed(&field, &FieldDictation::transcribed);

    // A meeting holds the microphone: the field's start is refused and says so.
    QObject meeting;
    // The object passed in is the owner of the recording, and the one that has to be named again
    // to stop it.
    m_service->startRecording(&meeting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_service->isRecording(); }, 5000));
    field.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 5000));
    EXPECT_EQ(failed.first().first().toString(), VoiceInputService::busyMessage());
    EXPECT_TRUE(started.isEmpty());
    // A refused start leaves the field idle, ready for the next attempt.
    EXPECT_FALSE(field.isBusy());
    m_service->stopRecording(&meeting, [](auto) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_service->isRecording(); }, 5000));

    // Once free, the field records; another feature's start leaves it alone.
    field.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.size() == 1; }, 5000));
    EXPECT_TRUE(field.isRecording());
    QObject pushToTalk;
    // A start and a stop under another owner, while the field is recording: the start is refused,
    // and the stop must not end a recording its caller does not own.
    m_service->startRecording(&pushToTalk);
    m_service->stopRecording(&pushToTalk, [](auto) {});
    // Time for a wrong stop or a second started signal to show up.
    QTest::qWait(50);
    EXPECT_TRUE(m_service->isRecording());
    EXPECT_EQ(started.size(), 1);
    feed(20);
    field.finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transcribed.isEmpty(); }, 10000));
    EXPECT_EQ(transcribed.first().first().toString(), QStringLiteral("买咖啡 25 元"));
    // One entry: the recogniser ran once, with the language the field's callback gave.
    EXPECT_EQ(heard, QList<TranscriptLanguage>{TranscriptLanguage::yue});
    EXPECT_FALSE(field.isBusy());

    // Nothing captured, and a failed recognition, end in the screens' texts.
    struct Case
    {
        int blocks;
        std::optional<tarno::Result<QString>> answer;
        QString message;
    };
    // The first case has no answer, because with no blocks the recogniser must not be reached. In
    // the second it is reached and its error is added to the field's text.
    const QList<Case> cases{
        {0, std::nullopt, QStringLiteral("录音失败，未获取到音频数据")},
        {20, tarno::Result<QString>(tarno::Error{1, QStringLiteral("模型未加载")}),
         QStringLiteral("语音转文字失败: 模型未加载")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The spy still holds earlier failures, the refusal by the meeting among them, and the
        // check below reads the first entry.
        failed.clear();
        answer = c.answer;
        field.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field.isRecording(); }, 5000));
        // With 0 blocks this only runs the pending events.
        feed(c.blocks);
        field.finish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 10000));
        EXPECT_EQ(failed.first().first().toString(), c.message);
        EXPECT_FALSE(field.isBusy());
    }
}

TEST_F(RecorderTest, AFieldDictationGoneWhileRecordingClosesTheMicrophone)
{
    // Neither a language nor a recogniser is given, since the field is gone before there is
    // anything to recognise.
    auto field = std::make_unique<FieldDictation>(m_service.get(), nullptr, nullptr);
    field->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->isRecording(); }, 5000));
    field.reset();
    // No events run between the reset and these checks, so the destructor itself has to have ended
    // the recording.
    EXPECT_FALSE(m_service->isRecording());
    EXPECT_EQ(m_device.alive, 0);
}

// A block the resampler cannot take (here one whose output would not fit a
// buffer: a capture of 1 frame per second, up to 16000) is not dropped in
// silence: each path that takes the audio logs the failure, and the stop says
// how much of the recording is missing.
TEST_F(RecorderTest, ABlockThatFailsConversionIsLoggedAndCountedAsLost)
{
    struct Case
    {
        const char* path;
        bool asRecorded;
        bool segment;
        const char16_t* line;
    };
    // Each row sends the audio down another path with its own log line: taken at the stop, taken
    // by an extraction, or handed over during the recording.
    const Case cases[] = {
        {"stop", false, false, u"⚠️ [VoiceInputService] PCM转换失败: 无法创建输出缓冲"},
        {"segment", false, true, u"⚠️ [VoiceInputService] 段落PCM转换失败: 无法创建输出缓冲"},
        {"hand-over while recording", true, false, u"⚠️ [VoiceInputService] 批量转换失败: 无法创建输出缓冲"},
    };
    // At 1 frame per second each frame becomes 16000 samples. 200 frames make 3.2 million, which
    // fits; 70000 make 1.12 billion, over 2 GB at two bytes each.
    m_device.format = AudioInputFormat{1, 1, QStringLiteral("float32le 1ch 1Hz")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        qsizetype handed = 0;
        if (c.asRecorded)
            m_service->setOnConvertedAudioData([&](const QByteArray& pcm) { handed += pcm.size(); },
                                               VoiceInputService::ConvertedDelivery::asRecorded);
        ASSERT_TRUE(start());
        const std::vector<float> good(200, 0.25f);
        const std::vector<float> tooLong(70000, 0.25f);
        // Passed to the handler directly, since feed() makes its tone for a 48 kHz device. The
        // good block comes first, so there is audio to keep when the second one fails.
        m_device.blocks(good.data(), qsizetype(good.size()));
        m_device.blocks(tooLong.data(), qsizetype(tooLong.size()));
        QCoreApplication::processEvents();
        if (c.segment) {
            const auto segment = extract();
            ASSERT_TRUE(segment.first.has_value()) << "what converted is still the segment";
        }
        if (c.asRecorded) {
            // Waits for the hand-over to meet the bad block. Stopping earlier would send it down
            // the stop's path, which logs another line.
            ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QString::fromUtf16(c.line)); }, 5000));
        }
        const std::optional<VoiceRecording> recording = stop();
        EXPECT_TRUE(log.contains(QString::fromUtf16(c.line))) << log.lines().join(u'\n').toStdString();
        ASSERT_TRUE(recording.has_value()) << "the blocks that converted are kept\n" << log.lines().join(u'\n').toStdString();
        // At 1 frame per second the 70000 frames of the failed block are 70000 seconds.
        EXPECT_NEAR(recording->lostSeconds, 70000, 1);
        // While recording, the good block may already have gone to the listener and left the stop
        // an empty rest, so both amounts are added.
        EXPECT_GT(recording->pcmData.size() + handed, 0);
        m_service->setOnConvertedAudioData({});
    }

    // A recording that converts whole loses nothing.
    m_device.format = AudioInputFormat{48000, 1, QStringLiteral("float32le 1ch 48000Hz")};
    ASSERT_TRUE(start());
    feed(4);
    const std::optional<VoiceRecording> whole = stop();
    ASSERT_TRUE(whole.has_value());
    // Exactly 0, with no tolerance: the resampler's rounding must not be counted as lost audio.
    EXPECT_EQ(whole->lostSeconds, 0);
}
