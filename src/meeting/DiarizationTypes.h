#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarno::meeting {

// One speaker turn in the diarization service's reply.
struct SpeakerSegment
{
    double start = 0;
    double end = 0;
    QString speaker;
    double duration = 0;

    bool operator==(const SpeakerSegment&) const = default;
    QJsonObject toJson() const;
    static std::optional<SpeakerSegment> fromJson(const QJsonObject& object);
};

// The reply of POST /api/v1/diarization; every member is required.
struct DiarizationResponse
{
    bool success = false;
    QList<SpeakerSegment> segments;
    qint64 speakerCount = 0;
    qint64 totalSegments = 0;

    static std::optional<DiarizationResponse> fromJson(const QJsonObject& object);
};

// The client's failures; each code's text is the user's message.
enum class DiarizationError
{
    requestFailed = 1,
    processingFailed,
    invalidEndpoint,
    invalidResponse,
    serviceNotAvailable,
    // The reply did not decode, or the file could not be read, or the
    // transport failed: the platform's text.
    platform,
};

namespace diarizationError {
// "请求失败 (状态码: 500): text"
QString requestFailed(int status, const QString& message);
QString processingFailed(const QString& message);
QString invalidEndpoint();
QString invalidResponse();
QString serviceNotAvailable();
// The words a meeting shows when the service could not be started, did not
// answer in time, or went away mid-request; the details go to the log.
QString serviceNotStarted();
QString timedOut();
QString connectionLost();
} // namespace diarizationError

} // namespace tarno::meeting
