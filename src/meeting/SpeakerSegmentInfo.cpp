#include "meeting/SpeakerSegmentInfo.h"

#include "platform/RecordStore.h"

namespace tarno::meeting {

using platform::RecordCodec;

QJsonObject SpeakerSegmentInfo::toJson() const
{
    return QJsonObject{
        {QStringLiteral("start"), start},
        {QStringLiteral("end"), end},
        {QStringLiteral("speaker"), speaker},
        {QStringLiteral("duration"), duration},
    };
}

std::optional<SpeakerSegmentInfo> SpeakerSegmentInfo::fromJson(const QJsonObject& object)
{
    const auto start = RecordCodec::numberField(object, QStringLiteral("start"));
    const auto end = RecordCodec::numberField(object, QStringLiteral("end"));
    const auto speaker = RecordCodec::stringField(object, QStringLiteral("speaker"));
    const auto duration = RecordCodec::numberField(object, QStringLiteral("duration"));
    if (!start || !end || !speaker || !duration)
        return std::nullopt;
    return SpeakerSegmentInfo{*start, *end, *speaker, *duration};
}

} // namespace tarno::meeting
