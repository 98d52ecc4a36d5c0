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
    // ICU's zh_CN medium date and short time in the system's zone.
    static QString formattedDate(const QDateTime& date);
    // prefix + the local time as "yyyy-MM-dd HH:mm".
    static QString defaultTitle(const QString& prefix, const QDateTime& now);
};

} // namespace tarno::meeting
