#include "settings/PermissionRows.h"
#include "settings/ShortcutNames.h"

#include <gtest/gtest.h>

using namespace tarno;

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
    // On Wayland the row names the key binding to make, and what the paste lacks.
    for (const Gap gap : {Gap{Missing::waylandShortcut,
                              u"Wayland 会话：全局快捷键需要桌面门户，或在系统设置中绑定 tarno --push-to-talk"},
                          Gap{Missing::waylandShortcutPortalPaste,
                              u"Wayland 会话：全局快捷键需要桌面门户，或在系统设置中绑定 tarno --push-to-talk"},
                          Gap{Missing::waylandShortcutAndPaste,
                              u"Wayland 会话：请在系统设置中绑定 tarno --push-to-talk；文本将留在剪贴板"}}) {
        const settings::PermissionRow row = settings::accessibilityPermissionRow(gap.missing);
        EXPECT_EQ(row.statusText, u"需要设置");
        EXPECT_EQ(row.tint, settings::PermissionRow::Tint::red);
        EXPECT_TRUE(row.settingsButton);
        EXPECT_EQ(row.settingsButtonText, QString::fromUtf16(gap.button));
    }
    for (const Gap& gap : gaps) {
        const settings::PermissionRow untrusted = settings::accessibilityPermissionRow(gap.missing);
        EXPECT_EQ(untrusted.statusText, u"未授权");
        EXPECT_TRUE(untrusted.settingsButton);
        EXPECT_FALSE(untrusted.requestButton);
        EXPECT_EQ(untrusted.settingsButtonText, QString::fromUtf16(gap.button));
    }
}
