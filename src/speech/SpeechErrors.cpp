#include "speech/SpeechErrors.h"

#include "video/VideoProcessingError.h"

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

} // namespace tarno::speech
