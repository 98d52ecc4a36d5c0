/*
 * Creates briefing entries, converts them to and from JSON, and decides which local calendar day
 * an instant belongs to. Reading is strict: the helpers tell an absent value, which takes its
 * default, from one of the wrong type, which fails the whole record. make() holds instants in UTC,
 * while day tests work in the user's time zone through LocalDays or isSameDay().
 */
#include "intel/IntelEntry.h"

#include "platform/RecordStore.h"

#include <QJsonArray>

namespace tarno::intel {
namespace {

using platform::RecordCodec;

// One item that is not a string fails the whole list: ["a", 3] gives nullopt, not ["a"]. An empty
// array gives an empty list, which callers can tell from failure.
std::optional<QStringList> stringList(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

// An absent or null optional list is empty; another type fails.
bool readList(const QJsonObject& object, const QString& key, QStringList& into)
{
    if (RecordCodec::isAbsent(object, key))
        return true;
    auto list = stringList(object.value(key));
    if (!list)
        return false;
    into = std::move(*list);
    return true;
}

// Absent or null takes the fallback. A value that is present but unreadable as a date fails
// instead, and leaves `into` as it was.
bool readDate(const QJsonObject& object, const QString& key, const QDateTime& fallback, QDateTime& into)
{
    if (RecordCodec::isAbsent(object, key)) {
        into = fallback;
        return true;
    }
    auto date = RecordCodec::dateField(object, key);
    if (!date)
        return false;
    into = *date;
    return true;
}

} // namespace

IntelEntry IntelEntry::make(const QString& summary, const QString& body, const QStringList& sources,
                            const QDateTime& date, const QDateTime& now)
{
    IntelEntry entry;
    entry.id = QUuid::createUuid();
    entry.summary = summary;
    entry.body = body;
    entry.sources = sources;
    // Held in UTC, as stored records read back: comparing and sorting them
    // then needs no time-zone conversion.
    entry.date = date.toUTC();
    entry.createdAt = now.toUTC();
    entry.updatedAt = now.toUTC();
    return entry;
}

// fromJson() looks these keys up by the same literals, so a key must change in both places.
QJsonObject IntelEntry::toJson() const
{
    QJsonObject groups;
    for (auto it = entities.cbegin(); it != entities.cend(); ++it)
        groups.insert(it.key(), QJsonArray::fromStringList(it.value()));
    return QJsonObject{
        {QStringLiteral("id"), RecordCodec::encodeUuid(id)},
        {QStringLiteral("summary"), summary},
        {QStringLiteral("body"), body},
        {QStringLiteral("sources"), QJsonArray::fromStringList(sources)},
        {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)},
        {QStringLiteral("entities"), groups},
        {QStringLiteral("date"), RecordCodec::encodeDate(date)},
        {QStringLiteral("createdAt"), RecordCodec::encodeDate(createdAt)},
        {QStringLiteral("updatedAt"), RecordCodec::encodeDate(updatedAt)},
    };
}

std::optional<IntelEntry> IntelEntry::fromJson(const QJsonObject& object)
{
    return fromJson(object, QDateTime::currentDateTime());
}

std::optional<IntelEntry> IntelEntry::fromJson(const QJsonObject& object, const QDateTime& now)
{
    IntelEntry entry;
    auto id = RecordCodec::uuidField(object, QStringLiteral("id"));
    auto summary = RecordCodec::stringField(object, QStringLiteral("summary"));
    auto body = RecordCodec::stringField(object, QStringLiteral("body"));
    auto date = RecordCodec::dateField(object, QStringLiteral("date"));
    if (!id || !summary || !body || !date)
        return std::nullopt;
    entry.id = *id;
    entry.summary = *summary;
    entry.body = *body;
    entry.date = *date;
    if (!readList(object, QStringLiteral("sources"), entry.sources) ||
        !readList(object, QStringLiteral("keywords"), entry.keywords))
        return std::nullopt;
    const QString entitiesKey = QStringLiteral("entities");
    if (!RecordCodec::isAbsent(object, entitiesKey)) {
        const QJsonValue value = object.value(entitiesKey);
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject groups = value.toObject();
        // Null is accepted for the whole "entities" value but not for one group: {"人名": null}
        // holds no array and fails the record.
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            auto members = stringList(it.value());
            if (!members)
                return std::nullopt;
            entry.entities.insert(it.key(), *members);
        }
    }
    if (!readDate(object, QStringLiteral("createdAt"), now, entry.createdAt) ||
        !readDate(object, QStringLiteral("updatedAt"), now, entry.updatedAt))
        return std::nullopt;
    return entry;
}

// At UTC+8, 15:30 and 16:30 UTC of one date are 23:30 and 00:30 local, hence two days.
bool isSameDay(const QDateTime& a, const QDateTime& b)
{
    return a.toLocalTime().date() == b.toLocalTime().date();
}

LocalDays::LocalDays(const QDateTime& instant) : LocalDays(instant.toLocalTime().date(), instant.toLocalTime().date())
{
}

// The span is half open and ends where the day after `last` starts. Asking for that start, rather
// than adding 24 hours, keeps days of 23 or 25 hours whole at a clock change. At UTC+8 the 2nd of
// a month runs from 16:00 UTC on the 1st up to, but not including, 16:00 UTC on the 2nd.
LocalDays::LocalDays(QDate first, QDate last)
    : m_start(first.startOfDay().toMSecsSinceEpoch()), m_end(last.addDays(1).startOfDay().toMSecsSinceEpoch())
{
}

bool LocalDays::contains(const QDateTime& instant) const
{
    // Milliseconds since the epoch do not depend on the time zone an instant is expressed in, so
    // UTC and local values compare alike.
    const qint64 at = instant.toMSecsSinceEpoch();
    return at >= m_start && at < m_end;
}

} // namespace tarno::intel
