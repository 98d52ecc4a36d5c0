#include "meeting/IncrementalTranscriptionManager.h"

#include "LogCapture.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::meeting;
using voice::TranscriptLanguage;

namespace {

// Holds every recognition until the test answers it.
struct FakeRecognizer
{
    struct Call
    {
        QByteArray pcm;
        IncrementalTranscriptionManager::Done done;
    };
    QList<Call> calls;

    IncrementalTranscriptionManager::Recognizer function()
    {
        return [this](const QByteArray& pcm, int, TranscriptLanguage, double, QObject*,
                      IncrementalTranscriptionManager::Done done) { calls.append({pcm, std::move(done)}); };
    }
    void succeed(int i, const QString& text) { calls[i].done(Result<QString>(text)); }
    void fail(int i) { calls[i].done(Result<QString>(Error{1, QStringLiteral("语音转文字失败: 模型缺失")})); }
};

QByteArray audio(char tag)
{
    return QByteArray(96000, tag);
}

TEST(IncrementalTranscription, JoinsInOrderAndCounts)
{
    FakeRecognizer fake;
    IncrementalTranscriptionManager m(fake.function());
    QStringList updates;
    m.setOnTranscriptionUpdated([&](const QString& t) { updates.append(t); });
    EXPECT_EQ(m.progressText(), QStringLiteral("暂无分段"));
    EXPECT_EQ(m.getFullTranscript(), QString());
    for (int i = 0; i < 3; ++i)
        m.addSegment(audio(char('a' + i)), 16000, 1, i * 4.0, i * 4.0 + 3.0, TranscriptLanguage::zh);
    ASSERT_EQ(fake.calls.size(), 3);
    EXPECT_EQ(m.getProgress(), (IncrementalTranscriptionManager::Progress{3, 0, 3, 0}));
    // Out of order: C first.
    fake.succeed(2, QStringLiteral("C"));
    fake.fail(1);
    fake.succeed(0, QStringLiteral("A"));
    EXPECT_EQ(m.getFullTranscript(), QStringLiteral("A\nC"));
    EXPECT_EQ(m.getProgress(), (IncrementalTranscriptionManager::Progress{3, 2, 0, 1}));
    EXPECT_EQ(m.progressText(), QStringLiteral("已完成 2/3 段"));
    EXPECT_EQ(updates, (QStringList{QStringLiteral("C"), QStringLiteral("A\nC")}));
    EXPECT_FALSE(m.isProcessing());
}

TEST(IncrementalTranscription, RefusalsAndLogLines)
{
    test::LogCapture logs;
    FakeRecognizer fake;
    IncrementalTranscriptionManager m(fake.function());
    m.addSegment(audio('a'), 16000, 1, 10.0, 12.9, TranscriptLanguage::zh);
    m.addSegment(QByteArray(), 16000, 1, 10.0, 13.0, TranscriptLanguage::zh);
    m.addSegment(audio('a'), 16000, 1, 10.0, 13.0, TranscriptLanguage::zh);
    EXPECT_EQ(fake.calls.size(), 1);
    fake.succeed(0, QString(40, QChar(0x4F60)));
    const QStringList expected{
        QStringLiteral("⚠️ [IncrementalTranscription] 段落时长过短(2.90s),跳过"),
        QStringLiteral("⚠️ [IncrementalTranscription] 音频数据为空,跳过"),
        QStringLiteral("📝 [IncrementalTranscription] 添加新段落: 时长=3.00s, 数据大小=96000字节"),
        QStringLiteral("🔄 [IncrementalTranscription] 开始转写段落 #1"),
        QStringLiteral("✅ [IncrementalTranscription] 段落 #1 转写完成: ") + QString(30, QChar(0x4F60)) +
            QStringLiteral("..."),
    };
    EXPECT_EQ(logs.lines(), expected);
}

TEST(IncrementalTranscription, ResetDuringARecognitionKeepsTheListEmpty)
{
    FakeRecognizer fake;
    IncrementalTranscriptionManager m(fake.function());
    int updates = 0;
    m.setOnTranscriptionUpdated([&](const QString&) { ++updates; });
    m.addSegment(audio('a'), 16000, 1, 0, 3, TranscriptLanguage::zh);
    m.reset();
    fake.succeed(0, QStringLiteral("A"));
    EXPECT_TRUE(m.segments().isEmpty());
    EXPECT_EQ(updates, 0);
    EXPECT_FALSE(m.isProcessing());
}

TEST(IncrementalTranscription, FinishWaitsAndRetriesAFailedSegmentOnce)
{
    FakeRecognizer fake;
    IncrementalTranscriptionManager m(fake.function());
    for (int i = 0; i < 3; ++i)
        m.addSegment(audio(char('a' + i)), 16000, 1, i * 4.0, i * 4.0 + 3.0, TranscriptLanguage::zh);
    fake.succeed(0, QStringLiteral("A"));
    fake.fail(1);
    bool finished = false;
    m.finish([&] { finished = true; });
    QTest::qWait(20);
    EXPECT_FALSE(finished); // the third still runs
    fake.succeed(2, QStringLiteral("C"));
    ASSERT_EQ(fake.calls.size(), 4); // the retry
    EXPECT_EQ(fake.calls[3].pcm, audio('b'));
    EXPECT_FALSE(finished);
    fake.succeed(3, QStringLiteral("B"));
    EXPECT_TRUE(finished);
    EXPECT_EQ(m.getFullTranscript(), QStringLiteral("A\nB\nC"));

    // A second failure is not retried again.
    IncrementalTranscriptionManager twice(fake.function());
    fake.calls.clear();
    twice.addSegment(audio('x'), 16000, 1, 0, 3, TranscriptLanguage::zh);
    fake.fail(0);
    bool done = false;
    twice.finish([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.calls.size() == 2; }, 2000));
    fake.fail(1);
    EXPECT_TRUE(done);
    EXPECT_EQ(twice.getProgress().failed, 1);
}

} // namespace
