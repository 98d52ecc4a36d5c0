/*
 * Picks the guide key for a recognition language and words the note for a shortcut that the
 * desktop decides. The note is settled in a fixed order: whether the desktop decides at all, the
 * states that have their own text, a missing trigger, and last a comparison of the desktop's
 * trigger with the shortcut set here.
 */
#include "settings/ShortcutNames.h"

#include "preferences/L10n.h"
#include "voice/ShortcutKeys.h"

namespace tarno::settings {

QString languageHintKey(const QString& voiceInputLanguage)
{
    if (voiceInputLanguage == u"zh")
        return QStringLiteral("onboarding.usage.guide.chinese");
    if (voiceInputLanguage == u"en")
        return QStringLiteral("onboarding.usage.guide.english");
    if (voiceInputLanguage == u"yue")
        return QStringLiteral("onboarding.usage.guide.cantonese");
    if (voiceInputLanguage == u"ja")
        return QStringLiteral("onboarding.usage.guide.japanese");
    if (voiceInputLanguage == u"ko")
        return QStringLiteral("onboarding.usage.guide.korean");
    // Any other value, "auto" and an empty string included, gets the automatic hint.
    return QStringLiteral("onboarding.usage.guide.auto");
}

QString desktopShortcutNote(const platform::DesktopShortcutStatus::Binding& desktop, quint16 keyCode,
                            quint64 modifiers)
{
    using State = platform::DesktopShortcutStatus::State;
    if (!desktop.desktopDecides())
        return {};
    switch (desktop.state) {
    case State::asking:
        return preferences::localized(u"正在向桌面门户申请全局快捷键…");
    case State::declined:
        return preferences::localizedFormat(u"桌面门户的全局快捷键被拒绝：请在系统设置中为命令“%@”绑定一个快捷键",
                                            {platform::DesktopShortcutStatus::bindingCommand()});
    case State::failed:
        return preferences::localizedFormat(u"桌面门户未能绑定全局快捷键：请在系统设置中为命令“%@”绑定一个快捷键",
                                            {platform::DesktopShortcutStatus::bindingCommand()});
    // The remaining states go on to the texts below, which depend on the trigger.
    default:
        break;
    }
    if (desktop.trigger.isEmpty())
        return preferences::localized(u"按键由桌面决定：桌面门户尚未为它指定按键，请在系统设置中指定。");
    // The desktop words its triggers itself ("Alt+V", "ALT+v"): compared
    // without case and spaces against both forms of ours.
    const auto plain = [](QString text) { return text.remove(u' ').toLower(); };
    const QString ours = voice::shortcutText(keyCode, modifiers);
    // "Alt+V" and "ALT + v" both reduce to "alt+v" and count as the same. If there is no portal
    // form, the empty string is compared instead, which does not equal a trigger with text in it.
    const bool same = plain(desktop.trigger) == plain(ours) ||
                      plain(desktop.trigger) == plain(voice::portalTrigger(keyCode, modifiers).value_or(QString()));
    if (same)
        return preferences::localizedFormat(u"按键由桌面决定：桌面门户绑定的是 %@，请在系统设置中更改。", {desktop.trigger});
    return preferences::localizedFormat(u"按键由桌面决定：桌面门户绑定的是 %@，不是这里设置的 %@，请在系统设置中更改。",
                                        {desktop.trigger, ours});
}

} // namespace tarno::settings
