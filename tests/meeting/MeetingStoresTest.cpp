#include "meeting/LiveTranscriptionManager.h"
#include "meeting/MeetingRecordManager.h"

#include "LogCapture.h"
#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::meeting;
using tarno::test::RecordFiles;

namespace {

class MeetingStoresTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    platform::DefaultsStore defaults{dir.filePath(QStringLiteral("defaults.json"))};
    QDateTime clockNow{QDate(2024, 3, 2), QTime(9, 5)};

    void SetUp() override { platform::TimeScale::setFactor(0.05); }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    std::unique_ptr<MeetingRecordManager> make(bool wait = true)
    {
        auto m = std::make_unique<MeetingRecordManager>(defaults, [this] { return clockNow; });
        if (wait) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return m->isLoaded(); }, 5000));
        }
        return m;
    }
    QJsonArray stored() const
    {
        return QJsonDocument::fromJson(RecordFiles::read(defaults, MeetingRecordManager::storageKey()).value_or(""))
            .array();
    }
    static MeetingRecord record(double duration)
    {
        MeetingRecord r = MeetingRecord::started();
        r.duration = duration;
        return r;
    }
};

TEST_F(MeetingStoresTest, AddKeepsNewestThousandAndBurstSavesOnce)
{
    auto m = make();
    QList<MeetingRecord> many;
    for (int i = 0; i < 1000; ++i)
        many.append(record(i));
    m->setRecords(many);
    const MeetingRecord newest = record(5);
    QSignalSpy saved(&m->storage(), &platform::RecordArrayStorage::saved);
    m->addRecord(newest);
    m->addRecord(record(1));
    m->addRecord(newest);
    ASSERT_EQ(m->records().size(), 1000);
    EXPECT_EQ(m->records()[0], newest);
    EXPECT_DOUBLE_EQ(m->records().last().duration, 996);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved.count() >= 1; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(saved.count(), 1);
    EXPECT_EQ(stored().size(), 1000);
}

TEST_F(MeetingStoresTest, UpdateStampsTimeAndIgnoresUnknownIds)
{
    auto m = make();
    MeetingRecord r = record(30);
    m->addRecord(r);
    m->addRecord(record(90.5));
    m->addRecord(record(3600));
    EXPECT_DOUBLE_EQ(m->totalDuration(), 3720.5);
    m->flush();

    QSignalSpy changed(m.get(), &RecordListSignals::recordsChanged);
    m->updateRecord(record(1));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(m->storage().isSavePending());

    clockNow = clockNow.addSecs(60);
    r.title = QStringLiteral("新标题");
    r.updatedAt = QDateTime(QDate(1999, 1, 1), QTime(0, 0));
    m->updateRecord(r);
    EXPECT_EQ(m->records()[2].title, QStringLiteral("新标题"));
    EXPECT_EQ(m->records()[2].updatedAt, clockNow);
}

TEST_F(MeetingStoresTest, OneBadRecordIsKeptAsideAndTheRestLoads)
{
    const MeetingRecord good = record(12);
    QJsonObject bad = good.toJson();
    bad.remove(QStringLiteral("speakerSegments"));
    const QByteArray text = QJsonDocument(QJsonArray{bad, good.toJson()}).toJson(QJsonDocument::Compact);
    RecordFiles::write(defaults, MeetingRecordManager::storageKey(), text);
    test::LogCapture logs;
    auto m = make();
    ASSERT_EQ(m->records().size(), 1);
    EXPECT_EQ(m->records()[0].id, good.id);
    EXPECT_EQ(RecordFiles::readUnreadable(defaults, MeetingRecordManager::storageKey()), text);
}

TEST_F(MeetingStoresTest, ChangesBeforeTheLoadAreMerged)
{
    const MeetingRecord old1 = record(1);
    const MeetingRecord old2 = record(2);
    RecordFiles::write(defaults, MeetingRecordManager::storageKey(),
                       QJsonDocument(QJsonArray{old1.toJson(), old2.toJson()}).toJson(QJsonDocument::Compact));
    auto m = make(false);
    ASSERT_FALSE(m->isLoaded());
    const MeetingRecord fresh = record(3);
    m->addRecord(fresh);
    MeetingRecord renamed = old2;
    renamed.title = QStringLiteral("改名");
    m->updateRecord(renamed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m->isLoaded(); }, 5000));
    ASSERT_EQ(m->records().size(), 3);
    EXPECT_EQ(m->records()[0].id, fresh.id);
    EXPECT_EQ(m->records()[2].title, QStringLiteral("改名"));
    m->flush();
    EXPECT_EQ(stored().size(), 3);
}

TEST_F(MeetingStoresTest, LiveStoreUsesItsOwnKey)
{
    {
        LiveTranscriptionManager live(defaults);
        ASSERT_TRUE(QTest::qWaitFor([&] { return live.isLoaded(); }, 5000));
        live.addRecord(LiveTranscriptionRecord::started());
    }
    const auto text = RecordFiles::read(defaults, QStringLiteral("liveTranscriptionRecords"));
    ASSERT_TRUE(text);
    EXPECT_EQ(QJsonDocument::fromJson(*text).array().size(), 1);
    EXPECT_FALSE(RecordFiles::read(defaults, QStringLiteral("meetingRecords")));
}

} // namespace
