/*
 * Decides for each request of a mail page whether it goes out. interceptRequest applies isAllowed
 * to the page address and image choice last given to setPage, then reports the result to an
 * observer shared by all guards.
 */
#include "mail/ui/screens/MailRequestGuard.h"

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

MailRequestGuard::Observer& currentObserver()
{
    static MailRequestGuard::Observer observer;
    return observer;
}

} // namespace

void MailRequestGuard::setPage(const QUrl& pageUrl, bool allowImages)
{
    m_pageUrl = pageUrl;
    m_allowImages = allowImages;
}

bool MailRequestGuard::isAllowed(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type, const QUrl& pageUrl,
                                 bool allowImages)
{
    // Before setPage has run the page address is empty, and no main frame request passes.
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return !pageUrl.isEmpty() && url == pageUrl;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"data")
        return true;
    // An https stylesheet is refused even with images allowed, and so is an image address without
    // a host.
    return allowImages && type == QWebEngineUrlRequestInfo::ResourceTypeImage
           && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

MailRequestGuard::Observer MailRequestGuard::setObserver(Observer observer)
{
    // The old observer is handed back so that the caller can restore it later.
    Observer previous = std::move(currentObserver());
    currentObserver() = std::move(observer);
    return previous;
}

void MailRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const bool allowed = isAllowed(info.requestUrl(), info.resourceType(), m_pageUrl, m_allowImages);
    if (!allowed)
        info.block(true);
    if (const Observer& observer = currentObserver())
        observer(info.requestUrl(), allowed);
}

} // namespace tarno::mail
