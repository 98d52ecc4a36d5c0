#pragma once

#include <QString>
#include <QStringList>

namespace tarno::voice {

// The texts of the voice input page, in the current interface language.

// "100/2345 <records>" while fewer are shown than exist, else "100 <records>".
QString historyCountLine(qsizetype shown, qsizetype total);
// 0 and "minutes" below one minute; hours and minutes from 60 on.
QString totalInputTimeText(double minutes);
// The count with comma grouping and "characters": "10,000字".
QString totalCharactersText(qint64 characters);
QString averageSpeedText(qint64 charactersPerMinute);
// The key caps of the configured shortcut; none while voice input is off.
QStringList shortcutKeyCaps(bool voiceInputEnabled, quint16 keyCode, quint64 modifiers);

} // namespace tarno::voice
