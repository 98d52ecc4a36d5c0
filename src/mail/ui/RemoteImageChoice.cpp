#include "mail/ui/RemoteImageChoice.h"

#include "mail/store/EmailImageDisplayPreferences.h"

namespace tarno::mail {

bool remoteImageChoice(const QString& senderAddress, const QHash<QString, bool>& remembered, bool showImagesSetting)
{
    const QString sender = senderAddress.toLower();
    if (const auto it = remembered.constFind(sender); it != remembered.constEnd())
        return *it;
    if (const std::optional<QString> domain = EmailImageDisplayPreferences::extractDomain(sender)) {
        if (const auto it = remembered.constFind(*domain); it != remembered.constEnd())
            return *it;
    }
    return showImagesSetting;
}

} // namespace tarno::mail
