#pragma once

#include "platform/DesktopShortcutStatus.h"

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
// The key caps of the push-to-talk key: the configured shortcut where we
// watch the keys ourselves, the key the desktop bound where the desktop
// decides; none while voice input is off or while the desktop has bound none.
QStringList shortcutKeyCaps(bool voiceInputEnabled, quint16 keyCode, quint64 modifiers,
                            const platform::DesktopShortcutStatus::Binding& desktop = {});
// In place of the key caps where the desktop decides and bound no key: that
// it is being asked, or how the user binds one. Empty where caps show.
QString shortcutBindingHint(bool voiceInputEnabled, const platform::DesktopShortcutStatus::Binding& desktop);

} // namespace tarno::voice
