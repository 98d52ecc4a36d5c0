// A recording the program died in the middle of: at the next start its
// record is finished with what survives and its audio is accounted for.
#include "meeting/InterruptedRecords.h"

#include "RecordFiles.h"
#include "meeting/LiveTranscriptionManager.h"
#include "meeting/MeetingRecordManager.h"
#include "meeting/MeetingWavFile.h"
#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::meeting;
using tarno::test::RecordFiles;

namespace {

QString idName(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

quint32 sizeAt(const QString& path, qint64 at)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(at))
        return 0;
    const QByteArray bytes = f.read(4);
    return bytes.size() == 4 ? qFromLittleEndian<quint32>(bytes.constData()) : 0;
}

// As a writer leaves it when it dies: the header says less than the file holds.
void writeCutShort(const QString& path, qint64 dataBytes, qint64 headerSays)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(MeetingWavFile::header(headerSays, 16000, 1));
    f.write(QByteArray(dataBytes, '\x11'));
}

class InterruptedRecordsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString audio = dir.filePath(QStringLiteral("meeting-audio"));
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};

    void SetUp() override { QDir().mkpath(audio); }

    template <class Record> void store(const QString& key, const QList<Record>& records)
    {
        QJsonArray array;
        for (const Record& r : records)
            array.append(r.toJson());
        RecordFiles::write(defaults, key, QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
};

TEST_F(InterruptedRecordsTest, AMeetingLeftRecordingIsFinishedFromItsAudioAndStrayAudioGoes)
{
    const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
    MeetingRecord died = MeetingRecord::started(start);
    died.originalText = QStringLiteral("大家好，我们开始今天的例会\n第二段");
    died.correctedText = died.originalText;
    died.updatedAt = start.addSecs(50);
    MeetingRecord noAudio = MeetingRecord::started(start.addSecs(-3600));
    noAudio.updatedAt = noAudio.startTime.addSecs(42);
    MeetingRecord finished = MeetingRecord::started(start.addSecs(-7200));
    finished.isRecording = false;
    finished.duration = 12;
    store(MeetingRecordManager::storageKey(), QList<MeetingRecord>{died, noAudio, finished});

    // 60 s of audio, its header last brought up to date at 33 s.
    const QString kept = QDir(audio).filePath(idName(died.id) + QStringLiteral(".wav"));
    writeCutShort(kept, 60 * 32000, 33 * 32000);
    const QString stray = QDir(audio).filePath(idName(QUuid::createUuid()) + QStringLiteral(".wav"));
    writeCutShort(stray, 32000, 32000);
    const QString systemAudio = QDir(audio).filePath(QStringLiteral("system_audio_") +
                                                     idName(QUuid::createUuid()) + QStringLiteral(".wav"));
    // A system-audio capture that died keeps the empty sizes of its start.
    {
        QFile f(systemAudio);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(MeetingWavFile::header(0, 16000, 1, true));
        f.write(QByteArray(32000, '\x22'));
    }

    MeetingRecordManager records(defaults);
    // A recording this run starts before the load is not one that died.
    const QDateTime before = QDateTime::currentDateTime();
    MeetingRecord ours = MeetingRecord::started(before.addMSecs(1));
    records.addRecord(ours);
    QDir().mkpath(audio);
    writeCutShort(QDir(audio).filePath(idName(ours.id) + QStringLiteral(".wav")), 3200, 0);
    InterruptedRecords::recoverMeetings(records, audio, before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.isLoaded(); }, 5000));
    QTest::qWait(10);

    const MeetingRecord r = records.record(died.id).value();
    EXPECT_FALSE(r.isRecording);
    EXPECT_DOUBLE_EQ(r.duration, 60.0);
    ASSERT_TRUE(r.endTime);
    EXPECT_EQ(*r.endTime, start.addSecs(60));
    EXPECT_EQ(r.interruption, InterruptedRecords::meetingText());
    EXPECT_EQ(r.originalText, died.originalText);
    EXPECT_EQ(r.title, QStringLiteral("大家好，我们开始今天的例会"));
    // The audio stays with its record, its header telling the whole minute.
    ASSERT_TRUE(QFile::exists(kept));
    EXPECT_EQ(sizeAt(kept, 40), 60u * 32000);
    EXPECT_EQ(sizeAt(kept, 4), 60u * 32000 + 36);

    // Without audio the last update tells how long it ran.
    const MeetingRecord n = records.record(noAudio.id).value();
    EXPECT_FALSE(n.isRecording);
    EXPECT_DOUBLE_EQ(n.duration, 42.0);
    EXPECT_TRUE(n.interruption);

    EXPECT_EQ(records.record(finished.id), finished) << "a finished meeting is left as it was";
    EXPECT_TRUE(records.record(ours.id)->isRecording);
    EXPECT_TRUE(QFile::exists(QDir(audio).filePath(idName(ours.id) + QStringLiteral(".wav"))));
    EXPECT_FALSE(QFile::exists(stray)) << "audio no record owns is removed";
    EXPECT_TRUE(QFile::exists(systemAudio)) << "the user's system-audio files stay";
    EXPECT_EQ(sizeAt(systemAudio, 40), 32000u) << "and become playable";

    // What it finished is on disk for the run after.
    records.flush();
    MeetingRecordManager again(defaults);
    again.flush();
    EXPECT_FALSE(again.record(died.id)->isRecording);
}

TEST_F(InterruptedRecordsTest, ALiveTranscriptionLeftRunningKeepsItsSegmentsText)
{
    const QDateTime start = QDateTime::currentDateTime().addSecs(-300);
    LiveTranscriptionRecord died = LiveTranscriptionRecord::started(start);
    died.transcript = QStringLiteral("第一段\n第二段");
    died.updatedAt = start.addSecs(95);
    store(LiveTranscriptionManager::storageKey(), QList<LiveTranscriptionRecord>{died});

    LiveTranscriptionManager records(defaults);
    InterruptedRecords::recoverLiveTranscriptions(records, QDateTime::currentDateTime());
    ASSERT_TRUE(QTest::qWaitFor([&] { return records.isLoaded(); }, 5000));
    QTest::qWait(10);
    const LiveTranscriptionRecord r = records.record(died.id).value();
    EXPECT_FALSE(r.isTranscribing);
    EXPECT_EQ(r.transcript, died.transcript);
    EXPECT_DOUBLE_EQ(r.duration, 95.0);
    EXPECT_EQ(r.endTime, start.addSecs(95));
    EXPECT_EQ(r.interruption, InterruptedRecords::liveText());
}

TEST(MeetingWavFileRepair, SizesFollowTheFileAndOnlyOurFilesAreTouched)
{
    QTemporaryDir dir;
    const QString odd = dir.filePath(QStringLiteral("odd.wav"));
    writeCutShort(odd, 1001, 0);
    const Result<qint64> repaired = MeetingWavFile::repairHeader(odd);
    ASSERT_TRUE(repaired.ok());
    EXPECT_EQ(repaired.value(), 1000) << "whole samples only";
    EXPECT_EQ(sizeAt(odd, 40), 1000u);

    const QString other = dir.filePath(QStringLiteral("other.wav"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
    }
    EXPECT_FALSE(MeetingWavFile::repairHeader(other).ok());
    QFile f(other);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(100, 'x'));
}

} // namespace
