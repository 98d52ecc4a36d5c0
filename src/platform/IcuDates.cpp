#include "platform/IcuDates.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include <cstdlib>

namespace tarno {

QString icuDateText(const QDateTime& instant, const QString& localeId, IcuStyle dateStyle, IcuStyle timeStyle,
                    const QByteArray& zoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString zone = QString::fromLatin1(zoneId);
    const QByteArray locale = localeId.toLatin1();
    UDateFormat* format =
        udat_open(static_cast<UDateFormatStyle>(timeStyle), static_cast<UDateFormatStyle>(dateStyle),
                  locale.constData(), reinterpret_cast<const UChar*>(zone.utf16()),
                  static_cast<int32_t>(zone.size()), nullptr, 0, &status);
    if (U_FAILURE(status) || !format)
        return {};
    UChar buffer[256];
    const int32_t length = udat_format(format, static_cast<UDate>(instant.toMSecsSinceEpoch()), buffer,
                                       static_cast<int32_t>(std::size(buffer)), nullptr, &status);
    udat_close(format);
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

IcuDateFormatter::IcuDateFormatter(const QString& localeId, IcuStyle dateStyle, IcuStyle timeStyle,
                                   const QByteArray& zoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString zone = QString::fromLatin1(zoneId);
    const QByteArray locale = localeId.toLatin1();
    UDateFormat* format =
        udat_open(static_cast<UDateFormatStyle>(timeStyle), static_cast<UDateFormatStyle>(dateStyle),
                  locale.constData(), reinterpret_cast<const UChar*>(zone.utf16()),
                  static_cast<int32_t>(zone.size()), nullptr, 0, &status);
    if (U_SUCCESS(status))
        m_format = format;
    else if (format)
        udat_close(format);
}

IcuDateFormatter::~IcuDateFormatter()
{
    if (m_format)
        udat_close(static_cast<UDateFormat*>(m_format));
}

QString IcuDateFormatter::format(const QDateTime& instant) const
{
    if (!m_format)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[256];
    const int32_t length = udat_format(static_cast<const UDateFormat*>(m_format),
                                       static_cast<UDate>(instant.toMSecsSinceEpoch()), buffer,
                                       static_cast<int32_t>(std::size(buffer)), nullptr, &status);
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

QString isoTimeWithOffset(const QDateTime& instant)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime local = instant.toTimeZone(zone);
    const int offset = zone.offsetFromUtc(instant);
    const QString text = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    if (offset == 0)
        return text + u'Z';
    const int minutes = std::abs(offset) / 60;
    return text + (offset < 0 ? u'-' : u'+') + QString::asprintf("%02d:%02d", minutes / 60, minutes % 60);
}

QString userLocaleId()
{
    return QLocale::system().name();
}

} // namespace tarno
