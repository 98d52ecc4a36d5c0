/*
 * Parses link strings strictly and sorts the results into web addresses and links that may be
 * opened outside the program.
 */
#include "richtext/LinkPolicy.h"

namespace tarno::richtext {

std::optional<QUrl> linkURL(const QString& link)
{
    if (link.isEmpty())
        return std::nullopt;
    QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isExternallyOpenable(const QUrl& url)
{
    // A mailto URL has no host; its address is the path, so a bare "mailto:" is refused.
    if (url.isValid() && url.scheme().toLower() == u"mailto")
        return !url.path().isEmpty();
    return isWebAddress(url);
}

} // namespace tarno::richtext
