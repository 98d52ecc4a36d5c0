#include "mail/store/EmailServiceType.h"

#include "platform/RawValues.h"

namespace tarno::mail {
namespace {

constexpr auto kEmailServiceTypeRawValues = rawValueTable<EmailServiceType>({
    {EmailServiceType::gmail, u"Gmail"},
    {EmailServiceType::outlook, u"Outlook/Hotmail"},
    {EmailServiceType::aliyun, u"阿里云企业邮箱"},
    {EmailServiceType::tencent, u"腾讯企业邮箱"},
    {EmailServiceType::custom, u"自定义"},
});

} // namespace

QString rawValue(EmailServiceType type)
{
    return rawValueIn(kEmailServiceTypeRawValues, type, u"自定义").toString();
}

std::optional<EmailServiceType> emailServiceTypeFromRaw(QStringView raw)
{
    return fromRawIn(kEmailServiceTypeRawValues, raw);
}

} // namespace tarno::mail
