#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace tarno::mail {

// Last known state of an account's connection.
enum class ConnectionStatus
{
    connected,
    connecting,
    disconnected,
    error,
};

QString rawValue(ConnectionStatus status);
// Exact and case-sensitive; anything else is no status.
std::optional<ConnectionStatus> connectionStatusFromRaw(QStringView raw);

} // namespace tarno::mail
