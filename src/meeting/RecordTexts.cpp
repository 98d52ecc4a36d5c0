#include "meeting/RecordTexts.h"

#include "platform/IcuDates.h"

#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace tarno::meeting {

QString RecordTexts::formattedDuration(double seconds)
{
    // Not a number has no length to show.
    if (std::isnan(seconds))
        return QStringLiteral("0秒");
    if (seconds < 60)
        return QString::asprintf("%.0f秒", seconds);
    if (seconds < 3600) {
        const auto minutes = static_cast<qint64>(seconds / 60);
        const auto rest = static_cast<qint64>(std::fmod(seconds, 60.0));
        return QString::number(minutes) + QStringLiteral("分") + QString::number(rest) + QStringLiteral("秒");
    }
    // Beyond what whole hours can count, the largest count stands.
    const qint64 hours = wholeUnits(seconds / 3600);
    const double minuteRest = std::fmod(seconds, 3600.0) / 60;
    return QString::number(hours) + QStringLiteral("小时") + QString::number(wholeUnits(minuteRest)) +
           QStringLiteral("分");
}

qint64 RecordTexts::wholeUnits(double value)
{
    if (!(value > 0))
        return 0;
    // 2^63 is exactly representable; every double below it converts.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(value);
}

QString RecordTexts::formattedDate(const QDateTime& date)
{
    const QString text = icuDateText(date, QStringLiteral("zh_CN"), IcuStyle::medium, IcuStyle::shortStyle,
                                     QTimeZone::systemTimeZoneId());
    if (text.isEmpty())
        return QLocale(QLocale::Chinese, QLocale::China).toString(date.toLocalTime(), QLocale::ShortFormat);
    return text;
}

QString RecordTexts::defaultTitle(const QString& prefix, const QDateTime& now)
{
    return prefix + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace tarno::meeting
