#include "settings/PermissionRows.h"
#include "settings/ShortcutNames.h"

#include <gtest/gtest.h>

using namespace tarno;

TEST(ShortcutNames, TheThreeNameTables)
{
    struct Case
    {
        quint16 key;
        quint64 modifiers;
        const char16_t* display;
        const char16_t* setup;
        const char16_t* guide;
    };
    const Case cases[] = {
        {9, 0x80000, u"⌥+V", u"键9", u"V"},
        {49, 0x100000 | 0x20000, u"⌘+⇧+Space", u"键49", u"空格"},
        {63, 0x800000, u"FN", u"FN", u"FN"},
        {65535, 0, u"左Control", u"左Control", u"左Control"},
        {13, 0, u"键13", u"键13", u"键13"},
        {36, 0x40000, u"⌃+Return", u"键36", u"键36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(settings::shortcutDisplayName(c.key, c.modifiers), QString::fromUtf16(c.display));
        EXPECT_EQ(settings::shortcutKeyName(c.key), QString::fromUtf16(c.setup));
        EXPECT_EQ(settings::guideShortcutKeyName(c.key), QString::fromUtf16(c.guide));
    }
}

TEST(ShortcutNames, WizardGlyphsKeepTheirOrderWhateverWasPressed)
{
    EXPECT_EQ(settings::wizardModifierGlyphs(0x100000 | 0x20000), (QStringList{QStringLiteral("⇧"), QStringLiteral("⌘")}));
    EXPECT_EQ(settings::wizardModifierGlyphs(0x1E0000 | 0x800000),
              (QStringList{QStringLiteral("⌃"), QStringLiteral("⌥"), QStringLiteral("⇧"), QStringLiteral("⌘")}));
    EXPECT_TRUE(settings::wizardModifierGlyphs(0x800000).isEmpty()) << "the Function bit shows nothing";
}

TEST(ShortcutNames, LanguageHintKeys)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"zh", u"onboarding.usage.guide.chinese"}, {u"en", u"onboarding.usage.guide.english"},
        {u"yue", u"onboarding.usage.guide.cantonese"}, {u"ja", u"onboarding.usage.guide.japanese"},
        {u"ko", u"onboarding.usage.guide.korean"}, {u"auto", u"onboarding.usage.guide.auto"},
        {u"nospeech", u"onboarding.usage.guide.auto"}, {u"", u"onboarding.usage.guide.auto"}};
    for (const auto& [language, key] : cases)
        EXPECT_EQ(settings::languageHintKey(QString::fromUtf16(language)), QString::fromUtf16(key));
}

TEST(PermissionRows, MicrophoneAndAccessibility)
{
    struct Case
    {
        int status;
        const char16_t* text;
        bool granted;
    };
    const Case cases[] = {{0, u"未请求", false}, {1, u"受限", false}, {2, u"已拒绝", false}, {3, u"已授权", true},
                          {7, u"未知", false}};
    for (const Case& c : cases) {
        const settings::PermissionRow row = settings::microphonePermissionRow(c.status);
        EXPECT_EQ(row.statusText, QString::fromUtf16(c.text)) << c.status;
        EXPECT_EQ(row.symbol, c.granted ? u"checkmark.circle.fill" : u"xmark.circle.fill") << c.status;
        EXPECT_EQ(row.requestButton, !c.granted);
        EXPECT_EQ(row.settingsButton, !c.granted);
    }
    using Missing = platform::AccessibilityTrust::Missing;
    EXPECT_FALSE(settings::accessibilityPermissionRow(Missing::none).settingsButton);
    struct Gap
    {
        Missing missing;
        const char16_t* button;
    };
    const Gap gaps[] = {
        {Missing::display, u"没有 X11 显示：请在 X11 桌面会话中运行"},
        {Missing::xinput22, u"缺少 XInput 2.2：请使用支持它的 X 服务器"},
        {Missing::xtest, u"缺少 XTEST：请在 X 服务器中启用 XTEST 扩展"},
    };
    for (const Gap& gap : gaps) {
        const settings::PermissionRow untrusted = settings::accessibilityPermissionRow(gap.missing);
        EXPECT_EQ(untrusted.statusText, u"未授权");
        EXPECT_TRUE(untrusted.settingsButton);
        EXPECT_FALSE(untrusted.requestButton);
        EXPECT_EQ(untrusted.settingsButtonText, QString::fromUtf16(gap.button));
    }
}
