#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <optional>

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
    KeyStoreUnavailable = 9,
};

// What a provider said in an error reply, read from the shapes the
// providers use: {"error": {"message", "type", "code", "status"}} (OpenAI,
// Azure, DashScope's compatible mode, Anthropic, Gemini), {"error": "…"}
// (Ollama) and {"code", "message"} (DashScope's own API).
struct ProviderError
{
    QString message;
    // The error's code or type, as the provider names it; may be empty.
    QString code;
    // The provider says the requested model does not exist.
    bool modelUnknown = false;
};
std::optional<ProviderError> providerError(const QByteArray& body);

// What an HTTP status means to the user ("认证失败，API Key 可能无效"); empty
// for statuses without a meaning of their own.
QString statusMeaning(int status, bool modelUnknown);

// "请求失败 (状态码: <status>): <meaning>。服务商说明: <the provider's
// message>", the meaning or the provider's part left out when there is none;
// a body without a provider message is shown as its text, shortened (a web
// page is named as such).
Error requestFailedError(int status, const QByteArray& body);
// "网络错误: <description>"
Error networkError(const QString& description);
Error invalidEndpointError();
Error invalidResponseError();
Error invalidImageError();
// A profile whose key the system keyring could not give back, named.
Error keyStoreUnavailableError(const QString& profileName);
// A profile whose key is behind a keyring that is still locked, named.
Error keyLockedError(const QString& profileName);
// A reply body that is not JSON: empty, a web page, cut off or other text.
Error jsonReadError(const QJsonParseError& error, const QByteArray& body);
// A request that got no HTTP reply, in the interface language.
Error transportFailure(QNetworkReply::NetworkError error, bool timedOut, const QString& qtText);

} // namespace tarno::ai
