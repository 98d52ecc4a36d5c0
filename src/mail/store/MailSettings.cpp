/*
 * Looks the key up on each call and falls back to the default without storing it.
 */
#include "mail/store/MailSettings.h"

#include "platform/DefaultsStore.h"

namespace tarno::mail {

QString MailTextSetting::read(const platform::DefaultsStore& defaults) const
{
    return defaults.stringValue(QString::fromLatin1(key)).value_or(QString::fromLatin1(defaultValue));
}

} // namespace tarno::mail
