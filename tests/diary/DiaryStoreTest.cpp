#include "diary/DiaryStore.h"

#include "RecordFiles.h"
#include "TestPrinters.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

using namespace tarno;
using namespace tarno::diary;
using test::RecordFiles;

namespace {

const QString kKey = QStringLiteral("diaryEntries");

DiaryEntry entryAt(const QString& title, const QDateTime& date, const QString& content = QStringLiteral("内容"))
{
    DiaryEntry e = DiaryEntry::create(title, content, std::nullopt, std::nullopt, std::nullopt);
    e.date = date;
    return e;
}

QByteArray arrayOf(const QList<DiaryEntry>& entries)
{
    QJsonArray array;
    for (const DiaryEntry& e : entries)
        array.append(e.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

class DiaryStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        defaults = std::make_unique<platform::DefaultsStore>(dir.filePath(QStringLiteral("defaults.json")));
    }
    void TearDown() override { platform::TimeScale::setFactor(1.0); }

    std::unique_ptr<DiaryStore> makeStore() { return std::make_unique<DiaryStore>(*defaults); }
    QStringList titles(const QList<DiaryEntry>& entries)
    {
        QStringList out;
        for (const DiaryEntry& e : entries)
            out.append(e.title);
        return out;
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::DefaultsStore> defaults;
};

QDateTime at(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), QTimeZone("Asia/Shanghai"));
}

TEST_F(DiaryStoreTest, LoadsNewestFirstStablyAndAppendsLast)
{
    const DiaryEntry a = entryAt(QStringLiteral("a"), at(2024, 1, 1));
    const DiaryEntry b = entryAt(QStringLiteral("b"), at(2024, 3, 1));
    const DiaryEntry c1 = entryAt(QStringLiteral("c1"), at(2024, 2, 1));
    const DiaryEntry c2 = entryAt(QStringLiteral("c2"), at(2024, 2, 1));
    RecordFiles::write(*defaults, kKey, arrayOf({a, c1, b, c2}));
    auto store = makeStore();
    EXPECT_EQ(titles(store->entries()), (QStringList{QStringLiteral("b"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("a")}));

    QList<DiaryEntry> list = store->entries();
    list.append(entryAt(QStringLiteral("new"), at(2030, 1, 1)));
    store->setEntries(list);
    EXPECT_EQ(store->entries().last().title, u"new") << "a new entry stays last even when newest";
}

TEST_F(DiaryStoreTest, TwoChangesHalfASecondApartGiveOneWriteOneSecondAfterTheSecond)
{
    platform::TimeScale::setFactor(0.2);
    auto store = makeStore();
    QSignalSpy saved(&store->storage(), &platform::RecordArrayStorage::saved);
    store->setEntries({entryAt(QStringLiteral("x"), at(2024, 5, 1))});
    store->scheduleSave();
    QTest::qWait(100); // 0.5 s scaled
    store->setEntries({entryAt(QStringLiteral("y"), at(2024, 5, 1))});
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    store->scheduleSave();
    ASSERT_TRUE(saved.wait(2000));
    EXPECT_GE(sinceSecond.elapsed(), 190) << "1.0 s after the second change, scaled by 0.2";
    QTest::qWait(300);
    EXPECT_EQ(saved.count(), 1);
    const auto bytes = RecordFiles::read(*defaults, kKey);
    ASSERT_TRUE(bytes);
    const QJsonArray array = QJsonDocument::fromJson(*bytes).array();
    ASSERT_EQ(array.size(), 1);
    EXPECT_EQ(array[0].toObject().value(u"title").toString(), u"y");
}

TEST_F(DiaryStoreTest, NothingStoredAndNothingChangedWritesNothing)
{
    {
        auto store = makeStore();
        EXPECT_TRUE(store->entries().isEmpty());
        EXPECT_TRUE(store->flush());
    }
    EXPECT_FALSE(RecordFiles::read(*defaults, kKey).has_value());
}

TEST_F(DiaryStoreTest, UpdateOfADeletedEntryWritesNothing)
{
    const DiaryEntry a = entryAt(QStringLiteral("a"), at(2024, 1, 1));
    RecordFiles::write(*defaults, kKey, arrayOf({a}));
    auto store = makeStore();
    const QString before = RecordFiles::identity(RecordFiles::path(*defaults, kKey));
    store->setEntries({});
    DiaryEntry edited = a;
    edited.title = QStringLiteral("edited");
    QSignalSpy changed(store.get(), &DiaryStore::entriesChanged);
    store->updateEntry(edited);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(store->isSavePending());
    EXPECT_TRUE(store->flush());
    EXPECT_EQ(RecordFiles::identity(RecordFiles::path(*defaults, kKey)), before);
}

TEST_F(DiaryStoreTest, UpdateReplacesInPlace)
{
    const DiaryEntry a = entryAt(QStringLiteral("a"), at(2024, 2, 1));
    const DiaryEntry b = entryAt(QStringLiteral("b"), at(2024, 1, 1));
    RecordFiles::write(*defaults, kKey, arrayOf({a, b}));
    auto store = makeStore();
    DiaryEntry edited = store->entries().at(0);
    edited.title = QStringLiteral("A");
    edited.date = at(2020, 1, 1);
    store->updateEntry(edited);
    EXPECT_EQ(titles(store->entries()), (QStringList{QStringLiteral("A"), QStringLiteral("b")}));
    EXPECT_TRUE(store->isSavePending());
    EXPECT_EQ(store->entriesOfDay(QDate(2020, 1, 1)).size(), 1);
    EXPECT_TRUE(store->entriesOfDay(QDate(2024, 2, 1)).isEmpty());
}

TEST_F(DiaryStoreTest, SearchCases)
{
    DiaryEntry a = entryAt(QStringLiteral("Morning Run"), at(2024, 1, 3), QStringLiteral("ran five km"));
    a.aiSummary = QStringLiteral("secretword");
    DiaryEntry b = entryAt(QStringLiteral("晚饭"), at(2024, 1, 2), QStringLiteral("和朋友 吃饭"));
    DiaryEntry c = entryAt(QStringLiteral("NoBlank"), at(2024, 1, 1), QStringLiteral("text"));
    auto store = makeStore();
    store->setEntries({a, b, c});
    struct Case
    {
        QString query;
        QStringList expected;
    };
    const QList<Case> cases{
        {QString(), {QStringLiteral("Morning Run"), QStringLiteral("晚饭"), QStringLiteral("NoBlank")}},
        {QStringLiteral("morning run"), {QStringLiteral("Morning Run")}},
        {QStringLiteral("FIVE"), {QStringLiteral("Morning Run")}},
        {QStringLiteral("secretword"), {}},
        {QStringLiteral(" "), {QStringLiteral("Morning Run"), QStringLiteral("晚饭")}},
        {QStringLiteral("朋友"), {QStringLiteral("晚饭")}},
        {QStringLiteral(" run "), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(titles(store->searchEntries(c.query)), c.expected) << c.query.toStdString();
    }
    EXPECT_EQ(store->daysMatching(QStringLiteral("朋友")), (QSet<QDate>{QDate(2024, 1, 2)}));
    EXPECT_TRUE(store->daysMatching(QString()).isEmpty());
}

TEST_F(DiaryStoreTest, DaysFollowTheLocalZone)
{
    auto store = makeStore();
    // 23:30 in Shanghai is 15:30 UTC; 00:10 the next day is 16:10 UTC the same UTC day.
    const DiaryEntry late = entryAt(QStringLiteral("late"), at(2024, 3, 31, 23, 30).toUTC());
    const DiaryEntry early = entryAt(QStringLiteral("early"), at(2024, 4, 1, 0, 10).toUTC());
    store->setEntries({late, early});
    EXPECT_EQ(titles(store->entriesOfDay(QDate(2024, 3, 31))), QStringList{QStringLiteral("late")});
    EXPECT_EQ(titles(store->entriesOfDay(at(2024, 4, 1, 18))), QStringList{QStringLiteral("early")});
    EXPECT_TRUE(store->hasEntriesOn(QDate(2024, 4, 1)));
    EXPECT_FALSE(store->hasEntriesOn(QDate(2024, 4, 2)));
}

TEST_F(DiaryStoreTest, OneBrokenRecordKeepsTheRestAndTheRawValueStaysAside)
{
    const DiaryEntry a = entryAt(QStringLiteral("a"), at(2024, 1, 2));
    const DiaryEntry b = entryAt(QStringLiteral("b"), at(2024, 1, 1));
    QJsonArray array{a.toJson(), QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}}, b.toJson()};
    const QByteArray raw = QJsonDocument(array).toJson(QJsonDocument::Compact);
    // As an older version left it: a data value inside the defaults file.
    defaults->setBytes(kKey, raw);
    defaults->flush();
    auto store = makeStore();
    EXPECT_EQ(titles(store->entries()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(RecordFiles::readUnreadable(*defaults, kKey), raw);

    QList<DiaryEntry> list = store->entries();
    list.removeFirst();
    store->setEntries(list);
    store->scheduleSave();
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(RecordFiles::readUnreadable(*defaults, kKey), raw) << "a later save leaves the kept copy";
    const auto saved = RecordFiles::read(*defaults, kKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ(QJsonDocument::fromJson(*saved).array().size(), 1);
}

} // namespace
