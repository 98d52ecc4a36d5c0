#include "settings/ShortcutNames.h"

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
    return QStringLiteral("onboarding.usage.guide.auto");
}

} // namespace tarno::settings
