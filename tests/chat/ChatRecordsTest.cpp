/*
 * Pins the JSON form, the reading rules, the equality and the display texts of chat sessions,
 * messages and attachments. Two builders make fixed sample records by value, so a case can change
 * its own copy. The output of toJson is compared as compact text and then read back through
 * fromJson, which gives an optional that is empty when the input is refused. The only shared state
 * touched is the default locale, which the display case sets and puts back at its end.
 */
#include "TestPrinters.h"
#include "chat/ChatAttachment.h"
#include "chat/ChatMessage.h"
#include "chat/ChatSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tarno::chat;

namespace {

// Text that does not parse gives an empty object here, not an error, so a literal for a refused
// case must be valid JSON to reach the rule it names.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// QJsonObject keeps its keys sorted, so the compact text does not depend on the order in which
// toJson inserts them and can be compared whole.
QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Written in lower case on purpose: the expected JSON has the same ids in upper case, so the
// comparison also pins the case that toJson writes.
const QUuid kSession = QUuid::fromString(u"6f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b");
const QUuid kMessage = QUuid::fromString(u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const QUuid kAttachment = QUuid::fromString(u"11111111-2222-4333-8444-555555555555");

// Seconds are counted from 2001-01-01 UTC, the zero point of the dates in the JSON. at2001(1.5) is
// 978307201500 ms after the Unix epoch and must be written as 1.5.
QDateTime at2001(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(978307200000.0 + seconds * 1000.0), QTimeZone::utc());
}

// The preview and the summary stay unset, so this record also shows that absent optionals leave no
// key behind instead of a null.
ChatSession sampleSession()
{
    ChatSession s;
    s.id = kSession;
    s.title = QStringLiteral("新对话 2024-03-02 09:05");
    s.model = QStringLiteral("qwen-flash");
    s.createdAt = at2001(0);
    s.updatedAt = at2001(1.5);
    s.messageCount = 2;
    return s;
}

ChatMessage sampleMessage()
{
    ChatMessage m;
    m.id = kMessage;
    m.sessionId = kSession;
    m.role = ChatMessageRole::assistant;
    m.content = QStringLiteral("a/b");
    m.contentType = ChatMessageContentType::text;
    // This lands exactly on the Unix epoch: 978307200000 - 978307200 * 1000 = 0 ms. It proves that
    // dates before 2001 are written as negative numbers.
    m.createdAt = at2001(-978307200);
    m.updatedAt = at2001(1);
    return m;
}

TEST(ChatRecordsTest, RecordsHaveTheirStoredJsonForm)
{
    ChatSession withAll = sampleSession();
    withAll.lastMessagePreview = QStringLiteral("你好");
    withAll.summary = QStringLiteral("总结");

    ChatMessage withAttachment = sampleMessage();
    // The url and the file name are left unset and must be missing from the attachment's JSON,
    // while the fields set here must appear.
    ChatAttachment a;
    a.id = kAttachment;
    a.type = ChatMessageContentType::image;
    a.base64Data = QStringLiteral("iVBO");
    a.mimeType = QStringLiteral("image/png");
    a.fileSize = 3;
    withAttachment.attachments = {a};
    withAttachment.contentType = ChatMessageContentType::mixed;
    withAttachment.sendError = QStringLiteral("x");
    withAttachment.thinking = QStringLiteral("y");
    withAttachment.isSending = true;

    const struct
    {
        const char* name;
        QJsonObject json;
        const char* expected;
    } cases[] = {
        {"session without optionals", sampleSession().toJson(),
         R"({"createdAt":0,"id":"6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B","messageCount":2,"model":"qwen-flash","title":"新对话 2024-03-02 09:05","updatedAt":1.5})"},
        {"session with all", withAll.toJson(),
         R"({"createdAt":0,"id":"6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B","lastMessagePreview":"你好","messageCount":2,"model":"qwen-flash","summary":"总结","title":"新对话 2024-03-02 09:05","updatedAt":1.5})"},
        {"message without optionals", sampleMessage().toJson(),
         R"({"attachments":[],"content":"a/b","contentType":"text","createdAt":-978307200,"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","isSending":false,"role":"assistant","sessionId":"6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B","updatedAt":1})"},
        {"message with all", withAttachment.toJson(),
         R"({"attachments":[{"base64Data":"iVBO","fileSize":3,"id":"11111111-2222-4333-8444-555555555555","mimeType":"image/png","type":"image"}],"content":"a/b","contentType":"mixed","createdAt":-978307200,"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","isSending":true,"role":"assistant","sendError":"x","sessionId":"6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B","thinking":"y","updatedAt":1})"},
    };
    // Expected texts go through fromUtf8 because they hold Chinese characters; the trace names the
    // failing record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compact(c.json), QString::fromUtf8(c.expected));
    }
    // An empty optional never equals a record, so these two lines fail both on a refused read and
    // on a field lost on the way.
    EXPECT_EQ(ChatSession::fromJson(withAll.toJson()), withAll);
    EXPECT_EQ(ChatMessage::fromJson(withAttachment.toJson()), withAttachment);
}

TEST(ChatRecordsTest, ReadingAcceptsWhatOthersMayWriteAndRefusesTheRest)
{
    // An explicit null counts as absent for an optional field, and the unknown key "extra" is
    // skipped whatever its type.
    const char* session =
        R"({"id":"6f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b","title":"t","model":"m","createdAt":0,"updatedAt":1,"messageCount":2,"summary":null,"extra":[1]})";
    const auto read = ChatSession::fromJson(obj(session));
    ASSERT_TRUE(read) << "lower-case id, null optional and unknown keys are fine";
    EXPECT_EQ(read->id, kSession);
    EXPECT_FALSE(read->summary);
    EXPECT_FALSE(read->lastMessagePreview);

    // Each entry departs from a readable session in one point, so a refusal can be traced to that
    // point.
    const struct
    {
        const char* name;
        const char* json;
    } badSessions[] = {
        {"no messageCount",
         R"({"id":"6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B","title":"t","model":"m","createdAt":0,"updatedAt":1})"},
        {"date as text",
         R"({"id":"6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B","title":"t","model":"m","createdAt":"0","updatedAt":1,"messageCount":0})"},
        {"id with braces",
         R"({"id":"{6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B}","title":"t","model":"m","createdAt":0,"updatedAt":1,"messageCount":0})"},
        {"summary not text",
         R"({"id":"6F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B","title":"t","model":"m","createdAt":0,"updatedAt":1,"messageCount":0,"summary":3})"},
    };
    for (const auto& c : badSessions) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ChatSession::fromJson(obj(c.json)));
    }

    // Bad messages start from JSON that toJson wrote itself; one key is then replaced or taken
    // out, which leaves the rest acceptable.
    const QJsonObject good = sampleMessage().toJson();
    const struct
    {
        const char* name;
        QString key;
        QJsonValue value;
    } badMessages[] = {
        {"role tool", QStringLiteral("role"), QStringLiteral("tool")},
        {"role upper case", QStringLiteral("role"), QStringLiteral("User")},
        {"content type outside the five", QStringLiteral("contentType"), QStringLiteral("document")},
        {"attachments missing", QStringLiteral("attachments"), QJsonValue::Undefined},
        {"isSending missing", QStringLiteral("isSending"), QJsonValue::Undefined},
        {"attachment without type", QStringLiteral("attachments"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), kAttachment.toString(QUuid::WithoutBraces)}}}},
        {"attachment size as text", QStringLiteral("attachments"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), kAttachment.toString(QUuid::WithoutBraces)},
                                {QStringLiteral("type"), QStringLiteral("image")},
                                {QStringLiteral("fileSize"), QStringLiteral("3")}}}},
        {"thinking not text", QStringLiteral("thinking"), true},
    };
    for (const auto& c : badMessages) {
        SCOPED_TRACE(c.name);
        QJsonObject o = good;
        // Undefined in the table stands for a missing key, which is a different case from a key
        // with a wrong value.
        if (c.value.isUndefined())
            o.remove(c.key);
        else
            o.insert(c.key, c.value);
        EXPECT_FALSE(ChatMessage::fromJson(o));
    }
}

TEST(ChatRecordsTest, EqualityComparesAttachmentsInOrder)
{
    // The two differ in type at least, so swapping them changes the message even though it holds
    // the same set of attachments.
    ChatAttachment first = ChatAttachment::make(ChatMessageContentType::image);
    ChatAttachment second = ChatAttachment::make(ChatMessageContentType::audio);
    ChatMessage a = sampleMessage();
    a.attachments = {first, second};
    ChatMessage b = a;
    EXPECT_EQ(a, b);
    b.attachments = {second, first};
    EXPECT_NE(a, b);
    b = a;
    b.sendError = QString();
    EXPECT_NE(a, b) << "an empty error is not an absent one";
}

TEST(ChatRecordsTest, DisplayTextsFollowTheDay)
{
    // A default-constructed QLocale copies the current default. The checks below are all EXPECT,
    // so a failed one still reaches the line that restores it.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2024, 1, 2), QTime(10, 0));

    ChatMessage m = sampleMessage();
    m.createdAt = QDateTime(QDate(2024, 1, 2), QTime(14, 5));
    EXPECT_EQ(m.formattedTime(), u"14:05") << "zh_CN short time whatever the interface language";

    ChatSession s = sampleSession();
    // With now at 10:00 on 2 January, 23:59 on the 1st is only 10 hours and 1 minute back yet
    // reads as yesterday: calendar days count, not elapsed hours. Older dates show month and day,
    // without a year even across New Year.
    const struct
    {
        QDateTime updated;
        const char16_t* expected;
    } cases[] = {
        {QDateTime(QDate(2024, 1, 2), QTime(8, 7)), u"08:07"},
        {QDateTime(QDate(2024, 1, 1), QTime(23, 59)), u"昨天"},
        {QDateTime(QDate(2023, 12, 31), QTime(12, 0)), u"12-31"},
        {QDateTime(QDate(2023, 3, 4), QTime(12, 0)), u"03-04"},
    };
    for (const auto& c : cases) {
        s.updatedAt = c.updated;
        EXPECT_EQ(s.formattedDate(now), QString::fromUtf16(c.expected)) << c.updated.toString().toStdString();
    }
    QLocale::setDefault(previous);
}

} // namespace
