#include "ai/AIError.h"

#include <QJsonParseError>

namespace tarno::ai {

Error requestFailedError(int status, const QString& body)
{
    return {RequestFailed, QStringLiteral("请求失败 (状态码: %1): %2").arg(status).arg(body)};
}

Error networkError(const QString& description)
{
    return {NetworkError, QStringLiteral("网络错误: ") + description};
}

Error invalidEndpointError()
{
    return {InvalidEndpoint, QStringLiteral("无效的 API 端点地址")};
}

Error invalidResponseError()
{
    return {InvalidResponse, QStringLiteral("无效的响应格式")};
}

Error invalidImageError()
{
    return {InvalidImage, QStringLiteral("无效的图片格式")};
}

Error jsonReadError(const QJsonParseError& error)
{
    return {JsonReadFailed, error.errorString()};
}

} // namespace tarno::ai
