#pragma once

#include <QString>

namespace tarno::voice {

// Why a recording could not start; description() is what alerts show.
struct VoiceInputError
{
    enum class Kind
    {
        failedToStartRecording, // with a message
        microphonePermissionDenied,
        microphoneInUse,
    };

    Kind kind = Kind::failedToStartRecording;
    QString message;

    static VoiceInputError failedToStartRecording(QString message)
    {
        return {Kind::failedToStartRecording, std::move(message)};
    }

    QString description() const;
};

} // namespace tarno::voice
