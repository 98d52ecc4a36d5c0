/*
 * Creates diary entries and converts them to and from the JSON objects they are stored as. Writing
 * and reading share one set of keys and the RecordCodec encodings for ids and dates, so that an
 * entry written by toJson() can be read by fromJson(). Reading is all or nothing: an entry is
 * returned only after each required field and each optional one present has been accepted.
 */
#include "diary/DiaryEntry.h"

#include "platform/RecordStore.h"

namespace tarno::diary {
namespace {

using platform::RecordCodec;

// These keys are the stored format. Renaming a required one makes saved entries unreadable, while
// renaming an optional one silently drops its value, because unknown keys are ignored.
const QString kId = QStringLiteral("id");
const QString kTitle = QStringLiteral("title");
const QString kContent = QStringLiteral("content");
const QString kDate = QStringLiteral("date");
const QString kMood = QStringLiteral("mood");
const QString kSummary = QStringLiteral("aiSummary");
const QString kMoodAnalysis = QStringLiteral("aiMoodAnalysis");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kUpdatedAt = QStringLiteral("updatedAt");

// An optional text: absent or null is none; present it must be a text.
bool readOptionalText(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    if (RecordCodec::isAbsent(object, key))
        return true;
    const auto text = RecordCodec::stringField(object, key);
    if (!text)
        return false;
    out = *text;
    return true;
}

} // namespace

// The texts are taken by value and moved in, and nothing is checked or trimmed. The clock is read
// three times, so the three dates can differ slightly; don't compare them for equality to find an
// entry that was never changed.
DiaryEntry DiaryEntry::create(QString title, QString content, std::optional<DiaryMood> mood,
                              std::optional<QString> aiSummary, std::optional<QString> aiMoodAnalysis)
{
    DiaryEntry entry;
    entry.id = QUuid::createUuid();
    entry.title = std::move(title);
    entry.content = std::move(content);
    entry.date = QDateTime::currentDateTime();
    entry.mood = mood;
    entry.aiSummary = std::move(aiSummary);
    entry.aiMoodAnalysis = std::move(aiMoodAnalysis);
    entry.createdAt = QDateTime::currentDateTime();
    entry.updatedAt = QDateTime::currentDateTime();
    return entry;
}

QJsonObject DiaryEntry::toJson() const
{
    QJsonObject object{
        {kId, RecordCodec::encodeUuid(id)},
        {kTitle, title},
        {kContent, content},
        {kDate, RecordCodec::encodeDate(date)},
        {kCreatedAt, RecordCodec::encodeDate(createdAt)},
        {kUpdatedAt, RecordCodec::encodeDate(updatedAt)},
    };
    // The mood is stored as its raw text, not its number, so reordering the enum doesn't change
    // the meaning of saved entries.
    if (mood)
        object.insert(kMood, rawValue(*mood).toString());
    if (aiSummary)
        object.insert(kSummary, *aiSummary);
    if (aiMoodAnalysis)
        object.insert(kMoodAnalysis, *aiMoodAnalysis);
    return object;
}

std::optional<DiaryEntry> DiaryEntry::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, kId);
    const auto title = RecordCodec::stringField(object, kTitle);
    const auto content = RecordCodec::stringField(object, kContent);
    const auto date = RecordCodec::dateField(object, kDate);
    const auto createdAt = RecordCodec::dateField(object, kCreatedAt);
    const auto updatedAt = RecordCodec::dateField(object, kUpdatedAt);
    // The required fields are tested together before an entry is built, so the dereferences below
    // are valid. An empty title or content is still a text and passes.
    if (!id || !title || !content || !date || !createdAt || !updatedAt)
        return std::nullopt;
    DiaryEntry entry;
    entry.id = *id;
    entry.title = *title;
    entry.content = *content;
    entry.date = *date;
    entry.createdAt = *createdAt;
    entry.updatedAt = *updatedAt;
    if (!RecordCodec::isAbsent(object, kMood)) {
        const auto raw = RecordCodec::stringField(object, kMood);
        if (!raw)
            return std::nullopt;
        // A mood text that matches no raw value rejects the entry instead of loading it without a
        // mood: "happy" loads, "joyful" gives none.
        entry.mood = diaryMoodFromRaw(*raw);
        if (!entry.mood)
            return std::nullopt;
    }
    // Only absent or null leaves these empty; a number or an object under either key rejects the
    // entry.
    if (!readOptionalText(object, kSummary, entry.aiSummary) ||
        !readOptionalText(object, kMoodAnalysis, entry.aiMoodAnalysis))
        return std::nullopt;
    return entry;
}

} // namespace tarno::diary
