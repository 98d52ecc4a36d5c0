#pragma once

#include "platform/Result.h"

#include <QString>

#include <optional>

namespace tarno::video {

// The code of a file the video tools could not write or read.
inline constexpr int kVideoFileErrorCode = 305;

// The failures of the video engine, also reported by the speech recogniser.
// Cases that carry a message show it after their prefix.
class VideoProcessingError final
{
public:
    // In this order; the numbers are the codes of toError().
    enum class Case
    {
        downloadFailed = 1,
        transcriptionFailed,
        modelLoadFailed,
        unknown,
        noVideoTrack,
        noAudioTrack,
        compositionFailed,
        exportFailed,
        invalidVideoFile,
        fileSaveFailed,
    };

    static VideoProcessingError downloadFailed(QString message);
    static VideoProcessingError transcriptionFailed(QString message);
    static VideoProcessingError modelLoadFailed(QString message);
    // underlyingDescription is the description of the error that caused it.
    static VideoProcessingError unknown(QString underlyingDescription);
    explicit VideoProcessingError(Case errorCase, QString payload = {});

    Case errorCase() const { return m_case; }
    const QString& payload() const { return m_payload; }
    // The text shown to the user.
    QString errorDescription() const;

    // As the program's error value: code = the case's number, message = the
    // description.
    Error toError() const;
    static int codeOf(Case errorCase) { return static_cast<int>(errorCase); }
    // The case an error value stands for, when it came from toError().
    static std::optional<Case> caseOf(const Error& error);

private:
    Case m_case;
    QString m_payload;
};

// The text of a failed step: a video error's own description (or `plain` when
// it has none), any other error's message after `prefix`.
QString videoErrorText(const Error& error, const QString& plain, const QString& prefix);

} // namespace tarno::video
