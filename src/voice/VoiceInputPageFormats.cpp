#include "voice/VoiceInputPageFormats.h"

#include "preferences/L10n.h"
#include "voice/ShortcutKeys.h"

#include <cmath>

namespace tarno::voice {

using preferences::localized;

QString historyCountLine(qsizetype shown, qsizetype total)
{
    const QString count =
        shown < total ? QString::number(shown) + u'/' + QString::number(total) : QString::number(shown);
    return count + u' ' + localized(u"records");
}

QString totalInputTimeText(double minutes)
{
    if (!(minutes >= 1))
        return QStringLiteral("0") + localized(u"minutes");
    if (minutes < 60)
        return QString::number(static_cast<qint64>(std::trunc(minutes))) + localized(u"minutes");
    const auto hours = static_cast<qint64>(std::trunc(minutes / 60));
    const auto rest = static_cast<qint64>(std::trunc(std::fmod(minutes, 60.0)));
    return QString::number(hours) + localized(u"hours") + QString::number(rest) + localized(u"minutes");
}

QString totalCharactersText(qint64 characters)
{
    // Grouped with commas whatever the locale.
    QString digits = QString::number(characters < 0 ? -characters : characters);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    if (characters < 0)
        digits.prepend(u'-');
    return digits + localized(u"characters");
}

QString averageSpeedText(qint64 charactersPerMinute)
{
    return QString::number(charactersPerMinute) + u' ' + localized(u"characters.per.minute");
}

QStringList shortcutKeyCaps(bool voiceInputEnabled, quint16 keyCode, quint64 modifiers)
{
    if (!voiceInputEnabled)
        return {};
    return shortcutKeyParts(keyCode, modifiers);
}

} // namespace tarno::voice
