/*
 * Checks the text form of diary moods and the JSON form of diary entries, with no window or store
 * involved. Entries are written with toJson and read back with fromJson, and a table of
 * hand-written objects shows which inputs are accepted or refused. Dates are numbers of seconds
 * from the start of 2001 in UTC, ids are written in upper case, and the three optional fields are
 * left out when absent. A mood must match its raw text exactly, and an unknown one makes the whole
 * entry unreadable.
 */
#include "diary/DiaryEntry.h"
#include "diary/DiaryMood.h"

#include "TestPrinters.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tarno;
using namespace tarno::diary;

namespace {

// Text that is not a JSON object comes back as an empty object, not as an error.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(DiaryMood, AllSixInOrderAndExactRawTexts)
{
    ASSERT_EQ(allDiaryMoods.size(), 6u);
    EXPECT_EQ(allDiaryMoods.front(), DiaryMood::happy);
    EXPECT_EQ(allDiaryMoods.back(), DiaryMood::tired);
    EXPECT_EQ(diaryMoodFromRaw(u"calm"), DiaryMood::calm);
    // Neither case nor surrounding spaces are forgiven, and an empty text is no mood.
    for (const QStringView raw : {u"Happy", u" happy", u"happy ", u"CALM", u""})
        EXPECT_FALSE(diaryMoodFromRaw(raw).has_value()) << raw.toString().toStdString();
    EXPECT_EQ(moodPresentation(DiaryMood::happy).label, u"开心");
    EXPECT_EQ(moodPresentation(DiaryMood::tired).symbol, u"moon.zzz.fill");
    EXPECT_NE(moodPresentation(DiaryMood::excited).colorPair.first, moodPresentation(DiaryMood::excited).colorPair.second);
}

TEST(DiaryEntryJson, SixAndNineKeysRoundTrip)
{
    DiaryEntry bare;
    // Given in lower case on purpose, so that the upper-case check below tests the conversion.
    bare.id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    bare.title = QStringLiteral("标题");
    bare.content = QStringLiteral("内容");
    bare.date = QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC);
    // 1500 ms past the reference moment, to show that fractions of a second survive: the number
    // written is 1.5.
    bare.createdAt = QDateTime::fromMSecsSinceEpoch(978307200000LL + 1500, Qt::UTC);
    bare.updatedAt = bare.createdAt;
    const QJsonObject six = bare.toJson();
    // Six keys means that the unset mood, summary and mood note are omitted, not written as null.
    EXPECT_EQ(six.size(), 6);
    EXPECT_EQ(six.value(u"id").toString(), u"0F8FAD5B-D9CB-469F-A165-70867728950E") << "written upper case";
    EXPECT_EQ(QJsonDocument(QJsonObject{{QStringLiteral("d"), six.value(u"date")}}).toJson(QJsonDocument::Compact),
              QByteArray(R"({"d":0})"))
        << "2001-01-01 00:00:00 UTC is the number 0";
    EXPECT_DOUBLE_EQ(six.value(u"createdAt").toDouble(), 1.5);

    const auto back = DiaryEntry::fromJson(six);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, bare.id);
    EXPECT_EQ(back->date, bare.date);
    EXPECT_EQ(back->createdAt, bare.createdAt);
    EXPECT_FALSE(back->mood || back->aiSummary || back->aiMoodAnalysis);

    DiaryEntry full = bare;
    full.mood = DiaryMood::sad;
    // Assigning a null QString still fills the optional. Presence is decided by the optional and
    // not by the text, so the key is written and the count below reaches nine.
    full.aiSummary = QString();
    full.aiMoodAnalysis = QStringLiteral("有点低落");
    const QJsonObject nine = full.toJson();
    EXPECT_EQ(nine.size(), 9);
    EXPECT_EQ(nine.value(u"mood").toString(), u"sad");
    const auto fullBack = DiaryEntry::fromJson(nine);
    ASSERT_TRUE(fullBack);
    EXPECT_EQ(fullBack->mood, DiaryMood::sad);
    // An absent optional would not equal QString(), so this also proves that the field came back
    // present.
    EXPECT_EQ(fullBack->aiSummary, QString()) << "an empty summary stays an empty text";
    EXPECT_EQ(fullBack->aiMoodAnalysis, u"有点低落");
}

struct ReadCase
{
    // Becomes the last part of the test's name, so it must be unique and made of characters that
    // gtest accepts there.
    const char* name;
    const char* json;
    bool readable;
};

class DiaryEntryRead : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(DiaryEntryRead, ReadsOrRefuses)
{
    const auto entry = DiaryEntry::fromJson(parse(GetParam().json));
    EXPECT_EQ(entry.has_value(), GetParam().readable);
}

// Lacks the opening brace and updatedAt, and ends in a comma. Each use puts "{" in front and at
// least one more key behind; with "updatedAt":2} after it the literals join into one complete
// object.
#define BASE R"("id":"0f8fad5b-d9cb-469f-a165-70867728950e","title":"t","content":"c","date":10.5,"createdAt":1,)"

// For the optional fields a missing key and a null both read as absent, but a wrong type or an
// unknown mood refuses the entry. Required fields get no such leniency: a missing updatedAt or a
// date given as text fails. The id is read in either case but not in braces.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiaryEntryRead,
    ::testing::Values(
        ReadCase{"lowerCaseUuid", "{" BASE R"("updatedAt":2})", true},
        ReadCase{"missingUpdatedAt", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"t","content":"c","date":1,"createdAt":1})", false},
        ReadCase{"missingSummaryIsAbsent", "{" BASE R"("updatedAt":2,"mood":"happy"})", true},
        ReadCase{"capitalMood", "{" BASE R"("updatedAt":2,"mood":"Happy"})", false},
        ReadCase{"nullMood", "{" BASE R"("updatedAt":2,"mood":null,"aiSummary":null})", true},
        ReadCase{"numericTitle", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":5,"content":"c","date":1,"createdAt":1,"updatedAt":1})", false},
        ReadCase{"dateAsText", R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","title":"t","content":"c","date":"1","createdAt":1,"updatedAt":1})", false},
        ReadCase{"badUuid", R"({"id":"not-a-uuid","title":"t","content":"c","date":1,"createdAt":1,"updatedAt":1})", false},
        ReadCase{"bracedUuid", R"({"id":"{0F8FAD5B-D9CB-469F-A165-70867728950E}","title":"t","content":"c","date":1,"createdAt":1,"updatedAt":1})", false},
        ReadCase{"summaryNumber", "{" BASE R"("updatedAt":2,"aiSummary":3})", false},
        ReadCase{"unknownKeysIgnored", "{" BASE R"("updatedAt":2,"extra":[1,2]})", true}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(DiaryEntryJson, LowerCaseUuidIsWrittenUpperCase)
{
    // Read in lower case and written again: the id changes its case, while the date keeps its half
    // second.
    const auto entry = DiaryEntry::fromJson(parse("{" BASE R"("updatedAt":2})"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->toJson().value(u"id").toString(), u"0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_DOUBLE_EQ(entry->toJson().value(u"date").toDouble(), 10.5);
}

} // namespace
