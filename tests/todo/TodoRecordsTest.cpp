// The JSON fixtures are written as plain literals.
#undef QT_NO_CAST_FROM_ASCII

#include "todo/AITodoGroup.h"
#include "todo/AITodoItem.h"

#include "RecordFiles.h"
#include "platform/DefaultsStore.h"
#include "platform/RecordStore.h"
#include "todo/AITodoStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::todo;
using tarno::test::RecordFiles;

namespace {

// Upper case without braces on purpose: the round-trip test lower-cases these ids on the way in
// and compares the output with exactly these texts.
const char* kItemId = "0F8FAD5B-D9CB-469F-A165-70867728950E";
const char* kGroupId = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

// Holds the required keys and none of the optional ones, so a case can add or spoil one key and
// blame the result on it. The dates carry fractions of a second (.25 and .5), so a reader that cut
// them to whole seconds would fail the round trip.
QJsonObject minimalItem()
{
    return QJsonObject{{"id", kItemId},         {"title", "买牛奶"},      {"priority", "important_urgent"},
                       {"status", "pending"},   {"createdAt", 700000000.25}, {"updatedAt", 700000001.5}};
}

// Carries the six keys the group decoder insists on and nothing else, because the round-trip test
// compares this whole object with what toJson() gives back.
QJsonObject fullGroup()
{
    return QJsonObject{{"id", kGroupId},  {"name", "默认"},        {"priority", "not_important_urgent"},
                       {"order", 3},      {"createdAt", 700000000.0}, {"isDefault", true}};
}

// Works on its own copy, so one fixture call can feed many cases. Undefined takes the key away,
// while a JSON null stays in the object as a value: the groupId cases need that difference.
QJsonObject with(QJsonObject o, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        o.remove(key);
    else
        o.insert(key, value);
    return o;
}

struct ItemCase
{
    const char* name;
    QJsonObject object;
    bool readable;
};

// The cases spoil or add one key at a time. An empty optional from fromJson is the refusal.
// Optional keys may be null or absent, but a present value of the wrong type or form refuses the
// whole record; an unknown key is passed over.
TEST(TodoRecordsTest, ItemDecodingTable)
{
    // Tells with() to drop the key rather than to store a value.
    const QJsonValue gone = QJsonValue(QJsonValue::Undefined);
    const std::vector<ItemCase> cases = {
        {"minimal", minimalItem(), true},
        {"lower-case id", with(minimalItem(), "id", QString::fromLatin1(kItemId).toLower()), true},
        {"status complete", with(minimalItem(), "status", "complete"), false},
        {"status archived", with(minimalItem(), "status", "archived"), true},
        {"unknown priority", with(minimalItem(), "priority", "urgent"), false},
        {"numeric priority", with(minimalItem(), "priority", 1), false},
        {"no title", with(minimalItem(), "title", gone), false},
        {"no updatedAt", with(minimalItem(), "updatedAt", gone), false},
        {"date as string", with(minimalItem(), "createdAt", "2025-01-01T00:00:00Z"), false},
        {"braced id", with(minimalItem(), "id", QStringLiteral("{%1}").arg(QString::fromLatin1(kItemId))), false},
        {"null groupId", with(minimalItem(), "groupId", QJsonValue::Null), true},
        {"bad groupId", with(minimalItem(), "groupId", "nope"), false},
        {"null dueDate", with(minimalItem(), "dueDate", QJsonValue::Null), true},
        {"description number", with(minimalItem(), "description", 5), false},
        {"unknown key", with(minimalItem(), "colour", "red"), true},
    };
    // EXPECT rather than ASSERT, so one failing case does not hide the ones after it; the streamed
    // name says which it was.
    for (const ItemCase& c : cases)
        EXPECT_EQ(AITodoItem::fromJson(c.object).has_value(), c.readable) << c.name;
}

TEST(TodoRecordsTest, GroupNeedsAllSixKeys)
{
    EXPECT_TRUE(AITodoGroup::fromJson(fullGroup()).has_value());
    for (const char* key : {"id", "name", "priority", "order", "createdAt", "isDefault"})
        EXPECT_FALSE(AITodoGroup::fromJson(with(fullGroup(), key, QJsonValue::Undefined))) << key;
    // Types are not converted: the text "true" is no boolean.
    EXPECT_FALSE(AITodoGroup::fromJson(with(fullGroup(), "isDefault", "true")));
    // JSON has one number type, so a fraction can turn up where a whole number belongs. It must be
    // refused, not cut to 1.
    EXPECT_FALSE(AITodoGroup::fromJson(with(fullGroup(), "order", 1.5)));
}

TEST(TodoRecordsTest, NullGroupIdIsWrittenBackWithoutTheKey)
{
    const auto item = AITodoItem::fromJson(with(minimalItem(), "groupId", QJsonValue::Null));
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->groupId);
    // Reading and saving turns a stored null into an absent key, and the optional fields that have
    // no value are left out in the same way.
    const QJsonObject out = item->toJson();
    EXPECT_FALSE(out.contains("groupId"));
    for (const char* key : {"description", "dueDate", "completedAt", "archivedAt", "reminderIdentifier"})
        EXPECT_FALSE(out.contains(key)) << key;
}

TEST(TodoRecordsTest, FullItemRoundTripsWithExactDatesAndUpperCaseIds)
{
    QJsonObject object = minimalItem();
    object.insert("id", QString::fromLatin1(kItemId).toLower());
    // An empty description is a value of its own and must not come back as a missing one.
    object.insert("description", "");
    object.insert("dueDate", 757382400.125);
    // Negative, so a date before the format's zero point has to survive too.
    object.insert("completedAt", -12.5);
    object.insert("archivedAt", 757382400.999);
    object.insert("reminderIdentifier", "uid-1;20250101T000000Z");
    object.insert("groupId", QString::fromLatin1(kGroupId).toLower());
    const auto item = AITodoItem::fromJson(object);
    ASSERT_TRUE(item);
    const QJsonObject out = item->toJson();
    EXPECT_EQ(out.value("id").toString(), QString::fromLatin1(kItemId));
    EXPECT_EQ(out.value("groupId").toString(), QString::fromLatin1(kGroupId));
    for (const char* key : {"createdAt", "updatedAt", "dueDate", "completedAt", "archivedAt"})
        EXPECT_EQ(out.value(key).toDouble(), object.value(key).toDouble()) << key; // bit for bit
    // value() gives an empty string for a missing key as well, so this check proves the key's
    // presence only together with the next one.
    EXPECT_EQ(out.value("description").toString(), QString());
    EXPECT_TRUE(out.contains("description"));

    const auto group = AITodoGroup::fromJson(fullGroup());
    ASSERT_TRUE(group);
    EXPECT_EQ(group->toJson(), fullGroup());
}

TEST(TodoRecordsTest, OverdueIsStrictAndOnlyForPending)
{
    // A fixed instant handed in as "now" keeps the test independent of the real clock. At
    // 1,700,000,000 the item is due but not overdue; one second later it is overdue.
    const QDateTime due = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    AITodoItem item = *AITodoItem::fromJson(minimalItem());
    item.dueDate = due;
    EXPECT_FALSE(item.isOverdue(due));
    EXPECT_TRUE(item.isOverdue(due.addSecs(1)));
    item.status = AITodoStatus::completed;
    EXPECT_FALSE(item.isOverdue(due.addSecs(1)));
    item.status = AITodoStatus::pending;
    // Pending again, but with no due date there is nothing to be late for.
    item.dueDate.reset();
    EXPECT_FALSE(item.isOverdue(due.addSecs(1)));
}

TEST(TodoRecordsTest, PrioritiesInOrderWithTheirTexts)
{
    ASSERT_EQ(allPriorities.size(), 4u);
    const char* raw[] = {"important_urgent", "important_not_urgent", "not_important_urgent",
                         "not_important_not_urgent"};
    const char16_t* zh[] = {u"重要且紧急", u"重要但不紧急", u"不重要但紧急", u"不重要且不紧急"};
    // The three lists run in parallel by index: i = 2 pairs "not_important_urgent" with its
    // Chinese name and the third priority. Reordering allPriorities means reordering both arrays
    // here.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rawValue(allPriorities[i]), QString::fromLatin1(raw[i]));
        EXPECT_EQ(priorityFromRaw(QString::fromLatin1(raw[i])), allPriorities[i]);
        // The process's tables are chosen once; the Chinese ones are the
        // default of this environment.
        EXPECT_EQ(displayName(allPriorities[i]), QString::fromUtf16(zh[i]));
    }
}

// One record that does not decode keeps the stored text aside; the others
// load and survive the next save.
TEST(TodoRecordsTest, OneBadRecordIsKeptAsideAndTheRestLoads)
{
    QTemporaryDir dir;
    platform::DefaultsStore defaults(dir.filePath(QStringLiteral("defaults.json")));
    QJsonObject good2 = minimalItem();
    good2.insert("id", "11111111-2222-3333-4444-555555555555");
    // The bad record stands in the middle, so loading has to go on past it to reach the third one.
    const QJsonArray stored{minimalItem(), with(minimalItem(), "status", "complete"), good2};
    // Kept as bytes because the copy set aside is compared byte for byte, not as parsed JSON.
    const QByteArray bytes = QJsonDocument(stored).toJson(QJsonDocument::Compact);
    RecordFiles::write(defaults, AITodoStore::storageKey(), bytes);

    {
        // The block ends the store's life before the files are read back.
        AITodoStore store(defaults);
        // Three stored, one refused, two left. ASSERT because first() below needs a non-empty
        // list.
        ASSERT_EQ(store.activeTodos().size(), 2);
        AITodoItem extra = store.activeTodos().first();
        extra.title = QStringLiteral("改过");
        store.updateTodo(extra);
    }
    // The copy holds the whole original array, good records included, although an update has been
    // saved since.
    EXPECT_EQ(RecordFiles::readUnreadable(defaults, AITodoStore::storageKey()), bytes);
    const auto saved = QJsonDocument::fromJson(*RecordFiles::read(defaults, AITodoStore::storageKey())).array();
    // The save wrote the two readable records in their old order; the refused one now lives in the
    // copy alone.
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.at(0).toObject().value("title").toString(), QStringLiteral("改过"));
    EXPECT_EQ(saved.at(1).toObject().value("id").toString(), QStringLiteral("11111111-2222-3333-4444-555555555555"));
}

} // namespace
