/*
 * Turns a recording failure into its Chinese alert text; only failedToStartRecording appends
 * message, and a kind outside the enum gives a null string.
 */
#include "voice/VoiceInputError.h"

namespace tarno::voice {

QString VoiceInputError::description() const
{
    switch (kind) {
    case Kind::failedToStartRecording:
        return QStringLiteral("无法开始录音: ") + message;
    case Kind::microphonePermissionDenied:
        return QStringLiteral("麦克风权限被拒绝，请在系统设置中允许访问麦克风");
    case Kind::microphoneInUse:
        return QStringLiteral("麦克风正被其他应用使用，请先关闭其他语音输入应用");
    }
    return {};
}

} // namespace tarno::voice
