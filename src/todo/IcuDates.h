#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tarno::todo {

// ICU's named date and time styles (UDateFormatStyle).
enum class IcuStyle
{
    full = 0,
    medium = 2,
    shortStyle = 3,
};

// The instant in a locale's styled form ("zh_CN", full date, medium time)
// in the given IANA zone; empty when ICU refuses.
QString icuDateText(const QDateTime& instant, const QString& localeId, IcuStyle dateStyle, IcuStyle timeStyle,
                    const QByteArray& zoneId);

// The ICU locale of the user's settings ("zh_CN", "en_US").
QString userLocaleId();

} // namespace tarno::todo
