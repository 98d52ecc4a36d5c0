/*
 * Carries a failure of the video engine as a case plus an optional message, and converts it to and
 * from the program's general Error value. toError writes the case number as the code and the
 * finished text as the message; caseOf reads the number back, and videoErrorText uses it to decide
 * whether a message already stands on its own.
 */
#include "media/VideoProcessingError.h"

namespace tarno::video {

VideoProcessingError::VideoProcessingError(Case errorCase, QString payload)
    : m_case(errorCase), m_payload(std::move(payload))
{
}

VideoProcessingError VideoProcessingError::downloadFailed(QString message)
{
    return VideoProcessingError(Case::downloadFailed, std::move(message));
}

VideoProcessingError VideoProcessingError::transcriptionFailed(QString message)
{
    return VideoProcessingError(Case::transcriptionFailed, std::move(message));
}

VideoProcessingError VideoProcessingError::modelLoadFailed(QString message)
{
    return VideoProcessingError(Case::modelLoadFailed, std::move(message));
}

VideoProcessingError VideoProcessingError::unknown(QString underlyingDescription)
{
    return VideoProcessingError(Case::unknown, std::move(underlyingDescription));
}

QString VideoProcessingError::errorDescription() const
{
    switch (m_case) {
    case Case::downloadFailed:
        return QStringLiteral(u"下载失败: ") + m_payload;
    case Case::transcriptionFailed:
        return QStringLiteral(u"语音转文字失败: ") + m_payload;
    case Case::modelLoadFailed:
        return QStringLiteral(u"模型加载失败: ") + m_payload;
    case Case::unknown:
        return QStringLiteral(u"未知错误: ") + m_payload;
    case Case::noVideoTrack:
        return QStringLiteral(u"视频文件中没有找到视频轨道");
    case Case::noAudioTrack:
        return QStringLiteral(u"视频文件中没有找到音频轨道");
    case Case::compositionFailed:
        return QStringLiteral(u"创建音频组合失败");
    case Case::exportFailed:
        return QStringLiteral(u"导出失败");
    case Case::invalidVideoFile:
        return QStringLiteral(u"无效的视频文件");
    case Case::fileSaveFailed:
        return QStringLiteral(u"文件保存失败");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn about a new case without a text.
    return {};
}

Error VideoProcessingError::toError() const
{
    return Error{codeOf(m_case), errorDescription()};
}

std::optional<VideoProcessingError::Case> VideoProcessingError::caseOf(const Error& error)
{
    // Accepts codes 1 to 10, so 302 gives none. The test needs consecutive numbers with
    // downloadFailed first and fileSaveFailed last; a case added after the last one must move this
    // bound.
    if (error.code < codeOf(Case::downloadFailed) || error.code > codeOf(Case::fileSaveFailed))
        return std::nullopt;
    return static_cast<Case>(error.code);
}

QString videoErrorText(const Error& error, const QString& plain, const QString& prefix)
{
    if (VideoProcessingError::caseOf(error))
        return error.message.isEmpty() ? plain : error.message;
    // A video error already names its step, so the prefix goes only to other errors.
    return prefix + error.message;
}

} // namespace tarno::video
