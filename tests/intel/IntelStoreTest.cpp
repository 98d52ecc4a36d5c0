/*
 * Exercises IntelStore against a defaults file in a temporary directory. The loading tests write a
 * JSON array under the store's key and then construct the store, which reads that array as it
 * starts; the others fill the store through setEntries. Results are checked in memory, in the
 * array written back to the file, or through the store's signals. Delayed saves and the keyword
 * backfill need a running event loop, so those tests wait with QTest.
 */
#include "intel/IntelStore.h"

#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace tarno;
using namespace tarno::intel;
using platform::RecordCodec;
using test::RecordFiles;

namespace {

// Builds a record with four keys and leaves out the optional ones, so a test can remove a needed
// key or add an optional one of a chosen type.
QJsonObject stored(const QString& id, double date, const QString& summary = QStringLiteral("s"))
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("body"), QStringLiteral("b")},
                       {QStringLiteral("date"), date}};
}

// Pads n in decimal to twelve digits, so uuid(2) ends in 000000000002 and different small numbers
// give different ids.
QString uuid(int n)
{
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Reads what has reached the file, not what the store holds, so a save must have been written
// first. Missing bytes or JSON that isn't an array give an empty array, which then fails the size
// checks.
QJsonArray fileArray(const platform::DefaultsStore& defaults)
{
    const auto bytes = RecordFiles::read(defaults, IntelStore::storageKey());
    return bytes ? QJsonDocument::fromJson(*bytes).array() : QJsonArray();
}

class IntelStoreTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Built from a path inside dir, so dir must stay declared above it; the reverse order of
    // destruction also drops the defaults before the directory is removed.
    std::unique_ptr<platform::DefaultsStore> defaults =
        std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));

    // Must run before the IntelStore is constructed, because the tests expect the records to be
    // loaded by the time the constructor returns.
    void seed(const QJsonArray& array)
    {
        RecordFiles::write(*defaults, IntelStore::storageKey(), QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
    // The factor is set through a static call and would carry over into later tests, so it goes
    // back to 1.0 even when an assertion ended the test early.
    void TearDown() override { platform::TimeScale::setFactor(1.0); }
};

TEST_F(IntelStoreTest, OneUndecodableElementIsKeptAsideAndTheRestLoads)
{
    QJsonObject noDate = stored(uuid(1), 100);
    noDate.remove(QStringLiteral("date"));
    seed({noDate, stored(uuid(2), 200, QStringLiteral("kept"))});
    IntelStore store(*defaults);
    ASSERT_EQ(store.entries().size(), 1);
    EXPECT_EQ(store.entries().first().summary, QStringLiteral("kept"));
    const auto aside = RecordFiles::readUnreadable(*defaults, IntelStore::storageKey());
    ASSERT_TRUE(aside.has_value());
    // The copy set aside holds the full original array, the good record as well as the one without
    // a date, hence 2 and not 1.
    EXPECT_EQ(QJsonDocument::fromJson(*aside).array().size(), 2);
}

// Of four records two load: the one without optional keys and the one with nulls. A string for
// sources, or a string instead of a list inside entities, rejects the record.
TEST_F(IntelStoreTest, OptionalsAbsentOrNullTakeDefaultsAndWrongTypesFail)
{
    QJsonObject nulls = stored(uuid(1), 100);
    for (const char* key : {"sources", "keywords", "entities", "createdAt", "updatedAt"})
        nulls.insert(QString::fromLatin1(key), QJsonValue::Null);
    QJsonObject wrong = stored(uuid(2), 100);
    wrong.insert(QStringLiteral("sources"), QStringLiteral("新闻"));
    QJsonObject wrongEntities = stored(uuid(3), 100);
    wrongEntities.insert(QStringLiteral("entities"), QJsonObject{{QStringLiteral("公司"), QStringLiteral("x")}});
    // Missing timestamps are filled in at load time; starting a second early leaves slack in the
    // comparison.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    seed({stored(uuid(0), 100), nulls, wrong, wrongEntities});
    IntelStore store(*defaults);
    ASSERT_EQ(store.entries().size(), 2);
    for (const IntelEntry& e : store.entries()) {
        EXPECT_TRUE(e.sources.isEmpty());
        EXPECT_TRUE(e.entities.isEmpty());
        EXPECT_GE(e.createdAt, before);
        EXPECT_GE(e.updatedAt, before);
    }
    store.save();
    const QJsonArray written = fileArray(*defaults);
    ASSERT_EQ(written.size(), 2);
    const QJsonObject first = written.first().toObject();
    // Four basic keys plus the five optional ones listed above: defaults are written out, not
    // omitted.
    EXPECT_EQ(first.size(), 9);
    EXPECT_TRUE(first.value(QStringLiteral("createdAt")).isDouble());
    EXPECT_TRUE(first.value(QStringLiteral("entities")).isObject());
    EXPECT_EQ(first.value(QStringLiteral("id")).toString(), uuid(0).toUpper());
}

TEST_F(IntelStoreTest, LoadsNewestFirstKeepingTheOrderOfEqualDates)
{
    seed({stored(uuid(1), 100, QStringLiteral("a")), stored(uuid(2), 300, QStringLiteral("b")),
          stored(uuid(3), 100, QStringLiteral("c")), stored(uuid(4), 200, QStringLiteral("d"))});
    IntelStore store(*defaults);
    QStringList order;
    for (const IntelEntry& e : store.entries())
        order.append(e.summary);
    // Dates 300 and 200 come first; a and c share 100 and stay in file order, which needs a stable
    // sort.
    EXPECT_EQ(order, (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("c")}));
}

TEST_F(IntelStoreTest, ReplaceEntriesMakesTheListTheWholeDay)
{
    // The test runs under TZ=Asia/Shanghai.
    const QDateTime day(QDate(2026, 3, 10), QTime(12, 0));
    const QDateTime lateBefore(QDate(2026, 3, 9), QTime(23, 59));
    const QDateTime earlyNext(QDate(2026, 3, 11), QTime(0, 1));
    IntelStore store(*defaults);
    store.setEntries({IntelEntry::make(QStringLiteral("old"), {}, {}, day.addSecs(-3600), day),
                      IntelEntry::make(QStringLiteral("late"), {}, {}, lateBefore, day)});
    int changes = 0;
    // Connected after setEntries so that filling the store isn't counted.
    QObject::connect(&store, &IntelStore::entriesChanged, &store, [&changes] { ++changes; });

    // Other dates become exactly the given instant; new ones go at the end.
    const IntelEntry carried = IntelEntry::make(QStringLiteral("new"), {}, {}, QDateTime(QDate(2020, 1, 1), QTime()), day);
    store.replaceEntries({carried}, day);
    EXPECT_EQ(changes, 2);
    ASSERT_EQ(store.entries().size(), 2);
    EXPECT_EQ(store.entries().at(0).summary, QStringLiteral("late"));
    EXPECT_EQ(store.entries().at(1).summary, QStringLiteral("new"));
    // The entry came in dated 2020 and takes the instant passed to replaceEntries, while its id
    // survives.
    EXPECT_EQ(store.entries().at(1).date, day);
    EXPECT_EQ(store.entries().at(1).id, carried.id);

    // 00:01 of the next day leaves 23:59 of the day before alone.
    store.replaceEntries({}, earlyNext);
    EXPECT_EQ(store.entries().size(), 2);
    // Ten hours before 23:59 is 13:59 on 9 March, so the late entry goes because it shares the
    // calendar day, not the time.
    store.replaceEntries({}, lateBefore.addSecs(-3600 * 10));
    ASSERT_EQ(store.entries().size(), 1);
    store.replaceEntries({}, day);
    EXPECT_TRUE(store.entries().isEmpty());
    // No event loop has run in this test, so the delayed save is still waiting.
    EXPECT_TRUE(store.storage().isSavePending());
}

TEST_F(IntelStoreTest, ThreeScheduledSavesHalfASecondApartWriteOnceASecondAfterTheLast)
{
    // At 0.2, the one second delay lasts 200 ms and the half second gaps 100 ms, so a new call
    // arrives before the previous delay ends.
    platform::TimeScale::setFactor(0.2);
    IntelStore store(*defaults);
    IntelEntry entry = IntelEntry::make(QStringLiteral("x"), {}, {}, QDateTime::currentDateTime(),
                                        QDateTime::currentDateTime());
    // Without keywords the entry would qualify for the backfill, whose own save could disturb the
    // count.
    entry.keywords = {QStringLiteral("x")};
    store.setEntries({entry});
    int writes = 0;
    QObject::connect(&store.storage(), &platform::RecordArrayStorage::saved, &store,
                     [&writes](bool written) { writes += written ? 1 : 0; });
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i) {
        store.scheduleSave();
        if (i < 2)
            QTest::qWait(100); // 0.5 s scaled
    }
    const qint64 third = clock.elapsed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return writes > 0; }, 3000));
    EXPECT_GE(clock.elapsed() - third, 190); // 1.0 s scaled
    // Longer than the scaled delay, so a second write left over from an earlier call would show up
    // here.
    QTest::qWait(300);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(fileArray(*defaults).size(), 1);
}

TEST_F(IntelStoreTest, BackfillFillsOnlyEntriesWithoutKeywordsAndSavesAtOnce)
{
    QJsonObject withKeywords = stored(uuid(1), 200, QStringLiteral("市场波动"));
    withKeywords.insert(QStringLiteral("keywords"), QJsonArray{QStringLiteral("已有")});
    QJsonObject entitiesOnly = stored(uuid(2), 100, QStringLiteral("央行宣布降息"));
    entitiesOnly.insert(QStringLiteral("entities"),
                        QJsonObject{{QStringLiteral("公司"), QJsonArray{QStringLiteral("旧")}}});
    seed({withKeywords, entitiesOnly});
    IntelStore store(*defaults);
    // Still the seeded value: the backfill starts with the store but does its work later, from the
    // event loop.
    EXPECT_EQ(store.entries().at(1).entities.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.entries().at(1).keywords.isEmpty(); }, 2000));
    EXPECT_EQ(store.entries().at(0).keywords, QStringList{QStringLiteral("已有")});
    // Backfilling replaces entities along with keywords, so the seeded company is gone even though
    // the extraction found none.
    EXPECT_TRUE(store.entries().at(1).entities.isEmpty());
    ASSERT_TRUE(store.storage().flush());
    const QJsonArray written = fileArray(*defaults);
    ASSERT_EQ(written.size(), 2);
    EXPECT_FALSE(written.at(1).toObject().value(QStringLiteral("keywords")).toArray().isEmpty());
    // Nothing to process: no save.
    EXPECT_EQ(store.backfillMissingKeywords(), 0);
}

} // namespace
