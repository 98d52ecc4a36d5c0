#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::meeting {

// One cut of a recording and its recognition: transcribing, completed
// (transcript) or failed (transcriptionError).
struct TranscriptionSegment
{
    QUuid id;
    double startTime = 0;
    double endTime = 0;
    qint64 audioDataSize = 0;
    std::optional<QString> transcript;
    bool isTranscribing = false;
    std::optional<QString> transcriptionError;

    bool operator==(const TranscriptionSegment&) const = default;
};

} // namespace tarno::meeting
