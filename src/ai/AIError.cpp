#include "ai/AIError.h"

#include "platform/Characters.h"
#include "preferences/L10n.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

namespace tarno::ai {
namespace {

using preferences::localized;
using preferences::localizedFormat;

// Longest body text shown when the provider gave no message of its own.
constexpr qsizetype kShownBodyCharacters = 200;

std::optional<QString> decodedUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool looksLikeWebPage(const QByteArray& body)
{
    const QByteArray start = body.trimmed().left(256).toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html") || start.startsWith("<head") ||
           start.startsWith("<body") || (start.startsWith('<') && start.contains("<html"));
}

QString errorFieldText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toInteger());
    return {};
}

bool saysModelUnknown(const QString& code, const QString& message)
{
    const QString c = code.toLower();
    if (c == u"model_not_found" || c == u"deploymentnotfound" || c == u"modelnotfound")
        return true;
    const QString m = message.toLower();
    if (!m.contains(u"model") && !m.contains(u"deployment"))
        return false;
    for (const QStringView phrase : {u"not found", u"not_found", u"does not exist", u"not exist", u"no such model",
                                     u"unknown model", u"is not supported for", u"not available"}) {
        if (m.contains(phrase))
            return true;
    }
    // Anthropic names the missing model as "model: <name>" under a
    // not-found type.
    return c == u"not_found_error";
}

} // namespace

std::optional<ProviderError> providerError(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    ProviderError found;
    const QJsonValue error = o.value(QStringLiteral("error"));
    if (error.isObject()) {
        const QJsonObject e = error.toObject();
        found.message = errorFieldText(e.value(QStringLiteral("message")));
        for (const QString& key : {QStringLiteral("code"), QStringLiteral("type"), QStringLiteral("status")}) {
            found.code = errorFieldText(e.value(key));
            // A number code (Gemini's 404) says less than its status name.
            if (!found.code.isEmpty() && !e.value(key).isDouble())
                break;
        }
    } else if (error.isString()) {
        found.message = error.toString();
    } else if (o.value(QStringLiteral("message")).isString()) {
        found.message = o.value(QStringLiteral("message")).toString();
        found.code = errorFieldText(o.value(QStringLiteral("code")));
    }
    found.message = found.message.trimmed();
    if (found.message.isEmpty() && found.code.isEmpty())
        return std::nullopt;
    found.modelUnknown = saysModelUnknown(found.code, found.message);
    return found;
}

QString statusMeaning(int status, bool modelUnknown)
{
    if (modelUnknown && (status == 400 || status == 404))
        return QStringLiteral("模型不存在，请检查模型名称");
    switch (status) {
    case 400:
    case 422:
        return QStringLiteral("请求参数错误");
    case 401:
        return QStringLiteral("认证失败，API Key 可能无效");
    case 402:
        return QStringLiteral("账户余额不足");
    case 403:
        return QStringLiteral("访问被拒绝，API Key 可能无权限");
    case 404:
        return QStringLiteral("地址不存在，请检查 API 端点");
    case 408:
        return QStringLiteral("请求超时");
    case 413:
        return QStringLiteral("请求内容过大");
    case 429:
        return QStringLiteral("请求过于频繁或额度已用完，请稍后再试");
    case 503:
        return QStringLiteral("服务暂不可用，请稍后再试");
    default:
        return status >= 500 && status < 600 ? QStringLiteral("服务器错误") : QString();
    }
}

Error requestFailedError(int status, const QByteArray& body)
{
    const std::optional<ProviderError> said = providerError(body);
    QString detail;
    if (said && !said->message.isEmpty()) {
        detail = said->message;
    } else if (looksLikeWebPage(body)) {
        detail = QStringLiteral("服务器返回了网页");
    } else if (const auto text = decodedUtf8(body)) {
        const QString trimmed = text->trimmed();
        detail = characterCount(trimmed) > kShownBodyCharacters
                     ? firstCharacters(trimmed, kShownBodyCharacters) + QStringLiteral("…")
                     : trimmed;
    }
    const QString meaning = statusMeaning(status, said && said->modelUnknown);
    QString text;
    if (meaning.isEmpty())
        text = detail.isEmpty() ? QStringLiteral("未知错误") : detail;
    else
        text = detail.isEmpty() ? meaning : meaning + QStringLiteral("。服务商说明: ") + detail;
    return {RequestFailed, QStringLiteral("请求失败 (状态码: %1): %2").arg(status).arg(text)};
}

Error networkError(const QString& description)
{
    return {NetworkError, QStringLiteral("网络错误: ") + description};
}

Error invalidEndpointError()
{
    return {InvalidEndpoint, QStringLiteral("无效的 API 端点地址")};
}

Error keyStoreUnavailableError(const QString& profileName)
{
    return {KeyStoreUnavailable, localizedFormat(u"ai.key.store.unavailable", {profileName})};
}

Error keyLockedError(const QString& profileName)
{
    return {KeyStoreUnavailable, localizedFormat(u"ai.key.store.locked.request", {profileName})};
}

Error invalidResponseError()
{
    return {InvalidResponse, QStringLiteral("无效的响应格式")};
}

Error invalidImageError()
{
    return {InvalidImage, QStringLiteral("无效的图片格式")};
}

Error jsonReadError(const QJsonParseError&, const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        return {JsonReadFailed, localized(u"服务器返回了空响应")};
    if (looksLikeWebPage(body))
        return {JsonReadFailed, localized(u"服务器返回了网页而不是 AI 服务的响应，请检查 API 端点地址")};
    return {JsonReadFailed, localized(u"服务器的响应不完整或不是有效的 JSON")};
}

Error transportFailure(QNetworkReply::NetworkError error, bool timedOut, const QString& qtText)
{
    if (timedOut || error == QNetworkReply::TimeoutError)
        return {TimedOut, localized(u"请求超时，请检查网络或稍后再试")};
    switch (error) {
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
        return {TransportFailed, localized(u"无法连接到服务器，请检查端点地址")};
    case QNetworkReply::RemoteHostClosedError:
        return {TransportFailed, localized(u"网络连接中断")};
    case QNetworkReply::SslHandshakeFailedError:
        return {TransportFailed, localized(u"安全连接失败，服务器的证书未通过验证")};
    case QNetworkReply::NoError:
        return invalidResponseError();
    default:
        return {TransportFailed, localized(u"网络错误: ") + qtText};
    }
}

} // namespace tarno::ai
