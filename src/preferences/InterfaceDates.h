#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

namespace tarno::preferences {

// The ICU locale of an interface language ("zh-Hans" -> "zh_CN", "en" ->
// "en_US"); dates, month names and weekdays follow it, never the system's
// locale. An unknown code gives the Chinese locale.
QString icuLocaleFor(QStringView language);
// That of this process's interface language.
QString interfaceLocaleId();
// The same as a QLocale, for Qt's own date and time texts.
QLocale interfaceLocale();

// The headings of calendars and day lists. The Chinese interface writes them
// as "2026年12月", "12月" and "12月16日 星期三"; the others in their own
// locale's form of the same fields ("December 2026", "Dec",
// "Wednesday, December 16").
enum class DateHeading
{
    yearAndMonth,
    month,
    dayAndWeekday,
};
QString dateHeading(QDate date, DateHeading form, QStringView language);
QString dateHeading(QDate date, DateHeading form);

} // namespace tarno::preferences
