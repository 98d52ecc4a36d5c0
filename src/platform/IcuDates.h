#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace tarno {

// ICU's named date and time styles (UDateFormatStyle).
enum class IcuStyle
{
    none = -1,
    full = 0,
    medium = 2,
    shortStyle = 3,
};

// The instant in a locale's styled form ("zh_CN", full date, medium time)
// in the given IANA zone; empty when ICU refuses.
QString icuDateText(const QDateTime& instant, const QString& localeId, IcuStyle dateStyle, IcuStyle timeStyle,
                    const QByteArray& zoneId);

// One ICU formatter kept open for many instants (the model's listing).
class IcuDateFormatter final
{
public:
    IcuDateFormatter(const QString& localeId, IcuStyle dateStyle, IcuStyle timeStyle,
                     const QByteArray& zoneId);
    ~IcuDateFormatter();
    IcuDateFormatter(const IcuDateFormatter&) = delete;
    IcuDateFormatter& operator=(const IcuDateFormatter&) = delete;

    // Empty when ICU refused the formatter.
    QString format(const QDateTime& instant) const;

private:
    void* m_format = nullptr;
};

// The instant by an ICU pattern ("yyyy年M月") in the locale and zone; empty
// when ICU refuses.
QString icuPatternText(const QDateTime& instant, const QString& localeId, QStringView pattern,
                       const QByteArray& zoneId);
// The instant by the locale's own pattern for the fields of an ICU skeleton
// ("yMMMM": "2026年12月", "December 2026"); empty when ICU refuses.
QString icuSkeletonText(const QDateTime& instant, const QString& localeId, QStringView skeleton,
                        const QByteArray& zoneId);

// The instant in the local zone as "yyyy-MM-ddTHH:mm:ss.zzz" with "Z" or
// "+hh:mm"/"-hh:mm" for its offset.
QString isoTimeWithOffset(const QDateTime& instant);

} // namespace tarno
