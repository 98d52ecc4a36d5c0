#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// Role of a folder, chosen from its mailbox name by the folder listing.
enum class EmailFolderType
{
    inbox,
    sent,
    drafts,
    trash,
    spam,
    archive,
    custom,
};

QString rawValue(EmailFolderType type);
// Exact and case-sensitive; anything else is no type.
std::optional<EmailFolderType> emailFolderTypeFromRaw(QStringView raw);

} // namespace tarno::mail
