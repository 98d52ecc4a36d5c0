#include "meeting/LiveTranscriptionRecord.h"
#include "meeting/MeetingRecord.h"
#include "meeting/RecordTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarno::meeting;

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

const char* kMeeting = R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","title":"周会","originalText":"a",
"correctedText":"b","summary":"","actionItems":["x","y"],
"speakerSegments":[{"start":0.5,"end":2.25,"speaker":"SPEAKER_00","duration":1.75}],
"startTime":0,"duration":12.5,"isRecording":false,"createdAt":-86400,"updatedAt":86400.25,"extra":1})";

TEST(MeetingRecordJson, ReadsEitherCaseAndWritesTheStoredForm)
{
    const std::optional<MeetingRecord> r = MeetingRecord::fromJson(parse(kMeeting));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->startTime, QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(r->createdAt, QDateTime(QDate(2000, 12, 31), QTime(0, 0), QTimeZone::utc()));
    EXPECT_FALSE(r->endTime);
    ASSERT_EQ(r->speakerSegments.size(), 1);
    EXPECT_EQ(r->speakerSegments[0].speaker, QStringLiteral("SPEAKER_00"));
    EXPECT_EQ(r->actionItems, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));

    const QJsonObject out = r->toJson();
    EXPECT_EQ(out.value(QStringLiteral("id")).toString(), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
    EXPECT_FALSE(out.contains(QStringLiteral("endTime")));
    EXPECT_FALSE(out.contains(QStringLiteral("extra")));
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("updatedAt")).toDouble(), 86400.25);
    EXPECT_EQ(MeetingRecord::fromJson(out), r);

    MeetingRecord later = *r;
    later.updatedAt = later.updatedAt.addMSecs(1);
    EXPECT_NE(later, *r);

    // What went wrong is kept with the record, and left out when nothing did.
    for (const char* key : {"interruption", "diarizationError"})
        EXPECT_FALSE(out.contains(QString::fromLatin1(key))) << key;
    MeetingRecord troubled = *r;
    troubled.interruption = QStringLiteral("录音中断: 音频输入设备已断开");
    troubled.diarizationError = QStringLiteral("连接被拒绝");
    EXPECT_EQ(MeetingRecord::fromJson(troubled.toJson()), troubled);
}

TEST(MeetingRecordJson, RejectsMissingOrWrongTypedFields)
{
    struct Case
    {
        const char* key;
        QJsonValue value; // Undefined: removed
    };
    const Case cases[] = {
        {"speakerSegments", QJsonValue(QJsonValue::Undefined)},
        {"actionItems", QJsonValue(QJsonValue::Undefined)},
        {"isRecording", QJsonValue(1)},
        {"startTime", QJsonValue(QStringLiteral("2024-01-01"))},
        {"title", QJsonValue(QJsonValue::Null)},
        {"endTime", QJsonValue(QStringLiteral("x"))},
        {"actionItems", QJsonValue(QJsonArray{1})},
        {"interruption", QJsonValue(1)},
        {"diarizationError", QJsonValue(true)},
    };
    for (const Case& c : cases) {
        QJsonObject o = parse(kMeeting);
        const QString key = QString::fromLatin1(c.key);
        if (c.value.isUndefined())
            o.remove(key);
        else
            o.insert(key, c.value);
        EXPECT_FALSE(MeetingRecord::fromJson(o)) << c.key;
    }
    QJsonObject withNullEnd = parse(kMeeting);
    withNullEnd.insert(QStringLiteral("endTime"), QJsonValue::Null);
    ASSERT_TRUE(MeetingRecord::fromJson(withNullEnd));
    EXPECT_FALSE(MeetingRecord::fromJson(withNullEnd)->endTime);
}

TEST(LiveTranscriptionRecordJson, OptionalsLeftOutAndReadBack)
{
    LiveTranscriptionRecord r = LiveTranscriptionRecord::started();
    r.transcript = QStringLiteral("你好");
    QJsonObject o = r.toJson();
    for (const char* key : {"optimizedTranscript", "summary", "endTime", "interruption"})
        EXPECT_FALSE(o.contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(LiveTranscriptionRecord::fromJson(o), r);

    r.optimizedTranscript = QStringLiteral("你好。");
    r.summary = QString();
    r.endTime = r.startTime.addSecs(5);
    r.interruption = QStringLiteral("转录意外中断");
    o = r.toJson();
    EXPECT_EQ(LiveTranscriptionRecord::fromJson(o), r);
    o.insert(QStringLiteral("summary"), QJsonValue::Null);
    ASSERT_TRUE(LiveTranscriptionRecord::fromJson(o));
    EXPECT_FALSE(LiveTranscriptionRecord::fromJson(o)->summary);
    o.insert(QStringLiteral("isOptimizing"), 0);
    EXPECT_FALSE(LiveTranscriptionRecord::fromJson(o));
}

TEST(RecordTexts, DurationTable)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0秒"},        {0.4, "0秒"},          {59.4, "59秒"},       {59.6, "60秒"},
        {60, "1分0秒"},    {125.7, "2分5秒"},     {3599.9, "59分59秒"}, {3600, "1小时0分"},
        {7384, "2小时3分"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(RecordTexts::formattedDuration(seconds), QString::fromUtf8(text)) << seconds;
}

// A hand-edited duration no integer holds saturates instead of converting
// out of range.
TEST(RecordTexts, WholeUnitsSaturate)
{
    const qint64 most = std::numeric_limits<qint64>::max();
    const std::pair<double, qint64> cases[] = {
        {0, 0},
        {59.9, 59},
        {-5, 0},
        {std::nan(""), 0},
        {9223372036854774784.0, 9223372036854774784},
        {9223372036854775808.0, most},
        {3e22, most},
        {1e300, most},
        {std::numeric_limits<double>::infinity(), most},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& [value, whole] : cases)
        EXPECT_EQ(RecordTexts::wholeUnits(value), whole) << value;
    const QString text = RecordTexts::formattedDuration(1e300);
    EXPECT_TRUE(text.startsWith(QString::number(most) + QStringLiteral("小时"))) << text.toStdString();
}

TEST(RecordTexts, DefaultTitlesAndDate)
{
    const QDateTime at(QDate(2025, 3, 14), QTime(9, 30));
    EXPECT_EQ(MeetingRecord::makeDefaultTitle(at), QStringLiteral("会议记录 2025-03-14 09:30"));
    EXPECT_EQ(LiveTranscriptionRecord::makeDefaultTitle(at), QStringLiteral("直播转录 2025-03-14 09:30"));
    MeetingRecord r = MeetingRecord::started(at);
    // ICU's zh_CN medium date with the short time.
    EXPECT_TRUE(r.formattedDate().startsWith(QStringLiteral("2025年3月14日"))) << r.formattedDate().toStdString();
    EXPECT_TRUE(r.formattedDate().endsWith(QStringLiteral("09:30"))) << r.formattedDate().toStdString();
}

} // namespace
