/*
 * Converts priorities to and from their text form through one shared table, so a new priority
 * needs an entry there before its text can be written and read back.
 */
#include "mail/store/EmailPriority.h"

#include "platform/RawValues.h"

namespace tarno::mail {
namespace {

constexpr auto kEmailPriorityRawValues = rawValueTable<EmailPriority>({
    {EmailPriority::low, u"low"},
    {EmailPriority::normal, u"normal"},
    {EmailPriority::high, u"high"},
    {EmailPriority::urgent, u"urgent"},
});

} // namespace

QString rawValue(EmailPriority priority)
{
    return rawValueIn(kEmailPriorityRawValues, priority, u"normal").toString();
}

std::optional<EmailPriority> emailPriorityFromRaw(QStringView raw)
{
    return fromRawIn(kEmailPriorityRawValues, raw);
}

} // namespace tarno::mail
