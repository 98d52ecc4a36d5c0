#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace tarno::intel {

// Named entities by group ("公司", "人名", "地点", "其他").
using IntelEntities = QMap<QString, QStringList>;

// One item of a day's briefing.
struct IntelEntry
{
    QUuid id;
    QString summary;
    QString body;
    QStringList sources;
    QStringList keywords;
    IntelEntities entities;
    // Only its calendar day matters.
    QDateTime date;
    QDateTime createdAt;
    QDateTime updatedAt;

    // A new entry for `date`, made at `now`: a fresh id, no keywords yet.
    static IntelEntry make(const QString& summary, const QString& body, const QStringList& sources,
                           const QDateTime& date, const QDateTime& now);

    // What keywords are computed from: summary, one blank, body.
    QString keywordText() const { return summary + u' ' + body; }

    // All nine keys, also for empty lists.
    QJsonObject toJson() const;
    // Requires "id", "summary", "body" and "date"; absent or null optionals
    // take their defaults (the dates: the time of reading); a wrong type
    // fails the record.
    static std::optional<IntelEntry> fromJson(const QJsonObject& object);
    static std::optional<IntelEntry> fromJson(const QJsonObject& object, const QDateTime& now);
};

// Whether two instants fall on one day of the user's time zone.
bool isSameDay(const QDateTime& a, const QDateTime& b);

// Whole days of the user's time zone as a span of instants, so that a scan
// over many entries converts each date once instead of into local time.
class LocalDays final
{
public:
    // The day of `instant`.
    explicit LocalDays(const QDateTime& instant);
    // From the first day through the last, both whole.
    LocalDays(QDate first, QDate last);

    bool contains(const QDateTime& instant) const;

private:
    qint64 m_start;
    qint64 m_end;
};

} // namespace tarno::intel
