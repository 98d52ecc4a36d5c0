#pragma once

#include "platform/Result.h"

#include <QString>

class QJsonParseError;

namespace tarno::ai {

// Error::code values of the AI service layer; the texts are the user's.
enum AIErrorCode : int
{
    RequestFailed = 1,
    NetworkError = 2,
    InvalidEndpoint = 3,
    InvalidResponse = 4,
    InvalidImage = 5,
    // The platform's own failures, passed on as they are.
    JsonReadFailed = 6,
    TransportFailed = 7,
    TimedOut = 8,
};

// "请求失败 (状态码: <status>): <body>"
Error requestFailedError(int status, const QString& body);
// "网络错误: <description>"
Error networkError(const QString& description);
Error invalidEndpointError();
Error invalidResponseError();
Error invalidImageError();
Error jsonReadError(const QJsonParseError& error);

} // namespace tarno::ai
