/*
 * Converts a ConnectionStatus to its text and back through one table, so the two directions cannot
 * disagree.
 */
#include "mail/store/ConnectionStatus.h"

#include "platform/RawValues.h"

namespace tarno::mail {
namespace {

constexpr auto kConnectionStatusRawValues = rawValueTable<ConnectionStatus>({
    {ConnectionStatus::connected, u"connected"},
    {ConnectionStatus::connecting, u"connecting"},
    {ConnectionStatus::disconnected, u"disconnected"},
    {ConnectionStatus::error, u"error"},
});

} // namespace

QString rawValue(ConnectionStatus status)
{
    // The last argument is the text for a status that has no row in the table.
    return rawValueIn(kConnectionStatusRawValues, status, u"disconnected").toString();
}

std::optional<ConnectionStatus> connectionStatusFromRaw(QStringView raw)
{
    return fromRawIn(kConnectionStatusRawValues, raw);
}

} // namespace tarno::mail
