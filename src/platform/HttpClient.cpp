#include "platform/HttpClient.h"

#include "platform/GuardedCallback.h"

#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace tarno::platform {

HttpClient::HttpClient(QObject* parent) : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

HttpClient::~HttpClient()
{
    // Exchanges still in flight end before the manager their replies belong to.
    qDeleteAll(findChildren<HttpExchange*>(Qt::FindDirectChildrenOnly));
}

void HttpClient::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_ssl = configuration;
    // Open connections keep the configuration they were made with.
    m_network->clearConnectionCache();
}

HttpExchange* HttpClient::start(const HttpCall& call, QObject* context, HttpExchange::Done done)
{
    QNetworkRequest request(call.url);
    for (const auto& [name, value] : call.headers)
        request.setRawHeader(name, value);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);
    if (call.maxRedirects > 0) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(call.maxRedirects);
    } else {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }

    QNetworkReply* reply = nullptr;
    if (call.form) {
        reply = m_network->sendCustomRequest(request, call.method, call.form);
        call.form->setParent(reply);
    } else if (call.method == "GET")
        reply = m_network->get(request);
    else if (call.method == "POST")
        reply = m_network->post(request, call.body);
    else
        reply = m_network->sendCustomRequest(request, call.method, call.body);
    // Parented to this client: destroyed with it, before it could report.
    return new HttpExchange(reply, call, guarded(context, std::move(done)), this);
}

} // namespace tarno::platform
