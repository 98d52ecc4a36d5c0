#include "mail/ui/MessageDateFormat.h"

#include "platform/IcuDates.h"
#include "preferences/InterfaceDates.h"

#include <QTimeZone>

#include <unicode/udat.h>

using namespace Qt::StringLiterals;

namespace tarno::mail {
namespace {

UDateFormat* openFormat(UDateFormatStyle timeStyle, const QString& pattern, const QByteArray& locale,
                        const QString& zone)
{
    UErrorCode status = U_ZERO_ERROR;
    const bool usesPattern = timeStyle == UDAT_PATTERN;
    UDateFormat* format = udat_open(
        timeStyle, usesPattern ? UDAT_PATTERN : UDAT_NONE, locale.constData(),
        zone.isEmpty() ? nullptr : reinterpret_cast<const UChar*>(zone.utf16()), static_cast<int32_t>(zone.size()),
        usesPattern ? reinterpret_cast<const UChar*>(pattern.utf16()) : nullptr,
        usesPattern ? static_cast<int32_t>(pattern.size()) : 0, &status);
    if (U_FAILURE(status)) {
        if (format)
            udat_close(format);
        return nullptr;
    }
    return format;
}

QString formatWith(const UDateFormat* format, const QDateTime& date)
{
    if (!format)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[128];
    const int32_t length = udat_format(format, static_cast<UDate>(date.toMSecsSinceEpoch()), buffer,
                                       static_cast<int32_t>(std::size(buffer)), nullptr, &status);
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

} // namespace

struct MessageDateFormatter::Formatters
{
    UDateFormat* shortTime = nullptr;
    UDateFormat* weekdayTime = nullptr;
    UDateFormat* monthDay = nullptr;
    UDateFormat* fullDate = nullptr;

    ~Formatters()
    {
        for (UDateFormat* format : {shortTime, weekdayTime, monthDay, fullDate}) {
            if (format)
                udat_close(format);
        }
    }
};

MessageDateFormatter::MessageDateFormatter(const QString& localeId, const QByteArray& zoneId, Clock clock)
    : m_formatters(std::make_unique<Formatters>()), m_zoneId(zoneId), m_clock(std::move(clock))
{
    const QByteArray locale = localeId.toLatin1();
    const QString zone = QString::fromLatin1(zoneId);
    m_formatters->shortTime = openFormat(UDAT_SHORT, {}, locale, zone);
    m_formatters->weekdayTime = openFormat(UDAT_PATTERN, u"EEE HH:mm"_s, locale, zone);
    m_formatters->monthDay = openFormat(UDAT_PATTERN, u"MM/dd"_s, locale, zone);
    m_formatters->fullDate = openFormat(UDAT_PATTERN, u"yyyy/MM/dd"_s, locale, zone);
}

MessageDateFormatter::~MessageDateFormatter() = default;

MessageDateFormatter& MessageDateFormatter::shared()
{
    static MessageDateFormatter formatter(preferences::interfaceLocaleId(), {});
    return formatter;
}

void MessageDateFormatter::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QString MessageDateFormatter::format(const QDateTime& date) const
{
    const QTimeZone zone = m_zoneId.isEmpty() ? QTimeZone::systemTimeZone() : QTimeZone(m_zoneId);
    const QDateTime now = (m_clock ? m_clock() : QDateTime::currentDateTime()).toTimeZone(zone);
    const QDateTime local = date.toTimeZone(zone);
    if (local.date() == now.date())
        return formatWith(m_formatters->shortTime, date);
    if (local.date() == now.date().addDays(-1))
        return u"昨天 "_s + formatWith(m_formatters->shortTime, date);
    if (local > now.addDays(-7))
        return formatWith(m_formatters->weekdayTime, date);
    if (local.date().year() == now.date().year())
        return formatWith(m_formatters->monthDay, date);
    return formatWith(m_formatters->fullDate, date);
}

QString formatMessageDate(const QDateTime& date)
{
    return MessageDateFormatter::shared().format(date);
}

} // namespace tarno::mail
