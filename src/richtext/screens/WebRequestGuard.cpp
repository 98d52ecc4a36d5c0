/*
 * Decides for each request of a web page whether it may load, first by scheme and then, for web
 * addresses, by the list of mirror bases. interceptRequest() takes that decision, tells the
 * observer, and blocks and logs a refusal.
 */
#include "richtext/screens/WebRequestGuard.h"

#include "platform/Log.h"
#include "richtext/CDNManager.h"

namespace tarno::richtext {
namespace {

// One observer serves all guards in the process; it is created empty on first use.
WebRequestGuard::Observer& currentObserver()
{
    static WebRequestGuard::Observer observer;
    return observer;
}

} // namespace

bool WebRequestGuard::isAllowed(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"data" || scheme == u"qrc" || scheme == u"about" || scheme == u"blob")
        return true;
    // Any other scheme, file included, is refused before the mirrors are looked at.
    if (scheme != u"https" && scheme != u"http")
        return false;
    const QString address = url.toString(QUrl::FullyEncoded);
    for (const QString& base : CDNManager::mirrorBases()) {
        if (address.startsWith(base))
            return true;
    }
    return false;
}

WebRequestGuard::Observer WebRequestGuard::setObserver(Observer observer)
{
    // The old observer is handed back so that a caller can restore it afterwards.
    Observer previous = std::move(currentObserver());
    currentObserver() = std::move(observer);
    return previous;
}

void WebRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    const bool allowed = isAllowed(url);
    if (const auto& observer = currentObserver())
        observer(url, allowed);
    if (!allowed) {
        info.block(true);
        logLine(u"⚠️", u"WebRequestGuard",
                QStringLiteral("已拦截网页请求: ") + redactedUrl(url.toString()));
    }
}

} // namespace tarno::richtext
