#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace tarno::mail {

// What the store remembers of a folder on its server: the UIDVALIDITY its
// held UIDs belong to and, where the server keeps mod-sequences, the
// highest one seen at the last check.
struct FolderUIDState
{
    quint32 uidValidity = 0;
    std::optional<quint64> highestModSeq;
    // The folder's next UID and message count when the held rows last
    // matched the server; kept for this run only. With both unchanged
    // nothing was added, so nothing was expunged either.
    std::optional<quint32> uidNext;
    std::optional<quint32> messageCount;
};

// What one check of a folder found on the server: its state now, and which
// held UIDs it no longer has, either as the ranges the server reported
// expunged since the remembered mod-sequence (`incremental`) or as the
// folder's whole UID set, ascending.
struct ServerUIDs
{
    FolderUIDState state;
    bool incremental = false;
    // The server's next UID: a held UID at or above it was never the
    // server's, so its absence says nothing.
    std::optional<quint32> uidNext;
    QList<std::pair<quint32, quint32>> vanished;
    QList<quint32> present;
};

} // namespace tarno::mail
