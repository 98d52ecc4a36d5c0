/*
 * Builds the display strings of the voice input page from plain numbers and from the state of the
 * desktop's shortcut binding. The number formatters cut fractions off and never round up.
 * shortcutKeyCaps and shortcutBindingHint read the same binding and complement each other: with
 * voice input on, a bound key shows as caps without a hint, and a binding without a key shows a
 * hint without caps.
 */
#include "voice/VoiceInputPageFormats.h"

#include "preferences/L10n.h"
#include "voice/ShortcutKeys.h"

#include <cmath>

namespace tarno::voice {

using preferences::localized;

QString historyCountLine(qsizetype shown, qsizetype total)
{
    // The total appears only when the list is cut short: 100 of 250 gives "100/250", 40 of 40
    // gives "40".
    const QString count =
        shown < total ? QString::number(shown) + u'/' + QString::number(total) : QString::number(shown);
    return count + u' ' + localized(u"records");
}

QString totalInputTimeText(double minutes)
{
    // Negated so that NaN also reads as 0, like anything below one minute.
    if (!(minutes >= 1))
        return QStringLiteral("0") + localized(u"minutes");
    if (minutes < 60)
        return QString::number(static_cast<qint64>(std::trunc(minutes))) + localized(u"minutes");
    // 135.7 minutes give 2 hours and a rest of 15.
    const auto hours = static_cast<qint64>(std::trunc(minutes / 60));
    const auto rest = static_cast<qint64>(std::trunc(std::fmod(minutes, 60.0)));
    return QString::number(hours) + localized(u"hours") + QString::number(rest) + localized(u"minutes");
}

QString totalCharactersText(qint64 characters)
{
    // Grouped with commas whatever the locale.
    QString digits = QString::number(characters < 0 ? -characters : characters);
    // Commas go in from the right, so earlier insertions do not shift later positions: 1234567
    // becomes 1234,567 and then 1,234,567. The sign is added afterwards, or -123456 would get a
    // comma right behind its minus.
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

QStringList shortcutKeyCaps(bool voiceInputEnabled, quint16 keyCode, quint64 modifiers,
                            const platform::DesktopShortcutStatus::Binding& desktop)
{
    using State = platform::DesktopShortcutStatus::State;
    if (!voiceInputEnabled)
        return {};
    // With the desktop binding unused, the caps come from the key code and modifiers passed in.
    if (desktop.state == State::unused)
        return shortcutKeyParts(keyCode, modifiers);
    if (desktop.state != State::bound)
        return {};
    // The desktop's own words for its key, "Ctrl+Alt+D".
    QStringList caps;
    // An empty trigger yields no caps; shortcutBindingHint then explains why.
    for (const QString& part : desktop.trigger.split(u'+', Qt::SkipEmptyParts))
        caps << part.trimmed();
    return caps;
}

QString shortcutBindingHint(bool voiceInputEnabled, const platform::DesktopShortcutStatus::Binding& desktop)
{
    using State = platform::DesktopShortcutStatus::State;
    if (!voiceInputEnabled)
        return {};
    const QString command = platform::DesktopShortcutStatus::bindingCommand();
    switch (desktop.state) {
    case State::unused:
        return {};
    case State::asking:
        return localized(u"正在向桌面门户申请全局快捷键…");
    case State::bound:
        if (!desktop.trigger.isEmpty())
            return {};
        return localized(u"按键由桌面决定：桌面门户尚未为它指定按键，请在系统设置中指定。");
    case State::declined:
        return preferences::localizedFormat(u"桌面门户的全局快捷键被拒绝：请在系统设置中为命令“%@”绑定一个快捷键",
                                            {command});
    case State::failed:
        return preferences::localizedFormat(u"桌面门户未能绑定全局快捷键：请在系统设置中为命令“%@”绑定一个快捷键",
                                            {command});
    // Shares the general request below, which names the command to bind but gives no cause.
    case State::unavailable:
        break;
    }
    return preferences::localizedFormat(u"请在系统设置中为命令“%@”绑定一个快捷键", {command});
}

} // namespace tarno::voice
