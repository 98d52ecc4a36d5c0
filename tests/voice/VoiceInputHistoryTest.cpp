/*
 * Checks the dictation history: how records are added, counted, trimmed and deleted, and how they
 * survive in a JSON file beside the settings. Changes act on the list in memory at once and reach
 * the file later in one delayed save, while save() and clearAll() write immediately. Loading
 * happens in the constructor, which also converts older records and keeps a copy of data it cannot
 * read. The tests therefore often write a file first and then build a history on it, or build a
 * second history to see what was stored.
 */
#include "voice/VoiceInputHistory.h"

#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/TimeScale.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarno::voice;
using tarno::platform::DefaultsStore;
using tarno::platform::TimeScale;
using tarno::test::RecordFiles;

namespace {

const QString kKey = QStringLiteral("voiceInputHistory");

// Gives each test a store in a fresh temporary directory and shortens the save delay to a
// hundredth, so that waiting for a save takes little time.
class HistoryTest : public ::testing::Test
{
protected:
    void SetUp() override { TimeScale::setFactor(0.01); }
    void TearDown() override { TimeScale::setFactor(1.0); }

    // Returns an empty array when there is no file, and also when its contents are not a JSON
    // array, so tests that care about the difference look at file().
    QJsonArray stored() const
    {
        const auto bytes = file();
        return bytes ? QJsonDocument::fromJson(*bytes).array() : QJsonArray();
    }
    std::optional<QByteArray> file() const { return RecordFiles::read(m_store, kKey); }
    // The copy made of data that could not be read; empty when nothing had to be kept.
    std::optional<QByteArray> keptAside() const { return RecordFiles::readUnreadable(m_store, kKey); }
    void storeRaw(const QByteArray& json) { RecordFiles::write(m_store, kKey, json); }

    // Without a duration the key is left out altogether, which is what marks a record of the older
    // form.
    static QJsonObject record(const char* id, const QString& text, double timestamp,
                              std::optional<double> duration)
    {
        QJsonObject o{{QStringLiteral("id"), QString::fromLatin1(id)},
                      {QStringLiteral("text"), text},
                      {QStringLiteral("timestamp"), timestamp}};
        if (duration)
            o.insert(QStringLiteral("duration"), *duration);
        return o;
    }
    static QByteArray json(const QJsonArray& array)
    {
        return QJsonDocument(array).toJson(QJsonDocument::Compact);
    }

    // Declared before the store, which takes its path from it; the directory is also removed last.
    QTemporaryDir m_dir;
    DefaultsStore m_store{m_dir.filePath(QStringLiteral("defaults.json"))};
};

// Durations are added in seconds and reported in minutes. In the second case 2.0 + 1.5 = 3.5 s and
// 4 + 5 = 9 characters, and 9 / (3.5 / 60) is about 154.3, given as 154. With no duration at all
// the average is 0, so nothing is divided by zero.
TEST_F(HistoryTest, StatisticsOverTheWholeHistory)
{
    struct Case
    {
        const char* what;
        QList<std::pair<QString, double>> records;
        double minutes;
        qint64 characters;
        qint64 average;
    };
    const QList<Case> cases = {
        {"empty", {}, 0, 0, 0},
        {"four Chinese characters and an English word",
         {{QStringLiteral("你好 世界"), 2.0}, {QStringLiteral("hello"), 1.5}},
         3.5 / 60,
         9,
         154},
        {"converted records without durations",
         {{QStringLiteral("abc"), 0}, {QStringLiteral("de"), 0}},
         0,
         5,
         0},
        {"line breaks and ideographic spaces count, plain spaces do not",
         {{QStringLiteral("a b\nc\u3000d"), 60}},
         1,
         6,
         6},
        {"one emoji with a skin tone is one character",
         {{QStringLiteral("👍🏽👍🏽"), 30}},
         0.5,
         2,
         4},
    };
    for (const Case& c : cases) {
        // The cases share one store, so a file saved by an earlier case would be loaded into the
        // next history.
        QFile::remove(RecordFiles::path(m_store, kKey));
        VoiceInputHistory history(m_store);
        for (const auto& [text, duration] : c.records)
            history.addItem(text, duration);
        EXPECT_NEAR(history.totalDurationMinutes(), c.minutes, 1e-9) << c.what;
        EXPECT_EQ(history.totalCharacterCount(), c.characters) << c.what;
        EXPECT_EQ(history.averageCharactersPerMinute(), c.average) << c.what;
    }
}

TEST_F(HistoryTest, BlankTextsAreNotRecordedAndTextsAreKeptUntrimmed)
{
    VoiceInputHistory history(m_store);
    // A text of nothing but white space changes nothing, so no save is scheduled for it either.
    history.addItem(QStringLiteral("  \n"), 1);
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_FALSE(history.isSavePending());
    history.addItem(QStringLiteral(" word "), 1.25);
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().first().text, QStringLiteral(" word "));
    EXPECT_EQ(history.items().first().duration, 1.25);
    // JSON has no form for NaN, so the duration is replaced by 0 while the text is still recorded.
    history.addItem(QStringLiteral("newer"), std::nan(""));
    EXPECT_EQ(history.items().first().text, QStringLiteral("newer")) << "newest first";
    EXPECT_EQ(history.items().first().duration, 0) << "a duration JSON cannot hold";
}

TEST_F(HistoryTest, TheTenThousandNewestRemain)
{
    QJsonArray many;
    // The list is stored newest first, so the timestamps fall as the index rises and "0" is the
    // newest.
    for (int i = 0; i < 10005; ++i)
        many.append(record("00000000-0000-0000-0000-000000000001", QString::number(i), 700000000.0 - i, 1.0));
    storeRaw(json(many));
    VoiceInputHistory history(m_store);
    EXPECT_EQ(history.items().size(), 10005) << "a longer stored list loads whole";
    // The limit is applied on adding, not on loading. The new record and the old ones from "0" to
    // "9998" make 10000, and the six oldest drop out.
    history.addItem(QStringLiteral("new"), 2);
    ASSERT_EQ(history.items().size(), 10000);
    EXPECT_EQ(history.items().first().text, QStringLiteral("new"));
    EXPECT_EQ(history.items().last().text, QStringLiteral("9998"));
}

// Three additions in a row must lead to one write, which comes after the delay and holds all three
// records.
TEST_F(HistoryTest, ABurstOfChangesIsSavedOnceAfterTheDelayInTheStoredForm)
{
    VoiceInputHistory history(m_store);
    const QString path = RecordFiles::path(m_store, kKey);
    history.addItem(QStringLiteral("一"), 1.5);
    history.addItem(QStringLiteral("二"), 2);
    history.addItem(QStringLiteral("三"), 0.25);
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path); }, 2000));
    const QString written = RecordFiles::identity(path);
    // Waits for twice the delay, so a second save still pending would have changed the file's
    // identity by then.
    QTest::qWait(TimeScale::scaled(2000) * 2);
    EXPECT_EQ(RecordFiles::identity(path), written) << "written once";
    EXPECT_FALSE(m_store.contains(kKey)) << "not in the settings";

    const QJsonArray saved = stored();
    ASSERT_EQ(saved.size(), 3);
    const QJsonObject newest = saved.at(0).toObject();
    EXPECT_EQ(newest.keys(), (QStringList{QStringLiteral("duration"), QStringLiteral("id"),
                                          QStringLiteral("text"), QStringLiteral("timestamp")}));
    EXPECT_EQ(newest.value(QStringLiteral("text")).toString(), QStringLiteral("三"));
    EXPECT_EQ(newest.value(QStringLiteral("duration")).toDouble(), 0.25);
    // Ids are stored in upper case and without braces, unlike the default form of
    // QUuid::toString().
    EXPECT_EQ(newest.value(QStringLiteral("id")).toString(),
              history.items().first().id.toString(QUuid::WithoutBraces).toUpper());
    const double seconds = newest.value(QStringLiteral("timestamp")).toDouble();
    EXPECT_NEAR(seconds + 978307200.0, QDateTime::currentSecsSinceEpoch(), 60) << "seconds since 2001";
    EXPECT_FALSE(file()->contains(' ')) << "compact";

    VoiceInputHistory reloaded(m_store);
    ASSERT_EQ(reloaded.items().size(), 3);
    EXPECT_EQ(reloaded.items().at(1).text, QStringLiteral("二"));
    // The id is read from the file and not made anew, so a record can still be recognised after a
    // restart.
    EXPECT_EQ(reloaded.items().at(1).id, history.items().at(1).id);
}

// The flag is written only when it is false, so records saved without it load as pasted. The
// newest comes first, which puts the text that was not pasted at index 0.
TEST_F(HistoryTest, ATextLeftOnTheClipboardIsRecordedAsNotPasted)
{
    VoiceInputHistory history(m_store);
    history.addItem(QStringLiteral("粘贴了"), 1);
    history.addItem(QStringLiteral("没粘贴"), 2, false);
    history.save();
    const QJsonArray saved = stored();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).toObject().value(QStringLiteral("pasted")), QJsonValue(false));
    EXPECT_FALSE(saved.at(1).toObject().contains(QStringLiteral("pasted"))) << "absent means pasted";

    VoiceInputHistory reloaded(m_store);
    ASSERT_EQ(reloaded.items().size(), 2);
    EXPECT_FALSE(reloaded.items().at(0).pasted);
    EXPECT_TRUE(reloaded.items().at(1).pasted);
}

TEST_F(HistoryTest, DeleteAndClearAll)
{
    VoiceInputHistory history(m_store);
    history.addItem(QStringLiteral("a"), 1);
    history.addItem(QStringLiteral("b"), 1);
    // A copy, since the list no longer holds the record once it is deleted; it is needed again for
    // the second delete.
    const VoiceInputHistoryItem a = history.items().at(1);
    history.deleteItem(a);
    ASSERT_EQ(history.items().size(), 1);
    history.deleteItem(a);
    EXPECT_EQ(history.items().size(), 1);
    EXPECT_TRUE(history.isSavePending()) << "a delete of a missing record still saves";

    history.clearAll();
    EXPECT_FALSE(history.isSavePending()) << "the pending save is dropped";
    EXPECT_EQ(file(), QByteArray("[]"));
    // Had the dropped save still been waiting, it would run within this time; the file must stay
    // the empty list that clearAll() wrote.
    QTest::qWait(TimeScale::scaled(2000) * 2);
    EXPECT_EQ(file(), QByteArray("[]"));
}

// The stored list mixes both forms. The record with a duration keeps its id and its value, while
// the one without gets the duration 0 and a new id but keeps its text and time.
TEST_F(HistoryTest, TheOlderFormConvertsKeepingRealDurations)
{
    storeRaw(
        json({record("6F9619FF-8B86-D011-B42D-00C04FC964FF", QStringLiteral("current"), 600000000.5, 3.5),
              record("6f9619ff-8b86-d011-b42d-00c04fc964fe", QStringLiteral("older"), 500000000.25,
                     std::nullopt)}));
    VoiceInputHistory history(m_store);
    ASSERT_EQ(history.items().size(), 2);
    EXPECT_EQ(history.items().at(0).duration, 3.5);
    EXPECT_EQ(history.items().at(0).id,
              QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    EXPECT_EQ(history.items().at(1).text, QStringLiteral("older"));
    EXPECT_EQ(history.items().at(1).duration, 0);
    EXPECT_NE(history.items().at(1).id,
              QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964fe")));
    // 500000000.25 s since 2001 are 500000000250 ms, and 978307200000 ms lie between 1970 and
    // 2001, so the quarter second is kept.
    EXPECT_EQ(history.items().at(1).timestamp.toMSecsSinceEpoch(), (500000000250LL + 978307200000LL));

    // Rewritten at once in the current form.
    const QJsonArray saved = stored();
    ASSERT_EQ(saved.size(), 2);
    // The default of -1 tells a missing duration from a stored 0.
    EXPECT_EQ(saved.at(1).toObject().value(QStringLiteral("duration")).toDouble(-1), 0.0);
    EXPECT_EQ(saved.at(0).toObject().value(QStringLiteral("duration")).toDouble(), 3.5);
    // An older form is no damage, so no copy is set aside for it.
    EXPECT_FALSE(keptAside());
}

TEST_F(HistoryTest, ABadRecordIsKeptAsideAndTheRestLoads)
{
    // The second record has a number as its text and no id, so it cannot be loaded.
    const QByteArray raw = json({record("6F9619FF-8B86-D011-B42D-00C04FC964FF", QStringLiteral("good"), 1, 1),
                                 QJsonObject{{QStringLiteral("text"), 42}}});
    storeRaw(raw);
    VoiceInputHistory history(m_store);
    ASSERT_EQ(history.items().size(), 1);
    EXPECT_EQ(history.items().first().text, QStringLiteral("good"));
    // The whole file is kept byte for byte and not just the bad record, so nothing is lost when
    // the next save writes only the good ones.
    EXPECT_EQ(keptAside(), raw);

    history.addItem(QStringLiteral("next"), 1);
    history.save();
    EXPECT_EQ(stored().size(), 2);
    EXPECT_EQ(keptAside(), raw) << "never overwritten by a save";

    storeRaw("not json");
    VoiceInputHistory broken(m_store);
    EXPECT_TRUE(broken.items().isEmpty());
    // Data that cannot be parsed at all gives an empty history, and its copy takes the place of
    // the one kept before.
    EXPECT_EQ(keptAside(), QByteArray("not json"));
}

} // namespace
