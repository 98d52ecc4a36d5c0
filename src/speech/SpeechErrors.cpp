/*
 * Builds the recogniser's Error values from VideoProcessingError cases, and reads whole files into
 * memory with open and read failures reported under kFileErrorCode.
 */
#include "speech/SpeechErrors.h"

#include "media/VideoProcessingError.h"

#include <QFile>

namespace tarno::speech {

using video::VideoProcessingError;

Error transcriptionFailed(const QString& message)
{
    return VideoProcessingError::transcriptionFailed(message).toError();
}

Error modelLoadFailed(const QString& message)
{
    return VideoProcessingError::modelLoadFailed(message).toError();
}

Error noAudioTrack()
{
    return VideoProcessingError(VideoProcessingError::Case::noAudioTrack).toError();
}

Error compositionFailed()
{
    return VideoProcessingError(VideoProcessingError::Case::compositionFailed).toError();
}

Result<QByteArray> readFileBytes(const QString& path)
{
    QFile file(path);
    // Evaluated at the moment of failure, so errorString() describes the step that just failed.
    const auto failure = [&] {
        return Error{kFileErrorCode, QStringLiteral(u"无法读取文件 %1: %2").arg(path, file.errorString())};
    };
    if (!file.open(QIODevice::ReadOnly))
        return failure();
    QByteArray bytes = file.readAll();
    // readAll() cannot report an error itself; it may return only part of the file.
    if (file.error() != QFileDevice::NoError)
        return failure();
    return bytes;
}

} // namespace tarno::speech
