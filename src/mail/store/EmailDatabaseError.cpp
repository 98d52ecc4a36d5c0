/*
 * Builds the error values of the mail database and their log text; the two kinds without an SQLite
 * code carry 0 and no message.
 */
#include "mail/store/EmailDatabaseError.h"

namespace tarno::mail {

EmailDatabaseError EmailDatabaseError::notInitialized()
{
    return {Kind::notInitialized, 0, {}};
}

EmailDatabaseError EmailDatabaseError::invalidData()
{
    return {Kind::invalidData, 0, {}};
}

EmailDatabaseError EmailDatabaseError::sqlite(int code, QString message)
{
    return {Kind::sqlite, code, std::move(message)};
}

QString EmailDatabaseError::description() const
{
    switch (kind) {
    case Kind::notInitialized:
        return QStringLiteral("notInitialized");
    case Kind::invalidData:
        return QStringLiteral("invalidData");
    case Kind::sqlite:
        break;
    }
    // The message goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("SQLite error %1: %2").arg(code).arg(message);
}

} // namespace tarno::mail
