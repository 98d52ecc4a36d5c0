#pragma once

#include <QDateTime>

namespace tarno::ai {

// A moment as seconds since 2001-01-01 00:00:00 UTC, the form records store,
// kept as a double so a stored fraction survives a round trip.
struct Timestamp
{
    double seconds = 0;

    static Timestamp now();
    static Timestamp fromDateTime(const QDateTime& moment);
    QDateTime toDateTime() const;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

} // namespace tarno::ai
