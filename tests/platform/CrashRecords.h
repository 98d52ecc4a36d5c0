#pragma once

#include "platform/RecordStore.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The records the crash child saves: every record of one snapshot carries
// the snapshot's round, so a file that mixes two snapshots shows.
namespace tarno::test::crash {

struct Entry
{
    qint64 round = 0;
    qint64 index = 0;
    QString text;

    QJsonObject toJson() const
    {
        return {{QStringLiteral("round"), round},
                {QStringLiteral("index"), index},
                {QStringLiteral("text"), text}};
    }
    static std::optional<Entry> fromJson(const QJsonObject& o)
    {
        const auto round = platform::RecordCodec::integerField(o, QStringLiteral("round"));
        const auto index = platform::RecordCodec::integerField(o, QStringLiteral("index"));
        const auto text = platform::RecordCodec::stringField(o, QStringLiteral("text"));
        if (!round || !index || !text)
            return std::nullopt;
        return Entry{*round, *index, *text};
    }
};

// One small list and two large ones (about 2 MB each, so a kill often
// lands inside a write).
inline const QStringList& keys()
{
    static const QStringList k{QStringLiteral("commonMistakes"), QStringLiteral("chatSessions"),
                               QStringLiteral("chatMessages")};
    return k;
}

inline qint64 countFor(qsizetype keyIndex, qint64 round)
{
    return (keyIndex == 0 ? 3 : 6000) + round % 5;
}

inline QString textFor(qint64 round, qint64 index)
{
    return QStringLiteral("第%1轮 第%2条 ").arg(round).arg(index) + QString(100, u'记');
}

inline QList<Entry> snapshot(qsizetype keyIndex, qint64 round)
{
    QList<Entry> entries;
    const qint64 count = countFor(keyIndex, round);
    entries.reserve(count);
    for (qint64 i = 0; i < count; ++i)
        entries.append(Entry{round, i, textFor(round, i)});
    return entries;
}

} // namespace tarno::test::crash
