#include "settings/ShortcutNames.h"

#include "preferences/L10n.h"
#include "voice/ShortcutKeys.h"

namespace tarno::settings {

using preferences::localized;

QString shortcutKeyName(quint16 keyCode)
{
    if (keyCode == voice::keycode::function)
        return localized(u"key.fn");
    if (keyCode == voice::keycode::loneControl)
        return localized(u"key.left.control");
    return localized(u"key") + QString::number(keyCode);
}

QString guideShortcutKeyName(quint16 keyCode)
{
    if (keyCode == 9)
        return QStringLiteral("V");
    if (keyCode == 49)
        return localized(u"key.space");
    return shortcutKeyName(keyCode);
}

namespace {

QString quickTabKeyName(quint16 keyCode)
{
    switch (keyCode) {
    case 0: return QStringLiteral("A");
    case 1: return QStringLiteral("S");
    case 2: return QStringLiteral("D");
    case 3: return QStringLiteral("F");
    case 4: return QStringLiteral("H");
    case 5: return QStringLiteral("G");
    case 8: return QStringLiteral("C");
    case 9: return QStringLiteral("V");
    case 11: return QStringLiteral("B");
    case 12: return QStringLiteral("Q");
    case 14: return QStringLiteral("E");
    case 15: return QStringLiteral("R");
    case 17: return QStringLiteral("T");
    case 31: return QStringLiteral("O");
    case 32: return QStringLiteral("U");
    case 34: return QStringLiteral("I");
    case 35: return QStringLiteral("P");
    case 36: return QStringLiteral("Return");
    case 37: return QStringLiteral("L");
    case 38: return QStringLiteral("J");
    case 40: return QStringLiteral("K");
    case 45: return QStringLiteral("N");
    case 46: return QStringLiteral("M");
    case 49: return QStringLiteral("Space");
    case 53: return QStringLiteral("Esc");
    case 63: return QStringLiteral("FN");
    case 65535: return QStringLiteral("左Control");
    default: return QStringLiteral("键") + QString::number(keyCode);
    }
}

} // namespace

QString shortcutDisplayName(quint16 keyCode, quint64 modifiers)
{
    QStringList parts;
    if (modifiers & voice::modifier::command)
        parts << QStringLiteral("⌘");
    if (modifiers & voice::modifier::shift)
        parts << QStringLiteral("⇧");
    if (modifiers & voice::modifier::option)
        parts << QStringLiteral("⌥");
    if (modifiers & voice::modifier::control)
        parts << QStringLiteral("⌃");
    parts << quickTabKeyName(keyCode);
    return parts.join(u'+');
}

QStringList wizardModifierGlyphs(quint64 modifiers)
{
    QStringList glyphs;
    if (modifiers & voice::modifier::control)
        glyphs << localized(u"⌃");
    if (modifiers & voice::modifier::option)
        glyphs << localized(u"⌥");
    if (modifiers & voice::modifier::shift)
        glyphs << localized(u"⇧");
    if (modifiers & voice::modifier::command)
        glyphs << localized(u"⌘");
    return glyphs;
}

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
    return QStringLiteral("onboarding.usage.guide.auto");
}

} // namespace tarno::settings
