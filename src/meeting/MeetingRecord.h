#pragma once

#include "meeting/SpeakerSegmentInfo.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tarno::meeting {

// One recorded meeting, stored under "meetingRecords".
struct MeetingRecord
{
    QUuid id;
    QString title;
    QString originalText;
    QString correctedText;
    QString summary;
    QStringList actionItems;
    QList<SpeakerSegmentInfo> speakerSegments;
    QDateTime startTime;
    std::optional<QDateTime> endTime;
    double duration = 0;
    bool isRecording = true;
    // Why the recording ended early (the program died, the microphone went
    // away) or lost part of its audio; none for a meeting recorded whole.
    std::optional<QString> interruption;
    // Why the speaker separation failed; none when it ran or was off.
    std::optional<QString> diarizationError;
    // Why the text could not be made after the stop; its audio is kept.
    std::optional<QString> processingError;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const MeetingRecord&) const = default;

    // A record as a recording starts: a fresh id, the default title, now.
    static MeetingRecord started(const QDateTime& now = QDateTime::currentDateTime());
    // "会议记录 yyyy-MM-dd HH:mm" of the local time.
    static QString makeDefaultTitle(const QDateTime& now = QDateTime::currentDateTime());
    QString formattedDuration() const;
    QString formattedDate() const;

    QJsonObject toJson() const;
    static std::optional<MeetingRecord> fromJson(const QJsonObject& object);
};

} // namespace tarno::meeting
