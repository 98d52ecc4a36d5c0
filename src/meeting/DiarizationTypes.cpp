#include "meeting/DiarizationTypes.h"

#include "platform/RecordStore.h"

#include <QJsonArray>

namespace tarno::meeting {

using platform::RecordCodec;

QJsonObject SpeakerSegment::toJson() const
{
    return QJsonObject{{QStringLiteral("start"), start},
                       {QStringLiteral("end"), end},
                       {QStringLiteral("speaker"), speaker},
                       {QStringLiteral("duration"), duration}};
}

std::optional<SpeakerSegment> SpeakerSegment::fromJson(const QJsonObject& object)
{
    const auto start = RecordCodec::numberField(object, QStringLiteral("start"));
    const auto end = RecordCodec::numberField(object, QStringLiteral("end"));
    const auto speaker = RecordCodec::stringField(object, QStringLiteral("speaker"));
    const auto duration = RecordCodec::numberField(object, QStringLiteral("duration"));
    if (!start || !end || !speaker || !duration)
        return std::nullopt;
    return SpeakerSegment{*start, *end, *speaker, *duration};
}

std::optional<DiarizationResponse> DiarizationResponse::fromJson(const QJsonObject& object)
{
    const auto success = RecordCodec::boolField(object, QStringLiteral("success"));
    const auto speakers = RecordCodec::integerField(object, QStringLiteral("speaker_count"));
    const auto total = RecordCodec::integerField(object, QStringLiteral("total_segments"));
    const QJsonValue segments = object.value(QStringLiteral("segments"));
    if (!success || !speakers || !total || !segments.isArray())
        return std::nullopt;
    DiarizationResponse r;
    for (const QJsonValue& item : segments.toArray()) {
        std::optional<SpeakerSegment> s = item.isObject() ? SpeakerSegment::fromJson(item.toObject()) : std::nullopt;
        if (!s)
            return std::nullopt;
        r.segments.append(std::move(*s));
    }
    r.success = *success;
    r.speakerCount = *speakers;
    r.totalSegments = *total;
    return r;
}

namespace diarizationError {
QString requestFailed(int status, const QString& message)
{
    return QStringLiteral("请求失败 (状态码: ") + QString::number(status) + QStringLiteral("): ") + message;
}
QString processingFailed(const QString& message)
{
    return QStringLiteral("处理失败: ") + message;
}
QString invalidEndpoint()
{
    return QStringLiteral("无效的服务端点地址");
}
QString invalidResponse()
{
    return QStringLiteral("无效的响应格式");
}
QString serviceNotStarted()
{
    return QStringLiteral("说话人分离服务未能启动，请在设置的“会议与录音”中查看服务状态");
}
QString timedOut()
{
    return QStringLiteral("说话人分离服务长时间没有回应");
}
QString connectionLost()
{
    return QStringLiteral("与说话人分离服务的连接中断");
}
QString serviceNotAvailable()
{
    return QStringLiteral("说话人分离服务不可用，请检查服务是否正在运行");
}
} // namespace diarizationError

} // namespace tarno::meeting
