/*
 * Builds the password store's errors and renders them as short text. description() shows the kind
 * and, except for invalidData, the status; it leaves out detail, which a caller has to read from
 * the field.
 */
#include "mail/transport/EmailCredentialError.h"

namespace tarno::mail {

EmailCredentialError EmailCredentialError::saveFailed(qint32 status, QString detail)
{
    return {Kind::saveFailed, status, std::move(detail)};
}

EmailCredentialError EmailCredentialError::readFailed(qint32 status, QString detail)
{
    return {Kind::readFailed, status, std::move(detail)};
}

EmailCredentialError EmailCredentialError::invalidData()
{
    return {Kind::invalidData, 0, {}};
}

QString EmailCredentialError::description() const
{
    switch (kind) {
    case Kind::saveFailed:
        return QStringLiteral("saveFailed(%1)").arg(status);
    case Kind::readFailed:
        return QStringLiteral("readFailed(%1)").arg(status);
    case Kind::invalidData:
        // Leaves for the return below the switch, which thus also serves a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("invalidData");
}

} // namespace tarno::mail
