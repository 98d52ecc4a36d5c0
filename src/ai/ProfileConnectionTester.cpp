/*
 * Checks a profile by sending one tiny chat message through the adapter and wording whatever comes
 * back as a single Chinese result line. test() prepares the request, logs its redacted URL and
 * header names, and posts it. An HTTP reply of whatever status goes to the static
 * resultForReply(), which needs the same prepared request to parse the body; failures without an
 * HTTP reply are worded in the send callback itself.
 */
#include "ai/ProfileConnectionTester.h"

#include "ai/AIError.h"
#include "ai/AIHttpClient.h"
#include "ai/AIServiceAdapter.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"

namespace tarno::ai {
namespace {

void note(const QString& message)
{
    logLine(u"🔍", u"测试连接", message);
}

} // namespace

// The client is a QObject child of the tester, so Qt deletes it and the destructor has nothing to
// free.
ProfileConnectionTester::ProfileConnectionTester(QObject* parent)
    : QObject(parent), m_http(new AIHttpClient(this))
{
}

ProfileConnectionTester::~ProfileConnectionTester() = default;

void ProfileConnectionTester::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

QString ProfileConnectionTester::resultForReply(int status, const QByteArray& body,
                                               const AIPreparedRequest& request, const QString& model)
{
    // Read for every status, 200 included, because a provider can answer 200 with an error object
    // in the body.
    const std::optional<ProviderError> said = providerError(body);
    // The provider's own words after the fixed line, where it gave any.
    const auto withMessage = [&said](const QString& line) {
        return said && !said->message.isEmpty() ? line + QStringLiteral("；服务商说明: ") + said->message : line;
    };
    // The order matters: a body the adapter can read counts as success first, then the provider's
    // own message wins over the generic format hint, and the adapter's error text is the last
    // resort.
    if (status == 200) {
        const Result<AIReply> reply = AIServiceAdapter().parseResponse(body, request);
        if (reply)
            return QStringLiteral("✅ 连接成功");
        if (said && !said->message.isEmpty())
            return QStringLiteral("❌ 连接失败：") + said->message;
        if (reply.error().code == InvalidResponse)
            return QStringLiteral("❌ 连接失败：回复不是该服务商接口的格式，请检查协议类型和 API 端点");
        return QStringLiteral("❌ 连接失败：") + reply.error().message;
    }
    // Has to come before the switch: otherwise a 404 for an unknown model would tell the user to
    // check the endpoint, and a 400 would read as a parameter error.
    if ((status == 400 || status == 404) && said && said->modelUnknown)
        return withMessage(QStringLiteral("❌ 模型不存在（%1）: 服务商没有模型「%2」，请检查模型名称").arg(status).arg(model));
    switch (status) {
    case 400:
        if (said && !said->message.isEmpty())
            return QStringLiteral("❌ 请求参数错误（400）: ") + said->message;
        return QStringLiteral("❌ 请求参数错误（400）");
    case 401:
        return withMessage(QStringLiteral("❌ 认证失败（401）: API Key 可能无效"));
    case 403:
        return withMessage(QStringLiteral("❌ 访问被拒绝（403）: API Key 可能无权限"));
    case 404:
        return withMessage(QStringLiteral("❌ 端点不存在（404）: 请检查 API Endpoint 配置"));
    case 429:
        return withMessage(QStringLiteral("❌ 请求过于频繁或额度已用完（429）"));
    default:
        // 503 gives the server-error line, while 302 or 422 gives the plain status line. Success
        // codes other than 200, such as 204, also end up there as failures.
        if (status >= 500)
            return withMessage(QStringLiteral("❌ 服务器错误（%1）").arg(status));
        return withMessage(QStringLiteral("❌ 连接失败（状态码: %1）").arg(status));
    }
}

void ProfileConnectionTester::test(const AIServiceProfile& profile, QObject* context,
                                   std::function<void(QString)> done)
{
    // `done` is moved from here, so every exit below must go through `report`, and each path calls
    // it once.
    auto report = platform::guarded(context, std::move(done));
    // DashScope takes the message as a list of text parts.
    const QJsonValue content =
        profile.protocolType == AIProtocolType::dashScope
            ? QJsonValue(QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                {QStringLiteral("text"), QStringLiteral("test")}}})
            : QJsonValue(QStringLiteral("test"));
    AIRequest probe;
    probe.messages = {
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), content}}};
    probe.model = profile.defaultModel;
    probe.temperature = 0.1;
    probe.maxTokens = 10;
    const auto request = AIServiceAdapter().prepare(profile, probe);
    // A profile the adapter can't turn into a request is reported here, before anything is logged
    // or sent.
    if (!request) {
        report(QStringLiteral("❌ 连接失败：") + request.error().message);
        return;
    }
    // Never the query or userinfo of the URL.
    note(QStringLiteral("URL: ") + redactedUrl(request.value().url.toString()));
    // Only header names are collected, since a value can carry the API key.
    QStringList names;
    for (const auto& header : request.value().headers)
        names.append(QString::fromLatin1(header.first));
    note(QStringLiteral("Headers: [") + names.join(QStringLiteral(", ")) + u']');

    // The reply arrives after test() has returned, so the lambda holds its own copies of the
    // prepared request and the model name rather than references to `request` or `profile`.
    m_http->send(request.value(), std::chrono::seconds(10), this,
                 [report, prepared = request.value(), model = profile.defaultModel](HttpOutcome outcome) {
                     // The network error is consulted only when there was no HTTP reply; a 401,
                     // for example, is worded by its status, not as a network fault.
                     if (outcome.httpReply) {
                         note(QStringLiteral("状态码: %1").arg(outcome.status));
                         report(resultForReply(outcome.status, outcome.body, prepared, model));
                         return;
                     }
                     switch (outcome.error) {
                     // Neither an HTTP reply nor a network error was recorded, so there is no
                     // error text worth showing.
                     case QNetworkReply::NoError:
                         report(QStringLiteral("❌ 连接失败：无效响应"));
                         return;
                     case QNetworkReply::TimeoutError:
                         report(QStringLiteral("❌ 连接超时：请检查网络或端点地址"));
                         return;
                     case QNetworkReply::HostNotFoundError:
                     case QNetworkReply::ConnectionRefusedError:
                         report(QStringLiteral("❌ 无法连接到服务器：请检查端点地址"));
                         return;
                     case QNetworkReply::RemoteHostClosedError:
                         report(QStringLiteral("❌ 网络连接中断"));
                         return;
                     default:
                         report(QStringLiteral("❌ 网络错误：") + outcome.errorText);
                     }
                 });
}

} // namespace tarno::ai
