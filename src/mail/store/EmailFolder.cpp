/*
 * Derives a folder's short label from its slash-separated name.
 */
#include "mail/store/EmailFolder.h"

#include <QStringList>

namespace tarno::mail {

QString EmailFolder::displayName() const
{
    if (!name.contains(u'/'))
        return name;
    // Skipping empty parts handles a trailing slash: "Work/Bills/" gives "Bills".
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.last();
}

} // namespace tarno::mail
