#include "meeting/MeetingRecord.h"

#include "meeting/RecordFields.h"
#include "meeting/RecordTexts.h"
#include "platform/RecordStore.h"

#include <QJsonArray>

namespace tarno::meeting {

using platform::RecordCodec;

MeetingRecord MeetingRecord::started(const QDateTime& now)
{
    MeetingRecord r;
    r.id = QUuid::createUuid();
    r.title = makeDefaultTitle(now);
    r.startTime = now;
    r.createdAt = now;
    r.updatedAt = now;
    return r;
}

QString MeetingRecord::makeDefaultTitle(const QDateTime& now)
{
    return RecordTexts::defaultTitle(QStringLiteral("会议记录 "), now);
}

QString MeetingRecord::formattedDuration() const
{
    return RecordTexts::formattedDuration(duration);
}

QString MeetingRecord::formattedDate() const
{
    return RecordTexts::formattedDate(startTime);
}

QJsonObject MeetingRecord::toJson() const
{
    QJsonArray segments;
    for (const SpeakerSegmentInfo& s : speakerSegments)
        segments.append(s.toJson());
    QJsonObject o{
        {QStringLiteral("id"), RecordCodec::encodeUuid(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("originalText"), originalText},
        {QStringLiteral("correctedText"), correctedText},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("actionItems"), QJsonArray::fromStringList(actionItems)},
        {QStringLiteral("speakerSegments"), segments},
        {QStringLiteral("startTime"), RecordCodec::encodeDate(startTime)},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("isRecording"), isRecording},
        {QStringLiteral("createdAt"), RecordCodec::encodeDate(createdAt)},
        {QStringLiteral("updatedAt"), RecordCodec::encodeDate(updatedAt)},
    };
    fields::writeDate(o, QStringLiteral("endTime"), endTime);
    fields::writeString(o, QStringLiteral("interruption"), interruption);
    fields::writeString(o, QStringLiteral("diarizationError"), diarizationError);
    fields::writeString(o, QStringLiteral("processingError"), processingError);
    return o;
}

std::optional<MeetingRecord> MeetingRecord::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    const auto title = RecordCodec::stringField(object, QStringLiteral("title"));
    const auto originalText = RecordCodec::stringField(object, QStringLiteral("originalText"));
    const auto correctedText = RecordCodec::stringField(object, QStringLiteral("correctedText"));
    const auto summary = RecordCodec::stringField(object, QStringLiteral("summary"));
    const auto startTime = RecordCodec::dateField(object, QStringLiteral("startTime"));
    const auto duration = RecordCodec::numberField(object, QStringLiteral("duration"));
    const auto isRecording = RecordCodec::boolField(object, QStringLiteral("isRecording"));
    const auto createdAt = RecordCodec::dateField(object, QStringLiteral("createdAt"));
    const auto updatedAt = RecordCodec::dateField(object, QStringLiteral("updatedAt"));
    const QJsonValue items = object.value(QStringLiteral("actionItems"));
    const QJsonValue segments = object.value(QStringLiteral("speakerSegments"));
    if (!id || !title || !originalText || !correctedText || !summary || !startTime || !duration ||
        !isRecording || !createdAt || !updatedAt || !items.isArray() || !segments.isArray())
        return std::nullopt;
    MeetingRecord r;
    for (const QJsonValue& item : items.toArray()) {
        if (!item.isString())
            return std::nullopt;
        r.actionItems.append(item.toString());
    }
    for (const QJsonValue& item : segments.toArray()) {
        std::optional<SpeakerSegmentInfo> s =
            item.isObject() ? SpeakerSegmentInfo::fromJson(item.toObject()) : std::nullopt;
        if (!s)
            return std::nullopt;
        r.speakerSegments.append(std::move(*s));
    }
    if (!fields::readDate(object, QStringLiteral("endTime"), r.endTime) ||
        !fields::readString(object, QStringLiteral("interruption"), r.interruption) ||
        !fields::readString(object, QStringLiteral("diarizationError"), r.diarizationError) ||
        !fields::readString(object, QStringLiteral("processingError"), r.processingError))
        return std::nullopt;
    r.id = *id;
    r.title = *title;
    r.originalText = *originalText;
    r.correctedText = *correctedText;
    r.summary = *summary;
    r.startTime = *startTime;
    r.duration = *duration;
    r.isRecording = *isRecording;
    r.createdAt = *createdAt;
    r.updatedAt = *updatedAt;
    return r;
}

} // namespace tarno::meeting
