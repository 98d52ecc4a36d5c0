#include "meeting/LiveTranscriptionRecord.h"

#include "meeting/RecordFields.h"
#include "meeting/RecordTexts.h"
#include "platform/RecordStore.h"

namespace tarno::meeting {

using platform::RecordCodec;

LiveTranscriptionRecord LiveTranscriptionRecord::started(const QDateTime& now)
{
    LiveTranscriptionRecord r;
    r.id = QUuid::createUuid();
    r.title = makeDefaultTitle(now);
    r.startTime = now;
    r.createdAt = now;
    r.updatedAt = now;
    return r;
}

QString LiveTranscriptionRecord::makeDefaultTitle(const QDateTime& now)
{
    return RecordTexts::defaultTitle(QStringLiteral("直播转录 "), now);
}

QString LiveTranscriptionRecord::formattedDuration() const
{
    return RecordTexts::formattedDuration(duration);
}

QString LiveTranscriptionRecord::formattedDate() const
{
    return RecordTexts::formattedDate(startTime);
}

QJsonObject LiveTranscriptionRecord::toJson() const
{
    QJsonObject o{
        {QStringLiteral("id"), RecordCodec::encodeUuid(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("transcript"), transcript},
        {QStringLiteral("startTime"), RecordCodec::encodeDate(startTime)},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("isTranscribing"), isTranscribing},
        {QStringLiteral("isOptimizing"), isOptimizing},
        {QStringLiteral("createdAt"), RecordCodec::encodeDate(createdAt)},
        {QStringLiteral("updatedAt"), RecordCodec::encodeDate(updatedAt)},
    };
    fields::writeString(o, QStringLiteral("optimizedTranscript"), optimizedTranscript);
    fields::writeString(o, QStringLiteral("summary"), summary);
    fields::writeDate(o, QStringLiteral("endTime"), endTime);
    fields::writeString(o, QStringLiteral("interruption"), interruption);
    return o;
}

std::optional<LiveTranscriptionRecord> LiveTranscriptionRecord::fromJson(const QJsonObject& object)
{
    const auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    const auto title = RecordCodec::stringField(object, QStringLiteral("title"));
    const auto transcript = RecordCodec::stringField(object, QStringLiteral("transcript"));
    const auto startTime = RecordCodec::dateField(object, QStringLiteral("startTime"));
    const auto duration = RecordCodec::numberField(object, QStringLiteral("duration"));
    const auto isTranscribing = RecordCodec::boolField(object, QStringLiteral("isTranscribing"));
    const auto isOptimizing = RecordCodec::boolField(object, QStringLiteral("isOptimizing"));
    const auto createdAt = RecordCodec::dateField(object, QStringLiteral("createdAt"));
    const auto updatedAt = RecordCodec::dateField(object, QStringLiteral("updatedAt"));
    if (!id || !title || !transcript || !startTime || !duration || !isTranscribing || !isOptimizing ||
        !createdAt || !updatedAt)
        return std::nullopt;
    LiveTranscriptionRecord r;
    if (!fields::readString(object, QStringLiteral("optimizedTranscript"), r.optimizedTranscript) ||
        !fields::readString(object, QStringLiteral("summary"), r.summary) ||
        !fields::readDate(object, QStringLiteral("endTime"), r.endTime) ||
        !fields::readString(object, QStringLiteral("interruption"), r.interruption))
        return std::nullopt;
    r.id = *id;
    r.title = *title;
    r.transcript = *transcript;
    r.startTime = *startTime;
    r.duration = *duration;
    r.isTranscribing = *isTranscribing;
    r.isOptimizing = *isOptimizing;
    r.createdAt = *createdAt;
    r.updatedAt = *updatedAt;
    return r;
}

} // namespace tarno::meeting
