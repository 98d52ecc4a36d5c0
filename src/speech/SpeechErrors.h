#pragma once

#include "media/MediaFile.h"
#include "platform/Result.h"

#include <QByteArray>
#include <QString>

namespace tarno::speech {

// Codes of the failures that are not cases of VideoProcessingError and pass
// through the recogniser unchanged.
inline constexpr int kFileErrorCode = 301;  // a file that cannot be read, written or removed
inline constexpr int kMediaErrorCode = video::kMediaErrorCode; // FFmpeg cannot open or read a media file
inline constexpr int kDataErrorCode = 303;  // a resource file whose content does not decode

// "语音转文字失败: " + message
Error transcriptionFailed(const QString& message);
// "模型加载失败: " + message
Error modelLoadFailed(const QString& message);
Error noAudioTrack();
Error compositionFailed();

// All of a file's bytes, or kFileErrorCode with "无法读取文件 <path>: <reason>"
// when it cannot be opened or read.
Result<QByteArray> readFileBytes(const QString& path);

} // namespace tarno::speech
