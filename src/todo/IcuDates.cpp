/*
 * Turns instants into localised date and time text through ICU's C API. icuDateText opens a
 * formatter, uses it and closes it within one call, while IcuDateFormatter opens one in its
 * constructor and keeps it for repeated format calls until it is destroyed. Both answer failure
 * with an empty string rather than an error.
 */
#include "todo/IcuDates.h"

#include <QLocale>

#include <unicode/udat.h>
#include <unicode/ustring.h>

namespace tarno::todo {

QString icuDateText(const QDateTime& instant, const QString& localeId, IcuStyle dateStyle, IcuStyle timeStyle,
                    const QByteArray& zoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString zone = QString::fromLatin1(zoneId);
    const QByteArray locale = localeId.toLatin1();
    // ICU takes the time style before the date style, the reverse of this function's parameters.
    // The zone goes in as UTF-16 with its length.
    UDateFormat* format = udat_open(static_cast<UDateFormatStyle>(timeStyle),
                                    static_cast<UDateFormatStyle>(dateStyle), locale.constData(),
                                    reinterpret_cast<const UChar*>(zone.utf16()),
                                    static_cast<int32_t>(zone.size()), nullptr, 0, &status);
    if (U_FAILURE(status) || !format)
        return {};
    UChar buffer[256];
    const int32_t length = udat_format(format, static_cast<UDate>(instant.toMSecsSinceEpoch()), buffer,
                                       static_cast<int32_t>(std::size(buffer)), nullptr, &status);
    udat_close(format);
    // Text longer than the 256 units of buffer makes ICU report an overflow, which counts as a
    // failure and gives an empty string, not a cut one.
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
    UDateFormat* format = udat_open(static_cast<UDateFormatStyle>(timeStyle),
                                    static_cast<UDateFormatStyle>(dateStyle), locale.constData(),
                                    reinterpret_cast<const UChar*>(zone.utf16()),
                                    static_cast<int32_t>(zone.size()), nullptr, 0, &status);
    // Only a usable formatter is kept; format and the destructor both test m_format.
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
    // Uses the returned length because a text of exactly 256 units leaves no room for a
    // terminating zero.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

QString userLocaleId()
{
    return QLocale::system().name();
}

} // namespace tarno::todo
