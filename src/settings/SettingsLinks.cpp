/*
 * Supplies two fixed web addresses and judges links by parsed scheme and host, so "https:" without
 * a host fails.
 */
#include "settings/SettingsLinks.h"

namespace tarno::settings {

QString makerWebsiteURL()
{
    return QStringLiteral("https://tarno.app");
}

QString supportPageURL()
{
    return QStringLiteral(TARNO_SUPPORT_PAGE_URL);
}

bool isOpenableLink(const QUrl& url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

} // namespace tarno::settings
