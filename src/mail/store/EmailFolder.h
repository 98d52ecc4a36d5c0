#pragma once

#include "mail/store/EmailFolderType.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarno::mail {

// One server folder (mailbox) of an account. Identified by id.
struct EmailFolder
{
    QUuid id;
    QUuid accountId;
    QString name; // as the server lists it
    EmailFolderType type = EmailFolderType::custom;
    QString path; // the mailbox name it is selected by
    qint64 unreadCount = 0;
    qint64 totalCount = 0;
    std::optional<QDateTime> lastSyncDate;

    // The last non-empty piece of a slash-separated name; a name without a
    // slash, or of slashes only, as it is.
    QString displayName() const;
};

} // namespace tarno::mail
