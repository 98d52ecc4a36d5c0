#include "ai/ProfileConnectionTester.h"

#include "ai/AIHttpClient.h"
#include "ai/AIServiceAdapter.h"
#include "platform/GuardedCallback.h"
#include "platform/Log.h"

#include <QJsonDocument>

namespace tarno::ai {
namespace {

void note(const QString& message)
{
    logLine(u"🔍", u"测试连接", message);
}

} // namespace

ProfileConnectionTester::ProfileConnectionTester(QObject* parent)
    : QObject(parent), m_http(new AIHttpClient(this))
{
}

ProfileConnectionTester::~ProfileConnectionTester() = default;

void ProfileConnectionTester::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_http->setSslConfiguration(configuration);
}

QString ProfileConnectionTester::resultForStatus(int status, const QByteArray& body)
{
    switch (status) {
    case 200:
        return QStringLiteral("✅ 连接成功");
    case 400: {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        const QJsonValue message =
            doc.isObject() ? doc.object().value(QStringLiteral("message")) : QJsonValue();
        if (message.isString())
            return QStringLiteral("❌ 请求参数错误（400）: ") + message.toString();
        return QStringLiteral("❌ 请求参数错误（400）");
    }
    case 401:
        return QStringLiteral("❌ 认证失败（401）: API Key 可能无效");
    case 403:
        return QStringLiteral("❌ 访问被拒绝（403）: API Key 可能无权限");
    case 404:
        return QStringLiteral("❌ 端点不存在（404）: 请检查 API Endpoint 配置");
    default:
        if (status >= 500)
            return QStringLiteral("❌ 服务器错误（%1）").arg(status);
        return QStringLiteral("❌ 连接失败（状态码: %1）").arg(status);
    }
}

void ProfileConnectionTester::test(const AIServiceProfile& profile, QObject* context,
                                   std::function<void(QString)> done)
{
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
    if (!request) {
        report(QStringLiteral("❌ 连接失败：") + request.error().message);
        return;
    }
    // Never the query or userinfo of the URL.
    note(QStringLiteral("URL: ") + redactedUrl(request.value().url.toString()));
    QStringList names;
    for (const auto& header : request.value().headers)
        names.append(QString::fromLatin1(header.first));
    note(QStringLiteral("Headers: [") + names.join(QStringLiteral(", ")) + u']');

    m_http->post(request.value().url, request.value().headers,
                 QJsonDocument(request.value().body).toJson(QJsonDocument::Compact), std::chrono::seconds(10),
                 this, [report](HttpOutcome outcome) {
                     if (outcome.httpReply) {
                         note(QStringLiteral("状态码: %1").arg(outcome.status));
                         report(resultForStatus(outcome.status, outcome.body));
                         return;
                     }
                     switch (outcome.error) {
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
