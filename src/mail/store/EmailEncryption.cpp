/*
 * Converts the encryption setting to and from its stored text through one table; writing has
 * "none" as its fallback, while reading an unknown text gives no value.
 */
#include "mail/store/EmailEncryption.h"

#include "platform/RawValues.h"

namespace tarno::mail {
namespace {

constexpr auto kEmailEncryptionRawValues = rawValueTable<EmailEncryption>({
    {EmailEncryption::none, u"none"},
    {EmailEncryption::ssl, u"ssl"},
    {EmailEncryption::startTLS, u"startTLS"},
});

} // namespace

QString rawValue(EmailEncryption encryption)
{
    return rawValueIn(kEmailEncryptionRawValues, encryption, u"none").toString();
}

std::optional<EmailEncryption> emailEncryptionFromRaw(QStringView raw)
{
    return fromRawIn(kEmailEncryptionRawValues, raw);
}

} // namespace tarno::mail
