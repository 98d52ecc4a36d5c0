#include "platform/IcuDates.h"

#include <QTimeZone>

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

#include <cstdlib>

namespace tarno {
namespace {

// The instant by an open format; empty when ICU refuses.
QString formattedBy(const UDateFormat* format, const QDateTime& instant)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar buffer[256];
    const int32_t length = udat_format(format, static_cast<UDate>(instant.toMSecsSinceEpoch()), buffer,
                                       static_cast<int32_t>(std::size(buffer)), nullptr, &status);
    if (U_FAILURE(status))
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
}

// The instant by a format it then closes; empty without one.
QString formatWith(UDateFormat* format, const QDateTime& instant)
{
    if (!format)
        return {};
    const QString text = formattedBy(format, instant);
    udat_close(format);
    return text;
}

} // namespace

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
    if (U_FAILURE(status)) {
        if (format)
            udat_close(format);
        return {};
    }
    return formatWith(format, instant);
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
    return m_format ? formattedBy(static_cast<const UDateFormat*>(m_format), instant) : QString();
}

namespace {

UDateFormat* openPatternFormat(const QString& localeId, QStringView pattern, const QByteArray& zoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    const QString zone = QString::fromLatin1(zoneId);
    const QByteArray locale = localeId.toLatin1();
    UDateFormat* format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(),
                                    reinterpret_cast<const UChar*>(zone.utf16()), static_cast<int32_t>(zone.size()),
                                    reinterpret_cast<const UChar*>(pattern.utf16()),
                                    static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) {
        if (format)
            udat_close(format);
        return nullptr;
    }
    return format;
}

} // namespace

QString icuPatternText(const QDateTime& instant, const QString& localeId, QStringView pattern,
                       const QByteArray& zoneId)
{
    return formatWith(openPatternFormat(localeId, pattern, zoneId), instant);
}

QString icuSkeletonText(const QDateTime& instant, const QString& localeId, QStringView skeleton,
                        const QByteArray& zoneId)
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = localeId.toLatin1();
    UDateTimePatternGenerator* generator = udatpg_open(locale.constData(), &status);
    if (U_FAILURE(status) || !generator)
        return {};
    UChar pattern[128];
    const int32_t length =
        udatpg_getBestPattern(generator, reinterpret_cast<const UChar*>(skeleton.utf16()),
                              static_cast<int32_t>(skeleton.size()), pattern,
                              static_cast<int32_t>(std::size(pattern)), &status);
    udatpg_close(generator);
    if (U_FAILURE(status))
        return {};
    return icuPatternText(instant, localeId,
                          QStringView(reinterpret_cast<const char16_t*>(pattern), length), zoneId);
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

} // namespace tarno
