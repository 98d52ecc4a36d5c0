#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::meeting {

// One live transcription, stored under "liveTranscriptionRecords".
struct LiveTranscriptionRecord
{
    QUuid id;
    QString title;
    QString transcript;
    std::optional<QString> optimizedTranscript;
    std::optional<QString> summary;
    QDateTime startTime;
    std::optional<QDateTime> endTime;
    double duration = 0;
    bool isTranscribing = true;
    bool isOptimizing = false;
    // Why the transcription ended early (the program died); none otherwise.
    std::optional<QString> interruption;
    QDateTime createdAt;
    QDateTime updatedAt;

    bool operator==(const LiveTranscriptionRecord&) const = default;

    static LiveTranscriptionRecord started(const QDateTime& now = QDateTime::currentDateTime());
    // "直播转录 yyyy-MM-dd HH:mm" of the local time.
    static QString makeDefaultTitle(const QDateTime& now = QDateTime::currentDateTime());
    QString formattedDuration() const;
    QString formattedDate() const;

    QJsonObject toJson() const;
    static std::optional<LiveTranscriptionRecord> fromJson(const QJsonObject& object);
};

} // namespace tarno::meeting
