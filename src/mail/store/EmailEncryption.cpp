#include "mail/store/EmailEncryption.h"

#include "platform/RawValues.h"

namespace tarno::mail {
namespace {

constexpr auto kRawValues = rawValueTable<EmailEncryption>({
    {EmailEncryption::none, u"none"},
    {EmailEncryption::ssl, u"ssl"},
    {EmailEncryption::startTLS, u"startTLS"},
});

} // namespace

QString rawValue(EmailEncryption encryption)
{
    return rawValueIn(kRawValues, encryption, u"none").toString();
}

std::optional<EmailEncryption> emailEncryptionFromRaw(QStringView raw)
{
    return fromRawIn(kRawValues, raw);
}

} // namespace tarno::mail
