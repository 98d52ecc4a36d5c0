#include "ai/Timestamp.h"

namespace tarno::ai {
namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr qint64 kReferenceUnixSeconds = 978307200;

} // namespace

Timestamp Timestamp::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

Timestamp Timestamp::fromDateTime(const QDateTime& moment)
{
    return {double(moment.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceUnixSeconds)};
}

QDateTime Timestamp::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64((seconds + double(kReferenceUnixSeconds)) * 1000.0),
                                          Qt::UTC);
}

} // namespace tarno::ai
