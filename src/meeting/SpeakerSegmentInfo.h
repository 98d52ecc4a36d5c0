#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace tarno::meeting {

// One speaker turn of a meeting, as the diarization service reported it.
struct SpeakerSegmentInfo
{
    double start = 0;
    double end = 0;
    QString speaker;
    double duration = 0;

    bool operator==(const SpeakerSegmentInfo&) const = default;

    QJsonObject toJson() const;
    static std::optional<SpeakerSegmentInfo> fromJson(const QJsonObject& object);
};

} // namespace tarno::meeting
