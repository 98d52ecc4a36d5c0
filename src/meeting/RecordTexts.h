#pragma once

#include <QDateTime>
#include <QString>

namespace tarno::meeting {

// The texts both record kinds compute from their fields.
class RecordTexts final
{
public:
    // "59秒", "2分5秒", "2小时3分".
    static QString formattedDuration(double seconds);
    // The whole part of a count of time units, saturated: zero for a
    // negative or not-a-number value, the largest count for one that no
    // integer holds (a hand-edited duration), never an undefined conversion.
    static qint64 wholeUnits(double value);
    // ICU's zh_CN medium date and short time in the system's zone.
    static QString formattedDate(const QDateTime& date);
    // prefix + the local time as "yyyy-MM-dd HH:mm".
    static QString defaultTitle(const QString& prefix, const QDateTime& now);
};

} // namespace tarno::meeting
