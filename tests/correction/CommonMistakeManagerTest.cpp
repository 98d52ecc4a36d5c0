/*
 * Checks the rules of the mistake list together with what reaches the disk. Entries are changed
 * through the manager and then read back from its JSON record file, or through a second manager on
 * the same data. The list has a record file of its own, while the auto-correction switch is kept
 * in the settings. Dates come from a fixed start plus clockMs, which a test moves to see which
 * operations stamp an entry. The last tests cover the order in which corrections apply and that a
 * change affects them at once.
 */
#include "correction/CommonMistakeManager.h"

#include "LogCapture.h"
#include "RecordFiles.h"
#include "platform/DefaultsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace tarno;
using correction::CommonMistake;
using correction::CommonMistakeManager;
using test::RecordFiles;

namespace {

// 2024-01-02T03:04:05.250Z, as stored.
constexpr double kT0 = 725857445.25;

class CommonMistakeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { defaults = std::make_unique<platform::DefaultsStore>(path()); }

    QString path() const { return dir.filePath(QStringLiteral("defaults.json")); }

    std::unique_ptr<CommonMistakeManager> makeManager()
    {
        // kT0 counts seconds from the start of 2001, and 978307200 seconds lie between 1970 and
        // 2001. The sum is 1704164645.25 s, or 1704164645250 ms since 1970. clockMs is read at
        // each call, so a manager that already exists sees a later change to it.
        return std::make_unique<CommonMistakeManager>(*defaults, [this] {
            return QDateTime::fromMSecsSinceEpoch(qint64((kT0 + 978307200.0) * 1000) + clockMs, Qt::UTC);
        });
    }

    QJsonArray stored() const
    {
        // Reads the file and not the manager, so it shows what was really written. With no file,
        // the check fails and an empty array is returned, which lets the caller go on without a
        // crash.
        const auto bytes = file();
        EXPECT_TRUE(bytes.has_value()) << "commonMistakes.json holds the list";
        return QJsonDocument::fromJson(bytes.value_or(QByteArray())).array();
    }

    std::optional<QByteArray> file() const
    {
        return RecordFiles::read(*defaults, QStringLiteral("commonMistakes"));
    }

    QTemporaryDir dir;
    // Managers keep working on this store, so a test has to let its manager go before it replaces
    // the store.
    std::unique_ptr<platform::DefaultsStore> defaults;
    qint64 clockMs = 0;
};

TEST_F(CommonMistakeManagerTest, StoredJsonAfterAddMergeEditAndDelete)
{
    auto manager = makeManager();
    EXPECT_FALSE(file()) << "creation writes nothing";

    // Add: saved at once, no event loop needed.
    manager->addMistake(QStringLiteral("teh"), QStringLiteral("the"), 1, 0.5);
    QJsonArray array = stored();
    ASSERT_EQ(array.size(), 1);
    QJsonObject first = array[0].toObject();
    QStringList keys = first.keys();
    keys.sort();
    EXPECT_EQ(keys,
              (QStringList{QStringLiteral("confidence"), QStringLiteral("correct"),
                           QStringLiteral("createdAt"), QStringLiteral("frequency"), QStringLiteral("id"),
                           QStringLiteral("lastUpdated"), QStringLiteral("wrong")}));
    const QString id = first[QStringLiteral("id")].toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(first[QStringLiteral("wrong")].toString(), QStringLiteral("teh"));
    EXPECT_EQ(first[QStringLiteral("correct")].toString(), QStringLiteral("the"));
    // The type is checked as well as the value, because toInteger() would also accept a number
    // stored as a double, such as 1.0.
    EXPECT_EQ(first[QStringLiteral("frequency")].toVariant().typeId(), QMetaType::LongLong)
        << "a JSON integer";
    EXPECT_EQ(first[QStringLiteral("frequency")].toInteger(), 1);
    EXPECT_DOUBLE_EQ(first[QStringLiteral("confidence")].toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(first[QStringLiteral("createdAt")].toDouble(), kT0);
    EXPECT_DOUBLE_EQ(first[QStringLiteral("lastUpdated")].toDouble(), kT0);
    EXPECT_FALSE(file()->contains('\n')) << "compact";
    EXPECT_FALSE(defaults->contains(QStringLiteral("commonMistakes"))) << "not in the settings";

    // Merge: frequency adds up, confidence rises to the larger, lastUpdated moves.
    clockMs = 1500;
    // Frequency goes 1 + 1 + 2 = 4. Confidence rises from 0.5 to 0.8 and is not lowered by the
    // later 0.3. The last call comes at 3000 ms, so lastUpdated ends at kT0 + 3.0, while createdAt
    // and the identifier stay those of the first call.
    manager->addMistake(QStringLiteral("teh"), QStringLiteral("the"), 1, 0.8);
    clockMs = 3000;
    manager->addMistake(QStringLiteral("teh"), QStringLiteral("the"), 2, 0.3);
    array = stored();
    ASSERT_EQ(array.size(), 1);
    first = array[0].toObject();
    EXPECT_EQ(first[QStringLiteral("id")].toString(), id);
    EXPECT_EQ(first[QStringLiteral("frequency")].toInteger(), 4);
    EXPECT_DOUBLE_EQ(first[QStringLiteral("confidence")].toDouble(), 0.8);
    EXPECT_DOUBLE_EQ(first[QStringLiteral("createdAt")].toDouble(), kT0);
    EXPECT_DOUBLE_EQ(first[QStringLiteral("lastUpdated")].toDouble(), kT0 + 3.0);

    // Same wrong form, other correct form: a second entry, appended.
    manager->addMistake(QStringLiteral("teh"), QStringLiteral("then"), 1, 0.5);
    array = stored();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[1].toObject()[QStringLiteral("correct")].toString(), QStringLiteral("then"));

    // Edit: every field from the argument, no date touched.
    CommonMistake edited = manager->mistakes().at(1);
    edited.wrong = QStringLiteral("thn");
    edited.frequency = 9;
    // The clock is moved far ahead so that a date stamped by the edit would read kT0 + 99 and not
    // the expected kT0 + 3.
    clockMs = 99000;
    manager->updateMistake(edited);
    array = stored();
    ASSERT_EQ(array.size(), 2);
    EXPECT_EQ(array[1].toObject()[QStringLiteral("wrong")].toString(), QStringLiteral("thn"));
    EXPECT_EQ(array[1].toObject()[QStringLiteral("frequency")].toInteger(), 9);
    EXPECT_DOUBLE_EQ(array[1].toObject()[QStringLiteral("lastUpdated")].toDouble(), kT0 + 3.0);

    // Delete one, then all.
    manager->deleteMistake(manager->mistakes().at(0));
    array = stored();
    ASSERT_EQ(array.size(), 1);
    EXPECT_EQ(array[0].toObject()[QStringLiteral("wrong")].toString(), QStringLiteral("thn"));
    manager->deleteMistakes(manager->mistakes());
    // Deleting the last entry writes an empty array and does not remove the file.
    EXPECT_EQ(file(), QByteArray("[]"));
}

TEST_F(CommonMistakeManagerTest, TheListReloadsInStoredOrder)
{
    QList<CommonMistake> before;
    {
        auto manager = makeManager();
        manager->addMistake(QStringLiteral("b"), QStringLiteral("B"), 3, 0.2);
        manager->addMistake(QStringLiteral("a"), QStringLiteral("A"), 1, 0.9);
        manager->addMistake(QStringLiteral("你好"), QStringLiteral("您好"), 1, 0.5);
        before = manager->mistakes();
        // The end of this block destroys the first manager, which has to happen before its store
        // is replaced. The second manager then starts from the files alone.
        ASSERT_TRUE(defaults->flush());
    }
    defaults = std::make_unique<platform::DefaultsStore>(path());
    auto manager = makeManager();
    EXPECT_EQ(manager->mistakes(), before);
    EXPECT_EQ(manager->totalFrequency(), 5);
}

TEST_F(CommonMistakeManagerTest, UpdateOfAMissingEntryChangesAndWritesNothing)
{
    auto manager = makeManager();
    manager->addMistake(QStringLiteral("a"), QStringLiteral("b"), 1, 0.5);
    // A copy, which still carries the identifier after the entry is gone.
    CommonMistake gone = manager->mistakes().at(0);
    manager->deleteMistake(gone);
    // The list is empty both before and after the update, so comparing contents could not show
    // whether the file was written again.
    const QString before =
        RecordFiles::identity(RecordFiles::path(*defaults, QStringLiteral("commonMistakes")));
    // Created after the deletion, so that the signal of the deletion is not counted.
    QSignalSpy changes(manager.get(), &CommonMistakeManager::mistakesChanged);
    gone.correct = QStringLiteral("c");
    manager->updateMistake(gone);
    EXPECT_EQ(RecordFiles::identity(RecordFiles::path(*defaults, QStringLiteral("commonMistakes"))), before);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(manager->mistakes().isEmpty());
}

TEST_F(CommonMistakeManagerTest, CanonicallyEquivalentPairsMerge)
{
    auto manager = makeManager();
    // The two spellings differ in their code units: é is the single U+00E9 here and e followed by
    // the combining U+0301 in the next call. Unicode treats them as equivalent, and so must the
    // merge, in both forms of the pair.
    manager->addMistake(QStringLiteral("caf\u00e9"), QStringLiteral("Caf\u00e9"), 1, 0.5);
    manager->addMistake(QStringLiteral("cafe\u0301"), QStringLiteral("Cafe\u0301"), 1, 0.5);
    ASSERT_EQ(manager->mistakes().size(), 1);
    EXPECT_EQ(manager->mistakes().at(0).frequency, 2);
    EXPECT_EQ(manager->mistakes().at(0).wrong, QStringLiteral("caf\u00e9"))
        << "the stored form stays as first added";
}

TEST_F(CommonMistakeManagerTest, FrequenciesStopAtTheLimitInsteadOfWrapping)
{
    auto manager = makeManager();
    const qint64 max = std::numeric_limits<qint64>::max();
    // max - 1 plus 5 would exceed the range of qint64, whose overflow is undefined in C++. The
    // merge stops at max, and so does the total when 7 more are added to it.
    manager->addMistake(QStringLiteral("a"), QStringLiteral("b"), max - 1, 0.5);
    manager->addMistake(QStringLiteral("a"), QStringLiteral("b"), 5, 0.5);
    EXPECT_EQ(manager->mistakes().at(0).frequency, max);
    manager->addMistake(QStringLiteral("c"), QStringLiteral("d"), 7, 0.5);
    EXPECT_EQ(manager->totalFrequency(), max);
}

TEST_F(CommonMistakeManagerTest, ANonFiniteConfidenceIsNotWritten)
{
    auto manager = makeManager();
    manager->addMistake(QStringLiteral("a"), QStringLiteral("b"), 1, 0.5);
    const QByteArray before = file().value_or(QByteArray());
    // JSON has no way to write infinity. The whole save is left out, not just the new entry, so
    // the file keeps the bytes of the last list that could be written.
    manager->addMistake(QStringLiteral("c"), QStringLiteral("d"), 1, std::numeric_limits<double>::infinity());
    EXPECT_EQ(manager->mistakes().size(), 2) << "kept in memory";
    EXPECT_EQ(file(), before);
}

TEST_F(CommonMistakeManagerTest, TheSwitchIsStoredAndReadBack)
{
    {
        auto manager = makeManager();
        EXPECT_FALSE(manager->enableAutoCorrection()) << "absent reads as off";
        QSignalSpy spy(manager.get(), &CommonMistakeManager::enableAutoCorrectionChanged);
        manager->setEnableAutoCorrection(true);
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(defaults->boolValue(QStringLiteral("commonMistakeEnableAutoCorrection")), true);
    }
    // The first manager is gone by now, so the value must come from the store.
    auto manager = makeManager();
    EXPECT_TRUE(manager->enableAutoCorrection());
}

TEST_F(CommonMistakeManagerTest, OneUnreadableRecordIsKeptAsideAndTheRestLoads)
{
    // The second record lacks lastUpdated and cannot be read. The third is complete but has its
    // fields in another order, whole numbers for dates and a lower-case identifier, none of which
    // may keep it from loading.
    const QByteArray storedBytes =
        R"([{"id":"6BA7B810-9DAD-11D1-80B4-00C04FD430C8","wrong":"a","correct":"b","frequency":2,)"
        R"("confidence":0.7,"createdAt":1.5,"lastUpdated":2.5},)"
        R"({"id":"6BA7B811-9DAD-11D1-80B4-00C04FD430C8","wrong":"c","correct":"d","frequency":1,)"
        R"("confidence":0.5,"createdAt":1.5},)"
        R"({"lastUpdated":3,"createdAt":3,"confidence":1,"frequency":4,"correct":"f","wrong":"e",)"
        R"("id":"6ba7b812-9dad-11d1-80b4-00c04fd430c8"}])";
    RecordFiles::write(*defaults, QStringLiteral("commonMistakes"), storedBytes);
    // Both the file and the log capture have to be in place before the manager is made, since the
    // list is read and the problem logged at that point.
    test::LogCapture log;
    auto manager = makeManager();
    ASSERT_EQ(manager->mistakes().size(), 2);
    EXPECT_EQ(manager->mistakes().at(0).wrong, QStringLiteral("a"));
    EXPECT_EQ(manager->mistakes().at(1).wrong, QStringLiteral("e"));
    // Compared as a QUuid, so the letter case of the stored text does not matter.
    EXPECT_EQ(manager->mistakes().at(1).id,
              QUuid::fromString(QStringLiteral("6BA7B812-9DAD-11D1-80B4-00C04FD430C8")));
    // The copy kept aside is the complete original file, readable records included, not just the
    // record that failed.
    EXPECT_EQ(RecordFiles::readUnreadable(*defaults, QStringLiteral("commonMistakes")), storedBytes);
    EXPECT_EQ(log.matching({QStringLiteral("commonMistakes.unreadable")}).size(), 1);

    manager->addMistake(QStringLiteral("g"), QStringLiteral("h"), 1, 0.5);
    // Saving now rewrites the list from the two loaded entries and the new one, which drops the
    // unreadable record from it. The copy kept aside must survive this, as it is then the place
    // where that record remains.
    EXPECT_EQ(stored().size(), 3);
    EXPECT_EQ(RecordFiles::readUnreadable(*defaults, QStringLiteral("commonMistakes")), storedBytes);
}

TEST_F(CommonMistakeManagerTest, ApplicationOrderIsByConfidenceAndStable)
{
    auto manager = makeManager();
    // By confidence b (0.9) comes first and d (0.1) last; a and c tie at 0.5 and keep their stored
    // order.
    manager->addMistake(QStringLiteral("a"), QStringLiteral("1"), 1, 0.5);
    manager->addMistake(QStringLiteral("b"), QStringLiteral("2"), 1, 0.9);
    manager->addMistake(QStringLiteral("c"), QStringLiteral("3"), 1, 0.5);
    manager->addMistake(QStringLiteral("d"), QStringLiteral("4"), 1, 0.1);
    QStringList order;
    for (const CommonMistake& m : manager->sortedMistakes())
        order.append(m.wrong);
    EXPECT_EQ(order, (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("c"),
                                  QStringLiteral("d")}));
    // sortedMistakes() must not reorder the list itself, whose order is what gets saved and shown
    // for ties.
    QStringList stored;
    for (const CommonMistake& m : manager->mistakes())
        stored.append(m.wrong);
    EXPECT_EQ(stored, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                   QStringLiteral("d")}));
}

TEST_F(CommonMistakeManagerTest, ACorrectionRightAfterAChangeSeesTheNewList)
{
    auto manager = makeManager();
    manager->setEnableAutoCorrection(true);
    manager->addMistake(QStringLiteral("teh"), QStringLiteral("the"), 1, 0.5);
    // Asked directly after the change, with no event processing in between, so anything prepared
    // from the old list has to be renewed by then.
    EXPECT_EQ(manager->applyCorrections(QStringLiteral("teh end")), QStringLiteral("the end"));

    // Observers that correct at once, inside the change signal, get the edit.
    QString seen;
    // Ties the connection to this test: when context is destroyed the lambda is disconnected,
    // before seen and manager, which it refers to, go away.
    QObject context;
    QObject::connect(manager.get(), &CommonMistakeManager::mistakesChanged, &context,
                     [&] { seen = manager->applyCorrections(QStringLiteral("teh end")); });
    CommonMistake edited = manager->mistakes().at(0);
    edited.correct = QStringLiteral("THE");
    manager->updateMistake(edited);
    // The lambda runs inside updateMistake(), so seen is already set here. It also shows that the
    // signal comes after the new list is in effect for corrections.
    EXPECT_EQ(seen, QStringLiteral("THE end"));
    edited.wrong = QStringLiteral("tehh");
    manager->updateMistake(edited);
    // The list now knows tehh alone, which does not occur in the text, so the text comes back
    // unchanged.
    EXPECT_EQ(seen, QStringLiteral("teh end")) << "the old expression is gone with the old form";
}

} // namespace
