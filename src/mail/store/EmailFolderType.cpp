/*
 * Converts folder roles to and from their stored text through one table shared by both directions;
 * writing falls back to "custom", while reading leaves an unknown text to the caller.
 */
#include "mail/store/EmailFolderType.h"

#include "platform/RawValues.h"

namespace tarno::mail {
namespace {

// A new role needs its own row with a distinct text.
constexpr auto kEmailFolderTypeRawValues = rawValueTable<EmailFolderType>({
    {EmailFolderType::inbox, u"inbox"},
    {EmailFolderType::sent, u"sent"},
    {EmailFolderType::drafts, u"drafts"},
    {EmailFolderType::trash, u"trash"},
    {EmailFolderType::spam, u"spam"},
    {EmailFolderType::archive, u"archive"},
    {EmailFolderType::custom, u"custom"},
});

} // namespace

QString rawValue(EmailFolderType type)
{
    return rawValueIn(kEmailFolderTypeRawValues, type, u"custom").toString();
}

std::optional<EmailFolderType> emailFolderTypeFromRaw(QStringView raw)
{
    return fromRawIn(kEmailFolderTypeRawValues, raw);
}

} // namespace tarno::mail
