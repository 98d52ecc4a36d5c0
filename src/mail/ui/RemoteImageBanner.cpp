#include "mail/ui/RemoteImageBanner.h"

#include "mail/store/EmailImageDisplayPreferences.h"

namespace tarno::mail {

bool showsRemoteImageBanner(const EmailMessage& message, bool showImages, const QHash<QString, bool>& choices)
{
    if (!message.containsRemoteResources || showImages)
        return false;
    const QString address = message.from.email.toLower();
    if (choices.contains(address))
        return false;
    const std::optional<QString> domain = EmailImageDisplayPreferences::extractDomain(address);
    return !domain || !choices.contains(*domain);
}

} // namespace tarno::mail
