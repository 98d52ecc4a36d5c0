#include "meeting/RecordTexts.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <memory>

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
    const double hoursExact = seconds / 3600;
    const qint64 hours = hoursExact >= 9.2e18 ? std::numeric_limits<qint64>::max()
                                               : static_cast<qint64>(hoursExact);
    const double minuteRest = std::isfinite(seconds) ? std::fmod(seconds, 3600.0) / 60 : 0;
    return QString::number(hours) + QStringLiteral("小时") + QString::number(static_cast<qint64>(minuteRest)) +
           QStringLiteral("分");
}

QString RecordTexts::formattedDate(const QDateTime& date)
{
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale("zh", "CN")));
    if (!format)
        return QLocale(QLocale::Chinese, QLocale::China).toString(date.toLocalTime(), QLocale::ShortFormat);
    icu::UnicodeString text;
    format->format(static_cast<UDate>(date.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QString RecordTexts::defaultTitle(const QString& prefix, const QDateTime& now)
{
    return prefix + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace tarno::meeting
