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

bool isExternallyOpenable(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace tarno::richtext
