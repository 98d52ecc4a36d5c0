#include "preferences/InterfaceDates.h"

#include "platform/IcuDates.h"
#include "preferences/L10n.h"
#include "preferences/SupportedLanguage.h"

namespace tarno::preferences {

QString icuLocaleFor(QStringView language)
{
    switch (supportedLanguageFromRaw(language).value_or(SupportedLanguage::chinese)) {
    case SupportedLanguage::chinese:
        return QStringLiteral("zh_CN");
    case SupportedLanguage::english:
        return QStringLiteral("en_US");
    case SupportedLanguage::japanese:
        return QStringLiteral("ja_JP");
    case SupportedLanguage::korean:
        return QStringLiteral("ko_KR");
    case SupportedLanguage::cantonese:
        return QStringLiteral("yue_HK");
    }
    return QStringLiteral("zh_CN");
}

QString interfaceLocaleId()
{
    return icuLocaleFor(L10n::current().language());
}

QLocale interfaceLocale()
{
    return QLocale(interfaceLocaleId());
}

QString dateHeading(QDate date, DateHeading form, QStringView language)
{
    // Noon in UTC formatted in UTC: the calendar day whatever the zone.
    const QDateTime noon(date, QTime(12, 0), Qt::UTC);
    const QByteArray utc("UTC");
    const QString locale = icuLocaleFor(language);
    if (supportedLanguageFromRaw(language).value_or(SupportedLanguage::chinese) ==
        SupportedLanguage::chinese) {
        const QStringView pattern = form == DateHeading::yearAndMonth ? QStringView(u"yyyy年M月")
                                    : form == DateHeading::month      ? QStringView(u"M月")
                                                                      : QStringView(u"M月d日 EEEE");
        return icuPatternText(noon, locale, pattern, utc);
    }
    const QStringView skeleton = form == DateHeading::yearAndMonth ? QStringView(u"yMMMM")
                                 : form == DateHeading::month      ? QStringView(u"MMM")
                                                                   : QStringView(u"MMMMdEEEE");
    return icuSkeletonText(noon, locale, skeleton, utc);
}

QString dateHeading(QDate date, DateHeading form)
{
    return dateHeading(date, form, L10n::current().language());
}

} // namespace tarno::preferences
